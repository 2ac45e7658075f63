#pragma once
// The DICOM print session as a service user of Basic Grayscale or Basic Color Print
// Management: film session N-CREATE, film box N-CREATE, one image box N-SET per box of
// the grid, film box N-ACTION (print), film session N-DELETE, release. FilmBox::Print
// and FilmBox::PrintCalibration (film_box.h) run a whole session; these are its steps.
//
// Every response counts when it is the expected command with status 0 or a warning
// status (the printer did what was asked and says something about it; logged as a
// WARNING line): a film that printed is never reported as failed.
#include <QImage>
#include <cstddef>
#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "net/pdu_service.h"
#include "print/film_box.h"
#include "print/print_lut.h"

namespace vrk {

inline constexpr const char* kBasicFilmSession = "1.2.840.10008.5.1.1.1";
inline constexpr const char* kBasicFilmBox = "1.2.840.10008.5.1.1.2";
inline constexpr const char* kBasicGrayscaleImageBox = "1.2.840.10008.5.1.1.4";
inline constexpr const char* kBasicColorImageBox = "1.2.840.10008.5.1.1.4.1";

// The time-out of every wait of a print session, in seconds.
inline constexpr int kPrintTimeoutSeconds = 100;

// Film session N-CREATE; the film's SessionUID becomes the UID the printer assigned.
bool CreateFilmSession(PDU_Service& pdu, const FilmSessioncfg& session, FilmBox& film);

// Film box N-CREATE referring to the film session (of class `sessionClass`): 0 with the
// film's FilmBoxUID and the image boxes' UIDs set from the response, -1 on failure.
int CreateFilmBox(FilmBox& film, PDU_Service& pdu, const std::string& sessionClass);

// The references of a film box N-CREATE response, into the boxes from box 0: those of
// the Referenced Image Box Sequence (2010,0510) only, whether it came in defined length
// (walked by CollectImageBoxRefs) or undefined length (a flat run up to the sequence
// delimitation that closes it).
void StoreImageBoxRefs(const DcmObj& response, std::vector<ImageBox>& boxes);

// Walks a parsed item tree: each Referenced SOP Class UID is remembered, and each
// Referenced SOP Instance UID goes with it into boxes[next], which then advances. Nested
// sequences and items of defined length are walked depth first. References beyond the
// last box are ignored.
void CollectImageBoxRefs(const DcmObj& dataSet, std::vector<ImageBox>& boxes, size_t& next);

// N-SET of every box of the grid (filled or not), in box order, through the table: 0
// when at least one box was set, -1 when none was.
int SetImageBoxes(const FilmBox& film, PDU_Service& pdu, const PrintLUT& lut);

// One image box N-SET at a 1-based position. A box the printer gave no UID is not sent.
bool SetImageBox(PDU_Service& pdu, const QImage& bitmap, const std::string& boxUID, const std::string& boxClassUID,
                 float requestedSize, int position, const PrintLUT& lut);

// Appends the image pixel module of the bitmap through the table: 8-bit MONOCHROME2, or
// 8-bit RGB in three planes (planar configuration 1). False for an empty bitmap.
bool AddPixelModule(const QImage& bitmap, DcmObj& dataSet, bool colour, const PrintLUT& lut);

// Film box N-ACTION (print): 0 or -1.
int PrintFilmBox(const FilmBox& film, PDU_Service& pdu);

// Film session N-DELETE.
bool DeleteFilmSession(PDU_Service& pdu, const std::string& sessionUID);

// A whole session on an open association: film session, film box, the image boxes of
// the grid through the table, print, film session deletion, with the session's log
// lines. 0 when the printer accepted the print action, 258 otherwise. The film's
// DisplayFormat and Magnification are already set.
int RunPrintSession(FilmBox& film, PDU_Service& pdu, const FilmSessioncfg& session, const PrintLUT& lut);
// The calibration film's session: the film's grid is 3 x 3; box i gets the first box's
// image through the i-th gamma and contrast pair, labelled with it.
int RunCalibrationSession(FilmBox& film, PDU_Service& pdu, const FilmSessioncfg& session);

// The requested image size as the image box N-SET writes it ("##.#").
std::string RequestedSizeText(float millimetres);

}  // namespace vrk
