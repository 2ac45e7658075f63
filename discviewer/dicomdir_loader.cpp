/*
 * Builds the study tree from the directory's records, top down: patients, their studies, then each
 * study's series and each series' images. Series, and images on request, are sorted before their
 * nodes are made, studies at the end. One reader serves the whole load, so its position and its
 * problems list are shared by all levels, and one MediumFolder resolves the File IDs. Damage is
 * noted in the problems and the load goes on with what could be read. CompleteSeriesDescriptions
 * is a separate step on a finished study, as it opens image files.
 */
#include "discviewer/dicomdir_loader.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/dcm_obj.h"

namespace vrk {

namespace {

std::unique_ptr<DCMStudy> StudyOf(const StudyStruct& record, const TDirSeries& series) {
  auto study = std::make_unique<DCMStudy>();
  study->PatientID = record.PatientID;
  study->PatientName = record.PatientName;
  study->StudyInstanceUID = record.StudyInstanceUID;
  study->StudyDate = record.StudyDate;
  study->StudyTime = record.StudyTime;
  // Taken from all SERIES records, so "PR" can appear here although LoadDicomdirSeries makes no
  // node for such a series.
  study->StudyModality = ModalityList(series);
  study->StudyDescription = record.StudyDescription;
  study->AccessionNumber = record.AccessionNumber;
  study->StudyID = record.StudyID;
  return study;
}

}  // namespace

std::string ModalityList(const TDirSeries& series) {
  std::string list;
  for (size_t i = 0; i < series.size(); ++i) {
    const std::string& modality = series[i].Modality;
    if (i == 0) {
      list = modality.substr(0, kMaxModalityList);
    } else if (list.size() + 1 + modality.size() <= kMaxModalityList &&
               list.find(modality) == std::string::npos) {
      // The search is for text, not for whole entries: when the list holds "CT\MR", another "MR"
      // is found and left out. So is an empty modality, which find meets at once. The 1 in the
      // size test is this backslash.
      list += "\\" + modality;
    }
  }
  return list;
}

int32_t LoadDicomdirImages(DicomdirReader& reader, DCMSeries& series, uint32_t offset,
                           const DicomdirOptions& options, MediumFolder& medium) {
  series.Presentations.clear();
  series.Images.clear();
  TDirImages records;
  ReadDicomdirImages(records, reader, offset);
  if (options.imageSortOrder == 0)
    std::stable_sort(records.begin(), records.end(), [](const ImageStruct& a, const ImageStruct& b) {
      return CompareImageStructs(a, b) < 0;
    });
  for (const ImageStruct& record : records) {
    std::string path = medium.Resolve(record.ReferencedFileID);
    // The image gets no node, so the count returned is that of usable images and can be lower than
    // the number of records.
    if (path.empty()) {
      reader.problems.push_back("unsafe File ID skipped: " + record.ReferencedFileID);
      continue;
    }
    auto image = std::make_unique<TImages>();
    image->fileName = std::move(path);
    image->sopClassUID = record.ReferencedSOPClassUID;
    image->sopInstanceUID = record.ReferencedSOPInstanceUID;
    series.Images.push_back(std::move(image));
  }
  return static_cast<int32_t>(series.Images.size());
}

int32_t LoadDicomdirSeries(DicomdirReader& reader, DCMStudy& study, TDirSeries records,
                           const DicomdirOptions& options, MediumFolder& medium) {
  study.Series.clear();
  // Series numbers can tie, as a missing one counts as 0; the stable sort leaves ties in the
  // directory's order.
  std::stable_sort(records.begin(), records.end(), [](const SeriesStruct& a, const SeriesStruct& b) {
    return CompareSeriesStructs(a, b) < 0;
  });
  for (const SeriesStruct& record : records) {
    // Skipped before its lower level is read, so its image records cost nothing and add no
    // problems.
    if (record.Modality == "PR") continue;
    auto series = std::make_unique<DCMSeries>();
    series->StudyInstanceUID = study.StudyInstanceUID;
    series->SeriesInstanceUID = record.SeriesInstanceUID;
    series->SeriesNumber = std::to_string(record.SeriesNumber);
    series->Modality = record.Modality;
    series->SeriesDescription = record.SeriesDescription;
    series->ImageCount = LoadDicomdirImages(reader, *series, record.lowerOffset, options, medium);
    study.Series.push_back(std::move(series));
  }
  return static_cast<int32_t>(study.Series.size());
}

int32_t LoadDicomdirStudies(StudyNodes& studies, DicomdirReader& reader,
                            const DicomdirOptions& options, DicomdirOutcome& outcome) {
  studies.clear();
  outcome.opened = true;
  TPatient patients;
  if (!ReadDicomdirPatients(patients, reader)) {
    // A false result also comes from a meta group that cannot be read; the prefix tells the two
    // cases apart.
    outcome.notDicom = !reader.file.HasPrefix();
    outcome.problems = reader.problems;
    return 0;
  }
  TDirStudy studyRecords;
  // Each call appends, so the studies of all patients end up in one list. Name and ID are passed
  // down because they stand in the PATIENT record, while StudyOf looks only at the study's.
  for (const PatStruct& patient : patients)
    ReadDicomdirStudies(studyRecords, reader, patient.lowerOffset, patient.PatientName,
                        patient.PatientID);
  MediumFolder medium(options.mediumFolder);
  for (const StudyStruct& record : studyRecords) {
    TDirSeries series;
    ReadDicomdirSeries(series, reader, record.lowerOffset);
    // Has to come before LoadDicomdirSeries, which is given the series by move, while StudyOf
    // still needs their modalities.
    std::unique_ptr<DCMStudy> study = StudyOf(record, series);
    LoadDicomdirSeries(reader, *study, std::move(series), options, medium);
    studies.push_back(std::move(study));
  }
  if (!studies.empty()) SortDiscStudies(studies, options.sortColumn, true);
  outcome.problems = reader.problems;
  return static_cast<int32_t>(studies.size());
}

int32_t LoadDicomdirStudies(StudyNodes& studies, const std::string& path,
                            const DicomdirOptions& options, DicomdirOutcome& outcome) {
  studies.clear();
  // Clears what an earlier load left: the overload called below writes notDicom only when it
  // fails.
  outcome = DicomdirOutcome{};
  DicomdirReader reader;
  std::string error;
  if (!reader.file.Open(path, error)) {
    outcome.problems.push_back(path + ": " + error);
    return 0;
  }
  return LoadDicomdirStudies(studies, reader, options, outcome);
}

void CompleteSeriesDescriptions(DCMStudy& study) {
  for (const auto& series : study.Series) {
    // An existing description is never overwritten, and only the first image is looked at, so at
    // most one file is opened per series.
    if (!series || !series->SeriesDescription.empty() || series->Images.empty() || !series->Images[0]) continue;
    DcmObj header;
    if (ReadHeader(header, series->Images[0]->fileName))
      series->SeriesDescription = header.GetString(0x0008, 0x103E);
  }
}

std::string FindDicomdir(const std::string& folder) {
  std::error_code error;
  // With the error code, a folder that cannot be listed ends the loop instead of throwing, and the
  // result is empty.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    std::string name = it->path().filename().string();
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower != "dicomdir") continue;
    // A DICOMDIR that is a link is read only when it leads to a file on the medium.
    const std::string path = MediumFolder(folder).Resolve(name);
    std::error_code status;
    // A match that is refused or is no regular file does not end the search: another spelling in
    // the same folder may still fit.
    if (!path.empty() && std::filesystem::is_regular_file(path, status)) return path;
  }
  return {};
}

}  // namespace vrk
