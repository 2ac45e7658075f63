#pragma once
// The archive window "Archive Utilities": import of a folder tree ("Scan Folder"),
// verified copy and move of the main window's ticked studies ("Save To Folder"), and
// the study database rebuilt from the image store ("Re-Gen Database"). The program
// makes it once at start-up; the walks themselves are media/archive_*.h.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/archive_import.h"

class QFileSystemModel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTreeView;

namespace vrk {

class Prompt;

class TArchiveForm : public QDialog {
 public:
  TArchiveForm();
  ~TArchiveForm() override;

  // The main window's side of "Save To Folder": its ticked studies' file lines (with
  // their size in MB), and its deletion of those studies (asking the user first; true
  // when they were deleted). Without them the tab finds no files.
  void SetStudySource(std::function<std::vector<std::string>(int64_t& sizeMB)> checkedStudies,
                      std::function<bool()> deleteStudies);
  // Message boxes and questions go here (a test's prompt); the screen's by default.
  void SetPrompt(Prompt* prompt);

  // The folder the lists of the first two tabs show.
  void SetScanFolder(const QString& folder);
  void SetSaveFolder(const QString& folder);

  bool StopRequested = false;
  FolderScan Scan;

  // Event handlers, by the names the window's users know them.
  void FormActivate();
  void Button12Click();  // Load List
  void Button10Click();  // Select All
  void Button9Click();   // Start (import)
  void Button2Click();   // Copy
  void Button6Click();   // Move
  void Button3Click();   // Start (regeneration)
  void Button4Click();   // Stop
  void Button11Click();  // Close

  QTabWidget* PageControl1 = nullptr;
  QTreeView *DirectoryListBox1 = nullptr, *DirectoryListBox2 = nullptr;
  QPushButton *Button12 = nullptr, *Button10 = nullptr, *Button9 = nullptr, *Button11 = nullptr;
  QPushButton *Button2 = nullptr, *Button6 = nullptr, *Button1 = nullptr;
  QPushButton *Button3 = nullptr, *Button4 = nullptr, *Button5 = nullptr;
  QProgressBar *ProgressBar1 = nullptr, *ProgressBar2 = nullptr, *ProgressBar3 = nullptr;
  QTableWidget* StringGrid1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildScanTab();
  void BuildSaveTab();
  void BuildRegenTab();
  void FillGrid();
  void ReadGridTicks();
  void SetWalking(bool walking);
  void CopyOrMove(bool move);
  std::string ChosenFolder(QTreeView* list) const;
  ArchiveWalk Walk(QProgressBar* bar);
  void Show(const std::string& text);

  std::unique_ptr<Prompt> ownPrompt_;
  Prompt* prompt_ = nullptr;
  QFileSystemModel *folders1_ = nullptr, *folders2_ = nullptr;
  std::function<std::vector<std::string>(int64_t&)> checkedStudies_;
  std::function<bool()> deleteStudies_;
  bool walking_ = false;
};

}  // namespace vrk
