// The main window's retrieval and small actions: a series opened by a double click
// (retrieved first from a remote node), Move Study (retrieval of the ticked remote
// studies, or sending the ticked local ones), the remote series list of a study and the
// hand-over of a study to the viewer.
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "core/file_helpers.h"
#include "core/log_writer.h"
#include "core/scp_setup.h"
#include "display/canvas.h"
#include "net/service_user.h"
#include "studydb/image_store.h"
#include "studydb/received_objects.h"
#include "studydb/schema.h"
#include "studydb/study_list.h"
#include "workstation/find_form.h"
#include "workstation/move_study.h"
#include "workstation/viewer/monitors.h"
#include "workstation/program.h"
#include "workstation/study_grid.h"
#include "workstation/study_sender.h"
#include "workstation/viewer/viewer_form.h"

namespace vrk {

namespace {

constexpr int kRetrievalSettleTime = 1000;  // milliseconds

}  // namespace

SendPacer TFindForm::WindowPacer() {
  // Between objects or answers the window paints and takes Abort!; the caller holds
  // the busy guard, so nothing else can change the lists meanwhile.
  return [this] {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    return !AbortRequested;
  };
}

void TFindForm::LoadRemoteSeries(const std::string& studyUID, std::function<void(SeriesNodes series)> then) {
  StartRemoteWork([&] {
    return remote_.FindSeries(RemoteTarget(), studyUID,
                              [this, studyUID, then](bool, const std::vector<SeriesInfo>& answers) {
                                EndRemoteWork();
                                then(SeriesOfAnswers(studyUID, answers));
                              });
  });
}

void TFindForm::RetrieveSeries(const std::string& studyUID, const std::string& seriesUID,
                               std::function<void()> then) {
  StartRemoteWork([&] {
    return remote_.MoveSeries(
        RemoteTarget(), studyUID, seriesUID,
        [this](int remaining) { SetStatusText(QString("Pending: %1").arg(remaining)); },
        [this, then](bool moved) {
          SetStatusText(moved ? "Move Ok!" : "ERROR: Move Failed!");
          const auto open = [this, then] {
            EndRemoteWork();
            if (!closeWhenIdle_) then();
          };
          // The last objects may still be on their way through the listener: the window
          // stays busy for a moment before it looks for them, unless the user aborted.
          if (AbortRequested) open();
          else QTimer::singleShot(kRetrievalSettleTime, this, open);
        });
  });
}

void TFindForm::StringGrid2DblClick() {
  if (busy_) return;
  const DCMStudy* study = StudyOfRow(*StringGrid1, StudyList(), StringGrid1->Row());
  if (!study) return;
  const DCMSeries* series = SeriesOfRow(*StringGrid2, *study, StringGrid2->Row());
  if (!series) return;
  const std::string studyUID = study->StudyInstanceUID;
  const std::string seriesUID = series->SeriesInstanceUID;
  if (ComboBox1->currentIndex() > 0) {
    // What was retrieved, and what arrived before an abort, opens from the archive.
    RetrieveSeries(studyUID, seriesUID, [this, studyUID, seriesUID] { OpenSeriesFromDatabase(studyUID, seriesUID); });
    return;
  }
  OpenSeriesFromDatabase(studyUID, seriesUID);
}

void TFindForm::OpenSeriesFromDatabase(const std::string& studyUID, const std::string& seriesUID) {
  const DCMStudy* study = StudyOfUID(StudyList(), studyUID);
  if (!study) return;
  // The study's texts go with the series: the viewer shows them, and its live update
  // finds the study by its UID to add what the listener receives for the series.
  auto copy = std::make_unique<DCMStudy>();
  copy->Assign(*study, TreeCopy{});
  auto part = std::make_unique<DCMSeries>();
  part->SeriesInstanceUID = seriesUID;
  part->StudyInstanceUID = studyUID;
  {
    SQLdb db(kStudyDatabase, kOpenReadOnly, false);
    if (!db.isOpen) {
      WriteLog("ERROR, StringGrid2DblClick, Can't open database");
      return;
    }
    part->Folder = GetSeriesPath(db, seriesUID);
    if (!part->Folder.empty()) CargarImagenes(db, *part, DocumentOpenerOfWindow());
  }
  if (part->Images.empty()) return;
  copy->Series.push_back(std::move(part));
  OpenInViewer(std::move(copy));
}

void TFindForm::OpenInViewer(std::unique_ptr<DCMStudy> study) {
  // The one place where the main window hands a single study to viewer 0, which owns it
  // from here on and frees it when it closes (its loaders share it until they end).
  TViewerFrm* viewer = Viewer(0);
  if (viewer == nullptr || !study) return;
  const int monitor =
      SingleViewerMonitor(static_cast<int>(MonitorRects().size()), MonitorOfWindow(*this), viewer->monitorNumber);
  StudyNodes studies;
  studies.push_back(std::move(study));
  viewer->OpenStudy(std::move(studies), monitor, this);
}

void TFindForm::MvStudyBtnClick() {
  if (busy_) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  AbortRequested = false;
  if (ComboBox1->currentIndex() > 0) {
    RetrieveTickedStudies();
  } else {
    SendTickedStudies();
  }
  if (ComboBox1->currentIndex() > 0) {
    ComboBox1->setCurrentIndex(0);
    ComboBox1Change();
  }
  QApplication::restoreOverrideCursor();
}

void TFindForm::RetrieveTickedStudies() {
  const BusyScope busy(*this);
  RetrieveStudies(TickedStudyUIDs(*StringGrid1), RemoteTarget());
  for (int row = 1; row < StringGrid1->RowCount(); ++row)
    if (HasCellCheckBox(*StringGrid1, 0, row)) SetCellChecked(*StringGrid1, 0, row, false);
  // Up to ten rounds of two seconds for the first object, the window working on.
  WaitInEventLoop(MoveWaitBound, [] { return ReceivedObjects().Count() > 0; }, [this] { return AbortRequested; });
}

void TFindForm::SendTickedStudies() {
  windows_.Form3->setModal(true);
  if (windows_.Form3->exec() != QDialog::Accepted) return;
  const ServerRow destination = windows_.QSsetup->Servers().Row(windows_.Form3->DestinationIndex + 1);
  if (destination.IPAddress.empty()) return;
  const BusyScope busy(*this);
  const ScpSetup scp = CurrentScpSetup();
  SelectedAET = destination.AETitle;
  SelectedHost = destination.IPAddress;
  SelectedPort = destination.Port;
  const SendTarget target{scp.AET, SelectedAET, SelectedHost, SelectedPort};
  for (int row = 1; row < StringGrid1->RowCount() && !AbortRequested; ++row) {
    if (!IsCellChecked(*StringGrid1, 0, row)) continue;
    const DCMStudy* shown = StudyOfRow(*StringGrid1, StudyList(), row);
    if (!shown) continue;
    SetStatusText(DisplayText(SendListedStudy(*shown, target, WindowPacer())));
    SetCellChecked(*StringGrid1, 0, row, false);
    QApplication::processEvents();
  }
  SelectedAET = scp.AET;
  SelectedHost = "127.0.0.1";
  SelectedPort = scp.Port;
}

}  // namespace vrk
