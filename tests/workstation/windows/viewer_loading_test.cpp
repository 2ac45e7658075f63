// The viewer with its background loaders: the first image drawn while the series is
// still being read, the thumbnail column and a series dragged from it onto a cell,
// received objects of the open study joining the open series, cine in 2 x 3, and a
// close during a load.
#include <QScrollBar>
#include <algorithm>

#include "studydb/received_objects.h"
#include "studydb/schema.h"
#include "studydb/store_flow.h"
#include "viewer_fixture.h"
#include "workstation/viewer/thumbnail_column.h"

namespace vrk::test {
namespace {

size_t LoadedImages(const DCMSeries& series) {
  std::lock_guard guard(series.ImagesLock);
  return static_cast<size_t>(std::count_if(series.Images.begin(), series.Images.end(),
                                           [](const auto& image) { return image->loaded.load(); }));
}

bool AllBlack(const QImage& image) {
  if (image.isNull()) return true;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) != 0) return false;
  return true;
}

class ViewerLoadingTest : public ViewerFixture {
 protected:
  // The viewer opened and shown, without waiting for anything to be read.
  TViewerFrm& Show(Studies studies) {
    viewer = std::make_unique<TViewerFrm>(services.settingsFile, 0);
    viewer->SetPrompt(&prompt);
    viewer->OpenStudy(std::move(studies), 0);
    viewer->showNormal();
    viewer->resize(1160, 665);
    return *viewer;
  }
};

// The cell shows the first image as soon as it has been read: most of a long series is
// still unread at that moment, and the rest joins the cell afterwards.
TEST_F(ViewerLoadingTest, TheFirstImageIsDrawnWhileTheRestOfTheSeriesLoads) {
  constexpr int kImages = 1000;  // the window thread may be late on a busy machine
  TViewerFrm& form = Show(One(MakeStudy({{"1.2.30.1", "CT", kImages}})));
  const DCMSeries& series = *(*form.Studies())[0]->Series[0];
  size_t loadedAtFirstDraw = 0;
  ASSERT_TRUE(WaitFor([&] {
    if (form.Cell(0) == nullptr || !form.Cell(0)->ShowsImage()) return false;
    loadedAtFirstDraw = LoadedImages(series);
    return true;
  }));
  EXPECT_EQ(form.Cell(0)->current->sopInstanceUID, "1.2.30.1.1");
  EXPECT_LT(loadedAtFirstDraw, static_cast<size_t>(kImages));
  EXPECT_FALSE(AllBlack(form.Cell(0)->Bitmap()));
  SaveScreenshot(form, "viewer_first_image_while_loading");
  WaitForLoads();
  EXPECT_TRUE(series.Loaded.load());
  EXPECT_EQ(form.Cell(0)->ShownSeries()->Presentations.size(), static_cast<size_t>(kImages));
}

TEST_F(ViewerLoadingTest, EverySeriesGetsItsThumbnailAndTheColumnHoldsThePanels) {
  TViewerFrm& form = Open(One(MakeStudy({{"1.2.31.1", "CT", 2, kAxial, "1"}, {"1.2.31.2", "CT", 2, kAxial, "2"},
                                         {"1.2.31.3", "CT", 2, kAxial, "3"}})));
  ASSERT_NE(form.thumbnails, nullptr);
  const std::vector<SeriesPanel*> panels = form.thumbnails->SeriesPanels();
  ASSERT_EQ(panels.size(), 3u);
  EXPECT_EQ(form.thumbnails->StudyPanels().size(), 1u);
  EXPECT_TRUE(panels[0]->Highlighted());
  EXPECT_TRUE(WaitFor([&] {
    return std::none_of(panels.begin(), panels.end(), [](SeriesPanel* panel) { return AllBlack(panel->Thumbnail()); });
  }));
  EXPECT_EQ(panels[2]->Pick().seriesUID, "1.2.31.3");
  SaveScreenshot(form, "viewer_thumbnails");
}

// A series pressed in the column, moved and released over a cell goes into that cell,
// although nothing of it had been read (seven series: the seventh has no cell): the
// drop starts its load.
TEST_F(ViewerLoadingTest, ASeriesDraggedFromTheColumnOntoACellIsShownThere) {
  std::vector<SeriesSpec> specs;
  for (int s = 1; s <= 7; ++s)
    specs.push_back({"1.2.32." + std::to_string(s), s == 7 ? "MR" : "CT", 2, kAxial, std::to_string(s)});
  TViewerFrm& form = Open(One(MakeStudy(specs)));
  ASSERT_EQ(form.cellCount, 6);
  const DCMSeries& seventh = *(*form.Studies())[0]->Series[6];
  ASSERT_FALSE(seventh.Loading.load() || seventh.Loaded.load());
  ASSERT_EQ(form.thumbnails->SeriesPanels().size(), 7u);
  SeriesPanel& panel = *form.thumbnails->SeriesPanels()[6];
  TChildImage& target = *form.Cell(1);
  const QPoint start(20, 60);
  const QPoint over = panel.mapFromGlobal(target.mapToGlobal(QPoint(target.width() / 2, target.height() / 2)));
  Mouse(panel, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, start);
  Mouse(panel, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, start + QPoint(40, 0));
  EXPECT_FALSE(form.Cell(0)->selected);  // the drag unselected the cells
  Mouse(panel, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, over);
  Mouse(panel, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, over);
  ASSERT_NE(target.ShownSeries(), nullptr);
  EXPECT_EQ(target.ShownSeries()->SeriesInstanceUID, "1.2.32.7");
  ASSERT_TRUE(WaitFor([&] { return target.ShowsImage(); }));
  WaitForLoads();
  EXPECT_EQ(target.current->sopInstanceUID, "1.2.32.7.1");
  EXPECT_EQ(form.Cell(0)->ShownSeries()->SeriesInstanceUID, "1.2.32.1");  // the other cells keep their own
  EXPECT_EQ(form.Cell(2)->ShownSeries()->SeriesInstanceUID, "1.2.32.3");
  EXPECT_TRUE(WaitFor([&] { return form.activeCell == 1; }));
  SaveScreenshot(form, "viewer_series_dropped_on_cell");
}

// A click on a panel puts its series into the selected cell only.
TEST_F(ViewerLoadingTest, AClickOnAPanelLoadsItsSeriesIntoTheSelectedCell) {
  TViewerFrm& form = Open(One(MakeStudy({{"1.2.33.1", "CT", 2, kAxial, "1"}, {"1.2.33.2", "CT", 2, kAxial, "2"}})));
  ASSERT_EQ(form.cellCount, 2);
  form.SetActiveCell(1);
  SeriesPanel& panel = *form.thumbnails->SeriesPanels()[0];
  Mouse(panel, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {20, 60});
  Mouse(panel, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {20, 60});
  EXPECT_EQ(form.Cell(1)->ShownSeries()->SeriesInstanceUID, "1.2.33.1");
  EXPECT_EQ(form.Cell(0)->ShownSeries()->SeriesInstanceUID, "1.2.33.1");
  ASSERT_TRUE(form.Cell(1)->ShowsImage());
  EXPECT_EQ(form.Cell(1)->current->sopInstanceUID, "1.2.33.1.1");
}

// Objects the listener stored for the open study are read in the background and join
// the open series; an object of another study is taken from the list and shown nowhere.
TEST_F(ViewerLoadingTest, ReceivedObjectsOfTheOpenStudyJoinTheOpenSeries) {
  CreateDB();
  ReceivedObjects().Clear();
  TViewerFrm& form = Open(One(MakeStudy({{"1.2.34.1", "CT", 2}})));
  auto receive = [&](const std::string& study, const std::string& series, const std::string& sop) {
    DcmObj object;
    ASSERT_TRUE(object.Read(CorpusCT()));
    object.SetTag(0x0008, 0x0018, sop);
    object.SetTag(0x0020, 0x000D, study);
    object.SetTag(0x0020, 0x000E, series);
    object.SetTag(0x0020, 0x0013, "9");
    ASSERT_TRUE(ReceiveObject(object, "STORESCU").accepted) << sop;
    ReceivedObjects().Append(study, series, sop);
  };
  receive(kStudyUID, "1.2.34.1", "1.2.34.1.3");
  receive(kStudyUID, "1.2.34.1", "1.2.34.1.4");
  receive("1.2.826.0.1.3680043.2.1143.78", "1.2.34.9", "1.2.34.9.1");
  const DCMSeries& shown = *form.Cell(0)->ShownSeries();
  ASSERT_TRUE(WaitFor([&] { return shown.Presentations.size() == 4; }, 10000));
  EXPECT_EQ(shown.Presentations[2]->sopInstanceUID, "1.2.34.1.3");
  EXPECT_EQ(shown.Presentations[3]->sopInstanceUID, "1.2.34.1.4");
  EXPECT_EQ(ReceivedObjects().Count(), 0u);
  EXPECT_EQ((*form.Studies())[0]->Series.size(), 1u);
  form.NavigateImage(0, 3);
  form.Display(0);
  EXPECT_EQ(form.Cell(0)->current->sopInstanceUID, "1.2.34.1.4");
  SaveScreenshot(form, "viewer_live_update");
}

// Five series open in 2 x 3; the cine steps the active cell only, wrapping at the end.
TEST_F(ViewerLoadingTest, CineStepsTheActiveCellOfATwoByThreeLayout) {
  std::vector<SeriesSpec> specs;
  for (int s = 1; s <= 5; ++s)
    specs.push_back({"1.2.35." + std::to_string(s), "CT", 3, kAxial, std::to_string(s)});
  TViewerFrm& form = Open(One(MakeStudy(specs)));
  ASSERT_EQ(form.cellCount, 6);
  form.SetActiveCell(4);
  form.CineRateClick(5);  // "30 f/s"
  EXPECT_EQ(form.Timer2.Interval(), 33);
  form.Timer2.SetInterval(0);  // stepped by hand below
  std::vector<std::string> shown;
  for (int step = 0; step < 3; ++step) {
    form.Timer2Timer();
    shown.push_back(form.Cell(4)->current->sopInstanceUID);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"1.2.35.5.2", "1.2.35.5.3", "1.2.35.5.1"}));
  EXPECT_EQ(form.Cell(0)->current->sopInstanceUID, "1.2.35.1.1");
  EXPECT_EQ(form.Cell(3)->current->sopInstanceUID, "1.2.35.4.1");
  SaveScreenshot(form, "viewer_cine_2x3");
}

// A single mammography study goes to 1x2 once all of it has been read.
TEST_F(ViewerLoadingTest, AMammographyStudyTurnsToTwoCellsOnceRead) {
  auto study = MakeStudy({{"1.2.37.1", "MG", 4}});
  study->StudyModality = "MG";
  TViewerFrm& form = Open(One(std::move(study)));
  EXPECT_TRUE(WaitFor([&] { return form.cellCount == 2; }));
  EXPECT_TRUE(form.Cell(1)->ShowsImage());
}

// Closing while a long series is read stops its load: when the close returns no loader
// runs and nothing holds the studies any more.
TEST_F(ViewerLoadingTest, ClosingWhileASeriesLoadsStopsTheLoad) {
  constexpr int kImages = 150;
  TViewerFrm& form = Show(One(MakeStudy({{"1.2.36.1", "CT", kImages}})));
  ASSERT_TRUE(WaitFor([&] { return form.Cell(0) != nullptr && form.Cell(0)->ShowsImage(); }));
  const std::weak_ptr<StudyNodes> studies = form.studyList;
  form.close();
  EXPECT_FALSE(form.HoldsStudies());
  EXPECT_TRUE(form.loaders.Pool().WaitIdle(std::chrono::milliseconds(0)));
  EXPECT_TRUE(studies.expired());
  EXPECT_EQ(Log().find("a loader still runs"), std::string::npos);
  // Reopened, it shows the new study from the start.
  form.OpenStudy(One(MakeStudy({{"1.2.36.2", "CT", 2}})), 0);
  ASSERT_TRUE(WaitFor([&] { return form.Cell(0) != nullptr && form.Cell(0)->ShowsImage(); }));
  EXPECT_EQ(form.Cell(0)->current->sopInstanceUID, "1.2.36.2.1");
}

}  // namespace
}  // namespace vrk::test
