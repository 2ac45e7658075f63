/*
 * Drives the main window of the workstation through start-up, server choice, the local study list,
 * setup, job messages, echo and closing. A test puts the settings, server list or prepared answers
 * in place before StartProgram, because start-up already reads them. It then calls the window's
 * handlers directly, as a click or a choice would, and checks the controls, the log and what the
 * listener, prompt and echo recorded. Reports that travel through the event queue are waited for
 * with WaitFor, since they are not yet handled when the sending call returns.
 */
#include <QTest>
#include <sys/stat.h>

#include <regex>
#include <thread>

#include "core/scp_setup.h"
#include "media/job_control.h"
#include "platform/paths.h"
#include "studydb/sqldb.h"
#include "workstation/viewer/grid_check_boxes.h"
#include "workstation/viewer/slate_style.h"
#include "workstation/window_events.h"
#include "window_fixture.h"

namespace vrk::test {
namespace {

using FindFormTest = ProgramFixture;

// Copies the entry texts in list order, so that one comparison covers their number, their order
// and blank entries.
std::vector<QString> Items(const QComboBox& box) {
  std::vector<QString> items;
  for (int i = 0; i < box.count(); ++i) items.push_back(box.itemText(i));
  return items;
}

TEST_F(FindFormTest, StartsInAnEmptyProgramFolder) {
  WriteTextFile(services.settingsFile, "");
  StartProgram();
  TFindForm& form = *windows->FindForm;

  for (const char* folder : {"logs", "work", "database", "imagebox"}) {
    struct stat info {};
    ASSERT_EQ(stat(dir.file(folder).c_str(), &info), 0) << folder;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << folder;
  }
  EXPECT_TRUE(platform::FileExists(dir.file("database/zelvanipacs.db")));
  EXPECT_EQ(form.WorkFolder, dir.folder() + "work/");
  EXPECT_TRUE(std::regex_search(
      Log(), std::regex("^\\d\\d:\\d\\d:\\d\\d, INFO, VRK V" + std::string(VRK_VERSION) + "\n")));
  EXPECT_EQ(form.StatusText(), QString("VRK V") + VRK_VERSION);

  ASSERT_EQ(listener.starts.size(), 1u);  // the listener with the default settings
  EXPECT_EQ(listener.starts[0], (std::pair<std::string, std::string>{"VRK", "104"}));
  // The setup dialog's empty row names no server: the list has the local archive alone.
  EXPECT_EQ(Items(*form.ComboBox1), (std::vector<QString>{"local"}));
  EXPECT_EQ(form.ComboBox1->currentIndex(), 0);
  EXPECT_TRUE(form.LocalServerSelected);
  EXPECT_EQ(form.SelectedAET, "VRK");
  EXPECT_EQ(form.SelectedHost, "127.0.0.1");
  EXPECT_EQ(form.SelectedPort, "104");
  EXPECT_EQ(form.Label4->text(), "Studies Found: 0");
  // An empty list still has two rows, the header and a blank one. A list of one study has two as
  // well, so only the label's count tells them apart.
  EXPECT_EQ(form.StringGrid1->RowCount(), 2);
  EXPECT_EQ(form.Timer1.Interval(), 20000);
  ASSERT_TRUE(windows->ViewerFrm[0] && windows->ViewerFrm[1]);
  EXPECT_EQ(windows->ViewerFrm[0]->Index(), 0);
  EXPECT_EQ(windows->ViewerFrm[1]->Index(), 1);
  EXPECT_EQ(form.windowTitle(), "ZelvaniSoft WorkStation");
  EXPECT_EQ(form.StringGrid1->Cell(6, 0), "Acc. Number");
  EXPECT_EQ(form.DateTimePicker1->date(), QDate::currentDate());
  EXPECT_TRUE(form.Label3->text().startsWith("HD Free Space: "));
}

TEST_F(FindFormTest, TheServerListsFollowTheServerTable) {
  // The second line has an empty AE title. It stays in the lists as a blank entry, so the entries
  // after it keep their positions.
  WriteTextFile(dir.file("remotes.txt"), "PACS|10.0.0.5|104\n|10.0.0.6|105\nCT1|ct1|11112\n");
  WriteTextFile(services.settingsFile, "[SCPCfg]\nAET=MYWS\nPort=11113\nloglevel=1\n"
                                   "[FindForm]\nQueryModality=2\n");
  StartProgram();
  TFindForm& form = *windows->FindForm;
  // The main window puts the local archive first, which shifts the nodes by one: CT1 is index 3
  // here but index 2 in Form3's list.
  EXPECT_EQ(Items(*form.ComboBox1), (std::vector<QString>{"local", "PACS", "", "CT1"}));
  EXPECT_EQ(Items(*windows->Form3->ComboBox1), (std::vector<QString>{"PACS", "", "CT1"}));
  EXPECT_EQ(windows->Form3->ComboBox1->currentIndex(), 0);
  // QueryModality is stored as a position in ComboBox2, not as a text: 2 selects MR.
  EXPECT_EQ(form.ComboBox2->currentText(), "MR");
  EXPECT_EQ(LogLevel.load(), 1);
  EXPECT_EQ(listener.starts.at(0), (std::pair<std::string, std::string>{"MYWS", "11113"}));

  form.ComboBox1->setCurrentIndex(3);  // a remote node
  form.ComboBox1Change();
  EXPECT_FALSE(form.LocalServerSelected);
  EXPECT_EQ(form.SelectedAET, "CT1");
  EXPECT_EQ(form.SelectedHost, "ct1");
  EXPECT_EQ(form.SelectedPort, "11112");
  EXPECT_FALSE(form.DeleteBtn->isEnabled());
  // The modality filter searched the node (in vain): the server list waits for its end.
  ASSERT_TRUE(WaitFor([&form] { return !form.Busy(); }, 10000));
  EXPECT_EQ(form.StatusText(), "ERROR: Study Query Failed!");
  form.ComboBox1->setCurrentIndex(0);
  form.ComboBox1Change();
  EXPECT_TRUE(form.LocalServerSelected);
  EXPECT_TRUE(form.DeleteBtn->isEnabled());
}

TEST_F(FindFormTest, TheLocalArchiveIsListedWithACheckBoxPerStudy) {
  StartProgram();
  {
    // Start-up creates the database, so the row can only be inserted after StartProgram. The inner
    // scope destroys this database object before the window reads the archive.
    SQLdb db("zelvanipacs", kOpenReadWrite, false);
    ASSERT_EQ(db.Exec("INSERT INTO Study (StudyInstanceUID, PatientID, PatientName, PatientSex, "
                      "StudyDate, StudyTime, StudyDescription, AccessionNumber) VALUES "
                      "(?,?,?,?,?,?,?,?)",
                      {"1.2.3", "P1", "Doe^<b>John</b>", "M", "20240102", "101500", "CT HEAD",
                       "A1"}),
              0);
  }
  TFindForm& form = *windows->FindForm;
  // The study was added after start-up had listed the archive; choosing the local entry again
  // reads it anew.
  form.ComboBox1Change();
  EXPECT_EQ(form.Label4->text(), "Studies Found: 1");
  ASSERT_EQ(form.StringGrid1->RowCount(), 2);
  // The tags in the name are data and must reach the cell unchanged.
  EXPECT_EQ(form.StringGrid1->Cell(1, 1), "Doe^<b>John</b>");
  EXPECT_TRUE(HasCellCheckBox(*form.StringGrid1, 0, 1));
  EXPECT_FALSE(IsCellChecked(*form.StringGrid1, 0, 1));
  form.resize(1018, 520);
  form.show();
  // The columns are shares of the grids' widths, also after the window changes size.
  for (const QSize size : {QSize(1018, 520), QSize(1400, 700)}) {
    form.resize(size);
    // The new size takes effect through events, which must be handled before the widths are read.
    QApplication::processEvents();
    const int studyWidth = form.StringGrid1->width(), seriesWidth = form.StringGrid2->width();
    ASSERT_GT(studyWidth, 900);
    // Integer division drops the fraction: a grid 950 pixels wide gives 950 * 22 / 100 = 209 for
    // the name column.
    EXPECT_EQ(form.StringGrid1->ColWidth(1), studyWidth * 22 / 100);
    EXPECT_EQ(form.StringGrid1->ColWidth(5), studyWidth * 23 / 100);
    EXPECT_EQ(form.StringGrid2->ColWidth(2), seriesWidth * 39 / 100);
  }
  form.resize(1018, 520);
  QApplication::processEvents();
  SaveScreenshot(form, "main_window");
  // The style applies to the whole application, so the plain screenshot has to come first.
  ApplySlateStyle(*qApp);  // as the program looks
  QApplication::processEvents();
  SaveScreenshot(form, "main_window_slate");
}

TEST_F(FindFormTest, AListenerThatCannotStartIsShownInTheStatusBar) {
  // Must be set before StartProgram, which is where the listener is started.
  listener.failure = "Address already in use";
  StartProgram();
  const QString status = windows->FindForm->StatusText();
  EXPECT_TRUE(status.startsWith("ERROR, couldn't start server on port 104")) << status.toStdString();
  EXPECT_TRUE(status.contains("Address already in use"));
  EXPECT_NE(Log().find("ERROR, couldn't start server\n"), std::string::npos);
  windows->FindForm->close();
  EXPECT_EQ(listener.stops, 0);  // nothing to stop
}

TEST_F(FindFormTest, ClosingShutsDownInOrderAndKeepsTheModalityFilter) {
  // A section the program does not use, with separators in its value, shows below that saving the
  // filter leaves foreign text alone.
  WriteTextFile(services.settingsFile, "[Other]\nKey=a,b;c\n");
  StartProgram();
  TFindForm& form = *windows->FindForm;
  form.show();
  windows->ViewerFrm[0]->show();
  form.ComboBox2->setCurrentIndex(4);
  form.close();
  EXPECT_TRUE(form.Closed());
  EXPECT_EQ(listener.stops, 1);
  // An interval of 0 means that the timer is stopped, so no tick follows the close.
  EXPECT_EQ(form.Timer1.Interval(), 0);
  EXPECT_FALSE(windows->ViewerFrm[0]->isVisible());
  const std::string log = Log();
  EXPECT_TRUE(std::regex_search(
      log, std::regex(", INFO, \\*\\*\\*\\* VRK V[0-9.]+ is finishing \\*\\*\\*\\*\n$")));
  // An association worker still running after the close writes nowhere and harms nothing.
  WriteLog("ERROR, a late worker");
  EXPECT_EQ(Log(), log);
  EXPECT_EQ(ReadTextFile(services.settingsFile), "[Other]\nKey=a,b;c\n\n[FindForm]\nQueryModality=4\n");

  // The second start has only the settings file to learn the filter from. The reference form is
  // dangling from here on, so the new window is reached through windows.
  windows.reset();
  StartProgram();
  EXPECT_EQ(windows->FindForm->ComboBox2->currentIndex(), 4);
}

TEST_F(FindFormTest, TheSetupButtonAsksForThePasswordWithHiddenEcho) {
  WriteTextFile(services.settingsFile, "[FindForm]\nConfigPass=1\nConfigPassword=let;me, in\n");
  StartProgram();
  TFindForm& form = *windows->FindForm;

  // One answer is used per click; nullopt stands for a cancelled prompt.
  prompt.inputs = {QString("wrong"), std::nullopt};
  form.SetupBtnClick();  // refused without a word
  form.SetupBtnClick();  // cancelled
  EXPECT_EQ(prompt.hiddenInputs, (std::vector<bool>{true, true}));
  // The last prompt is still the question itself: neither click led to a further message.
  EXPECT_EQ(prompt.Last(), "Configuration: Input Configuration Password");

  bool shown = false;
  prompt.inputs = {QString("let;me, in")};
  // Must be set up before the click, because the modal dialog holds SetupBtnClick until it is
  // closed. The callback rejects it so that the call returns.
  WhenModal([&shown](QWidget& dialog) {
    shown = dialog.objectName() == "QSsetup";
    static_cast<QDialog&>(dialog).reject();
  });
  form.SetupBtnClick();
  EXPECT_TRUE(shown);
  // Start-up wrote this entry as "local", so the capital letter proves the rebuild.
  EXPECT_EQ(form.ComboBox1->itemText(0), "Local");  // rebuilt after the dialog
}

TEST_F(FindFormTest, StatusTextsOfTheMediumJobsAreShownAsPlainText) {
  WriteTextFile(dir.file("remotes.txt"), "PACS|127.0.0.1|104\n");
  StartProgram();
  TFindForm& form = *windows->FindForm;
  EXPECT_EQ(SendCopyData("TFindForm", "Copy done: <b>Doe</b>\n"), 0);
  // The line break at the end of the message is dropped before it is shown.
  ASSERT_TRUE(WaitFor([&form] { return form.StatusText().startsWith("Copy done"); }));
  EXPECT_EQ(form.StatusText(), "Copy done: <b>Doe</b>");

  form.ComboBox1->setCurrentIndex(1);  // a remote node: not shown
  form.ComboBox1Change();
  SendCopyData("TFindForm", "Insert the next disc");
  // No change is expected, so there is nothing to wait for; the fixed pause gives the message time
  // to arrive.
  QTest::qWait(50);
  EXPECT_EQ(form.StatusText(), "Copy done: <b>Doe</b>");
}

// Start-up makes the medium jobs after the local archive is selected: the work folder
// left by an earlier run is emptied, and a recording thread's phase report reaches the
// window through its queue.
TEST_F(FindFormTest, StartupMakesTheMediumJobsOnAnEmptiedWorkFolder) {
  platform::MakeDirectories(dir.file("work/CDJOB0"));
  WriteTextFile(dir.file("work/CDJOB0/IMG0001"), "left from a crashed run");
  StartProgram();
  TFindForm& form = *windows->FindForm;
  ASSERT_NE(form.Jobs(), nullptr);
  EXPECT_FALSE(platform::FileExists(dir.file("work/CDJOB0/IMG0001")));
  // Only the contents go; the work folder itself must remain for the jobs.
  EXPECT_TRUE(platform::FileExists(dir.file("work")));
  BurnProgress progress;
  progress.SectorCount = 200;
  progress.LastWrittenLba = 50;
  // The join only proves that the report was sent. The bar moves when this thread handles its
  // events: 50 of 200 sectors is 25 percent.
  std::thread recorder([&form, progress] { form.Jobs()->mainWindow(4, progress); });
  recorder.join();
  ASSERT_TRUE(WaitFor([&form] { return form.ProgressBar1->value() == 25; }));
}

TEST_F(FindFormTest, DiscRecordingPhasesReachTheStatusBarAndProgressBar) {
  StartProgram();
  TFindForm& form = *windows->FindForm;
  JobProgress progress{};
  progress[3] = 0;     // start sector
  progress[4] = 1000;  // sector count
  progress[6] = 450;   // last written sector
  // Qt owns a posted event and deletes it after delivery. The two arrive in the order posted, so
  // once phase 6 shows "Completed!", phase 4 has already set the bar to 450 * 100 / 1000 = 45.
  QCoreApplication::postEvent(&form, new JobPhaseEvent(4, progress));
  QCoreApplication::postEvent(&form, new JobPhaseEvent(6, progress));
  ASSERT_TRUE(WaitFor([&form] { return form.StatusText() == "Completed!"; }));
  EXPECT_EQ(form.ProgressBar1->value(), 45);
  progress[4] = 0;  // no sectors: the bar stays
  // A direct call bypasses the queue, so the result can be checked at once.
  form.JobPhase(4, progress);
  EXPECT_EQ(form.ProgressBar1->value(), 45);
  // Phase 7 leaves the status text of phase 6 standing.
  form.JobPhase(7, progress);
  EXPECT_EQ(form.StatusText(), "Completed!");
}

TEST_F(FindFormTest, EchoAndAboutButtons) {
  StartProgram();
  TFindForm& form = *windows->FindForm;
  // The local archive is selected after start-up, so the echo goes to the program's own AE title
  // and address.
  form.EchoBtnClick();
  ASSERT_EQ(echoCalls.size(), 1u);
  EXPECT_EQ(echoCalls[0].called, "VRK");
  EXPECT_EQ(echoCalls[0].host, "127.0.0.1");
  EXPECT_EQ(echoCalls[0].timeout, 10);
  EXPECT_EQ(form.StatusText(), "Echo OK!: VRK");
  echoAnswer = false;
  form.EchoBtnClick();
  EXPECT_EQ(form.StatusText(), "Echo Failed!: VRK");
  form.AboutBtnClick();
  EXPECT_EQ(prompt.Last(), QString("ZelvaniSoft WorkStation V") + VRK_VERSION +
                               "\n\r\t DICOM Image Viewer + Server");
}

}  // namespace
}  // namespace vrk::test
