// The viewer's live update through the program's own listener: with the viewer open on
// a local study of corpus CT images, dcmtk's storescu sends more images of the same
// series to the listener, and after the viewer's timer has ticked the open series holds
// them all, the last one can be scrolled to and it is drawn.
#include <chrono>
#include <filesystem>

#include "display/presentation.h"
#include "net/server_thread.h"
#include "platform/process.h"
#include "studydb/database_keeper.h"
#include "studydb/received_objects.h"
#include "studydb/schema.h"
#include "studydb/store_flow.h"
#include "viewer_fixture.h"

namespace vrk::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSeriesUID = "1.2.826.0.1.3680043.2.1143.77.5";

class ViewerLiveUpdateInterop : public ViewerFixture {
 protected:
  void SetUp() override {
    CreateDB();
    ReceivedObjects().Clear();
    listener_ = std::make_unique<ServerThread>("VRK", "0");
    std::string error;
    ASSERT_TRUE(listener_->StartOnLoopback(error)) << error;
  }
  void TearDown() override {
    if (viewer) viewer->close();
    if (listener_) {
      EXPECT_TRUE(listener_->Stop(5s));
    }
    listener_.reset();
    ReleaseStudyDatabase();
    ReceivedObjects().Clear();
  }

  // A copy of the corpus CT slice as object `number` of the series.
  DcmObj Slice(int number) {
    DcmObj object;
    EXPECT_TRUE(object.Read(CorpusCT()));
    object.SetTag(0x0008, 0x0018, SopUID(number));
    object.SetTag(0x0020, 0x000D, kStudyUID);
    object.SetTag(0x0020, 0x000E, kSeriesUID);
    object.SetTag(0x0020, 0x0013, std::to_string(number));
    object.SetTag(0x0020, 0x0032, "-64\\-64\\" + std::to_string(-5 * number));
    return object;
  }
  static std::string SopUID(int number) { return std::string(kSeriesUID) + "." + std::to_string(number); }

  // The local study as the main window hands it over: its series and image files from
  // the study database.
  std::unique_ptr<DCMStudy> LocalStudy() {
    auto study = std::make_unique<DCMStudy>();
    study->StudyInstanceUID = kStudyUID;
    study->PatientName = "LIVE^UPDATE";
    SQLdb db(kStudyDatabase, kOpenReadOnly, false);
    EXPECT_EQ(CargarSeries(db, *study, true, {}), 1);
    return study;
  }

  std::unique_ptr<ServerThread> listener_;
};

TEST_F(ViewerLiveUpdateInterop, ImagesSentByStorescuJoinTheOpenSeriesAndTheLastIsDrawn) {
  constexpr int kLocal = 3, kSent = 4;
  for (int n = 1; n <= kLocal; ++n) {
    DcmObj object = Slice(n);
    ASSERT_TRUE(ReceiveObject(object, "MODALITY").accepted) << n;
  }
  TViewerFrm& form = Open(One(LocalStudy()));
  TChildImage& cell = *form.Cell(0);
  const DCMSeries& shown = *cell.ShownSeries();
  ASSERT_EQ(shown.Presentations.size(), static_cast<size_t>(kLocal));
  ASSERT_EQ(cell.current->sopInstanceUID, SopUID(1));

  const std::string outgoing = dir.file("outgoing");
  std::filesystem::create_directories(outgoing);
  std::vector<std::string> command = {"storescu", "-aet", "MODALITY", "-aec", "VRK", "127.0.0.1",
                                      std::to_string(listener_->ListeningPort())};
  for (int n = kLocal + 1; n <= kLocal + kSent; ++n) {
    DcmObj object = Slice(n);
    const std::string path = outgoing + "/" + SopUID(n) + ".dcm";
    ASSERT_TRUE(object.Save(path, "1.2.840.10008.5.1.4.1.1.2", SopUID(n)));
    command.push_back(path);
  }
  const platform::ProcessResult sent = platform::RunProcess(command, 60s);
  if (!sent.started) GTEST_SKIP() << "storescu is not installed";
  ASSERT_EQ(sent.exitStatus, 0);

  // The viewer's own timer brings them in: nothing here calls it.
  ASSERT_TRUE(WaitFor([&] { return shown.Presentations.size() == size_t{kLocal + kSent}; }, 20000))
      << shown.Presentations.size();
  for (int n = 1; n <= kLocal + kSent; ++n)
    EXPECT_EQ(shown.Presentations[static_cast<size_t>(n - 1)]->sopInstanceUID, SopUID(n));
  EXPECT_EQ(ReceivedObjects().Count(), 0u);
  EXPECT_EQ((*form.Studies())[0]->Series.size(), 1u);  // no second series for them
  EXPECT_EQ(cell.current->sopInstanceUID, SopUID(1));  // the cell stays where it was
  // The added images bring no loading bar: what the cell shows is a plain drawing.
  const QImage afterUpdate = cell.Bitmap().copy();
  cell.Draw();
  EXPECT_TRUE(afterUpdate == cell.Bitmap());

  // Scrolled with the wheel, one notch per image, to the last one sent.
  const QPoint middle(cell.width() / 2, cell.height() / 2);
  for (int n = 1; n < kLocal + kSent; ++n) Wheel(cell, middle, -120);
  EXPECT_EQ(cell.imageIndex, kLocal + kSent - 1);
  ASSERT_TRUE(cell.ShowsImage());
  EXPECT_EQ(cell.current->sopInstanceUID, SopUID(kLocal + kSent));
  ASSERT_EQ(cell.current->image->LFrames.size(), 1u);
  QImage rendered(cell.Bitmap().size(), cell.Bitmap().format());
  Render(*cell.current, rendered, cell.panX, cell.panY, 0);
  const QRect centre(cell.width() * 3 / 8, cell.height() * 3 / 8, cell.width() / 4, cell.height() / 4);
  EXPECT_TRUE(cell.Bitmap().copy(centre) == rendered.copy(centre));
  EXPECT_NE(cell.Bitmap().pixel(middle), QColor(Qt::black).rgb());
  SaveScreenshot(form, "viewer_live_update_storescu");
}

}  // namespace
}  // namespace vrk::test
