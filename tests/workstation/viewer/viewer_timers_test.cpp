// The viewer timers' work: cine rates and steps, the further frames of multi-frame
// images, the mammography switch, and the live update of received objects.
#include <gtest/gtest.h>

#include <filesystem>

#include "studydb/store_fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "workstation/viewer/loader_fixture.h"
#include "workstation/viewer/viewer_timers.h"
#include "workstation/viewer/viewer_tools.h"

namespace vrk {
namespace {

using namespace std::chrono_literals;
constexpr auto kLong = 60s;

TEST(CineTest, IntervalsOfThePlayButtonAndTheRateItems) {
  const struct {
    const char* name;
    int interval;
  } cases[] = {{"N5fs1", 200}, {"N101", 100}, {"N15fs1", 66}, {"N20fs1", 50}, {"N25fs1", 40}, {"N30fs1", 33}};
  ASSERT_EQ(std::size(kCineRates), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_STREQ(kCineRates[i].name, cases[i].name);
    EXPECT_EQ(kCineRates[i].interval, cases[i].interval) << cases[i].name;
  }
  EXPECT_EQ(kPlayInterval, 100);
}

TEST(CineTest, StepsThroughLoadedFramesThenToTheNextImage) {
  TImages clip;
  clip.numberOfFrames = 5;
  clip.LFrames.resize(3);  // frames 0 to 2 loaded so far
  TImages single;
  const struct {
    const TImages* image;
    uint32_t frame;
    bool nextImage;
    uint32_t next;
  } cases[] = {
      {&clip, 0, false, 1},    {&clip, 1, false, 2},
      {&clip, 2, true, 0},     // frames not loaded yet are not shown
      {&single, 0, true, 0},   // a single-frame series runs through its images
  };
  for (const auto& c : cases) {
    const CineStep step = NextCineStep(*c.image, c.frame);
    EXPECT_EQ(step.nextImage, c.nextImage) << c.frame;
    EXPECT_EQ(step.frame, c.next) << c.frame;
  }
}

// A study of one series of `count` objects of `frames` frames, read by the series loader.
std::shared_ptr<StudyNodes> LoadedStudy(const test::TempDir& dir, int count, int frames) {
  LoaderPool pool(1, 1);
  auto studies = std::make_shared<StudyNodes>();
  studies->push_back(test::MakeLoaderStudy(dir.folder(), count, frames));
  DCMStudy& study = *studies->front();
  EXPECT_TRUE(CargaSeriesThread::Start(pool, studies, study, *study.Series[0], std::make_shared<LoaderSignals>()));
  EXPECT_TRUE(pool.WaitIdle(kLong));
  return studies;
}

TEST(FurtherFramesTest, EachTickAddsTheNextFrameOfEveryLoadedMultiFrameImage) {
  test::TempDir dir;
  auto studies = LoadedStudy(dir, 2, 4);
  DCMStudy& study = *studies->front();
  for (int tick = 1; tick <= 3; ++tick) {
    EXPECT_EQ(LoadFurtherFrames(*studies), 2) << tick;
    for (const auto& image : study.Series[0]->Images) {
      ASSERT_EQ(image->LFrames.size(), static_cast<size_t>(tick + 1));
      EXPECT_EQ(test::FirstSample(*image, tick), 100 + tick);
    }
  }
  EXPECT_EQ(LoadFurtherFrames(*studies), 0);  // all four frames there
}

// A long clip becomes browsable frame by frame: after n ticks n + 1 frames, in order.
TEST(FurtherFramesTest, AHundredFrameClipIsCompletedInFrameOrder) {
  test::TempDir dir;
  auto studies = LoadedStudy(dir, 1, 100);
  DCMStudy& study = *studies->front();
  const TImages& clip = *study.Series[0]->Images[0];
  ASSERT_EQ(clip.numberOfFrames, 100);
  int ticks = 0;
  while (LoadFurtherFrames(*studies) == 1) ++ticks;
  EXPECT_EQ(ticks, 99);
  ASSERT_EQ(clip.LFrames.size(), 100u);
  for (size_t frame = 0; frame < 100; ++frame) EXPECT_EQ(test::FirstSample(clip, frame), 100 + static_cast<int>(frame));
}

// A clip whose file went away after its first frame: given up once, not retried (and
// logged) on every tick.
TEST(FurtherFramesTest, AFrameThatCannotBeReadIsNotTriedOnEveryTick) {
  test::TempDir dir;
  test::LogCapture log;
  auto studies = LoadedStudy(dir, 1, 4);
  DCMStudy& study = *studies->front();
  const TImages& clip = *study.Series[0]->Images[0];
  std::filesystem::remove(clip.fileName);
  std::set<const TImages*> givenUp;
  EXPECT_EQ(LoadFurtherFrames(*studies, &givenUp), 0);
  EXPECT_EQ(givenUp.count(&clip), 1u);
  const size_t logged = log.Messages().size();
  EXPECT_EQ(LoadFurtherFrames(*studies, &givenUp), 0);
  EXPECT_EQ(log.Messages().size(), logged);
  EXPECT_EQ(clip.LFrames.size(), 1u);
}

TEST(FurtherFramesTest, AnImageNotYetLoadedGetsNoFrame) {
  test::TempDir dir;
  StudyNodes studies;
  studies.push_back(test::MakeLoaderStudy(dir.folder(), 1, 4));
  TImages& image = *studies[0]->Series[0]->Images[0];
  image.numberOfFrames = 4;
  image.sopClassUID = "1.2.840.10008.5.1.4.1.1.2";
  EXPECT_EQ(LoadFurtherFrames(studies), 0);
  EXPECT_TRUE(image.LFrames.empty());
}

TEST(MammographyLayoutTest, OneLoadedStudyOfMammographyAsksForTwoCells) {
  const struct {
    const char* modality;
    const char* description;
    bool loaded;
    int studies;
    bool wanted;
  } cases[] = {
      {"MG", "", true, 1, true},
      {"CR-MG", "", true, 1, true},
      {"CR", "Mammo", true, 1, true},
      {"MG", "", false, 1, false},  // a series still loading
      {"CT", "Chest", true, 1, false},
      {"MG", "", true, 2, false},   // two studies
      {"MG", "", true, 0, false},
  };
  for (const auto& c : cases) {
    StudyNodes studies;
    for (int s = 0; s < c.studies; ++s) {
      auto study = std::make_unique<DCMStudy>();
      study->StudyModality = c.modality;
      study->StudyDescription = c.description;
      study->Series.push_back(std::make_unique<DCMSeries>());
      study->Series[0]->Loaded = c.loaded;
      studies.push_back(std::move(study));
    }
    EXPECT_EQ(WantsMammographyLayout(studies), c.wanted) << c.modality << " " << c.description << " " << c.studies;
  }
}

class LiveUpdateTest : public test::StoreTest {
 protected:
  // An object of study `study`, series `series` received by the storage service, with a
  // small image whose pixels hold `object`.
  void ReceiveImage(int study, int series, int object, const std::string& sopClass = test::kCTImageStorage) {
    test::ObjectSpec fields = ObjectAt(study, series, object);
    fields.sopClass = sopClass;
    DcmObj ds = test::MakeObject(fields);
    test::AddGreyPixels(ds, 8, 8, 1, static_cast<uint16_t>(object));
    ASSERT_TRUE(test::ReceiveObject(ds, "STORESCU").accepted) << fields.sop;
    received_.Append(fields.study, fields.series, fields.sop);
  }

  // The viewer shows study 1 with its series 1, which holds object 1.
  void ShowStudyOne() {
    auto study = std::make_unique<DCMStudy>();
    const test::ObjectSpec first = ObjectAt(1, 1, 1);
    study->StudyInstanceUID = first.study;
    study->StudyModality = "CT";
    auto series = std::make_unique<DCMSeries>();
    series->SeriesInstanceUID = first.series;
    series->StudyInstanceUID = first.study;
    series->Loaded = true;
    auto image = std::make_unique<TImages>();
    image->sopInstanceUID = first.sop;
    image->loaded = true;
    series->Images.push_back(std::move(image));
    study->Series.push_back(std::move(series));
    studies_.push_back(std::move(study));
  }

  // Ticks until everything read has joined its series; the images of each tick.
  std::vector<int> TickUntilDone() {
    std::vector<int> perTick;
    for (int guard = 0; guard < 1000; ++guard) {
      const bool idle = pool_.WaitIdle(kLong);
      const LiveUpdate::Applied applied = update_.Apply(studies_, signals_);
      newSeries_ = newSeries_ || applied.newSeries;
      if (applied.images > 0) perTick.push_back(applied.images);
      if (idle && update_.Pending() == 0) break;
    }
    return perTick;
  }

  size_t ImagesOf(size_t series) { return studies_[0]->Series.at(series)->Images.size(); }

  LoaderPool pool_{2, 1};
  LiveUpdate update_{pool_};
  ReceivedObjectList received_;
  ViewerStudies studies_;
  LoaderSignals signals_;
  bool newSeries_ = false;
};

// Objects of the shown series join it; an object of a new series of the shown study
// makes a series at the end of the study; the rest is consumed and changes nothing.
// Both with the configured image folder inside the program folder and elsewhere.
class LiveUpdateRootsTest : public LiveUpdateTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LiveUpdateRootsTest, ReceivedObjectsJoinTheShownStudy) {
  {
    if (GetParam()) UseSeparateRoots();
    ShowStudyOne();
    ReceiveImage(1, 1, 2);
    ReceiveImage(1, 1, 3);
    ReceiveImage(1, 2, 1);                                   // a new series of the shown study
    ReceiveImage(2, 1, 1);                                   // a study not shown
    ReceiveImage(1, 1, 4, "1.2.840.10008.5.1.4.1.1.88.11");  // a report: not an image
    const test::ObjectSpec duplicate = ObjectAt(1, 1, 2);
    received_.Append(duplicate.study, duplicate.series, duplicate.sop);
    const test::ObjectSpec present = ObjectAt(1, 1, 1);
    received_.Append(present.study, present.series, present.sop);

    update_.Drain(received_, studies_);
    EXPECT_EQ(received_.Count(), 0u);
    TickUntilDone();

    ASSERT_EQ(studies_[0]->Series.size(), 2u);
    EXPECT_EQ(ImagesOf(0), 3u);
    EXPECT_EQ(ImagesOf(1), 1u);
    const DCMSeries& added = *studies_[0]->Series[1];
    EXPECT_EQ(added.SeriesInstanceUID, ObjectAt(1, 2, 1).series);
    EXPECT_EQ(added.StudyInstanceUID, studies_[0]->StudyInstanceUID);
    EXPECT_TRUE(added.Loaded.load());
    EXPECT_TRUE(newSeries_);
    EXPECT_TRUE(signals_.refreshRequested.load());
    const TImages& joined = *studies_[0]->Series[0]->Images[1];
    EXPECT_TRUE(joined.loaded.load());
    ASSERT_EQ(joined.LFrames.size(), 1u);
    EXPECT_EQ(test::FirstSample(joined), 2);
  }
}

INSTANTIATE_TEST_SUITE_P(ImageFolders, LiveUpdateRootsTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Elsewhere" : "InProgramFolder"; });

// Until the cells are ready the received lines wait in the list.
TEST_F(LiveUpdateTest, NothingIsTakenBeforeTheCellsAreReady) {
  ViewerLoaders loaders;
  ShowStudyOne();
  ReceiveImage(1, 1, 2);
  EXPECT_FALSE(loaders.Timer1Tick(studies_, received_, false));
  EXPECT_EQ(received_.Count(), 1u);
  loaders.Timer1Tick(studies_, received_, true);
  EXPECT_EQ(received_.Count(), 0u);
  ASSERT_TRUE(loaders.Pool().WaitIdle(kLong));
  loaders.Timer1Tick(studies_, received_, true);
  EXPECT_EQ(ImagesOf(0), 2u);
  EXPECT_TRUE(loaders.TakeRefresh());
  EXPECT_FALSE(loaders.TakeRefresh());
}

TEST_F(LiveUpdateTest, AnObjectWhoseFileIsGoneIsLoggedAndLeftOut) {
  ShowStudyOne();
  ReceiveImage(1, 1, 2);
  const test::ObjectSpec gone = ObjectAt(1, 1, 2);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(ProgramFolder()))
    if (entry.path().filename() == gone.sop + ".dcm") std::filesystem::remove(entry.path());
  update_.Drain(received_, studies_);
  TickUntilDone();
  EXPECT_EQ(ImagesOf(0), 1u);
  EXPECT_FALSE(LinesContaining("ERROR, AddInstance, Reading Image: ").empty());
}

// A burst of 500 objects: the window thread only matches lines and appends finished
// images, a bounded number per tick; every object arrives once.
TEST_F(LiveUpdateTest, ABurstOf500ObjectsArrivesInBoundedTicks) {
  ShowStudyOne();
  for (int object = 2; object <= 501; ++object) ReceiveImage(1, 1, object);
  update_.Drain(received_, studies_);
  const std::vector<int> perTick = TickUntilDone();
  EXPECT_EQ(ImagesOf(0), 501u);
  for (int images : perTick) EXPECT_LE(images, static_cast<int>(LiveUpdate::kImagesPerTick));
  EXPECT_GE(perTick.size(), 500 / LiveUpdate::kImagesPerTick);
}

}  // namespace
}  // namespace vrk
