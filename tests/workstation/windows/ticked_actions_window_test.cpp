// The main window's actions on ticked studies and its series menu, on a local archive
// of real stored objects: Delete reaches exactly the ticked studies whatever the sort,
// View hands at most six to the viewer, and the menu acts on the right-clicked series
// (send, delete, print of stored films), with every action but Abort locked while a
// send runs.
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <algorithm>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/text_helpers.h"
#include "display/bitmap_helpers.h"
#include "net/archive_fixture.h"
#include "print/film_pdf.h"
#include "print/print_pdf.h"
#include "net/socket.h"
#include "platform/drives.h"
#include "studydb/image_store.h"
#include "studydb/received_objects.h"
#include "studydb/schema.h"
#include "studydb/store_pipeline.h"
#include "studydb/study_list.h"
#include "workstation/viewer/grid_check_boxes.h"
#include "workstation/study_grid.h"
#include "window_fixture.h"

namespace vrk::test {
namespace {

namespace fs = std::filesystem;

ObjectSpec Spec(int study, int series, int object, const std::string& name) {
  return NumberedSpec("1.2.826.0.1.3680043.9.8", study, series, object, name);
}

class TickedActionsWindowTest : public ProgramFixture {
 protected:
  // Stores an object into the image store and the database as the listener would.
  std::string Store(const ObjectSpec& spec, const std::string& seriesDescription = "", uint16_t side = 8) {
    DcmObj ds = MakeImage(spec, side, side);
    if (!seriesDescription.empty()) ds.SetTag(0x0008, 0x103E, seriesDescription);
    const std::string folder = SeriesFolderOf(spec.date, CRC32Key(spec.study), CRC32Key(spec.series));
    const std::string path = ObjectFilePath(StoreRoot::Configured, folder, spec.sop);
    SQLdb db(kStudyDatabase, kOpenReadWrite, true);
    EXPECT_EQ(StoreObjectFile(db, ds, path, folder, "TEST", ExistingFile::Refuse), StoreFileResult::Stored);
    return path;
  }

  // Four patients, two series of two objects for the first.
  void StoreArchive() {
    const char* names[] = {"ALPHA^A", "BRAVO^B", "CHARLIE^C", "DELTA^D"};
    for (int study = 1; study <= 4; ++study) files_[study] = Store(Spec(study, 1, 1, names[study - 1]));
    Store(Spec(1, 1, 2, "ALPHA^A"));
    Store(Spec(1, 2, 1, "ALPHA^A"));
    Store(Spec(1, 2, 2, "ALPHA^A"));
  }

  int RowOfStudy(const std::string& uid) {
    for (int row = 1; row < form().StringGrid1->RowCount(); ++row)
      if (form().StringGrid1->RowKey(row) == uid) return row;
    return -1;
  }

  // A click on the study's row, which lists its series as the study grid's click does.
  void ShowSeriesOf(const std::string& uid) {
    const int row = RowOfStudy(uid);
    ASSERT_GT(row, 0);
    form().StringGrid1->SetRow(row);
    DCMStudy* study = StudyOfRow(*form().StringGrid1, StudyList(), row);
    ASSERT_NE(study, nullptr);
    SQLdb db(kStudyDatabase, kOpenReadOnly, false);
    CargarSeries(db, *study, false, {});
    FillSeriesGrid(*form().StringGrid2, *study);
  }

  void RightClickSeriesRow(int row) {
    form().resize(1018, 700);
    form().show();
    QApplication::processEvents();
    const QRect cell = form().StringGrid2->CellRect(1, row);
    form().StringGrid2MouseDown(Qt::RightButton, cell.center().x(), cell.center().y());
  }

  size_t Count(const std::string& seriesUID) {
    SQLdb db(kStudyDatabase, kOpenReadOnly, false);
    RowList rows;
    EXPECT_EQ(db.Query("SELECT COUNT(*) FROM Series WHERE SeriesInstanceUID = ?", rows, {seriesUID}), 0);
    return rows.empty() ? 0 : std::stoul(rows.front());
  }

  TFindForm& form() { return *windows->FindForm; }
  std::map<int, std::string> files_;
};

TEST_F(TickedActionsWindowTest, DeleteRemovesExactlyTheTickedStudies) {
  StartProgram();
  StoreArchive();
  form().ComboBox1Change();
  ASSERT_EQ(form().StringGrid1->RowCount(), 5);
  // Reversed by name: the rows no longer stand where the first fill put them.
  ClickStudySortColumn(kSortPatientName);
  Cargadb(StudyList(), "SELECT * FROM STUDY", {}, CurrentStudySort().ascending);
  FillStudyGrid(*form().StringGrid1, StudyList());
  ResetStudySort();
  const std::string bravo = Spec(2, 1, 1, "").study, delta = Spec(4, 1, 1, "").study;
  for (const std::string& uid : {bravo, delta}) SetCellChecked(*form().StringGrid1, 0, RowOfStudy(uid), true);

  prompt.okCancelAnswers = {false};  // Cancel: nothing happens
  const QString freeSpace = form().Label3->text();
  form().Label3->setText("untouched");
  form().DeleteBtnClick();
  // The question names the ticked studies, in the order they are listed.
  const QString date = QString::fromStdString(DisplayDate("20240102"));
  EXPECT_EQ(prompt.Last(), "WARNING: Are you sure you want to delete those studies?\n\nDELTA^D, " + date +
                               "\nBRAVO^B, " + date);
  EXPECT_EQ(form().Label3->text(), "untouched");
  for (const auto& [study, file] : files_) EXPECT_TRUE(fs::exists(file)) << study;

  prompt.okCancelAnswers = {true};
  form().DeleteBtnClick();
  EXPECT_EQ(form().Label3->text().left(15), freeSpace.left(15));
  EXPECT_FALSE(fs::exists(files_[2]));
  EXPECT_FALSE(fs::exists(files_[4]));
  EXPECT_FALSE(fs::exists(fs::path(files_[2]).parent_path().parent_path()));
  EXPECT_TRUE(fs::exists(files_[1]));
  EXPECT_TRUE(fs::exists(files_[3]));
  EXPECT_EQ(form().Label4->text(), "Studies Found: 2");
  ASSERT_EQ(form().StringGrid1->RowCount(), 3);
  EXPECT_EQ(form().StringGrid1->Cell(1, 1), "ALPHA^A");
  EXPECT_EQ(form().StringGrid1->Cell(1, 2), "CHARLIE^C");
  EXPECT_FALSE(IsCellChecked(*form().StringGrid1, 0, 1));
}

// The Archive button opens the archive window on the studies ticked here: Copy writes
// exactly their objects, verified, into the chosen folder; Move does the same and then
// deletes them through this window's Delete, whose question it asks, and the list
// follows.
TEST_F(TickedActionsWindowTest, ArchiveCopiesAndMovesTheTickedStudies) {
  const fs::path shm = "/dev/shm";
  std::error_code error;
  if (!fs::is_directory(shm, error) || platform::SameDevice(shm.string(), dir.folder()))
    GTEST_SKIP() << "no second disk";
  char pattern[] = "/dev/shm/vrk-archive-join-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string target = pattern;
  StartProgram();
  StoreArchive();
  form().ComboBox1Change();
  ASSERT_EQ(form().StringGrid1->RowCount(), 5);
  TArchiveForm& archive = *windows->ArchiveForm;
  archive.SetPrompt(&prompt);
  auto copiedFiles = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(target))
      if (entry.is_regular_file()) names.insert(entry.path().filename().string());
    return names;
  };
  // Runs one button of the "Save To Folder" tab while the window is shown modally.
  auto runInArchive = [&](bool move, const char* screenshot) {
    QTimer::singleShot(0, &archive, [&archive, &target, move, screenshot] {
      archive.PageControl1->setCurrentIndex(1);
      archive.SetSaveFolder(QString::fromStdString(target));
      if (move) archive.Button6Click();
      else archive.Button2Click();
      SaveScreenshot(archive, screenshot);
      archive.Button11Click();
    });
    form().ArchiveBtnClick();
    EXPECT_FALSE(archive.isVisible());
  };

  const ObjectSpec alpha = Spec(1, 1, 1, ""), charlie = Spec(3, 1, 1, ""), bravo = Spec(2, 1, 1, "");
  for (const std::string& uid : {alpha.study, charlie.study}) SetCellChecked(*form().StringGrid1, 0, RowOfStudy(uid), true);
  runInArchive(false, "archive_copy_of_ticked_studies");
  const QString memo = archive.Memo1->toPlainText();
  EXPECT_TRUE(memo.contains("Copying 5 files\n")) << memo.toStdString();
  EXPECT_TRUE(memo.endsWith("Finished Copying Process.")) << memo.toStdString();
  const std::set<std::string> expected = {Spec(1, 1, 1, "").sop + ".dcm", Spec(1, 1, 2, "").sop + ".dcm",
                                          Spec(1, 2, 1, "").sop + ".dcm", Spec(1, 2, 2, "").sop + ".dcm",
                                          charlie.sop + ".dcm"};
  EXPECT_EQ(copiedFiles(), expected);
  EXPECT_EQ(form().Label4->text(), "Studies Found: 4");  // a copy deletes nothing

  // Move of one study, the deletion declined and then agreed.
  for (const bool agree : {false, true}) {
    SCOPED_TRACE(agree);
    form().ComboBox1Change();
    SetCellChecked(*form().StringGrid1, 0, RowOfStudy(bravo.study), true);
    prompt.okCancelAnswers = {agree};
    runInArchive(true, "archive_move_of_ticked_study");
    EXPECT_TRUE(prompt.Last().contains("Are you sure you want to delete those studies?") ||
                archive.Memo1->toPlainText().contains("Deleting 1 files"));
    EXPECT_TRUE(copiedFiles().count(bravo.sop + ".dcm"));
    EXPECT_EQ(fs::exists(files_[2]), !agree);
    EXPECT_EQ(RowOfStudy(bravo.study) > 0, !agree);
    EXPECT_EQ(form().Label4->text(), agree ? "Studies Found: 3" : "Studies Found: 4");
  }
  EXPECT_TRUE(fs::exists(files_[1]));
  EXPECT_TRUE(fs::exists(files_[3]));
  fs::remove_all(target, error);
}

TEST_F(TickedActionsWindowTest, ViewHandsTheFirstSixTickedStudiesAndUnticksAll) {
  StartProgram();
  for (int study = 1; study <= 8; ++study) Store(Spec(study, 1, 1, "PATIENT^" + std::to_string(study)));
  form().ComboBox1Change();
  TViewerFrm& viewer = *windows->ViewerFrm[0];
  form().ViewBtnClick();  // nothing ticked: nothing opens
  EXPECT_FALSE(viewer.isVisible());
  EXPECT_EQ(viewer.Studies(), nullptr);
  EXPECT_FALSE(form().ViewBtn->isEnabled());

  for (int row = 1; row <= 8; ++row) SetCellChecked(*form().StringGrid1, 0, row, true);
  std::vector<std::string> rows;
  for (int row = 1; row <= 6; ++row) rows.push_back(form().StringGrid1->RowKey(row));
  std::vector<std::string> viewed;
  WhenShown(viewer, [&] {
    for (const auto& study : *viewer.Studies()) {
      viewed.push_back(study->StudyInstanceUID);
      EXPECT_EQ(study->Series.size(), 1u);
      if (!study->Series.empty()) {
        EXPECT_EQ(study->Series[0]->Images.size(), 1u);
      }
    }
    viewer.close();
  });
  form().ViewBtnClick();
  EXPECT_EQ(viewed, rows);
  EXPECT_TRUE(TickedStudyUIDs(*form().StringGrid1).empty());
  EXPECT_FALSE(form().ViewBtn->isEnabled());
}

// With a remote node chosen, View retrieves the ticked studies and, once the first object
// has arrived, opens what the local archive holds of them; the server list goes back to
// the local archive.
TEST_F(TickedActionsWindowTest, ViewOfRemoteStudiesOpensWhatArrivedAndReturnsToLocal) {
  ReceivedObjects().Clear();
  Socket unused;
  ASSERT_TRUE(unused.ListenEphemeral("127.0.0.1"));
  WriteTextFile(dir.file("remotes.txt"), "QR|127.0.0.1|" + std::to_string(unused.LocalPort()) + "\n");
  StartProgram();
  form().ComboBox1->setCurrentIndex(1);
  form().ComboBox1Change();
  ASSERT_FALSE(form().LocalServerSelected);
  // The remote answer, and the object that the retrieval brought.
  const ObjectSpec spec = Spec(1, 1, 1, "ALPHA^A");
  StudyList().push_back(std::make_unique<DCMStudy>());
  StudyList().back()->StudyInstanceUID = spec.study;
  FillStudyGrid(*form().StringGrid1, StudyList());
  SetCellChecked(*form().StringGrid1, 0, 1, true);
  Store(spec);
  ReceivedObjects().Append(spec.study, spec.series, spec.sop);

  TViewerFrm& viewer = *windows->ViewerFrm[0];
  std::vector<std::string> names;
  size_t series = 0;
  WhenShown(viewer, [&] {
    for (const auto& study : *viewer.Studies()) names.push_back(study->PatientName);
    series = viewer.Studies()->empty() ? 0 : viewer.Studies()->front()->Series.size();
    viewer.close();
  });
  form().ViewBtnClick();
  EXPECT_EQ(names, std::vector<std::string>{"ALPHA^A"});
  EXPECT_EQ(series, 1u);
  EXPECT_TRUE(form().LocalServerSelected);
  EXPECT_EQ(form().ComboBox1->currentIndex(), 0);
  EXPECT_EQ(form().Label4->text(), "Studies Found: 1");
  ReceivedObjects().Clear();
}

// Select All ticks an untouched grid and clears a full one; a mixed grid follows the
// last press. The ticked size is that of the ticked studies, each counted once.
TEST_F(TickedActionsWindowTest, SelectAllFollowsItsModeAndSizesEachStudyOnce) {
  StartProgram();
  for (int study = 1; study <= 4; ++study) Store(Spec(study, 1, 1, "P^" + std::to_string(study)), "", 256);
  form().ComboBox1Change();
  const auto ticks = [&] {
    std::vector<bool> states;
    for (int row = 1; row < form().StringGrid1->RowCount(); ++row)
      states.push_back(IsCellChecked(*form().StringGrid1, 0, row));
    return states;
  };
  const std::vector<bool> all(4, true), none(4, false);
  form().SelAllBtnClick();
  EXPECT_EQ(ticks(), all);
  const uint32_t size = form().SelectedStudySize;
  EXPECT_EQ(size, 4u * 131);  // 256 x 256 x 2 bytes and the header, in units of 1,000
  EXPECT_TRUE(form().ViewBtn->isEnabled());
  SetCellChecked(*form().StringGrid1, 0, 2, false);  // mixed after ticking all: clears
  form().SelAllBtnClick();
  EXPECT_EQ(ticks(), none);
  EXPECT_EQ(form().SelectedStudySize, 0u);
  EXPECT_FALSE(form().ViewBtn->isEnabled());
  SetCellChecked(*form().StringGrid1, 0, 1, true);  // mixed after clearing: ticks all
  form().SelAllBtnClick();
  EXPECT_EQ(ticks(), all);
  EXPECT_EQ(form().SelectedStudySize, size);
  form().SelAllBtnClick();
  EXPECT_EQ(ticks(), none);
}

TEST_F(TickedActionsWindowTest, RightClickMakesTheSeriesCurrentBelowTheRowsNothing) {
  StartProgram();
  StoreArchive();
  form().ComboBox1Change();
  ShowSeriesOf(Spec(1, 1, 1, "").study);
  ASSERT_EQ(form().StringGrid2->RowCount(), 3);
  form().StringGrid2->SetRow(1);
  RightClickSeriesRow(2);
  EXPECT_EQ(form().StringGrid2->Row(), 2);
  const int below = form().StringGrid2->CellRect(0, 2).bottom() + 4;
  ASSERT_LT(below, form().StringGrid2->height() - 20);
  form().StringGrid2MouseDown(Qt::RightButton, 5, below);  // below the rows
  EXPECT_EQ(form().StringGrid2->Row(), 2);
  form().StringGrid2MouseDown(Qt::LeftButton, 5, form().StringGrid2->CellRect(0, 1).center().y());
  EXPECT_EQ(form().StringGrid2->Row(), 2);  // only the right button is ours
}

TEST_F(TickedActionsWindowTest, SendOfTheClickedSeriesToTheChosenNode) {
  StorageReceiver receiver;
  WriteTextFile(dir.file("remotes.txt"), "OTHER|10.0.0.9|104\nRECEIVER|127.0.0.1|" + receiver.Port() + "\n");
  StartProgram();
  StoreArchive();
  form().ComboBox1Change();
  ShowSeriesOf(Spec(1, 1, 1, "").study);
  RightClickSeriesRow(2);

  WhenModal([](QWidget& dialog) { dynamic_cast<TForm3&>(dialog).Button2Click(); });  // Cancel
  form().Send1Click();
  EXPECT_TRUE(receiver.Received().empty());
  EXPECT_EQ(form().SelectedAET, "VRK");  // the local archive's, unchanged

  WhenModal([](QWidget& dialog) {
    auto& chooser = dynamic_cast<TForm3&>(dialog);
    chooser.ComboBox1->setCurrentIndex(1);
    chooser.Button1Click();
  });
  form().Send1Click();
  EXPECT_EQ(receiver.Received(), (std::vector<std::string>{Spec(1, 2, 1, "").sop, Spec(1, 2, 2, "").sop}));
  EXPECT_EQ(form().StatusText(), "ALPHA^A, sent correctly");
  EXPECT_EQ(form().SelectedAET, "RECEIVER");
  EXPECT_EQ(form().SelectedPort, receiver.Port());
  SaveScreenshot(form(), "main_window_series_sent");
}

// While the send lets events run, only Abort! can be pressed; pressed, the send stops
// and says how many of how many objects arrived.
TEST_F(TickedActionsWindowTest, AbortedSendLocksOtherActionsAndReportsTheCounts) {
  StorageReceiver receiver;
  WriteTextFile(dir.file("remotes.txt"), "RECEIVER|127.0.0.1|" + receiver.Port() + "\n");
  StartProgram();
  for (int object = 1; object <= 6; ++object) Store(Spec(1, 1, object, "ALPHA^A"));
  form().ComboBox1Change();
  ShowSeriesOf(Spec(1, 1, 1, "").study);
  RightClickSeriesRow(1);
  // Looks at the window at every pass of its events; the first time a send runs, it
  // notes what can be pressed and presses Abort!.
  std::vector<bool> enabled;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (!form().Busy() || !enabled.empty()) return;
    enabled = {form().DeleteBtn->isEnabled(), form().SearchBtn->isEnabled(), form().ComboBox1->isEnabled(),
               form().StringGrid1->isEnabled(), form().StringGrid2->isEnabled(), form().AbortBtn->isEnabled()};
    form().AbortRequested = true;
  });
  watcher.start(0);
  WhenModal([](QWidget& dialog) { dynamic_cast<TForm3&>(dialog).Button1Click(); });
  form().Send1Click();
  watcher.stop();
  EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, false, false, true}));
  EXPECT_EQ(form().StatusText(), "ERROR, couldn't send ALPHA^A: 1 of 6 objects stored");
  EXPECT_EQ(receiver.Received().size(), 1u);
  EXPECT_TRUE(form().DeleteBtn->isEnabled());
  EXPECT_TRUE(form().StringGrid1->isEnabled());
  EXPECT_FALSE(form().Busy());
}

TEST_F(TickedActionsWindowTest, DeleteFromTheMenuRemovesTheClickedSeries) {
  StartProgram();
  StoreArchive();
  form().ComboBox1Change();
  ShowSeriesOf(Spec(1, 1, 1, "").study);
  RightClickSeriesRow(2);
  prompt.okCancelAnswers = {false, true};
  form().Delete1Click();
  EXPECT_EQ(prompt.Last(), "WARNING: Are you sure you want to delete this series?");
  EXPECT_EQ(Count(Spec(1, 2, 1, "").series), 1u);
  form().Delete1Click();
  EXPECT_EQ(Count(Spec(1, 2, 1, "").series), 0u);
  EXPECT_EQ(Count(Spec(1, 1, 1, "").series), 1u);
}

// Stored films print one object after the other; one that fails is said once and the
// others still print. A series described otherwise, even in another case, prints
// nothing.
TEST_F(TickedActionsWindowTest, PrintMenuPrintsTheStoredFilmsOfAPdfPrintSeries) {
  std::vector<std::pair<std::string, bool>> printed;
  services.printPDF = [&](const std::string& path, bool paper) {
    printed.emplace_back(path, paper);
    return printed.size() != 2;
  };
  StartProgram();
  for (int object = 1; object <= 3; ++object) Store(Spec(1, 1, object, "ALPHA^A"), "PDF Print");
  Store(Spec(1, 2, 1, "ALPHA^A"), "pdf print");
  form().ComboBox1Change();
  ShowSeriesOf(Spec(1, 1, 1, "").study);

  RightClickSeriesRow(2);
  form().DICOMPrint1Click();
  EXPECT_TRUE(printed.empty());

  RightClickSeriesRow(1);
  form().PopupMenu1->popup(form().mapToGlobal(QPoint(200, 300)));
  QApplication::processEvents();
  SaveScreenshot(*form().PopupMenu1, "series_popup_menu");
  form().PopupMenu1->close();
  form().PaperPrint1Click();
  ASSERT_EQ(printed.size(), 3u);
  for (const auto& [path, paper] : printed) {
    EXPECT_TRUE(paper);
    EXPECT_TRUE(fs::exists(path)) << path;
  }
  EXPECT_EQ(std::count(prompt.messages.begin(), prompt.messages.end(), "ERROR Printing"), 1);
  form().DICOMPrint1Click();
  EXPECT_EQ(printed.size(), 6u);
  EXPECT_FALSE(printed.back().second);
}

// A film the print window stored as a PDF of its study prints again on paper: here into
// a PDF file chosen in place of the print dialog.
TEST_F(TickedActionsWindowTest, StoredFilmPrintsOnPaperIntoAPdfFile) {
  const std::string output = dir.file("paper.pdf");
  services.printPDF = [&](const std::string& path, bool paper) {
    return PrintPDF(path, paper, [&](QPrinter& printer) {
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(output));
      return true;
    });
  };
  StartProgram();
  Store(Spec(1, 1, 1, "ALPHA^A"));
  form().ComboBox1Change();
  DCMStudy* study = StudyOfRow(*form().StringGrid1, StudyList(), 1);
  ASSERT_NE(study, nullptr);
  FilmBox film;
  film.FilmRows = film.FilmColumns = 1;
  film.Medium = "BLUE FILM";
  film.Orientation = "PORTRAIT";
  film.SizeID = "14INX17IN";
  CreateGrayBitmap(film.Boxes[0].Bitmap, 64, 64, QColor(128, 128, 128));
  film.Boxes[0].Filled = true;
  std::string stored;
  ASSERT_TRUE(StoreFilmPDF(film, *study, 355.6f, 431.8f, "14INX17IN", &stored));

  ShowSeriesOf(study->StudyInstanceUID);
  int filmRow = -1;
  for (int row = 1; row < form().StringGrid2->RowCount(); ++row)
    if (form().StringGrid2->Cell(2, row) == kFilmSeriesDescription) filmRow = row;
  ASSERT_GT(filmRow, 0);
  RightClickSeriesRow(filmRow);
  form().PaperPrint1Click();
  EXPECT_TRUE(std::count(prompt.messages.begin(), prompt.messages.end(), "ERROR Printing") == 0);
  std::ifstream in(output, std::ios::binary);
  std::string head(5, '\0');
  in.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-");
}

}  // namespace
}  // namespace vrk::test
