/*
 * Drives the setup dialog through its edits, buttons and pages and checks what it leaves behind in
 * remotes.txt, in the settings file and in the setup held in memory. The tests write those files
 * first where they need them, then make the dialog, which reads them, and act on it by calling its
 * handlers or by mouse. Changes stay in the dialog until OK, which checks the values and stores
 * them; Cancel stores nothing. Several tests then open a second dialog to see that what was stored
 * reads back. Questions, error messages and echo requests end up in the fixture, where the tests
 * set the answers and look at the calls.
 */
#include <QImage>
#include <QTest>

#include "core/scp_setup.h"
#include "platform/drives.h"
#include "platform/ini_file.h"
#include "workstation/setup_form.h"
#include "workstation/viewer/slate_style.h"
#include "window_fixture.h"

namespace vrk::test {
namespace {

class SetupFormTest : public ProgramFixture {
 protected:
  // The dialog as the Setup button shows it (its display page is filled when shown).
  std::unique_ptr<TQSsetup> MakeDialog(bool deleteOlderAllowed = false) {
    auto dialog = std::make_unique<TQSsetup>(services);
    // This has to be set before the dialog is shown, because the state of the retention box
    // depends on it.
    dialog->DeleteOlderAllowed = deleteOlderAllowed;
    dialog->show();
    return dialog;
  }

  // This fills the edits and nothing else; the table changes when the caller then runs the handler
  // of a button.
  static void TypeServer(TQSsetup& dialog, const char* aet, const char* ip, const char* port) {
    dialog.Edit1->setText(aet);
    dialog.Edit2->setText(ip);
    dialog.Edit7->setText(port);
  }

  // Row 0 is the header, so a table of one server gives two entries. Cells are addressed by column
  // first, and an empty row reads as "||".
  static std::vector<std::string> GridRows(const TQSsetup& dialog) {
    std::vector<std::string> rows;
    for (int r = 0; r < dialog.StringGrid2->RowCount(); ++r)
      rows.push_back(dialog.StringGrid2->Cell(0, r) + "|" + dialog.StringGrid2->Cell(1, r) + "|" +
                     dialog.StringGrid2->Cell(2, r));
    return rows;
  }
};

// The empty row the grid starts with names no server: OK writes no line for it, and
// the server lists do not show it.
TEST_F(SetupFormTest, WithoutRemotesTheGridHasOneEmptyRowThatNamesNoServer) {
  auto dialog = MakeDialog();
  EXPECT_EQ(GridRows(*dialog), (std::vector<std::string>{"AE Title|IP Address|Port Number", "||"}));
  EXPECT_EQ(dialog->PageControl1->tabText(dialog->PageControl1->currentIndex()), "Remote Servers");
  EXPECT_TRUE(dialog->ServerTitles().empty());
  dialog->BitBtn1Click();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(ReadTextFile(dir.file("remotes.txt")), "");
  // A table that an earlier version wrote with its empty row reads without it.
  WriteTextFile(dir.file("remotes.txt"), "||\nPACS|10.0.0.5|104\n||\n");
  auto again = MakeDialog();
  EXPECT_EQ(again->ServerTitles(), (std::vector<std::string>{"PACS"}));
  // Writing the table back drops the two empty lines, so the file is left with the one line that
  // names a server.
  again->BitBtn1Click();
  EXPECT_EQ(ReadTextFile(dir.file("remotes.txt")), "PACS|10.0.0.5|104\n");
}

// A table beyond the bound of the one reader of remotes.txt (5,000 lines lost 904 at
// OK): the dialog says so when it opens, OK never writes the table over the file and
// says so again, and the lists follow the file, which names no server they can use.
TEST_F(SetupFormTest, ATableThatWasNotReadWholeIsNeverSaved) {
  std::string lines;
  // The loop includes its bound and so writes one line too many: N0 to N4096 are 4097 servers
  // where 4096 are allowed.
  for (size_t i = 0; i <= kMaxServerRows; ++i) lines += "N" + std::to_string(i) + "|10.0.0.1|104\n";
  WriteTextFile(dir.file("remotes.txt"), lines);
  auto dialog = MakeDialog();
  EXPECT_EQ(prompt.Last(), QString::fromStdString("ERROR, " + dir.file("remotes.txt") +
                                                  " could not be read whole (more than 4096 servers): its "
                                                  "servers are not shown, and OK leaves the file as it stands"));
  // A server is added to the table that was not read, because OK must keep from writing even a
  // table the user has changed.
  TypeServer(*dialog, "PACS", "10.0.0.5", "104");
  dialog->Button3Click();
  dialog->BitBtn1Click();
  // The dialog still closes as accepted: the refusal concerns the server table and does not hold
  // back the rest of OK.
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(ReadTextFile(dir.file("remotes.txt")), lines);
  EXPECT_EQ(prompt.Last(), QString::fromStdString("ERROR, " + dir.file("remotes.txt") +
                                                  " could not be read whole (more than 4096 servers): the server "
                                                  "table is not saved and the file is left as it stands"));
  EXPECT_TRUE(dialog->ServerTitles().empty());
  // The second bound is the size of the file. One byte beyond it, in a single line, is enough, and
  // the file must keep its full length after OK.
  WriteTextFile(dir.file("remotes.txt"), std::string(kMaxRemotesFileSize + 1, 'A'));
  auto large = MakeDialog();
  large->BitBtn1Click();
  EXPECT_EQ(ReadTextFile(dir.file("remotes.txt")).size(), kMaxRemotesFileSize + 1);
}

TEST_F(SetupFormTest, AddChangeAndDeleteServers) {
  auto dialog = MakeDialog();
  // The steps run in order on one dialog, so each starts from the rows the one before it left.
  // Moving or removing a step changes what the later ones must expect.
  struct Step {
    std::function<void(TQSsetup&)> act;
    std::vector<std::string> rows;  // server rows after the step
    QString message;                // the last message, when one is expected
  };
  const std::vector<Step> steps = {
      {[](TQSsetup& d) { TypeServer(d, "PACS", "10.0.0.5", ""); d.Button3Click(); },
       {"||"}, "ERROR, No empty fields allowed!"},
      {[](TQSsetup& d) { TypeServer(d, "PACS", "10.0.0.5", "104"); d.Button3Click(); },
       {"PACS|10.0.0.5|104"}, ""},  // fills the empty row
      {[](TQSsetup& d) { TypeServer(d, "CT1", "ct1", "11112"); d.Button3Click(); },
       {"PACS|10.0.0.5|104", "CT1|ct1|11112"}, ""},  // appends
      {[](TQSsetup& d) { TypeServer(d, "BAD|AET", "h", "1"); d.Button3Click(); },
       {"PACS|10.0.0.5|104", "CT1|ct1|11112"}, "ERROR, \"|\" is not allowed in the AE Title!"},
      {[](TQSsetup& d) { TypeServer(d, "WAYTOOLONGAETITLE", "h", "1"); d.Button3Click(); },
       {"PACS|10.0.0.5|104", "CT1|ct1|11112"}, "ERROR, AE Title longer than 16 characters!"},
      {[](TQSsetup& d) { TypeServer(d, "MR", "h", "70000"); d.Button3Click(); },
       {"PACS|10.0.0.5|104", "CT1|ct1|11112"},
       "ERROR, Port Number must be a number from 1 to 65535!"},
      {[](TQSsetup& d) {  // Change of row 1, answered Cancel: nothing
         // No answer has been set for this question, which then counts as Cancel: the row stays as
         // it was although the question was asked.
         d.StringGrid2->SetRow(1);
         TypeServer(d, "PACS2", "10.0.0.6", "105");
         d.Button6Click();
       },
       {"PACS|10.0.0.5|104", "CT1|ct1|11112"}, "EDIT: Are you sure you want to edit this server?"},
      {[this](TQSsetup& d) {
         prompt.okCancelAnswers = {true};
         d.StringGrid2->SetRow(1);
         TypeServer(d, "PACS2", "10.0.0.6", "105");
         d.Button6Click();
       },
       {"PACS2|10.0.0.6|105", "CT1|ct1|11112"}, "EDIT: Are you sure you want to edit this server?"},
      {[this](TQSsetup& d) {
         prompt.okCancelAnswers = {true};
         d.StringGrid2->SetRow(2);
         // OK is ready as the answer, and still the empty address stops the change. The last
         // message is the error and not the question.
         TypeServer(d, "CT1", "", "11112");
         d.Button6Click();
       },
       {"PACS2|10.0.0.6|105", "CT1|ct1|11112"}, "ERROR, No empty fields allowed!"},
      {[this](TQSsetup& d) {
         prompt.okCancelAnswers = {true};
         d.StringGrid2->SetRow(1);
         // Once the first server is gone, CT1 moves up to row 1. That is why the next step deletes
         // row 1 again.
         d.Button5Click();
       },
       {"CT1|ct1|11112"}, "DELETE: Are you sure you want to delete this server?"},
      {[this](TQSsetup& d) {
         prompt.okCancelAnswers = {true};
         d.StringGrid2->SetRow(1);
         d.Button5Click();
       },
       {}, "DELETE: Are you sure you want to delete this server?"},
      {[](TQSsetup& d) { d.Button5Click(); d.Button6Click(); },  // only the header: nothing
       {}, ""},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    // Without this a message from an earlier step could satisfy the present one, and a step that
    // expects silence could not be checked.
    prompt.messages.clear();
    steps[i].act(*dialog);
    std::vector<std::string> rows = GridRows(*dialog);
    // The header is taken off, so the steps list servers alone. After the last deletion nothing is
    // left, not even the empty row that a new dialog starts with.
    rows.erase(rows.begin());
    EXPECT_EQ(rows, steps[i].rows) << "step " << i;
    if (!steps[i].message.isEmpty()) {
      EXPECT_EQ(prompt.Last(), steps[i].message) << "step " << i;
    } else {
      EXPECT_TRUE(prompt.messages.empty()) << "step " << i << ": " << prompt.Last().toStdString();
    }
  }
  dialog->BitBtn1Click();
  EXPECT_EQ(ReadTextFile(dir.file("remotes.txt")), "");
}

TEST_F(SetupFormTest, AClickOnARowCopiesItIntoTheEditsAndEchoUsesThem) {
  WriteTextFile(dir.file("remotes.txt"), "PACS|10.0.0.5|104\nCT1|ct1|11112\n");
  // The calling title of the echo comes from the settings, so the file has to be written before
  // the dialog is made.
  WriteTextFile(services.settingsFile, "[SCPCfg]\nAET=MYWS\n");
  auto dialog = MakeDialog();
  dialog->resize(640, 440);
  dialog->show();
  // The model does not count the header as a row, unlike Cell(): model row 1 is the second server,
  // CT1. The click lands in the address column and still copies all three fields.
  const QRect cell = dialog->StringGrid2->visualRect(dialog->StringGrid2->model()->index(1, 1));
  QTest::mouseClick(dialog->StringGrid2->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(dialog->Edit1->text(), "CT1");
  EXPECT_EQ(dialog->Edit2->text(), "ct1");
  EXPECT_EQ(dialog->Edit7->text(), "11112");

  // The called title, host and port are taken from the edits. The fixture records the call and
  // answers it with echoAnswer, so no server is needed.
  dialog->Button2Click();
  ASSERT_EQ(echoCalls.size(), 1u);
  EXPECT_EQ(echoCalls[0].calling, "MYWS");
  EXPECT_EQ(echoCalls[0].called, "CT1");
  EXPECT_EQ(echoCalls[0].host, "ct1");
  EXPECT_EQ(echoCalls[0].port, "11112");
  EXPECT_EQ(echoCalls[0].timeout, 10);
  EXPECT_EQ(prompt.Last(), "CT1: Echo OK!");
  echoAnswer = false;
  dialog->Button2Click();
  EXPECT_EQ(prompt.Last(), "CT1: Echo Failed!");
  // The row in the table still names CT1, but the emptied edit is what counts, and the echo is
  // refused before a call is made.
  dialog->Edit1->clear();
  dialog->Button2Click();
  EXPECT_EQ(prompt.Last(), "ERROR, AET is empty!");
  EXPECT_EQ(echoCalls.size(), 2u);  // nothing sent
}

TEST_F(SetupFormTest, SettingsWrittenByOkReadBackEqual) {
  // This content belongs to others: a comment, a section the dialog does not write, and values
  // with commas and semicolons. OK must leave it byte for byte at the head of the file.
  const std::string foreign =
      "; a comment\n[Other]\nList=a,b;c\n[FindForm]\nSearchBtn=Find, now; please\n";
  WriteTextFile(services.settingsFile, foreign);
  auto dialog = MakeDialog(/*deleteOlderAllowed=*/true);
  dialog->Edit3->setText("11113");
  dialog->Edit4->setText("MYWS");
  dialog->ComboBox1->setCurrentIndex(2);
  dialog->ComboBox4->setCurrentIndex(3);
  dialog->ComboBox10->setCurrentIndex(5);
  // The comma and the semicolon check that a preset name is stored whole and that neither
  // character cuts it short.
  dialog->PresetEdits[0][0]->setText("Chest, wide; soft");
  dialog->PresetEdits[0][1]->setText("-50");
  dialog->PresetEdits[2][1]->setText("abc");  // not a number: preset 3's default
  dialog->ComboBox2->setCurrentIndex(3);
  dialog->CheckBox2->setChecked(true);
  dialog->CheckBox5->setChecked(true);
  dialog->Edit19->setText("printer.local");
  dialog->Edit20->setText("10400");
  dialog->Edit22->setText("FILMER");
  dialog->ComboBox5->setCurrentIndex(7);
  // With nothing chosen the index is -1. The file stores it as contrast=-1 and the dialog reads it
  // back as no choice, while the value used for printing is 0.
  dialog->ComboBox3->setCurrentIndex(-1);
  dialog->ComboBox9->setCurrentIndex(8);
  dialog->CheckBox6->setChecked(true);
  dialog->CheckBox3->setChecked(true);
  dialog->BitBtn1Click();
  ASSERT_EQ(dialog->result(), QDialog::Accepted);

  // OK also puts the values into the setup in memory, so they apply without a restart. The boxes
  // store their index, while the print gamma is looked up: index 7 gives 1.2.
  const ScpSetup scp = CurrentScpSetup();
  EXPECT_EQ(scp.AET, "MYWS");
  EXPECT_EQ(scp.Port, "11113");
  EXPECT_EQ(scp.loglevel, 2);
  EXPECT_EQ(scp.compression, 3);
  EXPECT_EQ(scp.deleteolder, 5);
  const PrintValues values = CurrentPrintValues();
  EXPECT_FLOAT_EQ(values.PrintGammaValue, 1.2f);
  EXPECT_EQ(values.PrintContrastValue, 0);
  EXPECT_TRUE(values.PrintCalibration);
  // The text "abc" typed as the level of the third preset was replaced by that preset's default of
  // -600.
  EXPECT_EQ(CurrentDisplaySetup().Presets[2].Level, -600);

  const std::string file = ReadTextFile(services.settingsFile);
  EXPECT_EQ(file.rfind(foreign, 0), 0u) << file;  // what was there stays, in place
  // Each text is a run of lines searched for as one piece, so the order of the keys and the
  // absence of other keys between them are checked as well.
  for (const char* line : {"[SCPCfg]\nAET=MYWS\nPort=11113\nloglevel=2\ncompression=3\n"
                           "deleteolder=5\nOutDrive=0\n",
                           "[PrintCfg]\nAET=FILMER\nIP=printer.local\nPort=10400\ngamma=7\n"
                           "contrast=-1\nFilmDestination=0\nFilmOrientation=0\nMediumType=0\n"
                           "FilmSizeID=8\nTrueSize=1\n",
                           "[ViewerFrm]\nImageSortOrder=3\nROIType=0\nMultipleOperations=1\n"
                           "DoubleMonitors=1\nSinglePort=1\nWN1=Chest, wide; soft\nWL1=-50\n"
                           "WW1=300\nWN2=Head\n"})
    EXPECT_NE(file.find(line), std::string::npos) << line << "\nin\n" << file;
  EXPECT_EQ(file.find("Imagebox"), std::string::npos);

  // A new dialog reads back what the first stored.
  SetScpSetup(ScpSetup());
  auto again = MakeDialog(/*deleteOlderAllowed=*/true);
  EXPECT_EQ(again->Edit3->text(), "11113");
  EXPECT_EQ(again->Edit4->text(), "MYWS");
  EXPECT_EQ(again->ComboBox1->currentIndex(), 2);
  EXPECT_EQ(again->ComboBox4->currentIndex(), 3);
  EXPECT_EQ(again->ComboBox10->currentIndex(), 5);
  EXPECT_EQ(again->ComboBox5->currentIndex(), 7);
  EXPECT_EQ(again->ComboBox3->currentIndex(), -1);
  EXPECT_EQ(again->ComboBox9->currentIndex(), 8);
  EXPECT_TRUE(again->CheckBox6->isChecked());
  EXPECT_EQ(again->Edit22->text(), "FILMER");
  EXPECT_FALSE(again->CheckBox3->isChecked());  // calibration is never stored
}

TEST_F(SetupFormTest, CancelStoresNothingButShowsTheEditsAgain) {
  WriteTextFile(dir.file("remotes.txt"), "PACS|10.0.0.5|104\n");
  WriteTextFile(services.settingsFile, "[SCPCfg]\nPort=11112\n");
  auto dialog = MakeDialog();
  dialog->Edit3->setText("2000");
  TypeServer(*dialog, "EXTRA", "extra", "1");
  dialog->Button3Click();
  // The count includes the header: with PACS from the file and EXTRA just added it is 3.
  EXPECT_EQ(dialog->Servers().RowCount(), 3);
  dialog->reject();
  EXPECT_EQ(CurrentScpSetup().Port, "11112");
  EXPECT_EQ(ReadTextFile(services.settingsFile), "[SCPCfg]\nPort=11112\n");
  EXPECT_EQ(ReadTextFile(dir.file("remotes.txt")), "PACS|10.0.0.5|104\n");
  // The server lists follow remotes.txt, not the cancelled table.
  EXPECT_EQ(dialog->ServerTitles(), (std::vector<std::string>{"PACS"}));
  dialog->show();
  // The same dialog object is shown again, so the port typed before Cancel is still in its edit
  // although the setup kept 11112.
  EXPECT_EQ(dialog->Edit3->text(), "2000");
}

TEST_F(SetupFormTest, ValuesThatWouldBreakTheServiceKeepTheDialogOpen) {
  auto dialog = MakeDialog();
  struct Case {
    QLineEdit* edit;
    QString text;
    QString message;
  };
  // The values lie just outside what is allowed: 17 characters where 16 fit, and ports 0 and 65536
  // on either side of 1 to 65535. The edits point into the dialog, which must outlive this list.
  const std::vector<Case> cases = {
      {dialog->Edit4, "", "ERROR, AET is empty!"},
      {dialog->Edit4, "SEVENTEEN_CHARS_X", "ERROR, AE Title longer than 16 characters!"},
      {dialog->Edit3, "0", "ERROR, Port Number must be a number from 1 to 65535!"},
      {dialog->Edit3, "65536", "ERROR, Port Number must be a number from 1 to 65535!"},
      {dialog->Edit22, "PRINT\\SCP",
       "ERROR, AE Title may hold only printable ASCII characters other than \"\\\"!"},
      {dialog->Edit20, "port", "ERROR, Port Number must be a number from 1 to 65535!"},
  };
  for (const Case& c : cases) {
    // The good value is kept and put back after the check. Otherwise the next case could fail on
    // this one's error instead of its own.
    const QString kept = c.edit->text();
    c.edit->setText(c.text);
    dialog->BitBtn1Click();
    EXPECT_EQ(prompt.Last(), c.message) << c.text.toStdString();
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    // One bad value holds back the whole of OK: the settings file did not exist before and must
    // not appear.
    EXPECT_FALSE(platform::FileExists(services.settingsFile));
    c.edit->setText(kept);
  }
}

TEST_F(SetupFormTest, RetentionStaysNeverWhileDeleteOlderIsOff) {
  // The file asks for a retention setting of 4. With deletion off, the dialog shows "NEVER"
  // instead, and OK sets the value to 0.
  WriteTextFile(services.settingsFile, "[SCPCfg]\ndeleteolder=4\n");
  auto dialog = MakeDialog(/*deleteOlderAllowed=*/false);
  EXPECT_EQ(dialog->ComboBox10->currentText(), "NEVER");
  EXPECT_FALSE(dialog->ComboBox10->isEnabled());
  EXPECT_FALSE(dialog->Label19->isEnabled());
  dialog->BitBtn1Click();
  EXPECT_EQ(CurrentScpSetup().deleteolder, 0);
}

TEST_F(SetupFormTest, AnOutputDriveOnTheProgramFoldersDeviceIsRefused) {
  auto dialog = MakeDialog();
  int sameDrive = -1;
  for (int i = 0; i < dialog->DriveComboBox1->count(); ++i) {
    const char letter = static_cast<char>(dialog->DriveComboBox1->itemData(i).toChar().unicode());
    // Which letter leads to the device of the temporary folder depends on the machine, so it is
    // searched for. Where no drive matches, sameDrive stays -1 and the test is skipped.
    if (platform::SameDevice(platform::DriveRoot(letter), dir.folder())) sameDrive = i;
  }
  if (sameDrive < 0) GTEST_SKIP() << "the program folder lies on no lettered drive";
  dialog->DriveComboBox1->setCurrentIndex(sameDrive);
  dialog->BitBtn1Click();
  EXPECT_EQ(prompt.Last(), "ERROR, cannot backup to same disk");
  // The refused drive does not keep the dialog open. OK goes through, with OutDrive stored as 0 in
  // place of the chosen drive.
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(CurrentScpSetup().OutDrive, 0);
  EXPECT_NE(ReadTextFile(services.settingsFile).find("OutDrive=0"), std::string::npos);
}

TEST_F(SetupFormTest, TheDefaultButtonFillsThePresets) {
  auto dialog = MakeDialog();
  // The button changes the edits alone: they show "Body" as the first preset, while the setup in
  // memory still has "Thorax".
  dialog->Button1Click();
  EXPECT_EQ(dialog->PresetEdits[0][0]->text(), "Body");
  EXPECT_EQ(dialog->PresetEdits[2][1]->text(), "-600");
  EXPECT_EQ(dialog->PresetEdits[3][2]->text(), "4000");
  EXPECT_EQ(CurrentDisplaySetup().Presets[0].Name, "Thorax");  // stored only by OK
}

// Each page as the user meets it, plain and in the program's slate style (saved for
// people to look at): the page chosen is the page shown, the servers page lists
// remotes.txt, and the style changes how every page looks.
TEST_F(SetupFormTest, EachPageShowsItselfPlainAndInTheSlateStyle) {
  WriteTextFile(dir.file("remotes.txt"), "PACS|10.0.0.5|104\nCT1|ct1.example|11112\nMR|mr|4242\n");
  auto dialog = MakeDialog();
  EXPECT_EQ(GridRows(*dialog), (std::vector<std::string>{"AE Title|IP Address|Port Number", "PACS|10.0.0.5|104",
                                                         "CT1|ct1.example|11112", "MR|mr|4242"}));
  const char* names[] = {"setup_local", "setup_servers", "setup_display", "setup_print"};
  const char* tabs[] = {"Local Configuration", "Remote Servers", "Display Configuration", "DICOM Print"};
  std::vector<QImage> plain;
  for (int page = 0; page < 4; ++page) {
    dialog->PageControl1->setCurrentIndex(page);
    EXPECT_EQ(dialog->PageControl1->tabText(page), tabs[page]);
    EXPECT_TRUE(dialog->PageControl1->widget(page)->isVisible()) << tabs[page];
    // The pictures are kept by page number, as the second loop compares each page with its own
    // picture from before the style.
    plain.push_back(dialog->grab().toImage());
    // Two neighbouring pages that look the same would mean that choosing a tab did not change what
    // is shown. The first page has none before it to compare with.
    if (page > 0) {
      EXPECT_NE(plain[page], plain[page - 1]) << tabs[page] << " looks like the page before";
    }
    SaveScreenshot(*dialog, names[page]);
  }
  // The style applies to the whole application, so it must come after the last plain picture has
  // been taken.
  ApplySlateStyle(*qApp);  // as the program looks
  // Pending events are handled first, so that the change of style has reached the widgets before
  // they are drawn again.
  QApplication::processEvents();
  for (int page = 0; page < 4; ++page) {
    dialog->PageControl1->setCurrentIndex(page);
    EXPECT_NE(dialog->grab().toImage(), plain[page]) << tabs[page] << " unchanged by the style";
    SaveScreenshot(*dialog, std::string(names[page]) + "_slate");
  }
}

}  // namespace
}  // namespace vrk::test
