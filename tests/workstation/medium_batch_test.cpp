// The main window's medium jobs without the window: the checks before Burn makes a
// batch, in their order, and what the window shows of a recording's phases.
#include "workstation/medium_batch.h"

#include <gtest/gtest.h>

#include <climits>

#include "local_archive_fixture.h"
#include "support/temp_dir.h"

namespace vrk::test {
namespace {

TEST(MediumBatchTest, TheChecksBeforeABatchStopItInTheirOrder) {
  TempDir drive;
  constexpr uint32_t kNoDisk = UINT32_MAX;  // more than any test disk holds
  const struct {
    const char* what;
    bool imageRecorder;
    char outDrive;
    uint32_t driveType;  // 5: an optical drive
    bool pending;
    uint32_t ticked;
    std::string refusal;
    bool copyToDrive;
    bool sizeAsked;
  } cases[] = {
      {"no output drive", false, 0, 2, false, 1, "ERROR, the Output Drive does not Exists!", false, false},
      {"image recorder busy", true, 0, 2, true, 1, "CD/DVD Still burning", false, false},
      {"drive copy busy", false, 'E', 2, true, 1, "Still Recording to Ouput Drive", true, false},
      {"disc busy", false, 'E', 5, true, 1, "CD/DVD Still burning", false, false},
      {"nothing ticked", false, 'E', 2, false, 0, "No studies selected", true, true},
      {"copied", false, 'E', 2, false, 1, "", true, true},
      {"drive too small", false, 'E', 2, false, kNoDisk, "There is not enough space in USB:E", true, true},
      {"recorded", false, 'E', 5, false, 1, "", false, true},
      {"image recorded", true, 0, 2, false, 1, "", false, true},
      {"work disk too small", false, 'E', 5, false, kNoDisk, "There is not enough space in HDD", false, true},
  };
  for (const auto& c : cases) {
    Services services;
    services.media.disc.scanDrives = false;
    if (c.imageRecorder) services.media.disc.pseudoDrives = {"stdio:" + drive.file("disc.iso")};
    services.driveRoot = [&](char letter) { return letter == 'E' ? drive.path().string() : std::string(); };
    services.driveType = [&](const std::string&) { return c.driveType; };
    JobControl jobs(nullptr, drive.folder(), services.media);
    bool sizeAsked = false;
    const MediumBatchCheck check = CheckMediumBatch(
        services, jobs, c.outDrive, c.pending,
        [&] {
          sizeAsked = true;
          return c.ticked;
        },
        drive.folder());
    EXPECT_EQ(check.refusal, c.refusal) << c.what;
    EXPECT_EQ(check.copyToDrive, c.copyToDrive) << c.what;
    EXPECT_EQ(sizeAsked, c.sizeAsked) << c.what;
    // The controller learns where the batch goes once something is ticked.
    if (c.sizeAsked && c.ticked != 0 && !c.imageRecorder) {
      EXPECT_EQ(jobs.outputDrive, 'E') << c.what;
      EXPECT_EQ(jobs.outputRoot, drive.folder()) << c.what;
    }
  }
}

TEST(MediumBatchTest, ARecordingsPhaseShowsAsTextOrAsTheWrittenShare) {
  const auto progress = [](int32_t start, int32_t count, int32_t lastWritten) {
    JobProgress values{};
    values[3] = start;
    values[4] = count;
    values[6] = lastWritten;
    return values;
  };
  const struct {
    int32_t action;
    JobProgress progress;
    const char* status;
    int percent;
  } cases[] = {
      {0, progress(0, 0, 0), "Validating current media...", -1},
      {6, progress(0, 0, 0), "Completed!", -1},
      {4, progress(100, 200, 150), nullptr, 25},
      {4, progress(0, 0, 10), nullptr, -1},               // nothing to write yet
      {4, progress(0, 2000000000, 1999999999), nullptr, 99},  // no overflow on a large disc
      {4, progress(100, 200, 50), nullptr, 0},            // behind the start
      {7, progress(0, 0, 0), nullptr, -1},
      {-1, progress(0, 0, 0), nullptr, -1},
  };
  for (const auto& c : cases) {
    const JobPhaseShown shown = ShowJobPhase(c.action, c.progress);
    EXPECT_STREQ(shown.status, c.status) << c.action;
    EXPECT_EQ(shown.percent, c.percent) << c.action;
  }
}

class BatchCopyTest : public LocalArchiveTest {};

// A listed study holds its texts only: the batch's copy has the series and files the
// database lists, keeps the study's folder and is marked as not on a medium yet.
TEST_F(BatchCopyTest, TakesTheSeriesAndFilesTheDatabaseLists) {
  Store(SeriesOf(1, 1, 2));
  Store(SeriesOf(1, 2, 1));
  DCMStudy listed;
  listed.StudyInstanceUID = Object(1, 1, 1).study;
  listed.PatientName = "DOE^JOHN";
  listed.StudyPath = "20240102/0A1B2C3D/";
  const std::unique_ptr<DCMStudy> copy = BatchCopyOf(listed);
  EXPECT_EQ(copy->PatientName, "DOE^JOHN");
  EXPECT_EQ(copy->StudyPath, listed.StudyPath);
  EXPECT_EQ(copy->MediumMark, "N");
  ASSERT_EQ(copy->Series.size(), 2u);
  size_t images = 0;
  for (const auto& series : copy->Series) images += series->Images.size();
  EXPECT_EQ(images, 3u);
  EXPECT_TRUE(listed.Series.empty());
}

}  // namespace
}  // namespace vrk::test
