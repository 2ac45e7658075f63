/*
 * Finds the DICOM files below a folder and builds a study tree from their headers. The caller
 * joins two steps: ScanFolder collects paths, and AddFileToStudyList takes one path at a time.
 * Each file passes down from study to series to image, and each level looks for its UID among the
 * existing entries before adding a new one. Study and series texts are written again for each file
 * that belongs to them, so later files overwrite earlier ones.
 */
#include "discviewer/folder_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "core/file_helpers.h"
#include "core/nesting.h"
#include "core/text_helpers.h"
#include "platform/system_info.h"

namespace vrk {

namespace {

// Maps a tag to the field that holds its text, or to null for a tag the study does not keep. The
// key has the group in its upper 16 bits: group 0x0010 with element 0x0020 gives 0x00100020,
// PatientID.
std::string* StudyText(DCMStudy& study, const DcmTag& tag) {
  switch (uint32_t{tag.group} << 16 | tag.element) {
    case 0x00080020: return &study.StudyDate;
    case 0x00080030: return &study.StudyTime;
    case 0x00080050: return &study.AccessionNumber;
    case 0x00080060: return &study.StudyModality;
    case 0x00080080: return &study.InstitutionName;
    case 0x00081030: return &study.StudyDescription;
    case 0x00100010: return &study.PatientName;
    case 0x00100020: return &study.PatientID;
    case 0x00100030: return &study.PatientBD;
    case 0x00100040: return &study.PatientSex;
    default: return nullptr;
  }
}

// 0x00080060 and 0x00080080 are also in StudyText, so one element of a file can fill both a study
// and a series field.
std::string* SeriesText(DCMSeries& series, const DcmTag& tag) {
  switch (uint32_t{tag.group} << 16 | tag.element) {
    case 0x00080060: return &series.Modality;
    case 0x00080080: return &series.InstitutionName;
    case 0x0008103E: return &series.SeriesDescription;
    case 0x00200011: return &series.SeriesNumber;
    default: return nullptr;
  }
}

// `folder` must end in "/", because entry names are appended to it directly. The start folder has
// depth 0.
void ScanLevel(const std::string& folder, std::vector<std::string>& paths, int depth) {
  // The handle stays open while subfolders are walked, so one is held per level; the deleter
  // closes it on return.
  std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), ::closedir);
  if (!directory) return;
  while (const dirent* entry = ::readdir(directory.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + name;
    struct stat info{};
    // lstat describes a link itself and not its target, so a link matches neither branch below and
    // cannot lead the recursion in a circle.
    if (::lstat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      if (depth < kMaxFolderDepth) ScanLevel(path + "/", paths, depth + 1);
    } else if (S_ISREG(info.st_mode)) {
      platform::ProcessPendingEvents();
      if (IsDICOMFile(path)) paths.push_back(path);
    }
  }
}

}  // namespace

bool ScanFolder(const std::string& folder, std::vector<std::string>& paths) {
  std::string root = folder;
  if (root.empty() || root.back() != '/') root += '/';
  ScanLevel(root, paths, 0);
  return true;
}

void FillStudyFromDataset(DCMStudy& study, const DcmObj& dataSet) {
  for (const auto& entry : NestedElements(dataSet)) {
    // Without this test a patient or study tag inside a sequence item could replace the study's
    // own text.
    if (!entry.step.TopLevel() || entry.step.opens) continue;
    if (std::string* text = StudyText(study, *entry.tag)) *text = entry.tag->GetString();
  }
}

void FillSeriesFromDataset(DCMSeries& series, const DcmObj& dataSet) {
  for (size_t i = 0; i < dataSet.Count(); ++i)
    if (std::string* text = SeriesText(series, dataSet.At(i))) *text = dataSet.At(i).GetString();
}

void AddImageToSeries(DCMSeries& series, const DcmObj& dataSet, const std::string& path) {
  const std::string sopClass = dataSet.GetString(0x0008, 0x0016);
  const std::string sopInstance = dataSet.GetString(0x0008, 0x0018);
  for (const auto& image : series.Images)
    if (image && image->sopInstanceUID == sopInstance) return;
  auto image = std::make_unique<TImages>();
  image->fileName = path;
  image->sopClassUID = sopClass;
  image->sopInstanceUID = sopInstance;
  series.Images.push_back(std::move(image));
}

void AddSeriesToStudy(DCMStudy& study, const DcmObj& dataSet, const std::string& path) {
  const std::string uid = dataSet.GetString(0x0020, 0x000E);
  bool matched = false;
  for (const auto& series : study.Series) {
    if (!series || series->SeriesInstanceUID != uid) continue;
    matched = true;
    FillSeriesFromDataset(*series, dataSet);
    AddImageToSeries(*series, dataSet, path);
    // Taken from the list after the add, so a duplicate image leaves the count right.
    series->ImageCount = static_cast<int32_t>(series->Images.size());
  }
  if (matched) return;
  auto series = std::make_unique<DCMSeries>();
  series->SeriesInstanceUID = uid;
  series->StudyInstanceUID = study.StudyInstanceUID;
  FillSeriesFromDataset(*series, dataSet);
  AddImageToSeries(*series, dataSet, path);
  series->ImageCount = static_cast<int32_t>(series->Images.size());
  study.Series.push_back(std::move(series));
}

bool AddFileToStudyList(StudyNodes& studies, const std::string& path) {
  DcmObj dataSet;
  if (!ReadHeader(dataSet, path)) return false;
  const std::string uid = dataSet.GetString(0x0020, 0x000D);
  bool matched = false;
  for (const auto& study : studies) {
    if (!study || study->StudyInstanceUID != uid) continue;
    matched = true;
    FillStudyFromDataset(*study, dataSet);
    AddSeriesToStudy(*study, dataSet, path);
  }
  if (matched) return true;
  auto study = std::make_unique<DCMStudy>();
  study->StudyInstanceUID = uid;
  FillStudyFromDataset(*study, dataSet);
  AddSeriesToStudy(*study, dataSet, path);
  studies.push_back(std::move(study));
  return true;
}

}  // namespace vrk
