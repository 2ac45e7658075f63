// The main window's study search: the server choice, the filters, the local and the
// remote search, Today and Abort!, and the guard that keeps every other action off
// while the window waits for the network (the remote work runs on RemoteSearch's
// worker, whose results come in as events).
#include <QApplication>
#include <QCursor>
#include <algorithm>

#include "core/log_writer.h"
#include "core/scp_setup.h"
#include "core/text_helpers.h"
#include "display/canvas.h"
#include "studydb/study_list.h"
#include "workstation/find_form.h"
#include "workstation/program.h"
#include "workstation/remote_search.h"
#include "workstation/study_grid.h"
#include "workstation/study_search.h"

namespace vrk {

namespace {

// Qt keeps override cursors on a stack, so each push needs exactly one pop. The destructor pops on
// whichever path leaves the scope, and the deleted copies keep a second object from popping again.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

// Scopes nest through the busy_ count. Only the one that raises it from 0 to 1 clears
// AbortRequested and records the controls; an inner scope would record them all as disabled, and
// they would stay so afterwards.
TFindForm::BusyScope::BusyScope(TFindForm& form) : form_(form) {
  if (form_.busy_++ > 0) return;
  form_.AbortRequested = false;
  for (QWidget* control : form_.BusyControls()) {
    form_.enabledBeforeBusy_.emplace_back(control, control->isEnabled());
    control->setEnabled(false);
  }
}

// The last scope to go, taking busy_ from 1 to 0, puts each control back as it was recorded. A
// setEnabled made on a listed control in between is therefore overwritten here.
TFindForm::BusyScope::~BusyScope() {
  if (--form_.busy_ > 0) return;
  for (const auto& [control, enabled] : form_.enabledBeforeBusy_) control->setEnabled(enabled);
  form_.enabledBeforeBusy_.clear();
  // The close is queued, so it runs from the event loop once the code that held this scope has
  // returned, not in the middle of it.
  if (form_.closeWhenIdle_) QMetaObject::invokeMethod(&form_, [form = &form_] { form->close(); }, Qt::QueuedConnection);
}

std::vector<QWidget*> TFindForm::BusyControls() const {
  // The Abort! button is left out on purpose: it must stay clickable while the others are
  // disabled.
  return {ViewBtn,   SelAllBtn, MvStudyBtn, ArchiveBtn, DeleteBtn, BkUpBtn,  SetupBtn, AboutBtn,
          EndBtn,    ComboBox1, ComboBox2,  EchoBtn,    SearchBtn, TodayBtn, Button1,  Edit1,
          Edit2,     Edit3,     Edit4,      CheckBox1,  CheckBox2, DateTimePicker1, DateTimePicker2,
          StringGrid1, StringGrid2};
}

StudyFilters TFindForm::Filters() const {
  StudyFilters filters;
  filters.patientID = Edit1->text().toStdString();
  filters.patientName = Edit2->text().toStdString();
  filters.institution = Edit3->text().toStdString();
  filters.description = Edit4->text().toStdString();
  filters.fromSet = CheckBox1->isChecked();
  // Both dates are filled in even when their box is unticked; fromSet and toSet tell whether they
  // count.
  filters.fromDate = DateTimePicker1->date().toString("yyyyMMdd").toStdString();
  filters.toSet = CheckBox2->isChecked();
  filters.toDate = DateTimePicker2->date().toString("yyyyMMdd").toStdString();
  // A combo box without a selection reports -1, which becomes index 0 here.
  filters.modalityIndex = std::max(ComboBox2->currentIndex(), 0);
  return filters;
}

void TFindForm::ShowStudyCount(size_t count) { Label4->setText(QString("Studies Found: %1").arg(count)); }

// Index 0 or less means the local archive, anything above it a remote server. The Selected fields
// are set before a search starts because RemoteTarget() reads them.
void TFindForm::ComboBox1Change() {
  if (busy_) return;
  const int index = ComboBox1->currentIndex();
  if (index <= 0) {
    const ScpSetup scp = CurrentScpSetup();
    SelectedHost = "127.0.0.1";
    SelectedPort = scp.Port;
    SelectedAET = scp.AET;
    SelectedStudySize = 0;
    LocalServerSelected = true;
    // SearchBtnClick is called only with a filter set, so its question about a search without
    // filters can't come up from here.
    if (AnyFilterSet(Filters()))
      SearchBtnClick();
    else
      localStudies_.Load(kWholeArchiveQuery, {});
    for (QToolButton* button : {ArchiveBtn, BkUpBtn, DeleteBtn}) button->setEnabled(true);
    return;
  }
  const ServerRow server = windows_.QSsetup->Servers().Row(index);
  SelectedAET = server.AETitle;
  SelectedHost = server.IPAddress;
  SelectedPort = server.Port;
  // Rows are resolved to studies through StudyList(), so the list and both grids are emptied
  // together.
  StudyList().clear();
  ClearGrid(*StringGrid1);
  ClearGrid(*StringGrid2);
  SelectedStudySize = 0;
  ViewBtn->setEnabled(false);
  for (QToolButton* button : {ArchiveBtn, BkUpBtn, DeleteBtn}) button->setEnabled(false);
  LocalServerSelected = false;
  if (AnyFilterSet(Filters())) SearchBtnClick();
}

void TFindForm::SearchBtnClick() {
  if (busy_) return;
  const StudyFilters filters = Filters();
  // Declining leaves the present list and grids untouched, since nothing has been cleared yet.
  if (!AnyFilterSet(filters) &&
      !services_.prompt->OkCancel("WARNING", "Have no filters\r\nSearch can take very long"))
    return;
  const StudyInfo query = FillQueryIdentifier(filters);
  if (ComboBox1->currentIndex() <= 0) {
    const WaitCursor cursor;
    const StudyQuery statement = BuildStudyQuery(query);
    localStudies_.Load(statement.sql, statement.params);
    return;
  }
  SearchRemote(query);
}

SendTarget TFindForm::RemoteTarget() const {
  return {CurrentScpSetup().AET, SelectedAET, SelectedHost, SelectedPort};
}

// Returns while the work is still running, so the busy scope lives in a member until the finishing
// callback calls EndRemoteWork(). It is taken before start() so that AbortRequested is cleared
// before the work begins. If start() returns false, the scope and cursor are undone here.
bool TFindForm::StartRemoteWork(const std::function<bool()>& start) {
  remoteBusy_ = std::make_unique<BusyScope>(*this);
  // The arrow with an hourglass: the window works on, Abort! among its controls.
  QApplication::setOverrideCursor(Qt::BusyCursor);
  if (start()) return true;
  EndRemoteWork();
  return false;
}

// Without a held scope this does nothing, so the cursor pushed by StartRemoteWork() is popped only
// once.
void TFindForm::EndRemoteWork() {
  if (!remoteBusy_) return;
  QApplication::restoreOverrideCursor();
  remoteBusy_.reset();
}

void TFindForm::SearchRemote(const StudyInfo& query) {
  ClearGrid(*StringGrid1);
  ClearGrid(*StringGrid2);
  StudyList().clear();
  SelectedStudySize = 0;
  // Rows are added as answers arrive, so the user sees them while the search goes on.
  StartRemoteWork([&] {
    // This outer lambda runs before StartRemoteWork() returns, so it may hold query by reference.
    // The two callbacks run later and capture only the window.
    return remote_.FindStudies(
        RemoteTarget(), query,
        [this](const StudyInfo& answer) {
          // Row 0 holds the headers: with two studies listed, the third answer goes to row 3.
          AddFoundStudy(*StringGrid1, answer, static_cast<int>(StudyList().size()) + 1);
        },
        [this](const RemoteSearchResult& result) { EndRemoteSearch(result); });
  });
}

// Rows stand in order of arrival until now; the list is sorted and the grid refilled from it so
// that both agree. Answers that came before a failure stay listed.
void TFindForm::EndRemoteSearch(const RemoteSearchResult& result) {
  EndRemoteWork();
  if (!StudyList().empty()) {
    SortStudyList();
    FillStudyGrid(*StringGrid1, StudyList());
    ShowStudyCount(StudyList().size());
  }
  if (result.Succeeded())
    SetStatusText(QString("Study Query OK!, found %1 studies").arg(result.answers));
  else
    SetStatusText("ERROR: Study Query Failed!");
}

void TFindForm::AddFoundStudy(TStringGrid& grid, const StudyInfo& answer, int row) {
  auto study = std::make_unique<DCMStudy>();
  study->PatientID = answer.PatientID;
  study->PatientName = answer.PatientName;
  study->PatientBD = answer.PatientBirthDate;
  study->PatientSex = answer.PatientSex;
  study->StudyInstanceUID = answer.StudyInstanceUID;
  study->StudyDate = answer.StudyDate;
  study->StudyTime = answer.StudyTime;
  study->StudyModality = answer.Modality;
  study->InstitutionName = answer.InstitutionName;
  study->StudyDescription = answer.StudyDescription;
  study->AccessionNumber = answer.AccessionNumber;
  study->StudyID = answer.StudyID;
  // Row 3 needs a grid of four rows; a grid already large enough is not shrunk.
  if (grid.RowCount() <= row) grid.SetRowCount(row + 1);
  WriteStudyRow(grid, row, *study);
  // Moved last, because the row is written from study, which is empty after the move.
  StudyList().push_back(std::move(study));
}

void TFindForm::TodayBtnClick() {
  if (busy_) return;
  CheckBox1->setChecked(true);
  CheckBox2->setChecked(true);
  // setChecked() does not emit clicked(), so the click handlers are called by hand. The dates must
  // be set before the search, which reads them through Filters().
  CheckBox1Click();
  CheckBox2Click();
  DateTimePicker1->setDate(QDate::currentDate());
  DateTimePicker2->setDate(QDate::currentDate());
  SearchBtnClick();
}

void TFindForm::AbortBtnClick() {
  // The flag stops the loops that poll it, such as the WindowPacer() callback, while remote_ is
  // told separately. The busy state ends only when the work itself finishes.
  AbortRequested = true;
  remote_.Abort();
}

}  // namespace vrk
