// The main window's local study search on a fixture database: every filter and date
// range against an independent query, the no-filter warning, sorting by each column
// (rows keep pointing at their studies), ticks and the ticked size, and the housekeeping
// timer's refresh of the list.
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/scp_setup.h"
#include "studydb/image_store.h"
#include "studydb/received_objects.h"
#include "studydb/schema.h"
#include "studydb/sqldb.h"
#include "studydb/study_list.h"
#include "workstation/viewer/check_box_cells.h"
#include "workstation/study_grid.h"
#include "window_fixture.h"

namespace vrk::test {
namespace {

// Runs the find form against a database of four known studies, calling its handlers directly and
// reading back the grid, the labels and the in-memory StudyList(). The fixture starts the program,
// inserts the rows and then reloads the list, so a test begins with the four studies sorted by
// name. Rows are identified by their key, the study UID, because sorting and reloading move them.
// The sort order and the queue of received objects are shared outside the form, so they are reset
// where a test depends on them.
struct StudyRow {
  std::string uid, patientID, name, sex, birth, date, time, description, accession, modality, institution;
};

// The values are picked to collide: P1_0 and SMITH% contain SQL wildcards, O'BRIEN a quote, MR-SR
// a second modality after MR, 1.2 and 1.3 share a date so that the time decides, and the sexes tie
// two against two. Changing a value means working out the expected sets and orders below again.
const std::vector<StudyRow> kStudies = {
    {"1.1", "P100", "DOE^JOHN", "M", "19700101", "20240105", "101500", "CT HEAD", "A3", "CT", "NORTH CLINIC"},
    {"1.2", "P200", "DOE^JANE", "F", "19800202", "20240110", "090000", "MR KNEE", "A1", "MR-SR", "SOUTH HOSPITAL"},
    {"1.3", "X300", "O'BRIEN^PAT", "M", "19600303", "20240110", "080000", "CR CHEST", "A2", "CR", "NORTH CLINIC"},
    {"1.4", "P1_0", "SMITH%^ANN", "F", "19900404", "20231231", "235959", "US ABDOMEN", "A4", "US", "EAST"},
};

// Writes straight to the database, so the form shows the study only after its next query. The
// values are bound as parameters, which stores quotes and percent signs unchanged. A failed ASSERT
// leaves only this helper, and the calling test goes on.
void InsertStudy(const StudyRow& study) {
  SQLdb db(kStudyDatabase, kOpenReadWrite, false);
  ASSERT_TRUE(db.isOpen);
  ASSERT_EQ(db.Exec("INSERT INTO Study (StudyInstanceUID, PatientID, PatientName, PatientSex, PatientBD, "
                    "StudyDate, StudyTime, StudyDescription, AccessionNumber, StudyModality, InstitutionName, "
                    "StudyPath) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
                    {study.uid, study.patientID, study.name, study.sex, study.birth, study.date, study.time,
                     study.description, study.accession, study.modality, study.institution,
                     CRC32Key(study.uid)}),
            0)
      << db.errorText;
}

class StudySearchTest : public ProgramFixture {
 protected:
  // The order matters: the sort is reset and the settings file emptied before the program starts,
  // and the studies go in after the start, so ComboBox1Change() is needed to load them into the
  // grid. The tests use cell rectangles for their clicks, hence the wait until the window is on
  // screen.
  void SetUp() override {
    ResetStudySort();
    WriteTextFile(services.settingsFile, "");
    StartProgram();
    for (const StudyRow& study : kStudies) InsertStudy(study);
    form().ComboBox1Change();
    form().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form()));
  }
  void TearDown() override { ResetStudySort(); }

  TFindForm& form() { return *windows->FindForm; }

  // The UIDs the study grid shows, by the rows' keys, top down.
  std::vector<std::string> ShownUIDs() {
    // Starts below the header row and skips rows without a key, so a grid that shows only a blank
    // row gives an empty list.
    std::vector<std::string> uids;
    for (int row = 1; row < form().StringGrid1->RowCount(); ++row)
      if (!form().StringGrid1->RowKey(row).empty()) uids.push_back(form().StringGrid1->RowKey(row));
    return uids;
  }
  std::set<std::string> ShownSet() {
    const auto uids = ShownUIDs();
    return {uids.begin(), uids.end()};
  }

  // Leaves the dates in the pickers as they are; a date limits the search only while its check box
  // is ticked. The chosen node in ComboBox1 and the sort order are not touched either.
  void ClearFilters() {
    for (QLineEdit* edit : {form().Edit1, form().Edit2, form().Edit3, form().Edit4}) edit->clear();
    form().CheckBox1->setChecked(false);
    form().CheckBox2->setChecked(false);
    form().ComboBox2->setCurrentIndex(0);
  }

  // A header click needs the press and the release at the same point. The coordinates are pixels
  // within the grid, as its mouse handlers expect them.
  void ClickHeader(int column) {
    const QPoint point = form().StringGrid1->CellRect(column, 0).center();
    form().StringGrid1MouseDown(Qt::LeftButton, point.x(), point.y());
    form().StringGrid1MouseUp(Qt::LeftButton, point.x(), point.y());
  }

  // The press alone toggles the tick. The point is the centre of the box, not of the cell, since a
  // press beside the box only selects the row.
  void ClickBox(int row) {
    const QPoint point = CheckBoxRect(form().StringGrid1->CellRect(0, row)).center();
    form().StringGrid1MouseDown(Qt::LeftButton, point.x(), point.y());
  }

  int RowOf(const std::string& uid) {
    for (int row = 1; row < form().StringGrid1->RowCount(); ++row)
      if (form().StringGrid1->RowKey(row) == uid) return row;
    return -1;
  }

  // A study folder under the configured image folder with files of the given sizes.
  void StoreFiles(const StudyRow& study, std::vector<size_t> sizes) {
    // Date folder, then the CRC32 key that InsertStudy stores as StudyPath: the size of a study is
    // found only if both agree. The files hold nothing but 'x', as only their length counts.
    const std::string folder = CurrentScpSetup().Imagebox + "/" + study.date + "/" + CRC32Key(study.uid) + "/S1";
    std::filesystem::create_directories(folder);
    for (size_t i = 0; i < sizes.size(); ++i)
      std::ofstream(folder + "/" + std::to_string(i) + ".dcm") << std::string(sizes[i], 'x');
  }
};

TEST_F(StudySearchTest, EachFilterGivesTheRowsOfAnIndependentQuery) {
  EXPECT_EQ(ShownSet(), (std::set<std::string>{"1.1", "1.2", "1.3", "1.4"}));
  EXPECT_EQ(form().Label4->text(), "Studies Found: 4");

  struct Case {
    const char* what;
    std::function<void(TFindForm&)> set;
    std::set<std::string> expected;
  };
  const auto date = [](const char* text) { return QDate::fromString(text, "yyyyMMdd"); };
  // ID and name match from the start of the text, with '_' standing for one character and '%' or
  // '*' for a run of them. P_00 finds P100 and P200 but not P1_0, whose third character is not 0;
  // D*NE finds DOE^JANE but not DOE^JOHN. Institution, description and modality match anywhere in
  // the text.
  const std::vector<Case> cases = {
      {"patient ID prefix", [](TFindForm& f) { f.Edit1->setText("P1"); }, {"1.1", "1.4"}},
      {"'_' keeps its meaning", [](TFindForm& f) { f.Edit1->setText("P_00"); }, {"1.1", "1.2"}},
      {"name prefix", [](TFindForm& f) { f.Edit2->setText("DOE"); }, {"1.1", "1.2"}},
      {"'*' in a name", [](TFindForm& f) { f.Edit2->setText("D*NE"); }, {"1.2"}},
      {"a quote matched literally", [](TFindForm& f) { f.Edit2->setText("O'B"); }, {"1.3"}},
      {"'%' keeps its meaning", [](TFindForm& f) { f.Edit2->setText("%ITH"); }, {"1.4"}},
      {"a quote that ends the text", [](TFindForm& f) { f.Edit2->setText("x' OR '1'='1"); }, {}},
      {"institution contained", [](TFindForm& f) { f.Edit3->setText("NORTH"); }, {"1.1", "1.3"}},
      {"description contained", [](TFindForm& f) { f.Edit4->setText("KNEE"); }, {"1.2"}},
      {"modality MR within MR-SR", [](TFindForm& f) { f.ComboBox2->setCurrentIndex(2); }, {"1.2"}},
      {"modality CR", [](TFindForm& f) { f.ComboBox2->setCurrentIndex(3); }, {"1.3"}},
      {"modality XA: none", [](TFindForm& f) { f.ComboBox2->setCurrentIndex(7); }, {}},
      {"from only, inclusive",
       [&](TFindForm& f) {
         f.CheckBox1->setChecked(true);
         f.DateTimePicker1->setDate(date("20240110"));
       },
       {"1.2", "1.3"}},
      {"to only, inclusive",
       [&](TFindForm& f) {
         f.CheckBox2->setChecked(true);
         f.DateTimePicker2->setDate(date("20240105"));
       },
       {"1.1", "1.4"}},
      {"from and to",
       [&](TFindForm& f) {
         f.CheckBox1->setChecked(true);
         f.DateTimePicker1->setDate(date("20240101"));
         f.CheckBox2->setChecked(true);
         f.DateTimePicker2->setDate(date("20240105"));
       },
       {"1.1"}},
      {"name and from together",
       [&](TFindForm& f) {
         f.Edit2->setText("DOE");
         f.CheckBox1->setChecked(true);
         f.DateTimePicker1->setDate(date("20240106"));
       },
       {"1.2"}},
  };
  // Clearing first keeps one case's filter from narrowing the next. Grid, label and StudyList()
  // are compared separately, since each could go stale by itself.
  for (const Case& c : cases) {
    ClearFilters();
    c.set(form());
    form().SearchBtnClick();
    EXPECT_EQ(ShownSet(), c.expected) << c.what;
    EXPECT_EQ(form().Label4->text(), QString("Studies Found: %1").arg(c.expected.size())) << c.what;
    EXPECT_EQ(StudyList().size(), c.expected.size()) << c.what;
  }
  EXPECT_TRUE(prompt.messages.empty());  // filters were set each time: no warning
  SaveScreenshot(form(), "main_window_local_search");
}

TEST_F(StudySearchTest, NoFilterAsksFirstAndCancelChangesNothing) {
  // Narrows the list to two studies first, so that a cancelled search (still two rows) can be told
  // from one that ran (four rows).
  form().Edit2->setText("DOE");
  form().SearchBtnClick();
  ASSERT_EQ(ShownSet(), (std::set<std::string>{"1.1", "1.2"}));

  ClearFilters();
  prompt.okCancelAnswers = {false};
  form().SearchBtnClick();
  EXPECT_EQ(prompt.Last(), "WARNING: Have no filters\r\nSearch can take very long");
  EXPECT_EQ(ShownSet(), (std::set<std::string>{"1.1", "1.2"}));

  prompt.okCancelAnswers = {true};
  form().SearchBtnClick();
  EXPECT_EQ(ShownSet(), (std::set<std::string>{"1.1", "1.2", "1.3", "1.4"}));
}

TEST_F(StudySearchTest, TodayTicksBothBoxesAndSearchesToday) {
  const std::string today = QDate::currentDate().toString("yyyyMMdd").toStdString();
  // The other studies have fixed past dates, so only this one may remain. It is inserted after the
  // list was loaded, and no search is started here: the button has to query the database itself.
  InsertStudy({"1.9", "T1", "TODAY^PAT", "F", "", today, "120000", "", "", "CT", ""});
  form().TodayBtnClick();
  EXPECT_TRUE(form().CheckBox1->isChecked() && form().CheckBox2->isChecked());
  EXPECT_TRUE(form().DateTimePicker1->isEnabled() && form().DateTimePicker2->isEnabled());
  EXPECT_EQ(ShownUIDs(), (std::vector<std::string>{"1.9"}));
}

TEST_F(StudySearchTest, SortingByEachColumnKeepsEveryRowOnItsStudy) {
  // Column by column: the first click sorts ascending (a click on the present sort
  // column, Name, reverses it), the second reverses.
  const std::vector<std::pair<int, std::vector<std::string>>> ascending = {
      {0, {"1.1", "1.4", "1.2", "1.3"}},  // P100 P1_0 P200 X300
      {2, {"1.2", "1.4", "1.1", "1.3"}},  // F F M M (equal keys keep the list's order)
      {3, {"1.3", "1.1", "1.2", "1.4"}},  // birth dates as stored
      {4, {"1.4", "1.1", "1.3", "1.2"}},  // date, then time for equal dates
      {5, {"1.3", "1.1", "1.2", "1.4"}},  // CR CT MR US
      {6, {"1.2", "1.3", "1.1", "1.4"}},  // A1 A2 A3 A4
  };
  ClickHeader(1);  // Name was the sort column: now descending
  EXPECT_EQ(ShownUIDs(), (std::vector<std::string>{"1.4", "1.3", "1.1", "1.2"}));
  EXPECT_FALSE(CurrentStudySort().ascending);
  for (const auto& [column, order] : ascending) {
    // No column in the table equals the one sorted just before it, so this click starts a new
    // ascending sort. Listing column 1 first would reverse the present sort instead.
    ClickHeader(column);
    // Sex gives two ties, F for 1.2 and 1.4 and M for 1.1 and 1.3. The order within a tie depends
    // on the order before the click, so only the link between rows and studies is checked for this
    // column.
    if (column != 2) {
      EXPECT_EQ(ShownUIDs(), order) << "column " << column;
    }
    ClickHeader(column);
    std::vector<std::string> reversed = ShownUIDs();
    if (column != 2) {
      EXPECT_EQ(reversed, std::vector<std::string>(order.rbegin(), order.rend())) << column;
    }
    // Every row still shows the study its key names.
    for (int row = 1; row < form().StringGrid1->RowCount(); ++row) {
      const DCMStudy* study = StudyOfRow(*form().StringGrid1, StudyList(), row);
      ASSERT_NE(study, nullptr);
      EXPECT_EQ(study->StudyInstanceUID, form().StringGrid1->RowKey(row));
      EXPECT_EQ(form().StringGrid1->Cell(0, row), study->PatientID);
      EXPECT_EQ(form().StringGrid1->Cell(6, row), study->AccessionNumber);
    }
  }
  EXPECT_TRUE(form().HeaderPressed);
  SaveScreenshot(form(), "main_window_sorted_by_accession_descending");
}

TEST_F(StudySearchTest, TicksNameTheirStudiesAndTheTickedSizeFollowsThem) {
  // The division drops the remainder file by file: 4999 gives 4 and 3001 gives 3, together 7,
  // whereas dividing the sum of 8000 would give 8. The file of 12000 adds 12 and makes 19.
  StoreFiles(kStudies[0], {4999, 3001});  // 4 + 3 units of 1,000 bytes
  StoreFiles(kStudies[2], {12000});
  ASSERT_FALSE(form().ViewBtn->isEnabled());

  ClickBox(RowOf("1.1"));
  EXPECT_EQ(form().SelectedStudySize, 7u);
  EXPECT_TRUE(form().ViewBtn->isEnabled());
  ClickBox(RowOf("1.3"));
  EXPECT_EQ(form().SelectedStudySize, 19u);
  EXPECT_EQ(TickedStudyUIDs(*form().StringGrid1), (std::vector<std::string>{"1.1", "1.3"}));
  ClickBox(RowOf("1.3"));  // untick
  EXPECT_EQ(form().SelectedStudySize, 7u);

  // A press right of the box selects the row without ticking it.
  const int row = RowOf("1.2");
  const QPoint text = form().StringGrid1->CellRect(1, row).center();
  form().StringGrid1MouseDown(Qt::LeftButton, text.x(), text.y());
  EXPECT_EQ(TickedStudyUIDs(*form().StringGrid1), (std::vector<std::string>{"1.1"}));

  // A sort refills the grid: no tick and no size are left behind.
  ClickHeader(0);
  EXPECT_TRUE(TickedStudyUIDs(*form().StringGrid1).empty());
  EXPECT_EQ(form().SelectedStudySize, 0u);
  EXPECT_FALSE(form().ViewBtn->isEnabled());

  // Ticking while a remote node is chosen changes no size.
  EXPECT_EQ(form().GetStudySize(""), 0u);
  EXPECT_EQ(form().GetStudySize("9.9.9"), 0u);
}

TEST_F(StudySearchTest, TimerTakesEveryReceivedLineWithOneReloadAndKeepsTicks) {
  ReceivedObjects().Clear();
  // Ticks one study and selects another. The new study lands in row 1 and pushes both down by one,
  // so the reload has to restore the tick and the selection by UID; keeping row numbers would put
  // them on the wrong studies.
  ClickBox(RowOf("1.2"));
  form().StringGrid1->SetRow(RowOf("1.3"));
  InsertStudy({"1.0", "A000", "AARON^NEW", "M", "", "20240111", "", "", "", "CT", ""});
  // Three lines for one study: it must appear as a single row, and one timer call must empty the
  // whole queue.
  for (int i = 0; i < 3; ++i) ReceivedObjects().Append("1.0", "1.0.1", "1.0.1." + std::to_string(i));

  // While the viewer shows, its own timer takes the lines.
  windows->ViewerFrm[0]->show();
  form().Timer1Timer();
  EXPECT_EQ(ReceivedObjects().Count(), 3u);
  EXPECT_EQ(RowOf("1.0"), -1);
  windows->ViewerFrm[0]->hide();

  form().Timer1Timer();
  EXPECT_EQ(ReceivedObjects().Count(), 0u);
  EXPECT_EQ(RowOf("1.0"), 1);  // AARON sorts first
  EXPECT_EQ(form().Label4->text(), "Studies Found: 5");
  EXPECT_EQ(TickedStudyUIDs(*form().StringGrid1), (std::vector<std::string>{"1.2"}));
  EXPECT_EQ(form().StringGrid1->RowKey(form().StringGrid1->Row()), "1.3");
  EXPECT_EQ(form().Timer1.Interval(), 20000);

  // With a remote node chosen, the lines are dropped without a reload.
  form().ComboBox1->addItem("PACS");
  form().ComboBox1->setCurrentIndex(1);
  form().ComboBox1Change();
  ASSERT_TRUE(StudyList().empty());
  ReceivedObjects().Append("1.0", "1.0.1", "1.0.1.9");
  form().Timer1Timer();
  EXPECT_EQ(ReceivedObjects().Count(), 0u);
  EXPECT_TRUE(StudyList().empty());
  EXPECT_TRUE(ShownUIDs().empty());
}

TEST_F(StudySearchTest, RecordingProgressOfADualLayerDisc) {
  // 23,000,000 sectors written: times 100 no longer fits in 32 bits.
  JobProgress progress{};
  progress[3] = 1000;             // start sector
  progress[4] = 24000000;         // sector count
  progress[6] = 1000 + 23000000;  // last written sector
  // 23,000,000 times 100 is 2,300,000,000, above the signed 32-bit limit of 2,147,483,647. Divided
  // by 24,000,000 this is 95.8, and the bar shows the whole part, 95.
  form().JobPhase(4, progress);
  EXPECT_EQ(form().ProgressBar1->value(), 95);
}

}  // namespace
}  // namespace vrk::test
