// The viewer's thumbnail column: panel geometry, thumbnails by kind of object, captions,
// labels shown as typed, clicks and the drag of a series with press, move and release.
#include <QApplication>
#include <QTest>

#include "window_fixture.h"
#include "workstation/viewer/loader_fixture.h"
#include "workstation/viewer/thumbnail_column.h"
#include "workstation/viewer/thumbs_loader.h"

namespace vrk {
namespace {

using test::WaitFor;

// Builds a thumbnail column from small DICOM files written for the test and checks its panels,
// bitmaps and mouse events. AddSeries writes the files and appends a series to the one study;
// BuildColumn then lays out the panels, waits for the pool that draws the thumbnails and runs the
// event loop once so that the bitmaps reach their panels. Series therefore have to be added before
// the build, and a thumbnail is read only after it. The mouse tests add hooks that log clicks,
// drags and drops as text, so the order of events can be compared.
constexpr const char* kCT = "1.2.840.10008.5.1.4.1.1.2";
constexpr const char* kMG = "1.2.840.10008.5.1.4.1.1.1.2";
constexpr const char* kSR = "1.2.840.10008.5.1.4.1.1.88.11";
constexpr const char* kECG = "1.2.840.10008.5.1.4.1.1.9.1.2";

// Pixels of a bitmap that are not black.
int Lit(const QImage& image, QRect area) {
  // QRect's bottom() and right() are the last row and column inside the area, hence <=. Parts
  // beyond the right or lower edge of the image are skipped, so an empty bitmap gives 0. Very dark
  // colours can count as black, because qGray rounds down.
  int lit = 0;
  for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
    for (int x = area.left(); x <= area.right() && x < image.width(); ++x) lit += qGray(image.pixel(x, y)) > 0;
  return lit;
}

class ThumbnailColumnTest : public ::testing::Test {
 protected:
  // A series of one object of `sopClass`, `rows` x `columns`, at the end of the study.
  DCMSeries& AddSeries(const std::string& sopClass, const std::string& modality, uint16_t rows, uint16_t columns,
                       int objects = 1) {
    auto series = std::make_unique<DCMSeries>();
    const int number = static_cast<int>(study_->Series.size()) + 1;
    series->SeriesInstanceUID = "1.2.826.0.1.3680043.9.8." + std::to_string(number);
    series->StudyInstanceUID = study_->StudyInstanceUID;
    series->SeriesNumber = std::to_string(number);
    series->Modality = modality;
    series->SeriesDescription = "Series " + std::to_string(number);
    for (int i = 0; i < objects; ++i) {
      auto image = std::make_unique<TImages>();
      image->fileName = dir_.folder() + "s" + std::to_string(number) + "_" + std::to_string(i) + ".dcm";
      test::WriteLoaderObject(image->fileName, series->SeriesInstanceUID + "." + std::to_string(i + 1), 1, 1, sopClass,
                              rows, columns);
      series->Images.push_back(std::move(image));
    }
    study_->Series.push_back(std::move(series));
    // The series lives on the heap and the study owns it, so this reference stays valid when later
    // calls add more series.
    return *study_->Series.back();
  }

  std::vector<SeriesPanel*> BuildColumn() {
    column_.Build(list_, 120);
    column_.show();
    auto panels = column_.SeriesPanels();
    // Polls with a zero timeout for up to 30 seconds. This is an EXPECT because a function that
    // returns a value cannot use ASSERT; after a timeout the panels are still returned and the
    // test goes on.
    EXPECT_TRUE(WaitFor([&] { return pool_.WaitIdle(std::chrono::milliseconds(0)); }, 30000));
    QApplication::processEvents();  // the thumbnails handed over to the window thread
    return panels;
  }

  // Members are destroyed in reverse order: the column goes before the pool it refers to, and the
  // folder goes last, so the files exist as long as the pool may read them.
  test::TempDir dir_;
  LoaderPool pool_{2, 2};
  ThumbnailColumn column_{pool_};
  std::shared_ptr<StudyNodes> list_ = [] {
    auto study = std::make_unique<DCMStudy>();
    study->StudyInstanceUID = "1.2.826.0.1.3680043.9.8";
    study->PatientName = "<b>DOE</b>^JOHN";
    study->StudyDescription = "<img src=x>";
    study->StudyDate = "20240102";
    auto list = std::make_shared<StudyNodes>();
    list->push_back(std::move(study));
    return list;
  }();
  // Does not own the study. It has to stand after list_, from which it is initialised.
  DCMStudy* study_ = list_->front().get();
};

TEST_F(ThumbnailColumnTest, PanelsStandOneBelowTheOtherWithTheirImageControls) {
  AddSeries(kCT, "CT", 16, 16);
  AddSeries(kCT, "CT", 16, 16);
  const auto panels = BuildColumn();
  ASSERT_EQ(column_.StudyPanels().size(), 1u);
  ASSERT_EQ(panels.size(), 2u);
  EXPECT_EQ(column_.StudyPanels()[0]->geometry(), QRect(0, 0, 120, 50));
  EXPECT_EQ(panels[0]->geometry(), QRect(0, 50, 120, 130));
  EXPECT_EQ(panels[1]->geometry(), QRect(0, 180, 120, 130));
  // The square is centred: 15 + 90 + 15 gives the width of 120, and 20 + 90 + 20 the height of
  // 130.
  EXPECT_EQ(panels[0]->ImageControl()->geometry(), QRect(15, 20, 90, 90));
  EXPECT_TRUE(panels[0]->Highlighted());
  EXPECT_FALSE(panels[1]->Highlighted());
  EXPECT_EQ(panels[1]->Pick().seriesUID, study_->Series[1]->SeriesInstanceUID);
  EXPECT_EQ(panels[1]->Pick().seriesIndex, 1);
  EXPECT_EQ(panels[1]->Caption()->text().toStdString(), "CT - Series 2");
}

TEST_F(ThumbnailColumnTest, DicomTextsAreShownAsTyped) {
  AddSeries(kCT, "CT", 16, 16);
  BuildColumn();
  const StudyPanel& panel = *column_.StudyPanels()[0];
  // By default a QLabel guesses the format and would show this name in bold without its tags; the
  // text alone would not reveal that, so the format is checked too.
  EXPECT_EQ(panel.Label(0)->textFormat(), Qt::PlainText);
  EXPECT_EQ(panel.Label(0)->text().toStdString(), "<b>DOE</b>^JOHN");
  EXPECT_EQ(panel.Label(1)->text().toStdString(), "<img src=x>");
  EXPECT_EQ(panel.Label(1)->textFormat(), Qt::PlainText);
}

// What each kind of first object gives: an image at the size shown (a 512 x 512 CT in 90
// pixels, a tall mammogram wider than high cut by the control), a document icon without
// caption, a black square for a waveform.
TEST_F(ThumbnailColumnTest, ThumbnailsByKindOfObject) {
  AddSeries(kCT, "CT", 512, 512);
  // 250 rows by 204 columns, scaled to a width of 90, give a height of about 110, which is why 108
  // to 111 is accepted below.
  AddSeries(kMG, "MG", 250, 204);
  AddSeries(kSR, "SR", 16, 16);
  AddSeries(kECG, "ECG", 16, 16);
  const auto panels = BuildColumn();
  ASSERT_EQ(panels.size(), 4u);
  // Events have to run inside the wait, since a bitmap reaches its panel through the window
  // thread. A width other than 90 also ends the wait, because scaling may give 89.
  ASSERT_TRUE(WaitFor([&] { QApplication::processEvents(); return panels[0]->Thumbnail().width() != 90 || Lit(panels[0]->Thumbnail(), {40, 40, 10, 10}) > 0; }));

  const QImage ct = panels[0]->Thumbnail();
  EXPECT_GE(ct.width(), 89);
  EXPECT_LE(ct.width(), 90);
  EXPECT_GE(ct.height(), 89);
  EXPECT_LE(ct.height(), 90);
  // The area has 400 pixels, so more than three quarters of it must be lit.
  EXPECT_GT(Lit(ct, {60, 60, 20, 20}), 300);  // the ramp
  EXPECT_GT(Lit(ct, {2, 2, 20, 8}), 0);       // the caption at the top left

  const QImage mg = panels[1]->Thumbnail();
  EXPECT_GE(mg.width(), 89);
  EXPECT_GE(mg.height(), 108);
  EXPECT_LE(mg.height(), 111);

  const QImage sr = panels[2]->Thumbnail();
  EXPECT_EQ(sr.size(), QSize(90, 90));
  EXPECT_GT(Lit(sr, {30, 30, 30, 30}), 100);  // the page
  EXPECT_EQ(Lit(sr, {0, 0, 20, 8}), 0);       // no caption

  EXPECT_EQ(Lit(panels[3]->Thumbnail(), {0, 0, 90, 90}), 0);
  test::SaveScreenshot(column_, "thumbnail_column");
}

TEST_F(ThumbnailColumnTest, CaptionsCountObjectsOrFramesAsFarAsRead) {
  DCMSeries& several = AddSeries(kCT, "CT", 16, 16, 3);
  DCMSeries& clip = AddSeries(kCT, "US", 16, 16);
  EXPECT_EQ(ThumbnailCaption(several), "S1/Im:3");
  EXPECT_EQ(ThumbnailCaption(clip), "S2/Im:1");  // not read yet
  // The frame count is used only once the object is marked as loaded; until then the caption
  // counts objects, here 1.
  clip.Images[0]->numberOfFrames = 30;
  clip.Images[0]->loaded = true;
  EXPECT_EQ(ThumbnailCaption(clip), "S2/Im:30");
}

TEST_F(ThumbnailColumnTest, AStudyOfTwentySeriesIsDrawnByTheBoundedLane) {
  for (int i = 0; i < 20; ++i) AddSeries(kCT, "CT", 64, 64);
  const auto panels = BuildColumn();
  ASSERT_EQ(panels.size(), 20u);
  EXPECT_LE(pool_.PeakThumbnailsRunning(), 2);
  for (auto* panel : panels) EXPECT_GT(Lit(panel->Thumbnail(), {20, 20, 40, 40}), 0);
}

// The column is rebuilt (a live update) while thumbnails are still being drawn: the old
// panels are gone when their bitmaps come back, which then go nowhere.
TEST_F(ThumbnailColumnTest, RebuildingWhileThumbnailsAreDrawnIsSafe) {
  for (int i = 0; i < 8; ++i) AddSeries(kCT, "CT", 256, 256);
  // The loop runs no events itself, so bitmaps for replaced panels may still be under way when the
  // next build starts. Panels are fetched only after the last build, as earlier pointers would
  // dangle; a count of 8 shows that they were replaced and not appended.
  for (int round = 0; round < 5; ++round) column_.Build(list_, 120);
  const auto panels = BuildColumn();
  EXPECT_EQ(panels.size(), 8u);
}

class SeriesPanelMouseTest : public ThumbnailColumnTest {
 protected:
  void SetUp() override {
    AddSeries(kCT, "CT", 16, 16);
    AddSeries(kCT, "CT", 16, 16);
    // The hooks are set after the build, so events_ starts empty and holds only what the mouse
    // causes.
    panels_ = BuildColumn();
    auto& hooks = column_.Hooks();
    hooks.clicked = [this](const SeriesPick& pick) { events_.push_back("click " + pick.seriesUID); };
    hooks.dragStarted = [this](const SeriesPick& pick) { events_.push_back("drag " + pick.seriesUID); };
    hooks.dropped = [this](const SeriesPick& pick, QPoint global) {
      events_.push_back("drop " + pick.seriesUID);
      dropAt_ = global;
    };
  }
  std::string Uid(int panel) { return panels_[panel]->Pick().seriesUID; }

  std::vector<SeriesPanel*> panels_;
  std::vector<std::string> events_;
  QPoint dropAt_;
};

TEST_F(SeriesPanelMouseTest, AClickHighlightsThePanelAndLoadsItsSeries) {
  // The second case moves by exactly this distance on both axes. With a distance of 10 the pointer
  // goes from (10, 10) to (20, 0), 20 pixels when the axes are added, and it must still be a
  // click: the threshold holds for each axis by itself. The right button never drags, even after
  // 40 pixels.
  const int small = QApplication::startDragDistance();  // not beyond the threshold
  const struct {
    Qt::MouseButton button;
    QPoint moveBy;
  } cases[] = {{Qt::LeftButton, {0, 0}}, {Qt::LeftButton, {small, -small}}, {Qt::RightButton, {40, 40}}};
  for (const auto& c : cases) {
    events_.clear();
    SeriesPanel& panel = *panels_[1];
    QTest::mousePress(&panel, c.button, {}, {10, 10});
    EXPECT_TRUE(panel.Highlighted());
    EXPECT_FALSE(panels_[0]->Highlighted());
    QTest::mouseMove(&panel, QPoint(10, 10) + c.moveBy);
    QTest::mouseRelease(&panel, c.button, {}, QPoint(10, 10) + c.moveBy);
    EXPECT_EQ(events_, std::vector<std::string>{"click " + Uid(1)}) << c.button;
  }
}

TEST_F(SeriesPanelMouseTest, PressMoveAndReleaseDropsTheSeriesWhereTheMouseIs) {
  SeriesPanel& panel = *panels_[0];
  QTest::mousePress(&panel, Qt::LeftButton, {}, {10, 10});
  // One pixel past the threshold starts the drag; the second move must not report it again. It
  // ends at x = 300, outside the panel of width 120, so the drop position is compared in screen
  // coordinates.
  QTest::mouseMove(&panel, {10 + QApplication::startDragDistance() + 1, 10});
  QTest::mouseMove(&panel, {300, 40});
  QTest::mouseRelease(&panel, Qt::LeftButton, {}, {300, 40});
  EXPECT_EQ(events_, (std::vector<std::string>{"drag " + Uid(0), "drop " + Uid(0)}));
  EXPECT_EQ(dropAt_, panel.mapToGlobal(QPoint(300, 40)));
  // The next press and release is a click again.
  QTest::mouseClick(&panel, Qt::LeftButton, {}, {10, 10});
  EXPECT_EQ(events_.back(), "click " + Uid(0));
}

}  // namespace
}  // namespace vrk
