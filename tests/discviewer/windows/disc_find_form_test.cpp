// The disc viewer's study browser on the offscreen platform: what it lists at
// start-up, what it tells the user, what it hands to the viewer, and that it writes
// nothing.
#include <QHeaderView>

#include <filesystem>
#include <fstream>
#include <map>

#include "discviewer/browser/disc_find_form.h"
#include "discviewer/browser/disc_viewers.h"
#include "core/dcm_obj.h"
#include "core/text_helpers.h"
#include "platform/process.h"
#include "workstation/viewer/check_box_cells.h"
#include "platform/program_folder.h"
#include "studydb/display_setup.h"
#include "support/temp_dir.h"
#include "support/text_file.h"
#include "workstation/viewer/window_support.h"

namespace vrk::disc {
namespace {

namespace fs = std::filesystem;
using test::ScriptedPrompt;
using test::WaitFor;

const std::string kCorpus = VRK_PYDICOM_CORPUS;

// Every file below a folder with its size and modification time.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> FolderState(const fs::path& folder) {
  std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> state;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    state[entry.path().string()] = {entry.is_regular_file() ? entry.file_size() : 0, entry.last_write_time()};
  return state;
}

class DiscFindFormTest : public ::testing::Test {
 protected:
  DiscFindFormTest() {
    platform::SetProgramFolder(dir.folder());
    SetDisplaySetup(DisplaySetup());
    services.settingsFile = dir.file("vrkdisc.INI");
    services.prompt = &prompt;
    services.openWithDesktop = [this](const std::string& target) { opened.push_back(target); };
    services.createViewers = [this] { ++viewersMade; };
    services.handToViewer = [this](StudyNodes studies) { handed.push_back(std::move(studies)); };
  }

  void Start(const std::string& argument = "") {
    form = std::make_unique<TFindForm>(services, argument);
    form->show();
    ASSERT_TRUE(WaitFor([this] { return form->Started(); }));
  }

  // A press and release on a cell's middle, as the mouse gives them.
  void Press(int column, int row) {
    const QRect cell = form->StringGrid1->CellRect(column, row);
    form->StringGrid1MouseDown(cell.center().x(), cell.center().y());
    if (row == 0) form->StringGrid1MouseUp(cell.center().x(), cell.center().y());
  }

  void CopyCorpus(const std::string& name, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(kCorpus + "/" + name, to);
  }

  test::TempDir dir;
  ScriptedPrompt prompt;
  DiscServices services;
  std::vector<std::string> opened;
  int viewersMade = 0;
  std::vector<StudyNodes> handed;
  std::unique_ptr<TFindForm> form;
};

TEST_F(DiscFindFormTest, AFolderWithoutDicomdirIsScannedListedAndOpened) {
  CopyCorpus("CT_small.dcm", dir.path() / "CT" / "IMG0001");
  CopyCorpus("MR_small.dcm", dir.path() / "mr.dcm");
  Start();
  EXPECT_EQ(viewersMade, 1);
  EXPECT_TRUE(prompt.messages.empty());
  EXPECT_EQ(form->windowTitle(), "ZelvaniSoft - Vrkdisc");
  ASSERT_EQ(form->StringGrid1->RowCount(), 3);
  EXPECT_EQ(form->StringGrid1->Cell(0, 0), "ID");
  EXPECT_EQ(form->StringGrid1->Cell(1, 0), "Name");
  EXPECT_FALSE(form->BitBtn1->isEnabled());

  // Sort by name, select the first study: its series are listed.
  Press(1, 0);
  form->StringGrid1->SetRow(1);
  form->StringGrid1Click();
  EXPECT_EQ(form->StringGrid2->Cell(3, 1), "1");
  test::SaveScreenshot(*form, "discviewer_browser_scanned");

  // A double click opens a copy of the selected study.
  Press(1, 1);
  form->StringGrid1DblClick();
  ASSERT_EQ(handed.size(), 1u);
  ASSERT_EQ(handed[0].size(), 1u);
  EXPECT_EQ(handed[0][0]->PatientName, form->StringGrid1->Cell(1, 1));

  // Ticks enable View; View hands the ticked studies and clears the ticks.
  const QRect box = CheckBoxRect(form->StringGrid1->CellRect(0, 2));
  form->StringGrid1MouseDown(box.center().x(), box.center().y());
  EXPECT_TRUE(form->BitBtn1->isEnabled());
  form->BitBtn1->click();
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[1].size(), 1u);
  EXPECT_FALSE(form->BitBtn1->isEnabled());
  EXPECT_FALSE(IsCellChecked(*form->StringGrid1, 0, 2));
}

TEST_F(DiscFindFormTest, ADicomdirThatIsNoDicomFileIsAMessageAndAnEmptyList) {
  std::ofstream(dir.file("DICOMDIR")) << "this is not a directory";
  CopyCorpus("CT_small.dcm", dir.path() / "ct.dcm");
  Start();
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0], "Archivo no es DICOM");
  EXPECT_EQ(form->StringGrid1->RowCount(), 2);
  EXPECT_EQ(form->StringGrid1->Cell(0, 1), "");
  test::SaveScreenshot(*form, "discviewer_browser_not_dicom");
}

TEST_F(DiscFindFormTest, ItReadsAMediumAndItsSettingsAndWritesNothing) {
  fs::copy(kCorpus + "/dicomdirtests", dir.path() / "medium", fs::copy_options::recursive);
  std::ofstream(dir.file("vrkdisc.INI")) << "[TFindForm_StringGrid1]\nPatientName=Nombre\n"
                                         << "[ViewerFrm]\nROIType=1\n";
  const auto before = FolderState(dir.path());
  Start(dir.file("medium"));
  EXPECT_TRUE(prompt.messages.empty());
  EXPECT_EQ(form->StringGrid1->Cell(1, 0), "Nombre");
  EXPECT_GT(form->StringGrid1->RowCount(), 2);
  for (int row = 2; row < form->StringGrid1->RowCount(); ++row)
    EXPECT_LE(form->StringGrid1->Cell(1, row - 1), form->StringGrid1->Cell(1, row));
  form->StringGrid1->SetRow(1);
  form->StringGrid1Click();
  test::SaveScreenshot(*form, "discviewer_browser_dicomdir");
  form->BitBtn4Click();
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(form->Browser().DiscStudyList.empty());
  form.reset();
  EXPECT_EQ(FolderState(dir.path()), before);
}

// A medium as the workstation's medium job writes it (dcmmkdir, whose SERIES records
// carry no Series Description): the study's date is shown as the workstation shows
// dates, and the series grid shows the description that the series' files hold.
TEST_F(DiscFindFormTest, DatesAsTheWorkstationShowsThemAndTheSeriesDescriptionOfTheFiles) {
  const fs::path medium = dir.path() / "medium";
  fs::create_directories(medium / "S1");
  DcmObj object;
  ASSERT_TRUE(object.Read(kCorpus + "/CT_small.dcm"));
  object.SetTag(0x0008, 0x103E, "CHEST 5MM");
  ASSERT_TRUE(object.Save((medium / "S1" / "IMG0001").string(), "1.2.840.10008.5.1.4.1.1.2",
                          object.GetString(0x0008, 0x0018)));
  const platform::ProcessResult made = platform::RunProcess(
      {"dcmmkdir", "-Nxc", "+r", "+I", "+D", (medium / "DICOMDIR").string(), "+id", medium.string()},
      std::chrono::seconds(30));
  ASSERT_EQ(made.exitStatus, 0) << "dcmmkdir";
  Start(medium.string());
  ASSERT_EQ(form->StringGrid1->RowCount(), 2);
  EXPECT_EQ(form->StringGrid1->Cell(2, 1), DisplayDate("20040119"));
  EXPECT_NE(form->StringGrid1->Cell(2, 1), "20040119");
  form->StringGrid1->SetRow(1);
  form->StringGrid1Click();
  EXPECT_EQ(form->StringGrid2->Cell(1, 1), "CT");
  EXPECT_EQ(form->StringGrid2->Cell(2, 1), "CHEST 5MM");
  EXPECT_EQ(form->StringGrid2->Cell(3, 1), "1");
  test::SaveScreenshot(*form, "discviewer_browser_dates_and_descriptions");
}

TEST_F(DiscFindFormTest, HelpOpensTheManualBesideTheProgramAndAboutShowsTheVersion) {
  Start();
  form->BitBtn2Click();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(fs::path(opened[0]).filename(), "UserManual.pdf");
  form->BitBtn3Click();
  EXPECT_EQ(prompt.Last(), QString("ZelvaniSoft - Vrkdisc V") + VRK_VERSION);
  form->Image1Click();  // no web address set: nothing opens
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(DiscFindFormTest, TheViewerTakesTheStudiesAndItsSettingsStayUnchanged) {
  std::ofstream(services.settingsFile) << "[ViewerFrm]\nROIType=1\nCobbAngle=0\n";
  const auto before = FolderState(dir.path());
  {
    DiscViewers viewers(services.settingsFile, &prompt, nullptr);
    EXPECT_NE(viewers.ViewerSettingsFile(), services.settingsFile);
    EXPECT_TRUE(CurrentDisplaySetup().ROIType) << "the viewers read the medium's settings";
    QWidget owner;
    StudyNodes first;
    first.push_back(std::make_unique<DCMStudy>());
    first[0]->PatientID = "A";
    TViewerFrm& viewer = viewers.Viewer(0);
    std::vector<std::string> held;
    test::WhenShown(viewer, [&] {
      for (const auto& study : *viewer.Studies()) held.push_back(study->PatientID);
      viewer.close();
    });
    viewers.HandOver(std::move(first), owner);
    EXPECT_EQ(held, std::vector<std::string>{"A"});
    EXPECT_EQ(viewer.Studies(), nullptr) << "closed, the viewer has freed what it showed";
    viewers.HandOver(StudyNodes{}, owner);
    EXPECT_FALSE(viewer.isVisible()) << "a View without ticks opens nothing";
  }
  EXPECT_EQ(FolderState(dir.path()), before);
}

// A medium of two copies of pydicom's CT slice under CT/, its DICOMDIR made by dcmtk's
// dcmmkdir: a series double-clicked in the browser opens in the disc viewer's viewer,
// which draws its first slice, offers no print, report or voice, and leaves the
// medium and the settings as they were.
TEST_F(DiscFindFormTest, ASeriesOpensInTheViewerWithoutPrintReportOrVoiceAndWritesNothing) {
  const fs::path medium = dir.path() / "medium";
  fs::create_directories(medium / "CT");
  for (int image = 1; image <= 2; ++image) {
    DcmObj object;
    ASSERT_TRUE(object.Read(kCorpus + "/CT_small.dcm"));
    const std::string uid = "1.2.826.0.1.3680043.9.23.1." + std::to_string(image);
    object.SetTag(0x0008, 0x0018, uid);
    object.SetTag(0x0020, 0x0013, std::to_string(image));
    ASSERT_TRUE(object.Save((medium / "CT" / ("IMG000" + std::to_string(image))).string(),
                            "1.2.840.10008.5.1.4.1.1.2", uid));
  }
  const platform::ProcessResult made = platform::RunProcess(
      {"dcmmkdir", "+id", medium.string(), "+D", (medium / "DICOMDIR").string(), "+r", "CT"},
      std::chrono::seconds(30));
  ASSERT_EQ(made.exitStatus, 0) << "dcmmkdir";
  std::ofstream(medium / "vrkdisc.INI") << "[ViewerFrm]\nROIType=0\nCobbAngle=0\n";
  services.settingsFile = (medium / "vrkdisc.INI").string();
  std::unique_ptr<DiscViewers> viewers;
  services.createViewers = [&] { viewers = std::make_unique<DiscViewers>(services.settingsFile, &prompt, nullptr); };
  services.handToViewer = [&](StudyNodes studies) { viewers->HandOver(std::move(studies), *form); };
  const auto before = FolderState(medium);
  Start(medium.string());
  ASSERT_NE(viewers, nullptr);
  const std::string privateSettings = test::ReadTextFile(viewers->ViewerSettingsFile());
  ASSERT_EQ(form->StringGrid1->RowCount(), 2);
  form->StringGrid1->SetRow(1);
  form->StringGrid1Click();
  form->StringGrid2->SetRow(1);

  TViewerFrm& viewer = viewers->Viewer(0);
  EXPECT_EQ(viewer.Mode(), ViewerMode::Disc);
  bool drawn = false;
  test::WhenShown(viewer, [&] {
    drawn = WaitFor([&] { return viewer.Cell(0) != nullptr && viewer.Cell(0)->ShowsImage(); }, 15000);
    if (drawn) {
      // The slice's middle, away from the corner texts.
      const QImage& bitmap = viewer.Cell(0)->Bitmap();
      const QImage middle = bitmap.copy(bitmap.width() / 4, bitmap.height() / 4, bitmap.width() / 2, bitmap.height() / 2);
      bool lit = false;
      for (int y = 0; y < middle.height() && !lit; ++y)
        for (int x = 0; x < middle.width() && !lit; ++x) lit = (middle.pixel(x, y) & 0xFFFFFF) != 0;
      EXPECT_TRUE(lit) << "the first slice is drawn, not black";
      EXPECT_EQ(viewer.Cell(0)->current->sopInstanceUID, "1.2.826.0.1.3680043.9.23.1.1");
    }
    // What the tool bar offers (a narrow window folds the rest of a bar away).
    const auto offered = [&](QToolButton* button) {
      for (QAction* action : viewer.ToolBar1->actions())
        if (viewer.ToolBar1->widgetForAction(action) == button) return action->isVisible();
      return false;
    };
    EXPECT_TRUE(offered(viewer.DICOMBtn));
    for (QToolButton* absent : {viewer.PrintBtn, viewer.ReportBtn, viewer.VoiceRecBtn}) {
      EXPECT_FALSE(offered(absent)) << absent->objectName().toStdString();
      EXPECT_FALSE(absent->isVisible()) << absent->objectName().toStdString();
    }
    // Ctrl+P, Left and Right are no keys of the disc viewer's.
    EXPECT_FALSE(viewer.FormShortCut(Qt::Key_P, Qt::ControlModifier));
    EXPECT_FALSE(viewer.FormShortCut(Qt::Key_Left, Qt::NoModifier));
    EXPECT_FALSE(viewer.FormShortCut(Qt::Key_Right, Qt::NoModifier));
    test::SaveScreenshot(viewer, "discviewer_viewer_series");
    // A measurement item that the workstation's viewer would keep at its close.
    viewer.MeasureItems[3]->trigger();
    viewer.close();
  });
  form->StringGrid2DblClick();
  EXPECT_TRUE(drawn);
  EXPECT_EQ(viewer.Studies(), nullptr);
  EXPECT_FALSE(CurrentDisplaySetup().ROIType);
  EXPECT_EQ(test::ReadTextFile(viewers->ViewerSettingsFile()), privateSettings);
  form->BitBtn4Click();
  viewers.reset();
  form.reset();
  EXPECT_EQ(FolderState(medium), before);
}

}  // namespace
}  // namespace vrk::disc
