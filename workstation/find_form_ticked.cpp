// The main window's actions on the ticked studies (View, Delete, Archive, Clear, the
// archive window's file list) and the series grid's pop-up menu (DICOM Print, Paper
// Print, Send, Delete). Studies and series are named by the UIDs their rows carry;
// nothing that a refill of the lists can free is held while events run.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>

#include "core/log_writer.h"
#include "core/scp_setup.h"
#include "display/canvas.h"
#include "studydb/received_objects.h"
#include "studydb/schema.h"
#include "studydb/sqldb.h"
#include "studydb/study_list.h"
#include "studydb/study_list_query.h"
#include "workstation/find_form.h"
#include "workstation/move_study.h"
#include "workstation/viewer/grid_check_boxes.h"
#include "workstation/viewer/monitors.h"
#include "workstation/program.h"
#include "workstation/study_grid.h"
#include "workstation/study_sender.h"
#include "workstation/ticked_actions.h"

namespace vrk {
namespace {

constexpr std::chrono::milliseconds kViewWait{60000};

// Lets the window handle its events for a moment (between objects, studies, waits).
void HandleEvents() { QApplication::processEvents(QEventLoop::AllEvents, 50); }

class HourglassCursor {
 public:
  HourglassCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~HourglassCursor() { QApplication::restoreOverrideCursor(); }
};

// A local copy of a series (its UIDs and folder) with its images as the database lists
// them now; empty when the database does not open.
std::unique_ptr<DCMSeries> LocalSeriesCopy(const DCMSeries& series, bool& opened) {
  auto copy = std::make_unique<DCMSeries>();
  copy->Assign(series, false);
  SQLdb db(kStudyDatabase, kOpenReadOnly, false);
  opened = db.isOpen;
  if (opened) CargarImagenes(db, *copy, {});
  return copy;
}

}  // namespace

void TFindForm::ConnectTickedActions() {
  connect(ViewBtn, &QToolButton::clicked, this, [this] { ViewBtnClick(); });
  connect(SelAllBtn, &QToolButton::clicked, this, [this] { SelAllBtnClick(); });
  connect(DeleteBtn, &QToolButton::clicked, this, [this] { DeleteBtnClick(); });
  connect(ArchiveBtn, &QToolButton::clicked, this, [this] { ArchiveBtnClick(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(ComboBox2, &QComboBox::activated, this, [this] { ComboBox2Change(); });
  connect(DICOMPrint1, &QAction::triggered, this, [this] { DICOMPrint1Click(); });
  connect(PaperPrint1, &QAction::triggered, this, [this] { PaperPrint1Click(); });
  connect(Send1, &QAction::triggered, this, [this] { Send1Click(); });
  connect(Delete1, &QAction::triggered, this, [this] { Delete1Click(); });
  StringGrid2->OnMouseDown = [this](Qt::MouseButton button, int x, int y) { StringGrid2MouseDown(button, x, y); };
  StringGrid2->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(StringGrid2, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& point) { PopupMenu1->popup(StringGrid2->viewport()->mapToGlobal(point)); });
}

// --- the ticked studies -----------------------------------------------------------

void TFindForm::ViewBtnClick() {
  const int monitorCount = static_cast<int>(MonitorRects().size());
  // Closed first: an open viewer takes the received objects that the wait below looks
  // for, and its loaders stop before the lists are made anew.
  for (int index = 0; index < (monitorCount == 3 ? 2 : 1); ++index)
    if (TViewerFrm* viewer = Viewer(index)) viewer->CloseStudies();
  const std::vector<std::string> ticked = TickedStudyUIDs(*StringGrid1);
  if (!LocalServerSelected && !ticked.empty()) {
    RetrieveStudies(ticked, RemoteTarget());
    // The first object's arrival, at most a minute, the window handling its events.
    const BusyScope busy(*this);
    QElapsedTimer clock;
    clock.start();
    WaitInEventLoop(kViewWait, [&] {
      ProgressBar1->setValue(static_cast<int>(clock.elapsed() * 100 / kViewWait.count()));
      return ReceivedObjects().Count() > 0;
    }, [this] { return AbortRequested; });
    ProgressBar1->setValue(0);
  }
  for (int row = 1; row < StringGrid1->RowCount(); ++row)
    if (HasCellCheckBox(*StringGrid1, 0, row)) SetCellChecked(*StringGrid1, 0, row, false);
  StringGrid1->viewport()->update();
  // Each viewer gets copies of its own: the two close, and free, their lists apart.
  StudyNodes first = StudiesToView(ticked, {});
  StudyNodes second = monitorCount == 3 ? StudiesToView(ticked, {}) : StudyNodes{};
  TViewerFrm* viewer0 = Viewer(0);
  TViewerFrm* viewer1 = Viewer(1);
  const ViewerMonitors placed =
      ViewActionMonitors(monitorCount, MonitorOfWindow(*this), viewer0 ? viewer0->monitorNumber : 0);
  if (viewer1 != nullptr && monitorCount == 3 && !second.empty())
    viewer1->OpenStudy(std::move(second), placed.viewer1);
  // With one monitor viewer 0 is modal over this window: the handler goes on once it
  // has closed.
  if (viewer0 != nullptr && !first.empty()) viewer0->OpenStudy(std::move(first), placed.viewer0, this);
  ViewBtn->setEnabled(false);
  if (!LocalServerSelected) {
    ComboBox1->setCurrentIndex(0);
    ComboBox1Change();
  }
}

TViewerFrm* TFindForm::Viewer(int index) const {
  if (index < 0 || index >= static_cast<int>(windows_.ViewerFrm.size())) return nullptr;
  return windows_.ViewerFrm[static_cast<size_t>(index)].get();
}

void TFindForm::DeleteBtnClick() {
  if (!LocalServerSelected) return ShowFreeSpace();
  // The UIDs are taken before any event runs: what is deleted is what was ticked, and
  // the question names it.
  const std::vector<std::string> ticked = TickedStudyUIDs(*StringGrid1);
  std::vector<const DCMStudy*> named;
  for (const std::string& uid : ticked)
    if (const DCMStudy* study = StudyOfUID(StudyList(), uid)) named.push_back(study);
  QStringList question;
  for (const std::string& line : DeleteQuestion(named)) question << DisplayText(line);
  if (!services_.prompt->OkCancel("WARNING", question.join('\n'))) return;
  {
    BusyScope busy(*this);
    HourglassCursor hourglass;
    DeleteStudies(ticked, HandleEvents);
  }
  ReloadStudyList();
  ShowFreeSpace();
}

void TFindForm::SelAllBtnClick() {
  if (StudyList().empty()) return;
  int boxes = 0, ticked = 0;
  for (int row = 1; row < StringGrid1->RowCount(); ++row) {
    if (!HasCellCheckBox(*StringGrid1, 0, row)) continue;
    ++boxes;
    if (IsCellChecked(*StringGrid1, 0, row)) ++ticked;
  }
  if (ticked == boxes) SelectAllMode = false;
  else if (ticked == 0) SelectAllMode = true;  // a mixed grid keeps the last mode
  for (int row = 1; row < StringGrid1->RowCount(); ++row)
    if (HasCellCheckBox(*StringGrid1, 0, row)) SetCellChecked(*StringGrid1, 0, row, SelectAllMode);
  StringGrid1->viewport()->update();
  // The size of what is ticked now, each study counted once.
  if (LocalServerSelected) RecomputeSelectedSize();
  else if (!SelectAllMode) SelectedStudySize = 0;
  SelectAllMode = !SelectAllMode;
  ViewBtn->setEnabled(AnyRowTicked(*StringGrid1));
}

// The archive window works on the studies ticked here, asked for again at each Copy
// or Move; a Move deletes them through this window's own Delete (with its question),
// which reloads the list. Delete ends with no row ticked unless it was declined.
void TFindForm::ArchiveBtnClick() {
  if (windows_.ArchiveForm) {
    windows_.ArchiveForm->SetStudySource(
        [this](int64_t& sizeMB) {
          std::vector<std::string> files;
          sizeMB = GetCheckedStudies(files);
          return files;
        },
        [this] {
          DeleteBtnClick();
          return !AnyRowTicked(*StringGrid1);
        });
    windows_.ArchiveForm->exec();
  }
  ReloadStudyList();
  ShowFreeSpace();
}

void TFindForm::Button1Click() {
  for (QLineEdit* edit : {Edit1, Edit2, Edit3, Edit4}) edit->clear();
  for (QCheckBox* box : {CheckBox1, CheckBox2}) box->setChecked(false);
  for (QDateEdit* picker : {DateTimePicker1, DateTimePicker2}) picker->setEnabled(false);
  ComboBox1->setCurrentIndex(0);
  ComboBox2->setCurrentIndex(0);
  ComboBox1Change();
}

int32_t TFindForm::GetCheckedStudies(std::vector<std::string>& list) {
  return vrk::GetCheckedStudies(TickedStudyUIDs(*StringGrid1), list);
}

void TFindForm::ReloadStudyList() {
  if (AnyFilterSet(Filters())) return SearchBtnClick();
  localStudies_.Load(kWholeArchiveQuery, {});
}

void TFindForm::ComboBox2Change() { SearchBtnClick(); }

// --- the series pop-up menu ---------------------------------------------------------

void TFindForm::StringGrid2MouseDown(Qt::MouseButton button, int x, int y) {
  if (button != Qt::RightButton) return;
  int column = -1, row = -1;
  if (StringGrid2->MouseToCell(x, y, column, row) && row >= 1) StringGrid2->SetRow(row);
}

void TFindForm::DICOMPrint1Click() { PrintSeriesPDFs(false); }

void TFindForm::PaperPrint1Click() { PrintSeriesPDFs(true); }

void TFindForm::PrintSeriesPDFs(bool paper) {
  if (StringGrid2->Cell(2, StringGrid2->Row()) != "PDF Print") return;
  const DCMStudy* study = StudyOfRow(*StringGrid1, StudyList(), StringGrid1->Row());
  const DCMSeries* series = study ? SeriesOfRow(*StringGrid2, *study, StringGrid2->Row()) : nullptr;
  if (series == nullptr) return;
  bool opened = false;
  const std::unique_ptr<DCMSeries> copy = LocalSeriesCopy(*series, opened);
  if (!opened) {
    WriteLog("ERROR, PaperPrint1Click, can't open database");
    return;
  }
  for (const auto& image : copy->Images)
    if (!services_.printPDF || !services_.printPDF(image->fileName, paper))
      services_.prompt->ShowMessage("ERROR Printing");
}

void TFindForm::Send1Click() {
  const DCMStudy* study = StudyOfRow(*StringGrid1, StudyList(), StringGrid1->Row());
  const DCMSeries* series = study ? SeriesOfRow(*StringGrid2, *study, StringGrid2->Row()) : nullptr;
  if (series == nullptr || !windows_.Form3 || !windows_.QSsetup) return;
  // The send works on copies: the lists may be refilled while its events run.
  const std::string patientName = study->PatientName;
  bool opened = false;
  const std::unique_ptr<DCMSeries> copy = LocalSeriesCopy(*series, opened);
  if (copy->Images.empty()) return;
  if (windows_.Form3->exec() != QDialog::Accepted) return;
  const ServerRow node = windows_.QSsetup->Servers().Row(windows_.Form3->DestinationIndex + 1);
  SelectedAET = node.AETitle;
  SelectedHost = node.IPAddress;
  SelectedPort = node.Port;
  SendOutcome outcome;
  {
    BusyScope busy(*this);
    outcome = Send(*copy, {CurrentScpSetup().AET, SelectedAET, SelectedHost, SelectedPort}, WindowPacer());
  }
  SetStatusText(DisplayText(SendReport(patientName, outcome)));
}

void TFindForm::Delete1Click() {
  const DCMStudy* study = StudyOfRow(*StringGrid1, StudyList(), StringGrid1->Row());
  if (study == nullptr || study->Series.empty()) return;
  // The series the clicked row shows, by its UID, whatever order the list has now.
  const std::string seriesUID = CurrentSeriesUID(*StringGrid2);
  if (seriesUID.empty() || SeriesOfRow(*StringGrid2, *study, StringGrid2->Row()) == nullptr) return;
  const std::string studyUID = study->StudyInstanceUID;
  if (!services_.prompt->OkCancel("WARNING", "Are you sure you want to delete this series?")) return;
  HourglassCursor hourglass;
  DeleteSeries(studyUID, seriesUID);
}

}  // namespace vrk
