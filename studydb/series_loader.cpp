// The study tree's series and image lists, read from the study database.
#include <charconv>

#include "core/dcm_obj.h"
#include "core/frame_reader.h"
#include "core/log_writer.h"
#include "core/sop_classes.h"
#include "core/text_helpers.h"
#include "studydb/display_setup.h"
#include "studydb/image_store.h"
#include "studydb/log_text.h"
#include "studydb/record_fields.h"
#include "studydb/study_tree.h"

namespace vrk {

namespace {

// The columns the tree takes of a series and of an object; SeriesPath, the store's
// own, is no field of the record and comes last.
constexpr const char* kSeriesColumns =
    "SeriesInstanceUID, SeriesNumber, SeriesDate, SeriesTime, SeriesDescription, Modality, SeriesPath";
constexpr int32_t kSeriesPathColumn = 7;
constexpr const char* kObjectColumns = "SOPInstanceUID, SOPClassUID";

// The whole text as a decimal integer; `fallback` when it is not one.
int32_t IntegerOr(const std::string& text, int32_t fallback) {
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty() ? value : fallback;
}

// The order of a series' images for the display setting "Sort Order". The kernel
// comes first, so that the reconstructions of one acquisition stay apart.
const char* ImageOrder(int32_t sortOrder) {
  switch (sortOrder) {
    case 1: return " ORDER BY ConvolutionKernel, CAST(AcquisitionNumber AS INTEGER), CAST(ImageNumber AS INTEGER)";
    case 2: return " ORDER BY ConvolutionKernel, CAST(ImageNumber AS INTEGER), CAST(AcquisitionNumber AS INTEGER)";
    case 3: return " ORDER BY ConvolutionKernel, CAST(SliceLocation AS REAL)";
    case 4: return " ORDER BY ConvolutionKernel, CAST(SliceLocation AS REAL) DESC";
    case 5: return " ORDER BY ConvolutionKernel, AcquisitionTime";
    default: return "";
  }
}

int32_t ObjectCount(SQLdb& db, const std::string& seriesInstanceUID) {
  RowList rows;
  if (db.Query("SELECT COUNT(*) FROM Objects WHERE SeriesInstanceUID = ?", rows,
               {StoredText(seriesInstanceUID)}) != 0 ||
      rows.empty())
    return 0;
  return IntegerOr(GetToken(1, ";", rows.front()), 0);
}

// The object's file: under the configured image folder or the program's own, where it
// is; where the program's own would hold it when neither does; empty for names that
// cannot be files of the store.
std::string ObjectFile(const std::string& folder, const std::string& sopInstanceUID) {
  const std::string found = FindObjectFile(folder, sopInstanceUID);
  return found.empty() ? ObjectFilePath(StoreRoot::Program, folder, sopInstanceUID) : found;
}

// The number of frames from the file's header (which stops before the pixel data); 1
// when the header cannot be read or holds no usable number.
int32_t FramesOf(const std::string& file) {
  DcmObj header;
  int64_t pixelDataOffset = 0;
  if (!GetDICOMHeader(file, header, pixelDataOffset)) {
    WriteLog("ERROR, CargarImagenes, reading DICOM Header for: " + file);
    return 1;
  }
  const int32_t frames = IntegerOr(header.GetString(0x0028, 0x0008), 1);
  return frames >= 1 ? frames : 1;
}

// A PDF or a video goes to the opener (the desktop's own viewer) instead of the list.
void OpenDocument(const std::string& file, const std::string& sopClassUID,
                  const DocumentOpener& openDocument) {
  DcmObj object;
  if (object.Read(file)) openDocument(object, sopClassUID);
}

}  // namespace

int32_t CargarSeries(SQLdb& db, DCMStudy& study, bool loadImages, const DocumentOpener& openDocument) {
  study.Series.clear();
  RowList rows;
  if (db.Query(std::string("SELECT ") + kSeriesColumns +
                   " FROM Series WHERE StudyInstanceUID = ? AND IFNULL(Modality, '') <> 'PR' "
                   "ORDER BY CAST(SeriesNumber AS INTEGER)",
               rows, {StoredText(study.StudyInstanceUID)}) != 0)
    return 0;
  for (const std::string& row : rows) {
    SeriesInfo info;
    ReadRow(info, kSeriesColumns, row);
    auto series = std::make_unique<DCMSeries>();
    series->StudyInstanceUID = study.StudyInstanceUID;
    series->SeriesInstanceUID = info.SeriesInstanceUID;
    series->SeriesNumber = info.SeriesNumber;
    series->SeriesDate = info.SeriesDate;
    series->SeriesTime = info.SeriesTime;
    series->SeriesDescription = info.SeriesDescription;
    series->Modality = info.Modality;
    series->Folder = WithClosingSlash(GetToken(kSeriesPathColumn, ";", row));
    series->ImageCount = loadImages ? CargarImagenes(db, *series, openDocument)
                                    : ObjectCount(db, series->SeriesInstanceUID);
    if (series->ImageCount >= 1) study.Series.push_back(std::move(series));
  }
  return static_cast<int32_t>(rows.size());
}

int32_t CargarImagenes(SQLdb& db, DCMSeries& series, const DocumentOpener& openDocument) {
  series.Images.clear();
  const std::string sql = std::string("SELECT ") + kObjectColumns +
                          " FROM Objects WHERE StudyInstanceUID = ? AND SeriesInstanceUID = ?" +
                          ImageOrder(CurrentDisplaySetup().ImageSortOrder);
  RowList rows;
  if (db.Query(sql, rows, {StoredText(series.StudyInstanceUID), StoredText(series.SeriesInstanceUID)}) != 0) {
    WriteLog("ERROR, LoadFileName, " + db.errorText);
    return 0;
  }
  const std::string folder = WithClosingSlash(series.Folder);
  for (const std::string& row : rows) {
    ImageInfo object;
    ReadRow(object, kObjectColumns, row);
    const std::string& sopInstanceUID = object.SOPInstanceUID;
    const std::string& sopClassUID = object.SOPClassUID;
    const std::string file = ObjectFile(folder, sopInstanceUID);
    if (file.empty()) {
      WriteLog("ERROR, CargarImagenes, not a file of the image store: " + LogSafe(folder) +
               LogSafe(sopInstanceUID));
      continue;
    }
    if (openDocument && (IsPDFClass(sopClassUID) || IsVLClass(sopClassUID))) {
      OpenDocument(file, sopClassUID, openDocument);
      continue;
    }
    auto image = std::make_unique<TImages>();
    image->sopInstanceUID = sopInstanceUID;
    image->sopClassUID = sopClassUID;
    image->fileName = file;
    image->numberOfFrames = FramesOf(file);
    series.Images.push_back(std::move(image));
  }
  return static_cast<int32_t>(series.Images.size());
}

}  // namespace vrk
