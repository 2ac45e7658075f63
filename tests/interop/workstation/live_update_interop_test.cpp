// The viewer's live update against dcmtk's storescu: with a study open in the viewer's
// study list, storescu sends more images of it to our listener; the viewer's timer work
// brings them into the open series, and an image of a new series into a new series.
#include <filesystem>
#include <thread>

#include "archive_fixture.h"
#include "dcmtk_peer.h"
#include "studydb/study_tree.h"
#include "support/temp_dir.h"
#include "workstation/viewer/viewer_timers.h"

namespace vrk::test {
namespace {

namespace fs = std::filesystem;

class LiveUpdateInterop : public ArchiveNodeTest {
 protected:
  TempDir scratch_;
};

TEST_F(LiveUpdateInterop, ImagesSentByStorescuAppearInTheOpenSeries) {
  ASSERT_EQ(SendOne(MakeImage(Object(1, 1, 1))), 0);
  ReceivedObjects().Clear();  // the main window took it

  // The viewer opens study 1 as the study grid lists it.
  auto studies = std::make_shared<StudyNodes>();
  {
    auto study = std::make_unique<DCMStudy>();
    study->StudyInstanceUID = Object(1, 1, 1).study;
    SQLdb db(kStudyDatabase, kOpenReadOnly, false);
    ASSERT_EQ(CargarSeries(db, *study, true, {}), 1);
    studies->push_back(std::move(study));
  }
  DCMStudy& study = *studies->front();
  DCMSeries& series = *study.Series[0];
  ViewerLoaders loaders;
  ASSERT_TRUE(loaders.StartSeries(studies, study, series));
  ASSERT_TRUE(loaders.Pool().WaitIdle(std::chrono::seconds(30)));
  ASSERT_TRUE(series.Images[0]->loaded.load());

  const std::string outgoing = scratch_.file("outgoing");
  fs::create_directories(outgoing);
  const std::vector<ObjectSpec> sent = {Object(1, 1, 2), Object(1, 1, 3), Object(1, 2, 1), Object(2, 1, 1)};
  for (const auto& spec : sent) {
    DcmObj ds = MakeImage(spec, 32, 32);
    ASSERT_TRUE(ds.Save(outgoing + "/" + spec.sop + ".dcm", spec.sopClass, spec.sop));
  }
  DcmtkPeer storescu(scratch_, "storescu");
  ASSERT_EQ(storescu.Run({"storescu", "-aec", "VRK", "+sd", "127.0.0.1", port_, outgoing}, 60).exitStatus, 0)
      << storescu.Log();

  bool seriesAdded = false;
  for (int tick = 0; tick < 600 && !(series.Images.size() == 3 && study.Series.size() == 2); ++tick) {
    seriesAdded = loaders.Timer1Tick(*studies, ReceivedObjects(), true) || seriesAdded;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(series.Images.size(), 3u);
  EXPECT_EQ(series.Images[1]->sopInstanceUID, Object(1, 1, 2).sop);
  EXPECT_EQ(series.Images[2]->sopInstanceUID, Object(1, 1, 3).sop);
  for (const auto& image : series.Images) {
    EXPECT_TRUE(image->loaded.load());
    EXPECT_EQ(image->LFrames.size(), 1u);
  }
  ASSERT_EQ(study.Series.size(), 2u);
  EXPECT_EQ(study.Series[1]->SeriesInstanceUID, Object(1, 2, 1).series);
  EXPECT_TRUE(seriesAdded);
  EXPECT_TRUE(loaders.TakeRefresh());
  EXPECT_EQ(ReceivedObjects().Count(), 0u);  // the other study's line consumed as well
}

}  // namespace
}  // namespace vrk::test
