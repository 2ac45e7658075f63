#pragma once
// A composed film kept as a DICOM object of its study: the film's picture in a one-page
// PDF (pdf_writer.h), the PDF in an Encapsulated PDF Storage object of a series of the
// study described "PDF Print" (number 200, modality "OT", the film size ID as document
// title), stored and registered like any object; and the reader that takes the
// document out of such an object again.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "print/film_box.h"
#include "studydb/study_tree.h"

namespace vrk {

inline constexpr const char* kEncapsulatedPDFStorage = "1.2.840.10008.5.1.4.1.1.104.1";
inline constexpr const char* kFilmSeriesDescription = "PDF Print";

// The counter that ends the SOP Instance UIDs of film PDFs: 0 to 98 in turn, from 0 at
// every start; the UIDs it gives are checked against what is stored.
extern std::atomic<int32_t> PDFInstanceCounter;

// Fills the empty `dataSet` with the Encapsulated PDF object of `study` holding the PDF
// (padded with one zero byte to an even length, its own length kept in Encapsulated
// Document Length), in explicit VR little endian. False, with a log line, when the PDF
// is empty or too long for one element; the data set then keeps its header.
bool PDF2DICOM(const std::vector<uint8_t>& pdf, const DCMStudy& study, DcmObj& dataSet,
               const std::string& documentTitle);

// Appends the header attributes of a film PDF of `study`, from Specific Character Set
// to Instance Number, in tag order (with the attributes of the Encapsulated PDF IOD
// that the film leaves empty: Content Date, Acquisition Date Time, Manufacturer).
void FillEncapsulatedHeader(DcmObj& dataSet, const DCMStudy& study, const std::string& sopInstanceUID,
                            const std::string& seriesInstanceUID, int32_t instanceNumber);

// The encapsulated document of an object: (0042,0011) outside every sequence, cut to
// its Encapsulated Document Length when that is given (the pad byte of an odd length
// is not the document's). False, with `output` untouched, when there is none or its
// lengths do not agree. `documentTitle` receives (0042,0010) when present.
bool DICOM2PDF(const DcmObj& dataSet, std::vector<uint8_t>& output, std::string& documentTitle);

// Writes an Encapsulated PDF object's document to the program's work/ folder, named by
// its SOP Instance UID (which must be a valid UID) + ".pdf"; the file's path, or "" on
// failure (logged).
std::string SavePDFToWorkFolder(const DcmObj& dataSet);

// What the print window's "DICOM PDF" button keeps: its film (at film size
// filmWidth x filmHeight millimetres, as oriented) composed on black through the print
// setup's table at 6 pixels a millimetre, under the header band when there is one, as a
// film PDF of `study` with the film size ID `sizeID`. The film itself is not changed
// (its medium stays the one it has). True when the object was stored and registered;
// `storedPath` receives its file.
bool StoreFilmPDF(const FilmBox& film, const DCMStudy& study, float filmWidth, float filmHeight,
                  const std::string& sizeID, std::string* storedPath = nullptr);

}  // namespace vrk
