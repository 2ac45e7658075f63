// The disc viewer's DICOMDIR reader against pydicom: pydicom's own DICOMDIR test files
// (every encoding, reordered records, missing offsets, no patient records) and a
// DICOMDIR that dcmmkdir makes from pydicom's corpus list the same objects.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "discviewer/dicomdir_loader.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

namespace fs = std::filesystem;

// The closing slash matters: the name serves both as a prefix for file names and as the medium
// folder.
const std::string kDicomdirTests = std::string(VRK_PYDICOM_CORPUS) + "/dicomdirtests/";

// The script runs in its own process and leaves its answer in a file, whose lines must have the
// form OurLines builds. A failed run is recorded without stopping the test. As a set, the lines
// compare without regard to record order, and repeated ones count once.
std::set<std::string> OracleLines(const std::string& dicomdir, const test::TempDir& dir) {
  const std::string out = dir.file("oracle.txt");
  const auto run = platform::RunProcess(
      {VRK_PYTHON3, std::string(VRK_TEST_SOURCE_DIR) + "/interop/media/dicomdir_oracle.py", dicomdir, out},
      std::chrono::seconds(60));
  EXPECT_TRUE(run.finished && run.exitStatus == 0) << dicomdir;
  std::set<std::string> lines;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

// DICOM pads a UID of odd length with a null byte to make it even, so "1.2.3" may arrive with a
// sixth character that would spoil the comparison.
std::string Cut(const std::string& text) {  // UIDs as pydicom gives them
  std::string out = text;
  while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
  return out;
}

// allFilesFound starts true and one missing file turns it false for good. With no images it stays
// true, which the cases of zero objects rely on.
std::set<std::string> OurLines(const std::string& dicomdir, const std::string& folder, bool& allFilesFound) {
  StudyNodes studies;
  DicomdirOptions options;
  options.mediumFolder = folder;
  DicomdirOutcome outcome;
  LoadDicomdirStudies(studies, dicomdir, options, outcome);
  std::set<std::string> lines;
  allFilesFound = true;
  for (const auto& study : studies)
    for (const auto& series : study->Series)
      for (const auto& image : series->Images) {
        lines.insert(Cut(study->StudyInstanceUID) + "|" + Cut(series->SeriesInstanceUID) + "|" +
                     Cut(image->sopInstanceUID));
        allFilesFound = allFilesFound && fs::exists(image->fileName);
      }
  return lines;
}

bool HavePydicom() {
  const auto run = platform::RunProcess({VRK_PYTHON3, "-c", "import pydicom"}, std::chrono::seconds(60));
  return run.finished && run.exitStatus == 0;
}

TEST(DicomdirOracleTest, PydicomsDicomdirFilesReadAlike) {
  if (!HavePydicom()) GTEST_SKIP() << "pydicom is missing";
  const struct {
    const char* file;
    size_t objects;
  } cases[] = {
      {"DICOMDIR", 31},          {"DICOMDIR-implicit", 31}, {"DICOMDIR-bigEnd", 31},
      {"DICOMDIR-reordered", 31}, {"DICOMDIR-nooffset", 31}, {"DICOMDIR-nopatient", 0},
      {"DICOMDIR-empty.dcm", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    test::TempDir dir;
    const auto expected = OracleLines(kDicomdirTests + c.file, dir);
    bool found = false;
    const auto ours = OurLines(kDicomdirTests + c.file, kDicomdirTests, found);
    // The count is checked on pydicom's side, so a script that writes nothing cannot pass by
    // agreeing with an empty list of ours.
    EXPECT_EQ(expected.size(), c.objects);
    EXPECT_EQ(ours, expected);
    EXPECT_TRUE(found);
  }
}

TEST(DicomdirOracleTest, DcmmkdirOverTheCorpusReadsAlike) {
  if (!HavePydicom() || platform::FindProgram("dcmmkdir").path.empty()) GTEST_SKIP() << "a peer is missing";
  test::TempDir dir;
  const std::string medium = dir.file("medium");
  fs::create_directories(medium + "/DATA");
  int n = 0;
  for (const char* name : {"CT_small.dcm", "MR_small.dcm", "JPEG2000.dcm", "SC_rgb_rle.dcm", "MR_small_jp2klossless.dcm",
                           "rtplan.dcm", "test-SR.dcm", "liver_1frame.dcm", "SC_rgb_jpeg_dcmtk.dcm"}) {
    // The files are renamed F0000 to F0008 because a File ID component allows at most eight
    // characters, capitals, digits and underscores; most corpus names do not fit.
    char file[16];
    std::snprintf(file, sizeof file, "F%04d", n++);
    fs::copy_file(std::string(VRK_PYDICOM_CORPUS) + "/" + name, medium + "/DATA/" + file);
  }
  const auto made = platform::RunProcess(
      {"dcmmkdir", "-q", "-Nxc", "+r", "+I", "+D", medium + "/DICOMDIR", "+id", medium + "/"}, std::chrono::seconds(60));
  ASSERT_TRUE(made.finished);
  // The DICOMDIR itself is the proof of success; the exit status is not looked at.
  ASSERT_TRUE(fs::exists(medium + "/DICOMDIR"));
  const auto expected = OracleLines(medium + "/DICOMDIR", dir);
  bool found = false;
  const auto ours = OurLines(medium + "/DICOMDIR", medium + "/", found);
  // dcmmkdir may leave out some of the nine files, so only a lower bound is set here. Which
  // objects are listed is settled by the comparison with pydicom's reading of the same DICOMDIR.
  EXPECT_GE(expected.size(), 5u);
  EXPECT_EQ(ours, expected);
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace vrk
