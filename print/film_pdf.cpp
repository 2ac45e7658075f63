/*
 * Turns a composed film into a DICOM object that holds a PDF, and takes the PDF out of such an
 * object again. StoreFilmPDF drives the way in: it composes a copy of the film, adds the page
 * header, wraps the picture in a PDF, has PDF2DICOM build the data set and hands that to the study
 * store. PDF2DICOM draws its UIDs partly from the shared atomic counter and checks them against
 * the study database. On the way out, SavePDFToWorkFolder checks the object's UID, calls DICOM2PDF
 * and writes the file.
 */
#include "print/film_pdf.h"

#include "core/log_writer.h"
#include "core/nesting.h"
#include "core/scp_setup.h"
#include "core/uid.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "print/jpeg_image.h"
#include "print/page_header.h"
#include "print/pdf_writer.h"
#include "reports/clock_text.h"
#include "studydb/image_store.h"
#include "studydb/new_object_uid.h"
#include "studydb/schema.h"
#include "studydb/self_made_object.h"

namespace vrk {

std::atomic<int32_t> PDFInstanceCounter{0};

namespace {

constexpr const char* kFilmUIDKind = "99";
constexpr const char* kFilmModality = "OT";
constexpr uint32_t kMaxDocument = 0xFFFFFFFE;  // the largest even value length

void Add(DcmObj& dataSet, uint16_t group, uint16_t element, const std::string& text) {
  AddDcmTag(dataSet, group, element, text);
}

// The counter's value for this object, and the next one kept.
int32_t TakeCounter() {
  int32_t counter = PDFInstanceCounter.load();
  // A failed exchange reloads counter with the current value, so the loop computes the successor
  // afresh until no other thread has come between. Each caller thus takes its own step of the
  // cycle. The value returned is the one before the step: at 98 the caller gets 98 and 0 is kept
  // for the next.
  while (!PDFInstanceCounter.compare_exchange_weak(counter, (counter + 1) % 99)) {
  }
  return counter;
}

}  // namespace

void FillEncapsulatedHeader(DcmObj& dataSet, const DCMStudy& study, const std::string& sopInstanceUID,
                            const std::string& seriesInstanceUID, int32_t instanceNumber) {
  const std::string today = LocalDate(), now = LocalTimeText();
  Add(dataSet, 0x0008, 0x0005, "ISO_IR 100");
  Add(dataSet, 0x0008, 0x0012, today);
  Add(dataSet, 0x0008, 0x0013, now);
  Add(dataSet, 0x0008, 0x0016, kEncapsulatedPDFStorage);
  Add(dataSet, 0x0008, 0x0018, sopInstanceUID);
  Add(dataSet, 0x0008, 0x0020, study.StudyDate);
  Add(dataSet, 0x0008, 0x0023, today);  // Content Date
  Add(dataSet, 0x0008, 0x002A, "");     // Acquisition Date Time
  Add(dataSet, 0x0008, 0x0030, study.StudyTime);
  Add(dataSet, 0x0008, 0x0033, now);
  Add(dataSet, 0x0008, 0x0050, study.AccessionNumber);
  Add(dataSet, 0x0008, 0x0060, kFilmModality);
  Add(dataSet, 0x0008, 0x0064, "WSD");
  Add(dataSet, 0x0008, 0x0070, "");  // Manufacturer
  Add(dataSet, 0x0008, 0x0080, study.InstitutionName);
  Add(dataSet, 0x0008, 0x0090, study.ReferPhysician);
  Add(dataSet, 0x0008, 0x1030, study.StudyDescription);
  Add(dataSet, 0x0008, 0x103E, kFilmSeriesDescription);
  Add(dataSet, 0x0010, 0x0010, study.PatientName);
  Add(dataSet, 0x0010, 0x0020, study.PatientID);
  Add(dataSet, 0x0010, 0x0030, study.PatientBD);
  Add(dataSet, 0x0010, 0x0040, study.PatientSex);
  Add(dataSet, 0x0020, 0x000D, study.StudyInstanceUID);
  Add(dataSet, 0x0020, 0x000E, seriesInstanceUID);
  Add(dataSet, 0x0020, 0x0010, study.StudyID);
  Add(dataSet, 0x0020, 0x0011, "200");
  Add(dataSet, 0x0020, 0x0013, std::to_string(instanceNumber));
}

bool PDF2DICOM(const std::vector<uint8_t>& pdf, const DCMStudy& study, DcmObj& dataSet,
               const std::string& documentTitle) {
  const std::string base = GenerateUID(InstallationId(), study.PatientID, study.StudyInstanceUID, LocalDate(),
                                       study.StudyTime, kFilmUIDKind);
  const int32_t counter = TakeCounter();
  std::string seriesUID = base + ".200";
  // The counter follows the 1 without a dot, so a counter of 7 ends the UID in .17 and the series
  // UID's .200 ending stays distinct from it.
  std::string sopUID = base + ".1" + std::to_string(counter);
  {
    // The counter restarts with every run and the base repeats all day: a UID given
    // before goes to no second object.
    SQLdb db(kStudyDatabase, kOpenReadOnly, false);
    // The header filled in below writes these same three values into the object. A change to the
    // modality or the description has to reach both places, or a later film would look for a
    // series that the stored ones do not match.
    const SeriesToJoin join{study.StudyInstanceUID, kFilmModality, kFilmSeriesDescription};
    seriesUID = NewObjectSeriesUID(db, seriesUID, &join, kFilmUIDKind);
    sopUID = NewObjectSOPInstanceUID(db, sopUID, "", kFilmUIDKind);
  }
  // The instance number runs one ahead of the counter and wraps with it: counter 0 gives 1, 97
  // gives 98, and 98 gives 0.
  FillEncapsulatedHeader(dataSet, study, sopUID, seriesUID, (counter + 1) % 99);
  dataSet.transferSyntax = "1.2.840.10008.1.2.1";
  dataSet.explicitVR = true;
  dataSet.bigEndian = false;
  // The header is already in the data set at this point, so a caller that gets false must not
  // store what it holds.
  if (pdf.empty()) {
    WriteLog("ERROR, PDF2DICOM, Stream size is zero");
    return false;
  }
  if (pdf.size() > kMaxDocument) {
    WriteLog("ERROR, PDF2DICOM, the document is too large for one element");
    return false;
  }
  Add(dataSet, 0x0028, 0x0301, "YES");  // Burned In Annotation: the corner texts
  dataSet.Append(DcmTag(0x0040, 0xA043, 0, nullptr, "SQ"));  // Concept Name Code Sequence
  Add(dataSet, 0x0042, 0x0010, documentTitle);
  DcmTag document(0x0042, 0x0011, 0, nullptr, "OB");
  document.data.reserve(pdf.size() + 1);
  document.data.assign(pdf.begin(), pdf.end());
  // DICOM values have an even length. A PDF of 1001 bytes is stored as 1002, while the length
  // element added below keeps 1001, which lets DICOM2PDF drop the pad byte again. The reserve
  // above already leaves room for it.
  if (document.data.size() % 2 != 0) document.data.push_back(0);
  document.length = static_cast<uint32_t>(document.data.size());
  dataSet.Append(std::move(document));
  Add(dataSet, 0x0042, 0x0012, "application/pdf");
  dataSet.Append(DcmTag::FromUL(0x0042, 0x0015, static_cast<uint32_t>(pdf.size()), "UL"));
  return true;
}

bool DICOM2PDF(const DcmObj& dataSet, std::vector<uint8_t>& output, std::string& documentTitle) {
  const DcmTag* document = nullptr;
  const DcmTag* documentLength = nullptr;
  for (const auto& entry : NestedElements(dataSet)) {
    // The walk also visits elements inside sequences; a title or document found there belongs to
    // something else than the object itself.
    if (!entry.step.TopLevel() || entry.step.opens) continue;
    const DcmTag& tag = *entry.tag;
    // If an element is repeated, the last title wins, but the first document and the first length
    // do. The title may already be replaced when a later check returns false.
    if (tag.Is(0x0042, 0x0010)) documentTitle = tag.GetString();
    else if (tag.Is(0x0042, 0x0011) && !document) document = &tag;
    else if (tag.Is(0x0042, 0x0015) && !documentLength) documentLength = &tag;
  }
  if (!document || !document->HasValue()) return false;
  size_t size = document->data.size();
  if (document->length != size) {
    WriteLog("ERROR, DICOM2PDF, the encapsulated document's length does not match its value");
    return false;
  }
  // The declared length is optional; without it the whole value is taken, pad byte included. With
  // 1002 bytes held, 1002 and 1001 are accepted and 1000 is refused. The test for a larger value
  // comes first because the unsigned subtraction after it would wrap around.
  if (documentLength && documentLength->length == 4) {
    const uint32_t declared = documentLength->GetUL();
    // Only the pad byte of an odd-length document may follow it.
    if (declared > size || size - declared > 1) {
      WriteLog("ERROR, DICOM2PDF, Encapsulated Document Length " + std::to_string(declared) +
               " does not match the document's " + std::to_string(size) + " bytes");
      return false;
    }
    size = declared;
  }
  output.assign(document->data.begin(), document->data.begin() + static_cast<ptrdiff_t>(size));
  return true;
}

std::string SavePDFToWorkFolder(const DcmObj& dataSet) {
  const std::string uid = dataSet.GetString(0x0008, 0x0018);
  // The name comes from the object, which may come from anywhere: only a UID becomes one.
  if (!IsValidUID(uid)) {
    WriteLog("ERROR, SavePDFToWorkFolder, unsafe SOP Instance UID");
    return {};
  }
  std::vector<uint8_t> pdf;
  std::string title, error;
  if (!DICOM2PDF(dataSet, pdf, title)) {
    WriteLog("ERROR, SavePDFToWorkFolder, Couldn't extract PDF from DICOM");
    return {};
  }
  const std::string folder = platform::ProgramFolder() + "work";
  const std::string path = platform::JoinPath(folder, uid + ".pdf");
  if (!platform::MakeDirectories(folder) || !platform::WriteFileAtomically(path, pdf.data(), pdf.size(), error)) {
    WriteLog("ERROR, SavePDFToWorkFolder, " + path + ", " + error);
    return {};
  }
  return path;
}

bool StoreFilmPDF(const FilmBox& source, const DCMStudy& study, float filmWidth, float filmHeight,
                  const std::string& sizeID, std::string* storedPath) {
  // Gamma, contrast and medium are overwritten below, so the work is done on a copy and the
  // caller's film keeps its own settings.
  FilmBox film = source;
  const PrintValues values = CurrentPrintValues();
  film.Gamma = values.PrintGammaValue;
  film.Contrast = values.PrintContrastValue;
  film.Medium = "FILM";  // composed on black
  JpegImage picture;
  // The sizes are in millimetres and the cast cuts off the fraction: 355.6 mm gives 2133.6 and so
  // 2133 pixels.
  film.SaveJPEG(picture, static_cast<int>(filmWidth * 6), static_cast<int>(filmHeight * 6));
  QImage banded = picture.Bitmap();
  // Without a usable header the picture stays as composed and the film is stored all the same.
  if (AddPageHeader(banded)) picture.Assign(banded);
  PDFStream pdf;
  if (!JPEG2PDF(picture, pdf)) {
    WriteLog("ERROR, StoreFilmPDF, the film's picture could not be compressed");
    return false;
  }
  DcmObj dataSet;
  if (!PDF2DICOM(pdf, study, dataSet, sizeID)) return false;
  return StoreSelfMadeObject(dataSet, "FROMPRINT", SelfMadeWrite::NewObject, storedPath);
}

}  // namespace vrk
