// The series loader and the pool it runs on: what a load leaves in the series, its
// failures, one loader per series, the lists it shares with the live update, and a viewer
// that lets go of its studies or closes while loads run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <thread>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/thread_state.h"
#include "workstation/viewer/loader_fixture.h"
#include "workstation/viewer/series_loader.h"

namespace vrk {
namespace {

using namespace std::chrono_literals;
using test::MakeLoaderStudy;

constexpr auto kLong = 60s;  // bounds a wait that ends far sooner; the ctest time-out catches a hang

class SeriesLoaderTest : public ::testing::Test {
 protected:
  DCMSeries& SeriesOf(DCMStudy& study) { return *study.Series[0]; }
  size_t LoadedCount(const DCMSeries& series) {
    size_t count = 0;
    for (const auto& image : series.Images) count += image->loaded.load(std::memory_order_acquire) ? 1 : 0;
    return count;
  }

  test::TempDir dir_;
  test::LogCapture log_;
  LoaderPool pool_{2, 1};
  std::shared_ptr<LoaderSignals> signals_ = std::make_shared<LoaderSignals>();
};

TEST_F(SeriesLoaderTest, LoadsEveryObjectWithItsFirstFrameAndMarksTheSeries) {
  std::shared_ptr<DCMStudy> study = MakeLoaderStudy(dir_.folder(), 30);
  DCMSeries& series = SeriesOf(*study);
  ASSERT_TRUE(CargaSeriesThread::Start(pool_, study, series, signals_));
  ASSERT_TRUE(pool_.WaitIdle(kLong));
  EXPECT_TRUE(series.Loaded.load());
  EXPECT_TRUE(signals_->refreshRequested.load());
  for (size_t i = 0; i < series.Images.size(); ++i) {
    const TImages& image = *series.Images[i];
    ASSERT_TRUE(image.loaded.load()) << i;
    ASSERT_EQ(image.LFrames.size(), 1u) << i;
    EXPECT_EQ(test::FirstSample(image), static_cast<int>(i + 1));
    EXPECT_EQ(image.owningSeriesUID, test::kLoaderSeriesUID);
    EXPECT_EQ(image.studyInstanceUID, test::kLoaderStudyUID);
  }
  // A loaded series is never queued again.
  EXPECT_FALSE(CargaSeriesThread::Start(pool_, study, series, signals_));
}

TEST_F(SeriesLoaderTest, AnUnreadableFileEndsTheLoadThereAndTheSeriesCountsAsLoaded) {
  std::shared_ptr<DCMStudy> study = MakeLoaderStudy(dir_.folder(), 6);
  DCMSeries& series = SeriesOf(*study);
  std::filesystem::remove(series.Images[2]->fileName);
  CargaSeriesThread::Start(pool_, study, series, signals_);
  ASSERT_TRUE(pool_.WaitIdle(kLong));
  EXPECT_TRUE(series.Loaded.load());
  EXPECT_EQ(LoadedCount(series), 2u);
  EXPECT_TRUE(series.Images[1]->loaded.load());
  EXPECT_FALSE(series.Images[3]->loaded.load());
  EXPECT_TRUE(log_.Contains("ERROR, CargaSeriesThread, Couldn't read file: " + series.Images[2]->fileName));
}

TEST_F(SeriesLoaderTest, AnObjectOfAnotherClassIsSkippedWithAWarning) {
  std::shared_ptr<DCMStudy> study = MakeLoaderStudy(dir_.folder(), 4);
  DCMSeries& series = SeriesOf(*study);
  const std::string presentationState = "1.2.840.10008.5.1.4.1.1.11.1";
  test::WriteLoaderObject(series.Images[1]->fileName, test::LoaderSopUID(1), 2, 1, presentationState);
  CargaSeriesThread::Start(pool_, study, series, signals_);
  ASSERT_TRUE(pool_.WaitIdle(kLong));
  EXPECT_EQ(LoadedCount(series), 3u);
  EXPECT_FALSE(series.Images[1]->loaded.load());
  EXPECT_TRUE(log_.Contains("WARNING, CargaSeriesThread, non recognized Class UID: " + series.Images[1]->fileName +
                            ", " + presentationState));
}

TEST_F(SeriesLoaderTest, ASeriesThatAnotherLoaderHasIsLeftToIt) {
  std::shared_ptr<DCMStudy> study = MakeLoaderStudy(dir_.folder(), 3);
  DCMSeries& series = SeriesOf(*study);
  series.Loading = true;  // a loader started on it before
  CargaSeriesThread loader(study, series, signals_);
  LoaderPool idlePool(1, 1);
  LoaderJob job(idlePool, 0, false);
  loader.Execute(job);
  EXPECT_EQ(LoadedCount(series), 0u);
  EXPECT_FALSE(series.Loaded.load());
  EXPECT_FALSE(signals_->refreshRequested.load());
}

TEST_F(SeriesLoaderTest, ASeriesOfAnotherStudyIsRefused) {
  std::shared_ptr<DCMStudy> study = MakeLoaderStudy(dir_.folder(), 1);
  DCMSeries stray;
  EXPECT_FALSE(CargaSeriesThread::Start(pool_, study, stray, signals_));
}

// Images appended while the loader walks the list (the live update takes the series'
// lock for it) are loaded too, and nothing is read from a list being enlarged.
TEST_F(SeriesLoaderTest, ImagesAppendedDuringTheWalkAreLoaded) {
  std::shared_ptr<DCMStudy> study = MakeLoaderStudy(dir_.folder(), 60);
  DCMSeries& series = SeriesOf(*study);
  CargaSeriesThread::Start(pool_, study, series, signals_);
  for (int i = 60; i < 120; ++i) {
    auto image = std::make_unique<TImages>();
    image->fileName = dir_.folder() + "late" + std::to_string(i) + ".dcm";
    test::WriteLoaderObject(image->fileName, test::LoaderSopUID(i), static_cast<uint16_t>(i + 1));
    std::lock_guard guard(series.ImagesLock);
    series.Images.push_back(std::move(image));
  }
  ASSERT_TRUE(pool_.WaitIdle(kLong));
  // The loader may have ended before the last appends: a later start takes the rest.
  if (LoadedCount(series) != 120) {
    series.Loaded = false;
    series.Loading = false;
    CargaSeriesThread::Start(pool_, study, series, signals_);
    ASSERT_TRUE(pool_.WaitIdle(kLong));
  }
  EXPECT_EQ(LoadedCount(series), 120u);
  EXPECT_EQ(test::FirstSample(*series.Images[119]), 120);
}

// The viewer lets go of its studies while the load runs: the loader keeps the study
// alive until it ends, then frees it.
TEST_F(SeriesLoaderTest, AStudyDroppedByTheViewerLivesUntilItsLoaderEnds) {
  std::shared_ptr<DCMStudy> study = MakeLoaderStudy(dir_.folder(), 80);
  DCMSeries& series = SeriesOf(*study);
  std::weak_ptr<DCMStudy> watch = study;
  CargaSeriesThread::Start(pool_, study, series, signals_);
  study.reset();
  ASSERT_TRUE(pool_.WaitIdle(kLong));
  EXPECT_TRUE(watch.expired());
}

// Closing while loading: the loads stop at their next object, the wait ends as soon as
// none runs, and the series can be loaded again later.
TEST_F(SeriesLoaderTest, ClosingWhileLoadingStopsTheLoadsAndWaitsOnlyForThem) {
  std::shared_ptr<DCMStudy> study = MakeLoaderStudy(dir_.folder(), 300);
  DCMSeries& series = SeriesOf(*study);
  CargaSeriesThread::Start(pool_, study, series, signals_);
  while (!series.Images[0]->loaded.load(std::memory_order_acquire)) std::this_thread::yield();
  EXPECT_TRUE(pool_.CancelAndWait(kLong));
  const size_t loaded = LoadedCount(series);
  EXPECT_GE(loaded, 1u);
  if (loaded < 300) {
    EXPECT_FALSE(series.Loaded.load());
    EXPECT_FALSE(series.Loading.load());
  }
  study.reset();  // the viewer frees its studies: nothing runs on them any more
  // Nothing runs: the wait returns at once, whatever its bound.
  EXPECT_TRUE(pool_.CancelAndWait(kLong));
}

TEST_F(SeriesLoaderTest, ManyLoadsCancelledAtRandomMomentsLeaveNothingBehind) {
  std::mt19937 random(7);
  for (int round = 0; round < 25; ++round) {
    test::TempDir dir;
    std::shared_ptr<DCMStudy> first = MakeLoaderStudy(dir.folder(), 12);
    CargaSeriesThread::Start(pool_, first, SeriesOf(*first), signals_);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    if (round % 2 == 0) first.reset();  // freed by the viewer before the close
    ASSERT_TRUE(pool_.CancelAndWait(kLong));
  }
}

// The first image of the series being opened comes before any thumbnail, and the
// thumbnail lane never runs more jobs at once than it has workers.
TEST(LoaderPoolTest, ThumbnailsWaitForTheFirstImageOfTheSeriesBeingOpened) {
  const auto before = test::ThreadsOfThisProcess();
  LoaderPool pool(2, 2);
  const auto workers = test::ThreadsStartedSince(before);
  std::atomic<bool> firstShown{false}, thumbnailBeforeFirst{false};
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  pool.StartSeries([&](LoaderJob& job) {
    released.wait();
    firstShown = true;
    job.FirstImageShown();
    std::this_thread::sleep_for(5ms);  // the rest of the series
  });
  for (int i = 0; i < 6; ++i)
    pool.StartThumbnail([&](LoaderJob&) {
      if (!firstShown.load()) thumbnailBeforeFirst = true;
    });
  // Every worker waits: the thumbnails would have run by now if nothing held them.
  EXPECT_TRUE(test::WaitUntilAllSleepIn(workers, {SYS_futex}));
  release.set_value();
  ASSERT_TRUE(pool.WaitIdle(kLong));
  EXPECT_FALSE(thumbnailBeforeFirst.load());
}

TEST(LoaderPoolTest, AThumbnailLaneOfTwoRunsAtMostTwoAtOnce) {
  LoaderPool pool(2, 2);
  for (int i = 0; i < 40; ++i) pool.StartThumbnail([](LoaderJob&) { std::this_thread::sleep_for(2ms); });
  ASSERT_TRUE(pool.WaitIdle(kLong));
  EXPECT_GE(pool.PeakThumbnailsRunning(), 1);
  EXPECT_LE(pool.PeakThumbnailsRunning(), 2);
}

TEST(LoaderPoolTest, ASeriesLoadThatEndsWithoutAnImageStillLetsTheThumbnailsRun) {
  LoaderPool pool(1, 1);
  std::atomic<int> thumbnails{0};
  pool.StartSeries([](LoaderJob&) {});  // every file unreadable: no first image
  pool.StartThumbnail([&](LoaderJob&) { ++thumbnails; });
  ASSERT_TRUE(pool.WaitIdle(kLong));
  EXPECT_EQ(thumbnails.load(), 1);
}

TEST(LoaderPoolTest, CancelledQueuedSeriesLoadsDoNotHoldThumbnailsBack) {
  LoaderPool pool(1, 1);
  std::atomic<bool> release{false};
  pool.StartSeries([&](LoaderJob& job) {
    while (!release.load() && !job.Cancelled()) std::this_thread::sleep_for(1ms);
  });
  pool.StartSeries([](LoaderJob&) {});  // queued behind the first
  ASSERT_TRUE(pool.CancelAndWait(kLong));
  std::atomic<int> thumbnails{0};
  pool.StartThumbnail([&](LoaderJob&) { ++thumbnails; });
  ASSERT_TRUE(pool.WaitIdle(kLong));
  EXPECT_EQ(thumbnails.load(), 1);
}

}  // namespace
}  // namespace vrk
