// The archive window on the screen: a folder imported through its buttons, the
// database regenerated after the question, and a copy of ticked studies into a folder.
#include <QApplication>
#include <QTabWidget>
#include <QTableWidget>
#include <QPlainTextEdit>
#include <filesystem>

#include "core/dcm_obj.h"
#include "media/archive_copy.h"
#include "platform/drives.h"
#include "studydb/schema.h"
#include "window_fixture.h"
#include "workstation/archive_form.h"

namespace vrk::test {
namespace {

namespace fs = std::filesystem;

// A corpus image as an object of one study.
void WriteCorpusObject(const std::string& path, const std::string& study, const std::string& name, int n) {
  // Every object is the same corpus image with its identifying tags replaced, so objects differ
  // only in name, study, series and instance UID. A failed ASSERT here leaves this helper but not
  // its caller, which goes on with the file missing.
  DcmObj object;
  ASSERT_TRUE(object.Read(std::string(VRK_PYDICOM_CORPUS) + "/CT_small.dcm"));
  object.SetTag(0x0010, 0x0010, name);
  object.SetTag(0x0008, 0x0020, "20240305");
  object.SetTag(0x0020, 0x000D, study);
  object.SetTag(0x0020, 0x000E, study + ".1");
  object.SetTag(0x0008, 0x0018, study + ".1." + std::to_string(n));
  // Callers pass paths such as a/1, whose subfolder does not exist yet.
  fs::create_directories(fs::path(path).parent_path());
  // The instance UID handed to Save repeats the one set in the tag above, so the two must be
  // changed together.
  ASSERT_TRUE(object.Save(path, object.GetString(0x0008, 0x0016), study + ".1." + std::to_string(n)));
}

// Opens its own read-only connection for each count, so it reads what the form has stored in the
// database and not the form's own state. The table name is pasted into the SQL text, so pass only
// literals.
size_t CountRows(const char* table) {
  SQLdb db(kStudyDatabase, kOpenReadOnly, false);
  RowList rows;
  db.Query(std::string("SELECT COUNT(*) FROM ") + table, rows);
  return rows.empty() ? 0 : std::stoul(rows.front());
}

// Gives each test its own program folder, database and source tree of two studies. The form is a
// member, so it is built before SetUp runs and still exists during TearDown.
class ArchiveFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before CreateDB, which takes no path and relies on the program folder being set.
    platform::SetProgramFolder(program_.folder());
    CreateDB();
    // Three objects go into study 1.2.40 and one into 1.2.41; the expected counts of 2 rows, 3
    // objects and 4 objects below all follow from this.
    for (int i = 1; i <= 3; ++i) WriteCorpusObject(source_.file("a/" + std::to_string(i)), "1.2.40", "DOE^ANNA", i);
    WriteCorpusObject(source_.file("b/1"), "1.2.41", "ROE^BEN", 1);
    form_.SetPrompt(&prompt_);
  }
  // The program folder is global to the process, so it is reset to keep the next test from using a
  // deleted folder.
  void TearDown() override { platform::SetProgramFolder(""); }

  TempDir program_, source_, destination_;
  ScriptedPrompt prompt_;
  // Declared last and so destroyed first, while the prompt it points to is still alive.
  TArchiveForm form_;
};

TEST_F(ArchiveFormTest, LoadListThenStartImportsTheTickedStudy) {
  form_.show();
  form_.SetScanFolder(QString::fromStdString(source_.path().string()));
  form_.Button12Click();
  // The grid has one row per study, not per object: four files make two rows.
  ASSERT_EQ(form_.StringGrid1->rowCount(), 2);
  EXPECT_EQ(form_.StringGrid1->item(0, 0)->text(), "DOE^ANNA");
  EXPECT_EQ(form_.ProgressBar2->value(), 100);
  // Only the first row is ticked, so the import must leave out ROE^BEN and store 1 study with 3
  // objects.
  form_.StringGrid1->item(0, 0)->setCheckState(Qt::Checked);
  SaveScreenshot(form_, "archive_scan_folder");
  form_.Button9Click();
  EXPECT_EQ(CountRows("Study"), 1u);
  EXPECT_EQ(CountRows("Objects"), 3u);
  EXPECT_EQ(form_.StringGrid1->item(0, 0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(prompt_.Last(), "Import finished: 3 objects imported");  // the end is told

  // A folder inside the program folder is refused as a source.
  form_.SetScanFolder(QString::fromStdString(program_.folder() + "imagebox"));
  form_.Button12Click();
  EXPECT_EQ(prompt_.Last(), "ERROR, can't Scan VRK folder");
}

TEST_F(ArchiveFormTest, StartWithoutAListImportsTheWholeTreeAndRegenerationKeepsIt) {
  form_.show();
  form_.SetScanFolder(QString::fromStdString(source_.path().string()));
  // No list was loaded first, so there are no ticks to go by and both studies come in, 3 + 1
  // objects.
  form_.Button9Click();
  EXPECT_EQ(CountRows("Objects"), 4u);
  EXPECT_EQ(prompt_.Last(), "Import finished: 4 objects imported");
  form_.PageControl1->setCurrentIndex(2);
  prompt_.okCancelAnswers = {false};
  form_.Button3Click();
  // After a refusal the question is still the last message, which shows that no regeneration was
  // reported.
  EXPECT_EQ(prompt_.Last(), "WARNING: Are you sure you want to Re-Generate the Database?");
  prompt_.okCancelAnswers = {true};
  form_.Button3Click();
  EXPECT_EQ(prompt_.Last(), "Finished database re-generation");
  // Still 4: rebuilding neither loses objects nor enters them twice.
  EXPECT_EQ(CountRows("Objects"), 4u);
  SaveScreenshot(form_, "archive_regenerate");
}

// Each control of the two folder tabs stands whole on its page, none over another, and
// the grid shows a long UID whole on one line.
TEST_F(ArchiveFormTest, NoControlCoversAnotherAndAUidStandsWhole) {
  // 56 characters long; the helper appends up to .1.1, which makes 60 and stays within the 64 that
  // DICOM allows for a UID.
  const std::string longUID = "1.2.826.0.1.3680043.2.1125.1.349186163343502941263958134";
  WriteCorpusObject(source_.file("c/1"), longUID, "ZED^LONG", 1);
  form_.show();
  form_.SetScanFolder(QString::fromStdString(source_.path().string()));
  form_.Button12Click();
  for (int tab : {0, 1}) {
    SCOPED_TRACE(tab);
    form_.PageControl1->setCurrentIndex(tab);
    QWidget* page = form_.PageControl1->widget(tab);
    // Lets the layout of the newly chosen tab settle before any geometry is read.
    QApplication::processEvents();
    std::vector<QWidget*> controls;
    // Only direct children have their geometry in the page's coordinates, and a nested widget
    // would count as covering its own parent.
    for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (!child->objectName().isEmpty()) controls.push_back(child);
    // Without this, a page with no named controls would pass the loops unchecked.
    ASSERT_GE(controls.size(), 5u);
    for (QWidget* control : controls) {
      EXPECT_TRUE(page->rect().contains(control->geometry())) << control->objectName().toStdString();
      for (QWidget* other : controls) {
        if (other == control) continue;
        EXPECT_FALSE(control->geometry().intersects(other->geometry()))
            << control->objectName().toStdString() << " over " << other->objectName().toStdString();
      }
    }
  }
  form_.PageControl1->setCurrentIndex(0);
  QApplication::processEvents();
  EXPECT_FALSE(form_.StringGrid1->wordWrap());
  const QTableWidgetItem* uid = form_.StringGrid1->item(2, 2);
  ASSERT_NE(uid, nullptr);
  ASSERT_EQ(uid->text().toStdString(), longUID);
  EXPECT_GE(form_.StringGrid1->columnWidth(2), form_.StringGrid1->fontMetrics().horizontalAdvance(uid->text()));
  SaveScreenshot(form_, "archive_scan_folder_listed");
}

TEST_F(ArchiveFormTest, CopyWritesTheTickedStudiesAndTellsInTheMemo) {
  form_.show();
  form_.SetScanFolder(QString::fromStdString(source_.path().string()));
  form_.Button9Click();
  // The first callback supplies the files to copy and sets their total size. It names study 1.2.41
  // alone, so one file is expected although four objects were imported.
  form_.SetStudySource(
      [](int64_t& size) {
        SQLdb db(kStudyDatabase, kOpenReadOnly, false);
        return StudyFileLines(db, {"1.2.41"}, size);
      },
      [] { return false; });
  form_.PageControl1->setCurrentIndex(1);
  form_.SetSaveFolder(QString::fromStdString(destination_.path().string()));
  form_.Button2Click();
  // The test's folders share the program folder's disk.
  EXPECT_EQ(prompt_.Last(), "ERROR, cannot save to same disk");
  // Another disk, when the machine has a memory file system beside it.
  const fs::path other = "/dev/shm";
  std::error_code error;
  // The error_code overload returns false instead of throwing where the folder is missing. The
  // rest of the test runs only on a different device, since the copy would otherwise be refused as
  // above.
  if (!fs::is_directory(other, error) || platform::SameDevice(other.string(), program_.folder())) {
    SaveScreenshot(form_, "archive_save_to_folder");
    GTEST_SKIP() << "no second disk";
  }
  // mkdtemp writes the final name over the X characters, so this has to be a writable array.
  char pattern[] = "/dev/shm/vrk-archive-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string target = pattern;
  form_.SetSaveFolder(QString::fromStdString(target));
  // Drops the refusal recorded earlier, so that the empty list below shows the second copy raised
  // no message.
  prompt_.messages.clear();
  form_.Button2Click();
  EXPECT_TRUE(prompt_.messages.empty());
  const QString memo = form_.Memo1->toPlainText();
  EXPECT_TRUE(memo.contains("Copying 1 files\n")) << memo.toStdString();
  EXPECT_TRUE(memo.endsWith("Finished Copying Process."));
  EXPECT_EQ(form_.ProgressBar1->value(), 100);
  size_t copies = 0;
  // Adds 1 for each regular file and 0 for each folder.
  for (const auto& entry : fs::recursive_directory_iterator(target)) copies += entry.is_regular_file();
  EXPECT_EQ(copies, 1u);
  SaveScreenshot(form_, "archive_save_to_folder");
  fs::remove_all(target, error);
}

}  // namespace
}  // namespace vrk::test
