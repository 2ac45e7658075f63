#pragma once
// A small image store for the medium tests: objects made from pydicom's corpus files
// with the patient, study, series and SOP UIDs of one study, and the study tree that
// the burn button would hand over.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "studydb/study_tree.h"
#include "support/temp_dir.h"

namespace vrk::test {

struct SeriesSpec {
  std::string corpusFile;  // in pydicom's corpus
  std::string seriesUID;
  std::string folder;      // the store folder of the series, "date/key/key/" or anything
  int images = 1;
};

inline std::string CorpusFile(const std::string& name) { return std::string(VRK_PYDICOM_CORPUS) + "/" + name; }

// Writes the objects under `storeFolder` and returns the study.
inline std::unique_ptr<DCMStudy> MakeStudy(const std::string& storeFolder, const std::string& patientName,
                                           const std::string& studyUID, const std::vector<SeriesSpec>& specs) {
  auto study = std::make_unique<DCMStudy>();
  study->PatientName = patientName;
  study->PatientID = "ID-" + studyUID.substr(studyUID.size() - 2);
  study->StudyInstanceUID = studyUID;
  study->StudyDate = "20240102";
  study->MediumMark = "N";
  int number = 1;
  for (const SeriesSpec& spec : specs) {
    auto series = std::make_unique<DCMSeries>();
    series->SeriesInstanceUID = spec.seriesUID;
    series->StudyInstanceUID = studyUID;
    series->Folder = spec.folder;
    series->SeriesNumber = std::to_string(number++);
    for (int i = 0; i < spec.images; ++i) {
      DcmObj object;
      EXPECT_TRUE(object.Read(CorpusFile(spec.corpusFile))) << spec.corpusFile;
      const std::string sopUID = spec.seriesUID + "." + std::to_string(i + 1);
      object.SetTag(0x0010, 0x0010, patientName);
      object.SetTag(0x0010, 0x0020, study->PatientID);
      object.SetTag(0x0008, 0x0020, study->StudyDate);
      // The study-level texts of one study agree in every object (the DICOMDIR
      // maker refuses a study whose files disagree).
      object.SetTag(0x0008, 0x0030, "101010");
      object.SetTag(0x0020, 0x0010, "1");
      object.SetTag(0x0008, 0x0050, "ACC1");
      object.SetTag(0x0008, 0x0090, "");
      object.SetTag(0x0008, 0x1030, "STUDY");
      object.SetTag(0x0010, 0x0030, "19700101");
      object.SetTag(0x0010, 0x0040, "O");
      object.SetTag(0x0020, 0x000D, studyUID);
      object.SetTag(0x0020, 0x000E, spec.seriesUID);
      object.SetTag(0x0008, 0x0018, sopUID);
      object.SetTag(0x0020, 0x0013, std::to_string(i + 1));
      object.SetTag(0x0020, 0x0011, series->SeriesNumber);
      const std::string sopClass = object.GetString(0x0008, 0x0016);
      const std::string path = storeFolder + "/" + sopUID + ".dcm";
      std::filesystem::create_directories(storeFolder);
      EXPECT_TRUE(object.Save(path, sopClass, sopUID)) << path;
      auto image = std::make_unique<TImages>();
      image->fileName = path;
      image->sopInstanceUID = sopUID;
      image->sopClassUID = sopClass;
      series->Images.push_back(std::move(image));
    }
    series->ImageCount = static_cast<int32_t>(series->Images.size());
    study->Series.push_back(std::move(series));
  }
  return study;
}

}  // namespace vrk::test
