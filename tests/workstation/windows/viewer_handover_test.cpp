// The main window hands studies to its viewers: View of ticked local studies, the
// double click on a local study or series, and the two viewers of a three-monitor
// desktop. What is checked is what the viewers themselves hold and draw; with one
// monitor the viewer is modal over the main window, and the test looks at it from
// inside its loop.
#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "studydb/image_store.h"
#include "studydb/schema.h"
#include "studydb/sqldb.h"
#include "studydb/store_pipeline.h"
#include "workstation/viewer/grid_check_boxes.h"
#include "workstation/viewer/monitors.h"
#include "workstation/study_grid.h"
#include "monitors_fixture.h"
#include "window_fixture.h"

namespace vrk::test {
namespace {

std::string StudyUID(int study) { return "1.2.826.0.1.3680043.9.21." + std::to_string(study); }
std::string SeriesUID(int study, int series) { return StudyUID(study) + "." + std::to_string(series); }
std::string ObjectUID(int study, int series, int image) {
  return SeriesUID(study, series) + "." + std::to_string(image);
}

// The cell shows an image whose middle is not all black (the corner texts aside).
bool DrawsImage(const TChildImage* cell) {
  if (cell == nullptr || !cell->ShowsImage()) return false;
  const QImage& bitmap = cell->Bitmap();
  for (int y = bitmap.height() / 4; y < bitmap.height() * 3 / 4; ++y)
    for (int x = bitmap.width() / 4; x < bitmap.width() * 3 / 4; ++x)
      if ((bitmap.pixel(x, y) & 0xFFFFFF) != 0) return true;
  return false;
}

// The Study Instance UIDs of what a viewer holds, in its order.
std::vector<std::string> HeldStudies(const TViewerFrm& viewer) {
  std::vector<std::string> uids;
  if (viewer.Studies() != nullptr)
    for (const auto& study : *viewer.Studies()) uids.push_back(study->StudyInstanceUID);
  return uids;
}

class ViewerHandoverTest : public ProgramFixture {
 protected:
  // A copy of pydicom's CT slice stored into the archive as the listener stores it.
  void StoreCT(int study, int series, int image, const std::string& patientName) {
    DcmObj object;
    ASSERT_TRUE(object.Read(std::string(VRK_PYDICOM_CORPUS) + "/CT_small.dcm"));
    object.SetTag(0x0008, 0x0018, ObjectUID(study, series, image));
    object.SetTag(0x0010, 0x0010, patientName);
    object.SetTag(0x0010, 0x0020, "P" + std::to_string(study));
    object.SetTag(0x0020, 0x000D, StudyUID(study));
    object.SetTag(0x0020, 0x000E, SeriesUID(study, series));
    object.SetTag(0x0020, 0x0011, std::to_string(series));
    object.SetTag(0x0020, 0x0013, std::to_string(image));
    const std::string folder = SeriesFolderOf(object.GetString(0x0008, 0x0020), CRC32Key(StudyUID(study)),
                                              CRC32Key(SeriesUID(study, series)));
    const std::string path = ObjectFilePath(StoreRoot::Configured, folder, ObjectUID(study, series, image));
    SQLdb db(kStudyDatabase, kOpenReadWrite, true);
    ASSERT_EQ(StoreObjectFile(db, object, path, folder, "TEST", ExistingFile::Refuse), StoreFileResult::Stored);
  }

  // Two patients: ALPHA with a series of two slices and one of one, BRAVO with one.
  void StoreTwoStudies() {
    StoreCT(1, 1, 1, "ALPHA^A");
    StoreCT(1, 1, 2, "ALPHA^A");
    StoreCT(1, 2, 1, "ALPHA^A");
    StoreCT(2, 1, 1, "BRAVO^B");
    form().ComboBox1Change();
    ASSERT_EQ(form().StringGrid1->RowCount(), 3);
  }

  int RowOf(TStringGrid& grid, const std::string& uid) {
    for (int row = 1; row < grid.RowCount(); ++row)
      if (grid.RowKey(row) == uid) return row;
    return -1;
  }

  TFindForm& form() { return *windows->FindForm; }
  TViewerFrm& viewer(int index) { return *windows->ViewerFrm[static_cast<size_t>(index)]; }
};

TEST_F(ViewerHandoverTest, ViewOfTwoTickedStudiesDrawsTheFirstImageInViewer0) {
  StartProgram();
  StoreTwoStudies();
  for (int row = 1; row <= 2; ++row) SetCellChecked(*form().StringGrid1, 0, row, true);
  bool modal = false, drawn = false;
  std::vector<std::string> held;
  WhenShown(viewer(0), [&] {
    modal = QApplication::activeModalWidget() == &viewer(0);
    held = HeldStudies(viewer(0));
    // One cell a study, each drawing its study's first slice.
    drawn = WaitFor([&] { return DrawsImage(viewer(0).Cell(0)) && DrawsImage(viewer(0).Cell(1)); }, 15000);
    EXPECT_EQ(viewer(0).cellCount, 2);
    EXPECT_EQ(viewer(0).Cell(0)->current->sopInstanceUID, ObjectUID(1, 1, 1));
    EXPECT_EQ(viewer(0).Cell(1)->current->sopInstanceUID, ObjectUID(2, 1, 1));
    SaveScreenshot(viewer(0), "viewer_opened_by_view");
    viewer(0).close();
  });
  form().ViewBtnClick();
  EXPECT_TRUE(modal) << "one monitor: the viewer is modal over the main window";
  EXPECT_TRUE(drawn);
  EXPECT_EQ(held, (std::vector<std::string>{StudyUID(1), StudyUID(2)}));
  // Closed, the viewer has freed what it held; viewer 1 was never used.
  EXPECT_EQ(viewer(0).Studies(), nullptr);
  EXPECT_EQ(viewer(1).Studies(), nullptr);
  EXPECT_TRUE(TickedStudyUIDs(*form().StringGrid1).empty());
  EXPECT_FALSE(form().ViewBtn->isEnabled());
}

TEST_F(ViewerHandoverTest, ADoubleClickedSeriesOpensAloneAndADoubleClickedStudyWhole) {
  StartProgram();
  StoreTwoStudies();
  form().HeaderPressed = false;
  form().StringGrid1->SetRow(RowOf(*form().StringGrid1, StudyUID(1)));
  form().StringGrid1Click();
  form().StringGrid2->SetRow(RowOf(*form().StringGrid2, SeriesUID(1, 2)));
  std::vector<std::string> series;
  bool drawn = false;
  WhenShown(viewer(0), [&] {
    EXPECT_EQ(viewer(0).Studies()->size(), 1u);
    const DCMStudy& shown = *(*viewer(0).Studies())[0];
    // With the study's texts, which the live update matches received objects by.
    EXPECT_EQ(shown.StudyInstanceUID, StudyUID(1));
    EXPECT_EQ(shown.PatientName.rfind("ALPHA", 0), 0u) << shown.PatientName;
    for (const auto& one : shown.Series) series.push_back(one->SeriesInstanceUID);
    drawn = WaitFor([&] { return DrawsImage(viewer(0).Cell(0)); }, 15000);
    EXPECT_EQ(viewer(0).Cell(0)->current->sopInstanceUID, ObjectUID(1, 2, 1));
    SaveScreenshot(viewer(0), "viewer_opened_by_series_double_click");
    viewer(0).close();
  });
  form().StringGrid2DblClick();
  EXPECT_EQ(series, std::vector<std::string>{SeriesUID(1, 2)});
  EXPECT_TRUE(drawn);
  EXPECT_EQ(viewer(0).Studies(), nullptr);

  // The study's double click: both of its series, one cell each.
  series.clear();
  WhenShown(viewer(0), [&] {
    for (const auto& one : (*viewer(0).Studies())[0]->Series) series.push_back(one->SeriesInstanceUID);
    EXPECT_EQ(viewer(0).cellCount, 2);
    viewer(0).close();
  });
  form().StringGrid1DblClick();
  EXPECT_EQ(series, (std::vector<std::string>{SeriesUID(1, 1), SeriesUID(1, 2)}));
}

// On the configured desktops of two and three monitors (one: the modal viewer above).
class ViewerHandoverMonitorsTest : public OnConfiguredDesktop<ViewerHandoverTest> {
 protected:
  void SetUp() override {
    OnConfiguredDesktop::SetUp();
    if (!IsSkipped() && monitors < 2) GTEST_SKIP() << "one monitor: the modal viewer of ViewerHandoverTest";
  }
};

// The main window on monitor 0: viewer 0 goes to monitor 1 without being modal and,
// with three monitors, viewer 1 to monitor 2 with copies of its own of the same studies.
TEST_F(ViewerHandoverMonitorsTest, ViewGivesEachViewerItsStudiesOnItsMonitor) {
  StartProgram();
  const ScreenRect first = rects.front();
  form().setGeometry(first.left + 50, first.top + 50, 1018, 700);
  form().show();
  StoreTwoStudies();
  for (int row = 1; row <= 2; ++row) SetCellChecked(*form().StringGrid1, 0, row, true);
  form().ViewBtnClick();  // returns at once: nothing is modal
  const std::vector<std::string> both{StudyUID(1), StudyUID(2)};
  ASSERT_TRUE(viewer(0).isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(HeldStudies(viewer(0)), both);
  EXPECT_EQ(viewer(0).monitorNumber, 1);
  EXPECT_TRUE(WaitFor([&] { return DrawsImage(viewer(0).Cell(0)); }, 15000));
  if (monitors == 3) {
    ASSERT_TRUE(viewer(1).isVisible());
    EXPECT_EQ(HeldStudies(viewer(1)), both);
    EXPECT_EQ(viewer(1).monitorNumber, 2);
    EXPECT_NE((*viewer(1).Studies())[0].get(), (*viewer(0).Studies())[0].get());
    EXPECT_TRUE(WaitFor([&] { return DrawsImage(viewer(1).Cell(0)) && DrawsImage(viewer(1).Cell(1)); }, 15000));
    SaveScreenshot(viewer(1), "viewer_1_opened_by_view_on_third_monitor");
  } else {
    EXPECT_FALSE(viewer(1).isVisible());
    EXPECT_EQ(viewer(1).Studies(), nullptr);
  }
  // Closing viewer 0 closes viewer 1; both free their lists.
  viewer(0).close();
  EXPECT_FALSE(viewer(1).isVisible());
  EXPECT_EQ(viewer(0).Studies(), nullptr);
  EXPECT_EQ(viewer(1).Studies(), nullptr);
}

}  // namespace
}  // namespace vrk::test
