/*
 * Runs the burn thread on image files in place of a real recorder and checks its result code, its
 * log lines and the image it leaves. The fixture builds the viewer and job folders and hands out
 * threads that are set up but not started. A test then adjusts the medium or the job, starts the
 * thread and waits for its end. The last test instead destroys a thread that is still running.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "media/burn_thread.h"
#include "media/media_tables.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

namespace fs = std::filesystem;

class BurnThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.file("viewer/sub"));
    fs::create_directories(dir_.file("job/A"));
    std::ofstream(dir_.file("viewer/vrkdisc")) << "viewer";
    std::ofstream(dir_.file("viewer/sub/file")) << "sub";
    std::ofstream(dir_.file("job/A/IMG0000")) << std::string(5000, 'x');
  }
  // A thread on a pseudo drive for an image file; not started.
  std::unique_ptr<BurnThread> Thread(const std::string& image, bool dvd, int32_t mediaType) {
    auto thread = std::make_unique<BurnThread>();
    thread->dvd = dvd;
    thread->dataFolder = dir_.file("job");
    thread->viewerFolder = dir_.file("viewer");
    thread->recorderId = "stdio:" + image;
    thread->settings.pseudoMediaType = mediaType;
    // Short waits keep the tests quick: no pause follows the burn unless a test sets one.
    thread->settings.mediaRetryMs = 10;
    thread->endPause = std::chrono::milliseconds(0);
    return thread;
  }
  static int32_t RunToEnd(BurnThread& thread) {
    thread.Start();
    // The limit turns a thread that hangs into a failed check. The result is read only after the
    // wait.
    EXPECT_TRUE(thread.WaitEnded(std::chrono::seconds(60)));
    EXPECT_FALSE(thread.Running());
    return thread.Result();
  }
  test::LogCapture log_;
  test::TempDir dir_;
};

TEST_F(BurnThreadTest, MediumOfTheOtherKindIsRefused) {
  auto cdJobOnDVD = Thread(dir_.file("a.iso"), false, 6);
  EXPECT_EQ(RunToEnd(*cdJobOnDVD), kBurnWrongMedia);
  EXPECT_TRUE(log_.Contains("ERROR, user inserted a DVD when a CD was needed"));
  auto dvdJobOnCD = Thread(dir_.file("b.iso"), true, 2);
  EXPECT_EQ(RunToEnd(*dvdJobOnCD), kBurnWrongMedia);
  EXPECT_TRUE(log_.Contains("ERROR, user inserted a CD when a DVD was needed"));
}

TEST_F(BurnThreadTest, OnlyBlankOrOverwritableMediaAreWritten) {
  // The states are bits that can be combined, as in the last case. All cases use the medium type
  // accepted for a CD job, so only the state decides.
  const struct {
    int32_t state;
    int32_t result;
  } cases[] = {
      {kMediaBlank, kBurnOK},
      {kMediaOverwriteOnly, kBurnOK},
      {kMediaAppendable, kBurnFormatFailed},
      {kMediaFinalized, kBurnFormatFailed},
      {kMediaAppendable | kMediaWriteProtected, kBurnFormatFailed},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string image = dir_.file("m" + std::to_string(n++) + ".iso");
    auto thread = Thread(image, false, 2);
    thread->settings.pseudoMediaState = c.state;
    EXPECT_EQ(RunToEnd(*thread), c.result) << c.state;
    // A refused medium must stay unwritten. The size is asked for only if the file exists, since
    // file_size throws otherwise.
    EXPECT_EQ(fs::exists(image) && fs::file_size(image) > 0, c.result == kBurnOK) << c.state;
  }
  EXPECT_TRUE(log_.Contains("ERROR, this is not a blank CD!!"));
  EXPECT_TRUE(log_.Contains("ERROR, Initialize Format Data"));
  EXPECT_TRUE(log_.Contains("INFO, MediaStatusString: Reports information (but not errors) about the media state"));
}

TEST_F(BurnThreadTest, RecorderThatCannotBeHad) {
  // The image cannot be created because its folder does not exist.
  auto thread = Thread(dir_.file("no-such-folder/x.iso"), false, 2);
  EXPECT_EQ(RunToEnd(*thread), kBurnRecorderFailed);
  EXPECT_TRUE(log_.Contains("ERROR, Initialize Recorder"));
}

TEST_F(BurnThreadTest, NextDiscIsAskedForUnlessItWasTheLast) {
  auto second = Thread(dir_.file("d.iso"), false, 2);
  // Job numbers count from 0, so job 1 is the second disc and asks for disc 3. A job whose number
  // equals jobCount is the last.
  second->jobNumber = 1;
  second->jobCount = 2;
  ASSERT_EQ(RunToEnd(*second), kBurnOK);
  EXPECT_TRUE(log_.Contains("INFO, INSERT Disc #3"));
  auto last = Thread(dir_.file("e.iso"), false, 2);
  last->jobNumber = 2;
  last->jobCount = 2;
  ASSERT_EQ(RunToEnd(*last), kBurnOK);
  EXPECT_FALSE(log_.Contains("INSERT Disc #4"));
}

TEST_F(BurnThreadTest, ARunningThreadIsEndedWithinItsBoundWhenItsOwnerGoes) {
  auto thread = Thread(dir_.file("f.iso"), false, 2);
  thread->endPause = std::chrono::minutes(10);  // would hold the recorder for ten minutes
  thread->Start();
  // Wait until it is in its pause after the write.
  for (int i = 0; i < 600 && !log_.Contains("Finished burning the CD"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto started = std::chrono::steady_clock::now();
  // Destroying the object has to break off the ten-minute pause and end the thread.
  thread.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, BurnThread::kStopBound);
}

}  // namespace
}  // namespace vrk
