// The main window's medium jobs: Burn makes a batch of the ticked studies once the
// checks let it (medium_batch.h), and the window shows the jobs' texts, progress and
// the recording's phases.
#include <QApplication>

#include "core/log_writer.h"
#include "core/scp_setup.h"
#include "display/canvas.h"
#include "media/job_control.h"
#include "studydb/study_list.h"
#include "workstation/find_form.h"
#include "workstation/medium_batch.h"
#include "workstation/program.h"
#include "workstation/study_grid.h"

namespace vrk {

void TFindForm::BkUpBtnClick() {
  if (busy_ || !jobControl_) return;
  const ScpSetup scp = CurrentScpSetup();
  const MediumBatchCheck check = CheckMediumBatch(services_, *jobControl_, scp.OutDrive, BurnPending,
                                                  [this] {
                                                    RecomputeSelectedSize();
                                                    return SelectedStudySize;
                                                  },
                                                  ProgramFolder);
  CopyToDrive = check.copyToDrive;
  if (!check.refusal.empty()) return services_.prompt->ShowMessage(QString::fromLatin1(check.refusal));
  vrk::CopyToDrive = CopyToDrive;
  const BusyScope busy(*this);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  SetStatusText(CopyToDrive ? "Saving to Output Drive ..." : "Creating CD/DVD ...");
  if (LogLevel > 0) {
    WriteLog(CopyToDrive ? "INFO, Starting Pendrive creation" : "INFO, Starting CD/DVD creation");
    WriteLog("INFO, Loading Study List");
  }
  for (int row = 1; row < StringGrid1->RowCount(); ++row) {
    if (!IsCellChecked(*StringGrid1, 0, row)) continue;
    const DCMStudy* study = StudyOfRow(*StringGrid1, StudyList(), row);
    if (study) jobControl_->studies.push_back(BatchCopyOf(*study));
    SetCellChecked(*StringGrid1, 0, row, false);
    QApplication::processEvents();
  }
  jobControl_->CreateJobs(JobViewOfWindow());
  if (!jobControl_->jobs.empty()) BurnPending = true;
  QApplication::restoreOverrideCursor();
  SelectedStudySize = 0;
  ViewBtn->setEnabled(false);
}

JobView TFindForm::JobViewOfWindow() {
  JobView view;
  view.StatusText = [this](const std::string& text) { SetStatusText(DisplayText(text)); };
  view.Progress = [this](int32_t position) {
    ProgressBar1->setValue(position);
    // A copy onto an output drive runs on this thread without handing it back: the
    // bar is drawn at once, or it would show its start until the copy ended.
    ProgressBar1->repaint();
  };
  view.MessageBox = [this](const std::string& text) { services_.prompt->ShowMessage(DisplayText(text)); };
  return view;
}

void TFindForm::JobPhase(int32_t action, const JobProgress& progress) {
  const JobPhaseShown shown = ShowJobPhase(action, progress);
  if (shown.status != nullptr) SetStatusText(shown.status);
  if (shown.percent >= 0) ProgressBar1->setValue(shown.percent);
}

}  // namespace vrk
