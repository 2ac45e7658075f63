// A medium job of corpus objects against independent tools: dcmmkdir makes its
// DICOMDIR and dciodvfy checks it, libburn records it to an image file that isoinfo
// describes and xorriso extracts, and the disc viewer's reader and folder scan read
// the extracted medium back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "discviewer/dicomdir_loader.h"
#include "discviewer/folder_scan.h"
#include "media/job_control.h"
#include "media/media_fixture.h"  // tests/media
#include "platform/process.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

namespace fs = std::filesystem;

bool Have(const char* program) { return !platform::FindProgram(program).path.empty(); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs a command line with its output in a file; its exit status.
int RunTool(const std::vector<std::string>& argv, const std::string& output) {
  std::vector<std::string> shell = {"/bin/sh", "-c", "out=\"$1\"; shift; \"$@\" > \"$out\" 2>&1", "sh", output};
  shell.insert(shell.end(), argv.begin(), argv.end());
  const auto result = platform::RunProcess(shell, std::chrono::seconds(120));
  return result.finished ? result.exitStatus : -1;
}

// A 64-character SOP Instance UID prefix: with ".jpg" its export file has 68.
const std::string kLongSeries = "1.2.826.0.1.3680043.2.1143.1234567890.1234567890.12345678901.7";

class MediaRoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"dcmmkdir", "dciodvfy", "isoinfo", "xorriso", "diff"})
      if (!Have(tool)) GTEST_SKIP() << tool << " is missing";
    fs::create_directories(dir_.file("program/templates"));
    std::ofstream(dir_.file("program/templates/header.jpg")) << "header";
    std::ofstream(dir_.file("program/templates/footer.jpg")) << "footer";
    // A stand-in for the disc viewer's folder: files and nested subfolders, one file
    // name in two of them.
    fs::create_directories(dir_.file("viewer/plugins/platforms"));
    fs::create_directories(dir_.file("viewer/lib"));
    std::ofstream(dir_.file("viewer/vrkdisc")) << "viewer program";
    std::ofstream(dir_.file("viewer/plugins/platforms/libqoffscreen.so")) << "plugin";
    std::ofstream(dir_.file("viewer/lib/libqoffscreen.so")) << "same name, other file";
    settings_.viewerFolder = dir_.file("viewer");
    settings_.disc.scanDrives = false;
    settings_.disc.pseudoMediaType = 2;
    settings_.burnEndPause = std::chrono::milliseconds(0);
  }

  std::unique_ptr<DCMStudy> Study() {
    return test::MakeStudy(dir_.file("store"), "ROUND^TRIP", "1.2.826.0.1.3680043.2.1143.99",
                           {{"CT_small.dcm", "1.2.826.0.1.3680043.2.1143.99.1", "20240102/0A1B2C3D/11111111/", 3},
                            {"MR_small.dcm", kLongSeries, "", 2}});
  }

  test::LogCapture log_;
  test::TempDir dir_;
  MediaSettings settings_;
};

// Every object stands under its short name: File ID components of at most 8 upper-case
// letters, digits or "_".
void ExpectShortNames(const std::string& folder, size_t expected) {
  const std::regex shortName(R"(([0-9A-Z_]{1,8}/)+IMG[0-9A-F]{4,5})");
  size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = fs::relative(entry.path(), folder).string();
    if (!entry.is_regular_file() || relative.rfind("IHE_PDI", 0) == 0 || relative.rfind("templates", 0) == 0 ||
        relative.find('.') != std::string::npos || relative == "DICOMDIR" || relative == "vrkdisc")
      continue;
    EXPECT_TRUE(std::regex_match(relative, shortName)) << relative;
    ++count;
  }
  EXPECT_EQ(count, expected);
}

void ExpectIndexLinks(const std::string& folder, size_t expectedPictures) {
  const std::string page = ReadAll(folder + "INDEX.HTML");
  const std::regex link(R"((href|src)=\"([^\"]+)\")");
  size_t count = 0;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), link); it != std::sregex_iterator(); ++it, ++count)
    EXPECT_TRUE(fs::exists(folder + (*it)[2].str())) << (*it)[2].str();
  EXPECT_EQ(count, 2 * expectedPictures);
}

// The UIDs of a study tree: study, then each series with its images' SOP UIDs.
std::map<std::string, std::set<std::string>> Contents(const StudyNodes& studies) {
  std::map<std::string, std::set<std::string>> contents;
  for (const auto& study : studies)
    for (const auto& series : study->Series) {
      auto& images = contents[study->StudyInstanceUID + " " + series->SeriesInstanceUID];
      for (const auto& image : series->Images) {
        images.insert(image->sopInstanceUID);
        EXPECT_TRUE(fs::exists(image->fileName)) << image->fileName;
      }
    }
  return contents;
}

TEST_F(MediaRoundTripTest, JobRecordedExtractedAndReadBack) {
  const std::string image = dir_.file("disc.iso");
  settings_.disc.pseudoDrives = {"stdio:" + image};
  JobControl control(nullptr, dir_.file("program"), settings_);
  control.studies.push_back(Study());
  const auto expectedTree = Contents(control.studies);
  control.CreateJobs({});
  ASSERT_EQ(control.jobs.size(), 1u);
  const std::string job = control.jobs[0]->JobFolder();

  // The DICOMDIR passes dciodvfy; the objects stand under short names; the index page
  // links a picture of each.
  const std::string report = dir_.file("dciodvfy.txt");
  RunTool({"dciodvfy", "-new", job + "DICOMDIR"}, report);
  const std::string verified = ReadAll(report);
  EXPECT_NE(verified.find("BasicDirectory"), std::string::npos) << verified;
  EXPECT_EQ(verified.find("Error"), std::string::npos) << verified;
  ExpectShortNames(job, 5);
  ExpectIndexLinks(job, 5);
  const std::string longName = "IHE_PDI/" + kLongSeries + ".1.jpg";
  ASSERT_EQ(longName.size() - 8, 68u);  // past Joliet's usual 64
  EXPECT_TRUE(fs::exists(job + longName));

  // What the disc must hold: the viewer's folder and the job's.
  const std::string expected = dir_.file("expected");
  fs::copy(dir_.file("viewer"), expected, fs::copy_options::recursive);
  fs::copy(job, expected, fs::copy_options::recursive);

  for (int tick = 0; tick < 1200 && !control.jobs.empty(); ++tick) {
    control.ProcessJobs({});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(control.jobs.empty());
  ASSERT_TRUE(log_.Contains("INFO, job CDJOB0/ was burn succesfully"));

  const std::string info = dir_.file("isoinfo.txt");
  ASSERT_EQ(RunTool({"isoinfo", "-d", "-i", image}, info), 0);
  const std::string description = ReadAll(info);
  EXPECT_NE(description.find("Volume id: VOLUME"), std::string::npos) << description;
  EXPECT_NE(description.find("Joliet"), std::string::npos) << description;

  const std::string out = dir_.file("out");
  ASSERT_EQ(RunTool({"xorriso", "-osirrox", "on", "-indev", image, "-extract", "/", out}, dir_.file("xorriso.txt")), 0)
      << ReadAll(dir_.file("xorriso.txt"));
  RunTool({"chmod", "-R", "u+w", out}, dir_.file("chmod.txt"));
  EXPECT_EQ(RunTool({"diff", "-r", expected, out}, dir_.file("diff.txt")), 0) << ReadAll(dir_.file("diff.txt"));
  EXPECT_TRUE(fs::exists(out + "/" + longName));

  // The disc viewer reads the medium back, through its DICOMDIR and by a folder scan.
  StudyNodes fromDicomdir;
  DicomdirOptions options;
  options.mediumFolder = out + "/";
  DicomdirOutcome outcome;
  ASSERT_EQ(LoadDicomdirStudies(fromDicomdir, out + "/DICOMDIR", options, outcome), 1);
  EXPECT_TRUE(outcome.problems.empty()) << outcome.problems.front();
  EXPECT_EQ(fromDicomdir[0]->PatientName, "ROUND^TRIP");
  EXPECT_EQ(Contents(fromDicomdir), expectedTree);

  // The scan serves media without a DICOMDIR: take this one away first.
  fs::remove(out + "/DICOMDIR");
  std::vector<std::string> paths;
  ScanFolder(out, paths);
  StudyNodes scanned;
  for (const auto& path : paths) AddFileToStudyList(scanned, path);
  EXPECT_EQ(Contents(scanned), expectedTree);
}

TEST_F(MediaRoundTripTest, CopyToAnOutputFolderGivesTheSameTree) {
  const std::string image = dir_.file("disc.iso");
  settings_.disc.pseudoDrives = {"stdio:" + image};
  {
    JobControl control(nullptr, dir_.file("program"), settings_);
    control.studies.push_back(Study());
    control.CreateJobs({});
    for (int tick = 0; tick < 1200 && !control.jobs.empty(); ++tick) {
      control.ProcessJobs({});
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(control.jobs.empty());
  }
  const std::string out = dir_.file("out");
  ASSERT_EQ(RunTool({"xorriso", "-osirrox", "on", "-indev", image, "-extract", "/", out}, dir_.file("x.txt")), 0);

  fs::create_directories(dir_.file("usb"));
  CopyToDrive = true;
  JobControl control(nullptr, dir_.file("program"), settings_);
  control.outputDrive = 'E';
  control.outputRoot = dir_.file("usb") + "/";
  control.studies.push_back(Study());
  control.CreateJobs({});
  control.ProcessJobs({});
  control.ProcessJobs({});
  CopyToDrive = false;
  ASSERT_TRUE(control.jobs.empty());
  // The same files; the two directories list the same objects, perhaps in another
  // order (the maker lists files in the order the folder walk meets them).
  EXPECT_EQ(RunTool({"diff", "-r", "-x", "DICOMDIR", out, dir_.file("usb")}, dir_.file("diff.txt")), 0)
      << ReadAll(dir_.file("diff.txt"));
  StudyNodes fromDisc, fromCopy;
  DicomdirOutcome outcome;
  DicomdirOptions options;
  options.mediumFolder = out + "/";
  LoadDicomdirStudies(fromDisc, out + "/DICOMDIR", options, outcome);
  options.mediumFolder = dir_.file("usb") + "/";
  LoadDicomdirStudies(fromCopy, dir_.file("usb/DICOMDIR"), options, outcome);
  ASSERT_EQ(fromDisc.size(), 1u);
  EXPECT_EQ(Contents(fromDisc), Contents(fromCopy));
}

}  // namespace
}  // namespace vrk
