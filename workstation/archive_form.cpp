/*
 * Builds a three-tab dialog that scans a folder and imports its studies, copies or moves checked
 * studies to a folder, and regenerates the database. The handlers that start such work switch the
 * starting buttons off with SetWalking and pass on an ArchiveWalk, which carries a progress
 * callback, a callback that lets window events run, and a pointer to StopRequested. Close and Stop
 * set that flag, and a handler clears it before its own walk begins. Scan holds the studies
 * between loading the list and importing it; ticks made in the grid reach it only through
 * ReadGridTicks.
 */
#include "workstation/archive_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <optional>
#include <vector>

#include "core/file_helpers.h"
#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "media/archive_copy.h"
#include "media/archive_regen.h"
#include "platform/program_folder.h"
#include "platform/system_info.h"
#include "studydb/image_store.h"
#include "studydb/schema.h"
#include "workstation/viewer/prompt.h"

namespace vrk {

namespace {

QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setFixedSize(120, 30);
  return button;
}

QProgressBar* Bar(QWidget* parent, const char* name, int width) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(name);
  bar->setFixedSize(width, 17);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  return bar;
}

// A folder list over the whole file system, folders only.
QTreeView* FolderList(QWidget* parent, const char* name, QFileSystemModel*& model) {
  // The model is handed back through the reference because SetScanFolder and SetSaveFolder need it
  // to turn a path into an index.
  model = new QFileSystemModel(parent);
  model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
  model->setRootPath("/");
  auto* view = new QTreeView(parent);
  view->setObjectName(name);
  view->setModel(model);
  // Column 0 holds the folder name; the other columns are hidden, whatever their number.
  for (int column = 1; column < model->columnCount(); ++column) view->hideColumn(column);
  view->header()->hide();
  view->setFixedWidth(209);
  return view;
}

// The upper part of the first two tabs: the folder list with its progress bar below it
// and the buttons beside it; `below` fills the rest of the page. Laid out, so that
// nothing covers another control whatever the fonts and the style take.
void LayOutFolderPage(QWidget* page, QTreeView* folders, QProgressBar* bar,
                      const std::vector<QPushButton*>& buttons, QWidget* below, int belowHeight) {
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(6, 6, 6, 6);
  grid->setVerticalSpacing(6);
  grid->addWidget(folders, 0, 0);
  grid->addWidget(bar, 1, 0);
  auto* column = new QVBoxLayout;
  for (QPushButton* button : buttons) column->addWidget(button);
  column->addStretch();
  // The buttons span rows 0 and 1, so they stand beside both the folder list and its bar.
  grid->addLayout(column, 0, 1, 2, 1, Qt::AlignHCenter);
  below->setFixedHeight(belowHeight);
  grid->addWidget(below, 2, 0, 1, 2);
  // Only the folder list's row stretches: it takes the height that the bar and the fixed-height
  // widget below leave over.
  grid->setRowStretch(0, 1);
}

// What the end of an import says.
std::string ImportEndText(int64_t imported, bool stopped) {
  // Only exactly 1 takes the singular: 1 gives "Import finished: 1 object imported", while 0 after
  // a stop gives "Import stopped: 0 objects imported".
  return std::string(stopped ? "Import stopped: " : "Import finished: ") + std::to_string(imported) +
         (imported == 1 ? " object imported" : " objects imported");
}

}  // namespace

// prompt_ is set from ownPrompt_, so ownPrompt_ has to be declared before it in the class: members
// are initialised in the order of declaration, not in the order written here.
TArchiveForm::TArchiveForm() : ownPrompt_(std::make_unique<QtPrompt>()), prompt_(ownPrompt_.get()) {
  setWindowTitle("Archive Utilities");
  setFixedSize(487, 346);
  PageControl1 = new QTabWidget(this);
  PageControl1->setGeometry(0, 0, 487, 346);
  BuildScanTab();
  BuildSaveTab();
  BuildRegenTab();
}

TArchiveForm::~TArchiveForm() = default;

void TArchiveForm::BuildScanTab() {
  auto* page = new QWidget;
  PageControl1->addTab(page, "Scan Folder");
  DirectoryListBox1 = FolderList(page, "DirectoryListBox1", folders1_);
  Button12 = Button(page, "Button12", "Load List");
  Button10 = Button(page, "Button10", "Select All");
  Button9 = Button(page, "Button9", "Start");
  Button11 = Button(page, "Button11", "Close");
  ProgressBar2 = Bar(page, "ProgressBar2", 209);
  StringGrid1 = new QTableWidget(2, 3, page);
  StringGrid1->setObjectName("StringGrid1");
  StringGrid1->setHorizontalHeaderLabels({"Name", "Study Date", "Study Instance UID"});
  StringGrid1->setColumnWidth(0, 170);
  StringGrid1->setColumnWidth(1, 90);
  // A UID stands on one line, whole: its column takes the rest of the width and grows
  // with the longest one, the grid scrolling sideways then.
  StringGrid1->setWordWrap(false);
  StringGrid1->setTextElideMode(Qt::ElideNone);
  StringGrid1->horizontalHeader()->setStretchLastSection(true);
  StringGrid1->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  StringGrid1->verticalHeader()->hide();
  StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  LayOutFolderPage(page, DirectoryListBox1, ProgressBar2, {Button12, Button10, Button9, Button11}, StringGrid1, 146);
  connect(Button12, &QPushButton::clicked, this, [this] { Button12Click(); });
  connect(Button10, &QPushButton::clicked, this, [this] { Button10Click(); });
  connect(Button9, &QPushButton::clicked, this, [this] { Button9Click(); });
  connect(Button11, &QPushButton::clicked, this, [this] { Button11Click(); });
}

void TArchiveForm::BuildSaveTab() {
  auto* page = new QWidget;
  PageControl1->addTab(page, "Save To Folder");
  DirectoryListBox2 = FolderList(page, "DirectoryListBox2", folders2_);
  Button2 = Button(page, "Button2", "Copy");
  Button6 = Button(page, "Button6", "Move");
  Button1 = Button(page, "Button1", "Close");
  ProgressBar1 = Bar(page, "ProgressBar1", 209);
  Memo1 = new QPlainTextEdit(page);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  LayOutFolderPage(page, DirectoryListBox2, ProgressBar1, {Button2, Button6, Button1}, Memo1, 115);
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button11Click(); });
}

void TArchiveForm::BuildRegenTab() {
  auto* page = new QWidget;
  PageControl1->addTab(page, "Re-Gen Database");
  auto* group = new QWidget(page);
  // This page has no layout, and positions in the group count from its corner. Button3 starts at
  // 113 + 70 = 183 and is 120 wide, the bar starts at 113 + 55 = 168 and is 150 wide, so both are
  // centred on 243, as is Button5. Moving the group means moving Button5 too.
  group->setGeometry(113, 43, 261, 182);
  Button3 = Button(group, "Button3", "Start");
  Button3->move(70, 41);
  Button4 = Button(group, "Button4", "Stop");
  Button4->move(70, 86);
  ProgressBar3 = Bar(group, "ProgressBar3", 150);
  ProgressBar3->move(55, 146);
  Button5 = Button(page, "Button5", "Close");
  Button5->move(183, 266);
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  connect(Button5, &QPushButton::clicked, this, [this] { Button11Click(); });
}

void TArchiveForm::SetStudySource(std::function<std::vector<std::string>(int64_t&)> checkedStudies,
                                  std::function<bool()> deleteStudies) {
  // The callbacks are only stored here. CopyOrMove copies them into each StudyCopy, so a later
  // call takes effect from the next copy or move.
  checkedStudies_ = std::move(checkedStudies);
  deleteStudies_ = std::move(deleteStudies);
}

// The caller keeps ownership of the prompt and must keep it alive while the form uses it; null
// brings back the form's own.
void TArchiveForm::SetPrompt(Prompt* prompt) { prompt_ = prompt != nullptr ? prompt : ownPrompt_.get(); }

// A path the model cannot find gives an invalid index, which ChosenFolder turns into an empty
// string.
void TArchiveForm::SetScanFolder(const QString& folder) { DirectoryListBox1->setCurrentIndex(folders1_->index(folder)); }
void TArchiveForm::SetSaveFolder(const QString& folder) { DirectoryListBox2->setCurrentIndex(folders2_->index(folder)); }

std::string TArchiveForm::ChosenFolder(QTreeView* list) const {
  // The cast holds because FolderList gives both lists a QFileSystemModel; a list with another
  // model must not be passed in.
  auto* model = static_cast<QFileSystemModel*>(list->model());
  const QModelIndex index = list->currentIndex();
  return index.isValid() ? model->filePath(index).toStdString() : std::string();
}

void TArchiveForm::Show(const std::string& text) { prompt_->ShowMessage(QString::fromStdString(text)); }

ArchiveWalk TArchiveForm::Walk(QProgressBar* bar) {
  ArchiveWalk walk;
  // The walk gets the flag's address, not its value, so a stop set by a handler during
  // pendingEvents is visible to the walk already running.
  walk.stopRequested = &StopRequested;
  // The value goes to the bar unscaled. Bar set the range to 0 to 100, and QProgressBar ignores a
  // value outside its range.
  walk.progress = [bar](int32_t value) { bar->setValue(value); };
  walk.pendingEvents = [] { platform::ProcessPendingEvents(); };
  return walk;
}

// One walk at a time: the buttons that start one are off while one runs.
void TArchiveForm::SetWalking(bool walking) {
  walking_ = walking;
  // The Close buttons and Stop are left out on purpose of this list: they must stay usable to end
  // a walk.
  for (QPushButton* button : {Button12, Button10, Button9, Button2, Button6, Button3})
    button->setEnabled(!walking);
  // Qt stacks override cursors, so every call with true needs exactly one with false; a return
  // between the two would leave the wait cursor on.
  if (walking) QApplication::setOverrideCursor(Qt::WaitCursor);
  else QApplication::restoreOverrideCursor();
}

void TArchiveForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void TArchiveForm::closeEvent(QCloseEvent* event) {
  // Set for the window's own close as well as for the Close buttons, so that a running walk is
  // asked to stop either way.
  StopRequested = true;
  QDialog::closeEvent(event);
}

void TArchiveForm::FormActivate() {
  // The window may be shown again while a walk is still ending. Resetting then would empty Scan
  // under the walk and take back the stop request.
  if (walking_) return;
  Scan.Reset();
  FillGrid();
  ProgressBar2->setValue(0);
  StopRequested = false;
}

void TArchiveForm::FillGrid() {
  // An empty list still keeps one blank row.
  StringGrid1->setRowCount(std::max<int>(1, static_cast<int>(Scan.rows.size())));
  // Needed when the list shrinks: going from five studies to none leaves row 0 in place, and
  // without this it would still show the first study.
  StringGrid1->clearContents();
  for (int row = 0; row < static_cast<int>(Scan.rows.size()); ++row) {
    const ScannedStudy& study = Scan.rows[row];
    auto* name = new QTableWidgetItem(QString::fromStdString(study.patientName));
    // Without the editable and selectable flags the name cell takes only the tick.
    name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    name->setCheckState(study.ticked ? Qt::Checked : Qt::Unchecked);
    StringGrid1->setItem(row, 0, name);
    StringGrid1->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(DisplayDate(study.date))));
    StringGrid1->setItem(row, 2, new QTableWidgetItem(QString::fromStdString(study.studyInstanceUID)));
  }
  StringGrid1->resizeColumnToContents(2);
}

void TArchiveForm::ReadGridTicks() {
  for (int row = 0; row < static_cast<int>(Scan.rows.size()); ++row) {
    const QTableWidgetItem* item = StringGrid1->item(row, 0);
    // Row numbers match Scan.rows only while the rows keep the order of the last FillGrid, so
    // anything that reorders them must refill the grid first. A missing item counts as not ticked.
    Scan.rows[row].ticked = item != nullptr && item->checkState() == Qt::Checked;
  }
}

void TArchiveForm::Button10Click() {
  // The ticks are set in Scan and the grid is rebuilt from it, so the two agree; ticks already
  // made need no reading, as all become set.
  for (ScannedStudy& row : Scan.rows) row.ticked = true;
  FillGrid();
}

void TArchiveForm::Button11Click() {
  StopRequested = true;
  close();
}

void TArchiveForm::Button4Click() {
  StopRequested = true;
  ProgressBar3->setValue(0);
}

void TArchiveForm::Button12Click() {
  const std::string folder = ChosenFolder(DirectoryListBox1);
  // This check comes before Scan is reset, so a refused folder leaves the list loaded earlier in
  // place.
  if (folder.empty() || IsProgramFolderTree(folder, platform::ProgramFolder())) {
    Show("ERROR, can't Scan VRK folder");
    return;
  }
  Scan.Reset();
  SetWalking(true);
  FillGrid();
  // An earlier Stop or Close may have left the flag set, which would tell the new scan to stop at
  // once.
  StopRequested = false;
  uint32_t total = 0, free = 0;
  GetDiskSpace(platform::ProgramFolder(), total, free);
  int32_t sizeKB = 0;
  // One call gives both numbers: the file count for the scan's total and, through sizeKB, the size
  // that is checked against the free space.
  Scan.FilesTotal = CountFiles(folder, sizeKB);
  if (FitsInto(sizeKB, free)) Scan.ScanFolderStudies(folder, Walk(ProgressBar2));
  else Show("ERROR, there is not enough free space on disk");
  SetWalking(false);
  // Sorting comes before the refill, so that grid row n is Scan.rows[n] when the ticks are read
  // back.
  Scan.SortRows();
  FillGrid();
}

void TArchiveForm::Button9Click() {
  StopRequested = false;
  // The ticks must be read before FillGrid runs below, since it redraws them from Scan.
  ReadGridTicks();
  SetWalking(true);
  WriteLog("INFO, Start Scanning Directory...");
  // Objects imported; none when the import did not run.
  std::optional<int64_t> imported;
  {
    SQLdb db(kStudyDatabase, kOpenReadWrite, true);
    // A loaded list decides the way taken, not its ticks: with a list present and nothing ticked,
    // the import does not fall back to the whole folder. Only an empty list leads to the folder
    // import.
    if (db.isOpen && !Scan.ArchiveList.empty()) {
      imported = ImportListedStudies(db, Scan, Walk(ProgressBar2));
      FillGrid();
    } else if (db.isOpen) {
      const std::string folder = ChosenFolder(DirectoryListBox1);
      uint32_t total = 0, free = 0;
      GetDiskSpace(platform::ProgramFolder(), total, free);
      int32_t sizeKB = 0;
      FolderImport import(db);
      import.FilesTotal = CountFiles(folder, sizeKB);
      if (folder.empty() || IsProgramFolderTree(folder, platform::ProgramFolder())) {
        Show("ERROR, can't Scan VRK folder");
      } else if (FitsInto(sizeKB, free)) {
        import.ImportFolder(folder, Walk(ProgressBar2));
        // Set only after the import has run, so a refused folder or too little space leaves it
        // without a value and the closing message is not shown.
        imported = import.ObjectsImported;
      } else {
        Show("ERROR, there is not enough free space on disk");
      }
    }
  }
  WriteLog("INFO, Finished Scanning Directory...");
  // The buttons and the normal cursor come back before the message below waits for the user.
  SetWalking(false);
  // The end is told, and how much it brought, so that a quiet window never leaves the
  // user guessing whether the import ran.
  if (imported) {
    const std::string text = ImportEndText(*imported, StopRequested);
    WriteLog("INFO, " + text);
    Show(text);
  }
}

void TArchiveForm::CopyOrMove(bool move) {
  StopRequested = false;
  StudyCopy copy;
  copy.checkedStudies = checkedStudies_;
  copy.deleteStudies = deleteStudies_;
  copy.memo = [this](const std::string& text) { Memo1->appendPlainText(QString::fromStdString(text)); };
  copy.message = [this](const std::string& text) { Show(text); };
  const std::string folder = ChosenFolder(DirectoryListBox2);
  // Returning here is harmless to the cursor and buttons, because SetWalking(true) has not been
  // called yet.
  if (folder.empty()) return;
  SetWalking(true);
  copy.Run(move ? ArchiveCopyKind::Move : ArchiveCopyKind::Copy, folder, Walk(ProgressBar1));
  SetWalking(false);
}

void TArchiveForm::Button2Click() { CopyOrMove(false); }
void TArchiveForm::Button6Click() { CopyOrMove(true); }

void TArchiveForm::Button3Click() {
  if (!prompt_->OkCancel("WARNING", "Are you sure you want to Re-Generate the Database?")) return;
  SetWalking(true);
  // SetWalking leaves the Close buttons alone, so this one is switched off here and must be
  // switched on again at the end.
  Button5->setEnabled(false);
  WriteLog("INFO, Database regeneration started...");
  DatabaseRegeneration regeneration;
  for (StoreRoot root : ObjectRoots()) {
    int32_t sizeKB = 0;
    // The total adds up the files of all object roots before Run starts; the size is not used
    // here.
    regeneration.FilesTotal += CountFiles(RootFolder(root), sizeKB);
  }
  ProgressBar3->setValue(0);
  StopRequested = false;
  if (!regeneration.Run(Walk(ProgressBar3))) {
    Show("ERROR, Database regeneration process aborted!!");
    // A stop asked for by the user is logged as a warning, a regeneration that failed by itself as
    // an error.
    WriteLog(StopRequested ? "WARNING, Database regeneration process aborted!!"
                           : "ERROR, Database regeneration process aborted!!");
  }
  WriteLog("INFO, Database regeneration finished...");
  WriteLog("INFO, " + std::to_string(regeneration.FilesProcessed) + " records processed");
  // Reached after success and abort alike, so the controls are usable again whatever Run returned.
  SetWalking(false);
  Button5->setEnabled(true);
  Show("Finished database re-generation");
}

}  // namespace vrk
