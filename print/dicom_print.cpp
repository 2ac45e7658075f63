/*
 * Builds the request of each print step, sends it over the association and waits for its response
 * before going on. The film carries the state between steps: CreateFilmSession stores the session
 * UID that CreateFilmBox refers to, and CreateFilmBox stores the film box UID that PrintFilmBox
 * needs and the image box references that SetImageBoxes sends to. The steps therefore depend on
 * that order, with printing after the boxes are set.
 */
#include "print/dicom_print.h"

#include "core/dcm_tag.h"
#include "core/log_writer.h"
#include "display/format_float.h"
#include "net/dimse_n.h"

namespace vrk {

namespace {

// The start of an undefined-length sequence of one undefined-length item, and its end.
void OpenSequence(DcmObj& dataSet, uint16_t group, uint16_t element) {
  dataSet.Append(DcmTag(group, element, kUndefinedLength, nullptr, "SQ"));
  dataSet.Append(DcmTag(0xFFFE, 0xE000, kUndefinedLength, nullptr, "DL"));
}

// Closes what OpenSequence began, innermost first: the item delimiter, then the sequence
// delimiter. Elements appended between the two calls belong to the item, because undefined lengths
// leave only these markers to show where it ends.
void CloseSequence(DcmObj& dataSet) {
  dataSet.Append(DcmTag(0xFFFE, 0xE00D, 0, nullptr, "DL"));
  dataSet.Append(DcmTag(0xFFFE, 0xE0DD, 0, nullptr, "DL"));
}

}  // namespace

std::string RequestedSizeText(float millimetres) { return FormatFloat("##.#", millimetres); }

bool CreateFilmSession(PDU_Service& pdu, const FilmSessioncfg& session, FilmBox& film) {
  DcmObj request;
  request.Append(DcmTag(0x2000, 0x0010, session[0]));  // Number of Copies
  request.Append(DcmTag(0x2000, 0x0020, session[1]));  // Print Priority
  request.Append(DcmTag(0x2000, 0x0030, session[2]));  // Medium Type
  request.Append(DcmTag(0x2000, 0x0040, session[3]));  // Film Destination
  request.Append(DcmTag(0x2000, 0x0050, session[4]));  // Film Session Label
  NCommand command;
  if (!WriteNCreateRQ(command, &pdu, &request, "", kBasicFilmSession)) return false;
  DcmObj response;
  std::string sessionUID;
  if (!ReadNCreateRSP(command, &pdu, &response, sessionUID)) return false;
  // Set only once the response is accepted, so a failed request leaves the film's earlier UID in
  // place.
  film.SessionUID = sessionUID;
  return true;
}

int CreateFilmBox(FilmBox& film, PDU_Service& pdu, const std::string& sessionClass) {
  DcmObj request;
  request.Append(DcmTag(0x2010, 0x0010, film.DisplayFormat));
  request.Append(DcmTag(0x2010, 0x0040, film.Orientation));
  request.Append(DcmTag(0x2010, 0x0050, film.SizeID));
  request.Append(DcmTag(0x2010, 0x0060, film.Magnification));
  request.Append(DcmTag(0x2010, 0x0150, ""));  // Configuration Information
  OpenSequence(request, 0x2010, 0x0500);         // Referenced Film Session Sequence
  request.Append(DcmTag(0x0008, 0x1150, sessionClass));
  // Comes from CreateFilmSession, which must have succeeded on this film first.
  request.Append(DcmTag(0x0008, 0x1155, film.SessionUID));
  CloseSequence(request);
  NCommand command;
  if (!WriteNCreateRQ(command, &pdu, &request, "", kBasicFilmBox)) return -1;
  DcmObj response;
  std::string filmBoxUID;
  if (!ReadNCreateRSP(command, &pdu, &response, filmBoxUID)) return -1;
  film.FilmBoxUID = filmBoxUID;
  StoreImageBoxRefs(response, film.Boxes);
  return 0;
}

bool AddPixelModule(const QImage& bitmap, DcmObj& dataSet, bool colour, const PrintLUT& lut) {
  if (bitmap.isNull()) return false;
  const size_t count = static_cast<size_t>(bitmap.width()) * static_cast<size_t>(bitmap.height());
  // One byte per pixel in grey, three in colour: a 100 x 50 bitmap takes 5000 or 15000 bytes.
  std::vector<uint8_t> pixels(colour ? 3 * count : count);
  if (!BitmapToPixels(lut, bitmap, pixels.data(), colour)) return false;
  dataSet.Append(DcmTag::FromUS(0x0028, 0x0002, colour ? 3 : 1));
  dataSet.Append(DcmTag(0x0028, 0x0004, colour ? "RGB" : "MONOCHROME2"));
  // Planar configuration has a meaning only with more than one sample per pixel, so grey images
  // omit it.
  if (colour) dataSet.Append(DcmTag::FromUS(0x0028, 0x0006, 1));
  dataSet.Append(DcmTag::FromUS(0x0028, 0x0010, static_cast<uint16_t>(bitmap.height())));
  dataSet.Append(DcmTag::FromUS(0x0028, 0x0011, static_cast<uint16_t>(bitmap.width())));
  dataSet.Append(DcmTag::FromUS(0x0028, 0x0100, 8));
  dataSet.Append(DcmTag::FromUS(0x0028, 0x0101, 8));
  // The high bit counts from 0, so 8 stored bits end at bit 7.
  dataSet.Append(DcmTag::FromUS(0x0028, 0x0102, 7));
  dataSet.Append(DcmTag::FromUS(0x0028, 0x0103, 0));
  // The buffer becomes the element's value as it is: no second copy of a film's pixels.
  DcmTag pixelData(0x7FE0, 0x0010, 0, nullptr, "OB");
  // DICOM values have even length: a 3 x 3 grey image has 9 bytes and is padded to 10. The length
  // below is taken after this, so it includes the padding.
  if (pixels.size() % 2 != 0) pixels.push_back(0);
  pixelData.length = static_cast<uint32_t>(pixels.size());
  pixelData.data = std::move(pixels);
  dataSet.Append(std::move(pixelData));
  return true;
}

bool SetImageBox(PDU_Service& pdu, const QImage& bitmap, const std::string& boxUID, const std::string& boxClassUID,
                 float requestedSize, int position, const PrintLUT& lut) {
  // The rows and columns of the pixel module are 16-bit; no printer lists a box
  // without a UID.
  if (boxUID.empty() || bitmap.width() > 0xFFFF || bitmap.height() > 0xFFFF) return false;
  // Any class other than the colour one is sent as grey, and the choice also selects the sequence
  // element below.
  const bool colour = boxClassUID == kBasicColorImageBox;
  DcmObj request;
  request.Append(DcmTag::FromUS(0x2020, 0x0010, static_cast<uint16_t>(position)));
  request.Append(DcmTag(0x2020, 0x0020, "NORMAL"));
  // A size of 0 or less leaves out both the size and the crop request.
  if (requestedSize > 0) {
    request.Append(DcmTag(0x2020, 0x0030, RequestedSizeText(requestedSize)));
    request.Append(DcmTag(0x2020, 0x0040, "CROP"));
  }
  OpenSequence(request, 0x2020, colour ? 0x0111 : 0x0110);
  // An empty bitmap ends here, before anything is sent; the unclosed sequence is dropped with the
  // local request.
  if (!AddPixelModule(bitmap, request, colour, lut)) return false;
  CloseSequence(request);
  NCommand command;
  return WriteNSetRQ(command, &pdu, &request, boxUID, boxClassUID) && ReadNSetRSP(command, &pdu, nullptr);
}

int SetImageBoxes(const FilmBox& film, PDU_Service& pdu, const PrintLUT& lut) {
  if (!film.ValidGrid()) return -1;
  int result = -1;
  for (int n = 0; n < film.FilmRows * film.FilmColumns; ++n) {
    const ImageBox& box = film.Boxes[static_cast<size_t>(n)];
    // A box that fails is logged and the loop goes on. In a 2 x 3 grid the positions run from 1 to
    // 6; if only position 4 fails, the result is still 0.
    if (SetImageBox(pdu, box.Bitmap, box.BoxUID, box.BoxClassUID, box.RequestedSize, n + 1, lut))
      result = 0;
    else
      WriteLog("Set Image Box: Failed!");
  }
  return result;
}

int PrintFilmBox(const FilmBox& film, PDU_Service& pdu) {
  NCommand command;
  DcmObj none;
  if (!WriteNActionRQ(command, &pdu, &none, film.FilmBoxUID, kBasicFilmBox, 1)) return -1;
  return ReadNActionRSP(command, &pdu, nullptr) ? 0 : -1;
}

bool DeleteFilmSession(PDU_Service& pdu, const std::string& sessionUID) {
  NCommand command;
  // The response is awaited only when the request could be written.
  return WriteNDeleteRQ(command, &pdu, sessionUID, kBasicFilmSession) && ReadNDeleteRSP(command, &pdu);
}

}  // namespace vrk
