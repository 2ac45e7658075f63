// From a modality to a disc that opens elsewhere, as the users go: storescu sends a CT
// series, a report written by the report layer and a film stored by the print layer to
// the workstation's own listener; the main window, started on a temporary program
// folder whose settings name an image recorder (a libburn stdio: image) and no output
// drive, lists the study, the user ticks it and presses Burn, and the housekeeping
// timer takes the medium job through its phases. The image is extracted with xorriso;
// everyone may read it; the disc viewer lists the extracted medium, draws the report as
// pages, and the vrkdisc copied onto the medium starts offscreen from there and reads
// its own DICOMDIR.
#include <QImage>
#include <QProcess>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "core/text_helpers.h"
#include "discviewer/browser/disc_find_form.h"
#include "discviewer/browser/disc_viewers.h"
#include "media/job_control.h"
#include "media/media_fixture.h"  // tests/media
#include "other_user.h"
#include "platform/process.h"
#include "studydb/received_objects.h"
#include "support/log_capture.h"
#include "window_fixture.h"
#include "workstation/viewer/grid_check_boxes.h"
#include "workstation/viewer/viewer_form.h"
#include "workstation/window_events.h"

namespace vrk::disc {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool Have(const char* program) { return !platform::FindProgram(program).path.empty(); }

const std::string kStudy = "1.2.826.0.1.3680043.2.1143.4242";

// Runs a test tool and gives the fields of its "stored" line: path, SOP instance UID,
// series instance UID; nothing when it stored nothing.
std::vector<std::string> StoredBy(const std::string& tool, const QStringList& arguments) {
  QProcess process;
  QStringList environment = QProcess::systemEnvironment();
  environment << "QT_QPA_PLATFORM=offscreen";
  process.setEnvironment(environment);
  process.start(QString::fromStdString(tool), arguments);
  if (!process.waitForFinished(60000) || process.exitCode() != 0) {
    ADD_FAILURE() << tool << ": " << process.readAllStandardError().toStdString();
    return {};
  }
  std::istringstream lines(process.readAllStandardOutput().toStdString());
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("stored\t", 0) != 0) continue;
    std::vector<std::string> fields;
    std::istringstream parts(line.substr(7));
    for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
    if (fields.size() == 3) return fields;
  }
  ADD_FAILURE() << tool << " stored nothing";
  return {};
}

// The write actions that the recording thread reports to the main window, in their
// order; the window handles each as well.
class PhaseRecorder : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == kJobPhaseEvent) actions.push_back(static_cast<JobPhaseEvent*>(event)->Action);
    return false;
  }
  std::vector<int32_t> actions;
};

// The row of the series grid whose first column (the modality) reads `modality`.
int SeriesRow(TStringGrid& grid, const std::string& modality) {
  for (int row = 1; row < grid.RowCount(); ++row)
    if (grid.Cell(1, row) == modality) return row;
  return -1;
}

// The workstation's main window with its real start-up, listener and medium jobs on a
// temporary program folder; the recorder is the libburn pseudo drive of an image file,
// which the output drive C stands for.
class DiscEndToEnd : public test::ProgramFixture {
 protected:
  void SetUp() override {
    for (const char* tool : {"storescu", "dcmmkdir", "xorriso"})
      if (!Have(tool)) GTEST_SKIP() << tool << " is missing";
    ReceivedObjects().Clear();
    services.createListener = ProgramServices(prompt).createListener;
    port = test::UnusedPort();
    // No burner and no output drive: the settings name an image recorder.
    test::WriteTextFile(services.settingsFile, "[SCPCfg]\nAET=DISCE2E\nPort=" + port +
                                                   "\nloglevel=1\n[DiscCfg]\nImageRecorder=disc.iso\n");
    services.media = ReadMediaSettings(services.settingsFile);
    services.media.viewerFolder = VRK_VIEWER_FOLDER;
    services.media.burnEndPause = 0ms;
    StartProgram();
  }

  vrk::TFindForm& form() { return *windows->FindForm; }

  // The CT images, the report and the film to send, each a file of the study.
  std::vector<std::string> MakeObjects(std::string& filmUID) {
    auto ct = test::MakeStudy(dir.file("modality"), "DISCVIEW^END", kStudy, {{"CT_small.dcm", kStudy + ".1", "", 3}});
    std::vector<std::string> files;
    for (const auto& entry : ct->Series.at(0)->Images) files.push_back(entry->fileName);
    const QString tools = dir.file("tools").c_str(), first = files.at(0).c_str();
    test::WriteTextFile(dir.file("report.txt"), "No acute findings.\r\nLungs are clear.");
    const auto report = StoredBy(VRK_REPORTS_TOOL, {"report", tools, first, dir.file("report.txt").c_str(),
                                                    "DR^READER", "1"});
    const auto film = StoredBy(VRK_PRINT_TOOL, {"filmpdf", tools, first, "1", "355.6", "431.8", "1", "1", first});
    if (report.empty() || film.empty()) return {};
    files.push_back(report[0]);
    files.push_back(film[0]);
    filmUID = film[1];
    return files;
  }

  const std::string image = dir.file("disc.iso");
  std::string port;
};

TEST_F(DiscEndToEnd, AStudySentBurnedExtractedAndShownByTheDiscViewer) {
  test::LogCapture log;
  std::string filmUID;
  const std::vector<std::string> objects = MakeObjects(filmUID);
  ASSERT_EQ(objects.size(), 5u);

  // The modality sends; the timer lists what the listener stored.
  std::vector<std::string> send = {"storescu", "-aec", "DISCE2E", "127.0.0.1", port};
  send.insert(send.end(), objects.begin(), objects.end());
  ASSERT_EQ(platform::RunProcess(send, 60s).exitStatus, 0) << Log();
  ASSERT_TRUE(test::WaitFor(
      [this] {
        form().Timer1Timer();
        return form().StringGrid1->RowCount() == 2 && form().StringGrid1->RowKey(1) == kStudy;
      },
      30000))
      << Log();
  form().StringGrid1->SetRow(1);
  form().StringGrid1Click();
  EXPECT_EQ(form().StringGrid2->RowCount(), 4) << Log();

  // The user ticks the study and presses Burn; the timer takes the job through its
  // phases to the end.
  SetCellChecked(*form().StringGrid1, 0, 1, true);
  form().BkUpBtn->click();
  EXPECT_TRUE(prompt.messages.empty()) << prompt.Last().toStdString();
  ASSERT_TRUE(form().BurnPending) << form().StatusText().toStdString() << "\n" << Log();
  EXPECT_FALSE(IsCellChecked(*form().StringGrid1, 0, 1));
  PhaseRecorder phases;
  form().installEventFilter(&phases);
  int progress = 0;
  QObject::connect(form().ProgressBar1, &QProgressBar::valueChanged,
                   [&progress](int value) { progress = std::max(progress, value); });
  ASSERT_TRUE(test::WaitFor(
      [this] {
        form().Timer1Timer();
        return !form().BurnPending;
      },
      120000))
      << Log();
  // The window went on handling the phases while the timer's steps ran.
  test::WaitFor([&phases] { return !phases.actions.empty() && phases.actions.back() == 6; }, 5000);
  std::string seen;
  for (const int32_t action : phases.actions) seen += std::to_string(action) + " ";
  ASSERT_FALSE(phases.actions.empty());
  EXPECT_EQ(phases.actions.front(), 0) << seen;
  EXPECT_EQ(phases.actions.back(), 6) << seen;
  EXPECT_TRUE(std::is_sorted(phases.actions.begin(), phases.actions.end())) << seen;
  EXPECT_NE(std::find(phases.actions.begin(), phases.actions.end(), 4), phases.actions.end()) << seen;
  EXPECT_EQ(progress, 100);
  EXPECT_EQ(form().StatusText(), "Completed!") << seen;
  EXPECT_TRUE(form().Jobs()->studies.empty());
  EXPECT_NE(Log().find("INFO, ID-42, DISCVIEW^END, 20240102, burned to CD/DVD\n"), std::string::npos) << Log();
  EXPECT_NE(Log().find(" was burn succesfully\n"), std::string::npos) << Log();
  test::SaveScreenshot(form(), "discviewer_end_to_end_main_window");
  std::string logText;
  for (const std::string& line : log.Messages()) logText += line + "\n";
  EXPECT_EQ(logText.find("ERROR"), std::string::npos) << logText;

  const std::string medium = dir.file("medium");
  const auto extracted = platform::RunProcess({"xorriso", "-osirrox", "on", "-indev", image, "-extract", "/", medium},
                                              std::chrono::seconds(120));
  ASSERT_TRUE(extracted.finished && extracted.exitStatus == 0);
  ASSERT_TRUE(fs::exists(medium + "/vrkdisc"));
  ASSERT_TRUE(fs::exists(medium + "/UserManual.pdf"));
  // The image carries no owner-only modes (no Rock Ridge): what xorriso extracts, as
  // what a mount shows, is readable by all, the program executable by all.
  for (const auto& entry : fs::recursive_directory_iterator(medium)) {
    const fs::perms perms = fs::status(entry.path()).permissions();
    EXPECT_NE(perms & fs::perms::others_read, fs::perms::none) << entry.path();
    if (entry.is_directory() || entry.path().filename() == "vrkdisc") {
      EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none) << entry.path();
    }
  }
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  if (const auto unreadable = test::UnreadableForOthers(medium)) {
    EXPECT_EQ(*unreadable, "");
  }

  // The browser on the medium: the patient, the study, its three series.
  test::ScriptedPrompt discPrompt;
  DiscServices discServices;
  discServices.settingsFile = dir.file("vrkdisc.INI");
  discServices.prompt = &discPrompt;
  std::vector<std::string> opened;
  discServices.openWithDesktop = [&opened](const std::string& file) { opened.push_back(file); };
  std::vector<StudyNodes> handed;
  discServices.handToViewer = [&handed](StudyNodes studies) { handed.push_back(std::move(studies)); };
  TFindForm browser(discServices, medium);
  browser.show();
  ASSERT_TRUE(test::WaitFor([&browser] { return browser.Started(); }));
  EXPECT_TRUE(discPrompt.messages.empty());
  ASSERT_EQ(browser.StringGrid1->RowCount(), 2);
  EXPECT_EQ(browser.StringGrid1->Cell(1, 1), "DISCVIEW^END");
  EXPECT_EQ(browser.StringGrid1->Cell(2, 1), DisplayDate("20240102"));  // as the workstation shows dates
  browser.StringGrid1->SetRow(1);
  browser.StringGrid1Click();
  ASSERT_EQ(browser.StringGrid2->RowCount(), 4) << logText;
  const int ctRow = SeriesRow(*browser.StringGrid2, "CT"), reportRow = SeriesRow(*browser.StringGrid2, "SR");
  ASSERT_GT(ctRow, 0);
  ASSERT_GT(reportRow, 0);
  EXPECT_EQ(browser.StringGrid2->Cell(3, ctRow), "3");
  test::SaveScreenshot(browser, "discviewer_end_to_end_browser");

  // The whole study opens, and the film's PDF copy on the medium goes to the desktop.
  const QRect cell = browser.StringGrid1->CellRect(1, 1);
  browser.StringGrid1MouseDown(cell.center().x(), cell.center().y());
  browser.StringGrid1DblClick();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], medium + "/IHE_PDI/" + filmUID + ".pdf");
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].at(0)->Series.size(), 3u);
  handed.clear();

  // The CT series opens in the viewer with its files on the medium.
  browser.StringGrid2->SetRow(ctRow);
  browser.StringGrid2DblClick();
  ASSERT_EQ(handed.size(), 1u);
  const DCMSeries& ct = *handed[0].at(0)->Series.at(0);
  ASSERT_EQ(ct.Images.size(), 3u);
  for (const auto& entry : ct.Images) EXPECT_EQ(entry->fileName.rfind(medium + "/", 0), 0u) << entry->fileName;
  // The disc viewer's own viewer draws the CT series' first slice from the medium.
  DiscViewers viewers(discServices.settingsFile, &discPrompt, nullptr);
  TViewerFrm& viewer = viewers.Viewer(0);
  bool lit = false;
  test::WhenShown(viewer, [&] {
    if (test::WaitFor([&] { return viewer.Cell(0) != nullptr && viewer.Cell(0)->ShowsImage(); }, 15000)) {
      const QImage& bitmap = viewer.Cell(0)->Bitmap();
      const QImage middle = bitmap.copy(bitmap.width() / 4, bitmap.height() / 4, bitmap.width() / 2, bitmap.height() / 2);
      for (int y = 0; y < middle.height() && !lit; ++y)
        for (int x = 0; x < middle.width() && !lit; ++x) lit = (middle.pixel(x, y) & 0xFFFFFF) != 0;
      test::SaveScreenshot(viewer, "discviewer_end_to_end_viewer");
    }
    viewer.close();
  });
  viewers.HandOver(std::move(handed[0]), browser);
  EXPECT_TRUE(lit) << "the CT series' first slice is drawn from the medium";
  EXPECT_EQ(viewer.Studies(), nullptr);

  // The report, read from the medium, is drawn as pages with the disc viewer's labels.
  browser.StringGrid2->SetRow(reportRow);
  browser.StringGrid2DblClick();
  ASSERT_EQ(handed.size(), 2u);
  const TImages& entry = *handed[1].at(0)->Series.at(0)->Images.at(0);
  DcmObj reportObject;
  ASSERT_TRUE(reportObject.Read(entry.fileName));
  TImages page;
  page.Read(reportObject);  // the disc viewer's viewers installed its report drawers
  ASSERT_GE(page.numberOfFrames, 1);
  QImage bitmap(page.columns, page.rows, QImage::Format_RGB888);
  for (int y = 0; y < page.rows; ++y)
    std::memcpy(bitmap.scanLine(y), &page.LFrames[0][size_t{page.columns} * 3 * y], size_t{page.columns} * 3);
  fs::create_directories(VRK_SCREENSHOT_DIR);
  EXPECT_TRUE(bitmap.save(QString(VRK_SCREENSHOT_DIR) + "/discviewer_end_to_end_report.png"));

  // The program on the medium, started without an argument from its own folder, reads
  // the DICOMDIR beside it with the Qt beside it, and keeps running.
  QProcess program;
  QStringList environment = QProcess::systemEnvironment();
  environment << "QT_QPA_PLATFORM=offscreen" << "QT_DEBUG_PLUGINS=1" << "LD_LIBRARY_PATH=";
  program.setEnvironment(environment);
  program.setWorkingDirectory(QString::fromStdString(medium));
  program.start(QString::fromStdString(medium + "/vrkdisc"), {});
  ASSERT_TRUE(program.waitForStarted(10000));
  EXPECT_FALSE(program.waitForFinished(3000)) << program.readAllStandardError().toStdString();
  const std::string output = program.readAllStandardError().toStdString();
  EXPECT_NE(output.find(medium + "/plugins/platforms"), std::string::npos) << output;
  EXPECT_EQ(output.find("Archivo no es DICOM"), std::string::npos) << output;
  program.kill();
  program.waitForFinished();
}

}  // namespace
}  // namespace vrk::disc
