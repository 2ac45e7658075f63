// The folder scan: DICOM files below a folder grouped into studies, series and images
// by their UIDs, in the order their first file was met.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/dcm_obj.h"
#include "discviewer/folder_scan.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

// Writes small DICOM objects into a temporary folder, has ScanFolder collect the candidate paths
// and passes each to AddFileToStudyList, which files it by study, series and instance UID and
// tells whether it was placed. The tests then check the tree that spread, repeated, unreadable and
// linked files give. Initializers fill this struct by position, so the three UIDs come first and
// the remaining fields can fall back on their defaults.
struct ObjectSpec {
  std::string study, series, sop, patientName = "DOE^J", modality = "CT", seriesNumber = "1";
};

void WriteObject(const std::string& path, const ObjectSpec& spec) {
  DcmObj object;
  object.SetTag(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
  object.SetTag(0x0008, 0x0018, spec.sop);
  object.SetTag(0x0008, 0x0020, "20240101");
  object.SetTag(0x0008, 0x0060, spec.modality);
  object.SetTag(0x0010, 0x0010, spec.patientName);
  object.SetTag(0x0010, 0x0020, "ID1");
  // An empty study UID leaves the element out entirely rather than writing an empty one.
  if (!spec.study.empty()) object.SetTag(0x0020, 0x000D, spec.study);
  object.SetTag(0x0020, 0x000E, spec.series);
  object.SetTag(0x0020, 0x0011, spec.seriesNumber);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(object.Save(path, "1.2.840.10008.5.1.4.1.1.7", spec.sop));
}

// ScanFolder must report success even for a missing folder. The result of AddFileToStudyList is
// ignored, so files it rejects just do not appear in the tree.
StudyNodes Scan(const std::string& folder) {
  std::vector<std::string> paths;
  EXPECT_TRUE(ScanFolder(folder, paths));
  StudyNodes studies;
  for (const auto& path : paths) AddFileToStudyList(studies, path);
  return studies;
}

TEST(FolderScanTest, GroupsFilesOfTwoStudiesSpreadOverFolders) {
  test::TempDir dir;
  WriteObject(dir.file("a/b/one.dcm"), {"1.1", "1.1.1", "1.1.1.1"});
  WriteObject(dir.file("a/two"), {"1.1", "1.1.2", "1.1.2.1", "DOE^J", "MR", "2"});
  WriteObject(dir.file("c/three"), {"1.2", "1.2.1", "1.2.1.1", "ROE^R"});
  // Shares study and series with a/b/one.dcm but not the folder, so the UIDs alone must bring them
  // together: three series, four images in all.
  WriteObject(dir.file("c/d/e/four"), {"1.1", "1.1.1", "1.1.1.2"});
  std::ofstream(dir.file("c/readme.txt")) << "not DICOM";
  std::ofstream(dir.file("INDEX.HTML")) << "<HTML>";
  StudyNodes studies = Scan(dir.folder());
  ASSERT_EQ(studies.size(), 2u);
  size_t images = 0, series = 0;
  for (const auto& study : studies) {
    series += study->Series.size();
    for (const auto& s : study->Series) {
      EXPECT_EQ(s->ImageCount, static_cast<int32_t>(s->Images.size()));
      images += s->Images.size();
    }
  }
  EXPECT_EQ(series, 3u);
  EXPECT_EQ(images, 4u);
  // Found by UID, because which study comes first depends on the order in which the scan meets the
  // files.
  const DCMStudy& first = studies[0]->StudyInstanceUID == "1.1" ? *studies[0] : *studies[1];
  EXPECT_EQ(first.PatientName, "DOE^J");
  EXPECT_EQ(first.StudyDate, "20240101");
  for (const auto& s : first.Series)
    if (s->SeriesInstanceUID == "1.1.2") {
      EXPECT_EQ(s->Modality, "MR");
      EXPECT_EQ(s->SeriesNumber, "2");
      EXPECT_EQ(s->Images[0]->fileName, dir.file("a/two"));
      EXPECT_EQ(s->Images[0]->sopClassUID, "1.2.840.10008.5.1.4.1.1.7");
    }
}

TEST(FolderScanTest, SameObjectTwiceGivesOneImageAndLastNameWins) {
  test::TempDir dir;
  WriteObject(dir.file("x/one"), {"1.1", "1.1.1", "1.1.1.1", "FIRST"});
  StudyNodes studies;
  // The first file is added before the second is written, which fixes the order: the later file
  // renames the patient, while the image keeps the earlier path.
  ASSERT_TRUE(AddFileToStudyList(studies, dir.file("x/one")));
  WriteObject(dir.file("y/copy"), {"1.1", "1.1.1", "1.1.1.1", "SECOND"});
  ASSERT_TRUE(AddFileToStudyList(studies, dir.file("y/copy")));
  ASSERT_EQ(studies.size(), 1u);
  EXPECT_EQ(studies[0]->PatientName, "SECOND");
  ASSERT_EQ(studies[0]->Series[0]->Images.size(), 1u);
  EXPECT_EQ(studies[0]->Series[0]->Images[0]->fileName, dir.file("x/one"));
}

TEST(FolderScanTest, FilesWithoutStudyUIDFormOneStudy) {
  test::TempDir dir;
  WriteObject(dir.file("a"), {"", "1.1.1", "1.1.1.1"});
  WriteObject(dir.file("b"), {"", "1.1.2", "1.1.2.1"});
  StudyNodes studies = Scan(dir.folder());
  ASSERT_EQ(studies.size(), 1u);
  EXPECT_EQ(studies[0]->StudyInstanceUID, "");
  EXPECT_EQ(studies[0]->Series.size(), 2u);
}

TEST(FolderScanTest, LinksAreNotFollowedAndBadFilesAreLeftOut) {
  test::TempDir dir;
  WriteObject(dir.file("real/a"), {"1.1", "1.1.1", "1.1.1.1"});
  // Following this link would lead the scan back to its own root again and again; following the
  // next one would list real/a twice.
  ASSERT_EQ(::symlink(dir.folder().c_str(), dir.file("real/loop").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("real/a").c_str(), dir.file("alias").c_str()), 0);
  // A file with the prefix whose data set cannot be read.
  std::string broken(128, '\0');
  broken += "DICM";
  // The element claims 32767 bytes (FF 7F, low byte first) and none follow. The explicit size 8 is
  // needed because the text contains zero bytes.
  broken += std::string("\x02\x00\x10\x00UI\xFF\x7F", 8);
  std::ofstream(dir.file("broken"), std::ios::binary) << broken;
  std::vector<std::string> paths;
  ScanFolder(dir.folder(), paths);
  EXPECT_EQ(paths.size(), 2u);  // real/a and broken
  StudyNodes studies;
  size_t placed = 0;
  for (const auto& path : paths) placed += AddFileToStudyList(studies, path);
  // The scan lists the broken file for its prefix; only reading it shows that it cannot be placed.
  EXPECT_EQ(placed, 1u);
  EXPECT_EQ(studies.size(), 1u);
}

TEST(FolderScanTest, EmptyOrMissingFolderGivesNothing) {
  test::TempDir dir;
  EXPECT_TRUE(Scan(dir.folder()).empty());
  EXPECT_TRUE(Scan(dir.file("missing")).empty());
}

}  // namespace
}  // namespace vrk
