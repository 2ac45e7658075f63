// The main window's life: the deferred start-up, its message dispatch, the hooks of
// the housekeeping tick and of the local study list, and the shutdown.
#include <QCoreApplication>
#include <QMetaObject>
#include <set>

#include "core/log_writer.h"
#include "core/scp_setup.h"
#include "core/settings_file.h"
#include "display/canvas.h"
#include "media/job_control.h"
#include "net/move_thread.h"
#include "platform/ini_file.h"
#include "reports/sr_image.h"
#include "studydb/deletion.h"
#include "studydb/study_list.h"
#include "workstation/study_grid.h"
#include "workstation/find_form.h"
#include "workstation/viewer_print_window.h"
#include "workstation/viewer_report_window.h"
#include "workstation/viewer/monitors.h"
#include "workstation/program.h"
#include "workstation/program_startup.h"

namespace vrk {

namespace {

// How long the close waits for the retrievals, and then for the recordings.
constexpr std::chrono::milliseconds kCloseBound{5000};

}  // namespace

bool TFindForm::Dispatch(QEvent* message) {
  if (message->type() == kStartupEvent) {
    Startup();
    return true;
  }
  if (message->type() == kJobPhaseEvent) {
    const auto* phase = static_cast<JobPhaseEvent*>(message);
    JobPhase(phase->Action, phase->Progress);
    return true;
  }
  return false;
}

void TFindForm::Startup() {
  if (started_ || closed_) return;
  started_ = true;
  WorkFolder = CreateProgramFolders();
  SetDayLogTarget(LocalToday());
  version_ = ProgramVersion();
  WriteLog(StartLine(version_));
  LogRefusedSettingsFile(services_.settingsFile);
  SetStatusText(QString::fromStdString("VRK V" + version_));
  LogLevel = CurrentScpSetup().loglevel;
  CreateDatabaseWhenMissing();

  // Status texts of the medium jobs arrive from their threads; they are shown here.
  copyDataWindow_ = platform::RegisterWindow(
      "TFindForm", "ZelvaniSoft WorkStation",
      [this](const platform::CopyDataRecord& record, std::chrono::milliseconds) {
        QMetaObject::invokeMethod(this, [this, record] { ShowLogLine(record); },
                                  Qt::QueuedConnection);
        return 0;
      });

  windows_.QSsetup->DeleteOlderAllowed = Settings.DeleteOlder;
  FillServerLists("local");
  ComboBox2->setCurrentIndex(Settings.QueryModality >= 0 && Settings.QueryModality < ComboBox2->count()
                                 ? Settings.QueryModality
                                 : -1);
  ComboBox1Change();
  // Retrievals may start again (a close of an earlier main window stopped them).
  MoveThread::AllowStarts();
  StartJobControl();
  StartListener();
  ScaleForTallDesktop();
  // Before a viewer reads anything: reports and ECGs become frames.
  InstallReportDrawers(ReportImageVariant::kWorkstation);
  for (int index = 0; index < 2; ++index) {
    auto viewer = std::make_unique<TViewerFrm>(services_.settingsFile, index);
    viewer->SetPrompt(services_.prompt);
    viewer->SetReportHooks(ViewerReportHooks(services_));
    viewer->SetPrintHooks(ViewerPrintHooks());
    windows_.ViewerFrm[static_cast<size_t>(index)] = std::move(viewer);
  }
  // Each viewer gets its partner (the two close each other) and the program's header
  // window, which exists since the forms were made.
  for (size_t index = 0; index < 2; ++index) {
    windows_.ViewerFrm[index]->SetOtherViewer(windows_.ViewerFrm[1 - index].get());
    windows_.ViewerFrm[index]->SetHeaderWindow(windows_.DICOMHeader.get());
  }
  Timer1.SetInterval(20000);
}

void TFindForm::FillServerLists(const char* localItem) {
  const std::vector<std::string> titles = windows_.QSsetup->ServerTitles();
  ComboBox1->clear();
  ComboBox1->addItem(localItem);
  for (const std::string& aet : titles) ComboBox1->addItem(DisplayText(aet));
  ComboBox1->setCurrentIndex(0);
  windows_.Form3->SetDestinations(titles);
}

// The recording threads report their phases from their own threads: each report is
// posted to this window's queue as the disc-recording phase event.
void TFindForm::StartJobControl() {
  phaseTarget_ = std::make_shared<PhaseTarget>();
  phaseTarget_->form = this;
  JobPhaseSink sink = [target = phaseTarget_](int32_t action, BurnProgress progress) {
    const JobProgress values{progress.ElapsedTime,       progress.RemainingTime,     progress.TotalTime,
                             progress.StartLba,          progress.SectorCount,       progress.LastReadLba,
                             progress.LastWrittenLba,    progress.TotalSystemBuffer, progress.UsedSystemBuffer,
                             progress.FreeSystemBuffer};
    std::lock_guard<std::mutex> hold(target->lock);
    if (target->form != nullptr) QCoreApplication::postEvent(target->form, new JobPhaseEvent(action, values));
  };
  jobControl_ = std::make_unique<JobControl>(std::move(sink), ProgramFolder, services_.media);
}

void TFindForm::StartListener() {
  const ScpSetup scp = CurrentScpSetup();
  std::string error;
  if (!CreateImageFolder(scp.Imagebox)) error = "cannot create the image folder " + scp.Imagebox;
  if (error.empty()) {
    listener_ = services_.createListener();
    if (listener_->Start(scp.AET, scp.Port, error)) return;
    listener_.reset();
  }
  // Without a listener nothing can be received: the user must see it, not only the log.
  WriteLog("ERROR, couldn't start server");
  WriteLog("ERROR, TFindForm::Startup, " + error);
  SetStatusText(DisplayText("ERROR, couldn't start server on port " + scp.Port + ": " + error));
}

void TFindForm::ScaleForTallDesktop() {
  if (!ScalesForTallDesktop(DesktopRect().height)) return;
  const int presentHeight = isMaximized() ? normalGeometry().height() : height();
  const int scaled = PrimaryWorkArea().height * 2 / 3;
  const ScreenRect screen = PrimaryMonitorRect();
  resize(screen.width, screen.height);
  Panel1->setFixedWidth(ScaleBy(Panel1->width(), scaled, presentHeight));
  for (QToolButton* button : Panel1->findChildren<QToolButton*>())
    button->setFixedSize(ScaleBy(button->width(), scaled, presentHeight),
                         ScaleBy(button->height(), scaled, presentHeight));
  Panel3->setFixedHeight(ScaleBy(Panel3->height(), scaled, presentHeight));
  QFont larger = font();
  larger.setPixelSize(ScaleBy(larger.pixelSize(), scaled, presentHeight));
  setFont(larger);
}

void TFindForm::Timer1Timer() {
  Timer1.SetInterval(0);
  housekeeping_.Tick(LocalToday());
  Timer1.SetInterval(20000);
}

HousekeepingHooks TFindForm::HousekeepingOfWindow() {
  HousekeepingHooks hooks;
  hooks.newDay = [](const std::tm& today) { SetDayLogTarget(today); };
  hooks.busy = [this] { return busy_ != 0; };
  hooks.ageLimit = [this] {
    const int32_t ageLimit = CurrentScpSetup().deleteolder;
    return ageLimit > 0 && Settings.DeleteOlder ? ageLimit : 0;
  };
  hooks.deleteOlder = [this](int32_t ageLimit) {
    DeleteOlderStudies(ageLimit);
    ComboBox1Change();
  };
  hooks.processJobs = [this] {
    if (!BurnPending || !jobControl_) return;
    jobControl_->ProcessJobs(JobViewOfWindow());
    BurnPending = !jobControl_->jobs.empty();
  };
  hooks.drainReceived = [this] { localStudies_.DrainReceived(); };
  return hooks;
}

StudyListHooks TFindForm::StudyListOfWindow() {
  StudyListHooks hooks;
  hooks.show = [this](const StudyNodes& studies) {
    FillStudyGrid(*StringGrid1, studies);
    SelectedStudySize = 0;  // the refill leaves nothing ticked
    ViewBtn->setEnabled(false);
  };
  hooks.showCount = [this](size_t count) { ShowStudyCount(count); };
  hooks.ticked = [this] { return TickedStudyUIDs(*StringGrid1); };
  hooks.current = [this] { return StringGrid1->RowKey(StringGrid1->Row()); };
  hooks.keep = [this](const std::set<std::string>& ticked, const std::string& current) {
    int currentRow = 0;
    for (int row = 1; row < StringGrid1->RowCount(); ++row) {
      const std::string uid = StringGrid1->RowKey(row);
      if (uid.empty()) continue;
      if (ticked.count(uid) != 0) SetCellChecked(*StringGrid1, 0, row, true);
      if (uid == current) currentRow = row;
    }
    if (currentRow > 0) StringGrid1->SetRow(currentRow);
  };
  hooks.ticksChanged = [this] {
    RecomputeSelectedSize();
    ViewBtn->setEnabled(AnyRowTicked(*StringGrid1));
  };
  hooks.query = [this] { return FillQueryIdentifier(Filters()); };
  hooks.viewerTakesObjects = [this] {
    const TViewerFrm* viewer = windows_.ViewerFrm[0].get();
    return viewer != nullptr && viewer->isVisible();
  };
  hooks.localShown = [this] { return ComboBox1->currentIndex() <= 0; };
  return hooks;
}

void TFindForm::FormClose() {
  if (closed_) return;
  closed_ = true;
  Timer1.SetInterval(0);
  BurnPending = false;
  for (auto& viewer : windows_.ViewerFrm)
    if (viewer && viewer->isVisible()) viewer->close();
  // Nothing that runs beside the window may outlive it unnoticed: retrievals and
  // recordings are stopped here, and what does not end within its bound makes the
  // program end without destroying what it touches (WorkLeftRunning).
  if (!MoveThread::StopAll(kCloseBound)) {
    workLeftRunning_ = true;
    WriteLog("ERROR, TFindForm::FormClose, retrievals still running");
  }
  if (jobControl_ && !jobControl_->StopRecordings(kCloseBound)) {
    workLeftRunning_ = true;
    WriteLog("ERROR, TFindForm::FormClose, a recording still running");
  }
  if (listener_) {
    if (!listener_->Stop()) {
      workLeftRunning_ = true;
      WriteLog("ERROR, TFindForm::FormClose, association workers still running");
    }
    listener_.reset();
  }
  // The list of received objects and the database lock stay to the end of the
  // process: association workers that are still running may touch them.
  StudyList().clear();
  platform::IniFile file(services_.settingsFile);
  if (!WriteQueryModality(file, ComboBox2->currentIndex()))
    WriteLog("ERROR, TFindForm::FormClose, " + file.LastError());
  if (started_) WriteLog(ClosingLine(version_));
  CloseLog();
}

}  // namespace vrk
