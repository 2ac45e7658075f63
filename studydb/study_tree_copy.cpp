// Copies of study and series nodes, the series order, and a study's texts taken from a
// decoded image.
#include <algorithm>
#include <charconv>

#include "studydb/study_tree.h"

namespace vrk {

namespace {

// The series number as a decimal integer; 0 for a text that is none. Leading blanks
// and a sign are allowed, as a number typed into a header may carry them.
int64_t SeriesNumberValue(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return 0;
  const char* begin = text.data() + first;
  const char* end = text.data() + text.size();
  if (*begin == '+') ++begin;
  int64_t value = 0;
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || stop == begin) return 0;
  return value;
}

std::unique_ptr<TImages> ImageShell(const TImages& source) {
  auto image = std::make_unique<TImages>();
  image->fileName = source.fileName;
  image->sopClassUID = source.sopClassUID;
  image->sopInstanceUID = source.sopInstanceUID;
  image->seriesNumber = source.seriesNumber;
  image->acquisitionNumber = source.acquisitionNumber;
  image->instanceNumber = source.instanceNumber;
  image->owningSeriesUID = source.owningSeriesUID;
  image->studyInstanceUID = source.studyInstanceUID;
  image->modality = source.modality;
  image->institutionName = source.institutionName;
  image->rows = source.rows;
  image->columns = source.columns;
  return image;
}

}  // namespace

void DCMSeries::Assign(const DCMSeries& source, bool deep) {
  TreeCopy parts;
  parts.images = deep;
  Assign(source, parts);
}

void DCMSeries::Assign(const DCMSeries& source, const TreeCopy& parts) {
  if (&source == this) return;
  SeriesInstanceUID = source.SeriesInstanceUID;
  StudyInstanceUID = source.StudyInstanceUID;
  Modality = source.Modality;
  SeriesNumber = source.SeriesNumber;
  SeriesDescription = source.SeriesDescription;
  SeriesDate = source.SeriesDate;
  SeriesTime = source.SeriesTime;
  Folder = source.Folder;
  if (parts.seriesDetails) {
    InstitutionName = source.InstitutionName;
    ImageCount = static_cast<int32_t>(source.Images.size());
  }
  if (!parts.images) return;
  // The states refer to the images: they go first.
  Presentations.clear();
  Images.clear();
  for (const auto& state : source.Presentations) {
    auto copy = std::make_unique<DCMPresentation>();
    if (state) copy->CopyState(*state);
    Presentations.push_back(std::move(copy));
  }
  for (const auto& image : source.Images)
    if (image) Images.push_back(ImageShell(*image));
}

void DCMStudy::Assign(const DCMStudy& source, bool withSeries, bool deep) {
  TreeCopy parts;
  parts.series = withSeries;
  parts.images = deep;
  Assign(source, parts);
}

void DCMStudy::Assign(const DCMStudy& source, const TreeCopy& parts) {
  if (&source == this) return;
  PatientID = source.PatientID;
  PatientName = source.PatientName;
  PatientBD = source.PatientBD;
  PatientSex = source.PatientSex;
  Reserved = source.Reserved;
  StudyInstanceUID = source.StudyInstanceUID;
  StudyDate = source.StudyDate;
  StudyTime = source.StudyTime;
  StudyModality = source.StudyModality;
  InstitutionName = source.InstitutionName;
  StudyDescription = source.StudyDescription;
  AccessionNumber = source.AccessionNumber;
  ReferPhysician = source.ReferPhysician;
  StudyID = source.StudyID;
  if (parts.studyMarks) {
    StudyPath = source.StudyPath;
    ReportStatus = source.ReportStatus;
    MediumMark = source.MediumMark;
    Loaded = source.Loaded;
  }
  if (!parts.series) return;
  Series.clear();
  for (const auto& series : source.Series) {
    if (!series || series->Modality == "AU") continue;
    auto copy = std::make_unique<DCMSeries>();
    copy->Assign(*series, parts);
    Series.push_back(std::move(copy));
  }
}

void DCMStudy::FillFromImage(const TImages& image) {
  PatientID = image.patientID;
  PatientName = image.patientName;
  PatientBD = image.patientBirthDate;
  PatientSex = image.patientSex;
  StudyInstanceUID = image.studyInstanceUID;
  StudyDate = image.studyDate;
  StudyTime = image.studyTime;
  StudyModality = image.modality;
  StudyDescription = image.studyDescription;
  InstitutionName = image.institutionName;
  AccessionNumber = image.accessionNumber;
  ReferPhysician = image.referringPhysician;
  // The image's own Study ID (an SH of at most 16 characters), which a report written
  // for this study carries; never a UID.
  StudyID = image.studyID;
}

int32_t CompareSeries(const DCMSeries& a, const DCMSeries& b) {
  const int64_t left = SeriesNumberValue(a.SeriesNumber);
  const int64_t right = SeriesNumberValue(b.SeriesNumber);
  return left < right ? -1 : (left > right ? 1 : 0);
}

void SortSeries(std::vector<std::unique_ptr<DCMSeries>>& series) {
  // Null entries (which a list may hold) go last.
  std::stable_sort(series.begin(), series.end(), [](const auto& a, const auto& b) {
    if (!a || !b) return a && !b;
    return CompareSeries(*a, *b) < 0;
  });
}

}  // namespace vrk
