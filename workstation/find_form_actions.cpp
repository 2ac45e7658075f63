// The main window's setup, echo and about buttons, the date boxes, the status texts of
// the medium jobs and the free-space label.
#include <QGuiApplication>
#include <algorithm>

#include "core/file_helpers.h"
#include "core/log_writer.h"
#include "core/scp_setup.h"
#include "display/canvas.h"
#include "studydb/study_list.h"
#include "workstation/find_form.h"
#include "workstation/program.h"
#include "workstation/program_startup.h"
#include "workstation/study_grid.h"

namespace vrk {

void TFindForm::SetupBtnClick() {
  if (busy_) return;
  if (Settings.ConfigPass) {
    const std::optional<QString> answer = services_.prompt->InputBox(
        "Configuration", "Input Configuration Password", "", /*hidden=*/true);
    if (!answer || answer->toStdString() != Settings.ConfigPassword) return;
  }
  windows_.QSsetup->exec();
  FillServerLists("Local");
  LogLevel = CurrentScpSetup().loglevel;
  ComboBox1Change();
}

void TFindForm::EchoBtnClick() {
  if (busy_) return;
  const bool answered = services_.echo(CurrentScpSetup().AET, SelectedAET, SelectedHost,
                                       SelectedPort, 10);
  SetStatusText((answered ? "Echo OK!: " : "Echo Failed!: ") + DisplayText(SelectedAET));
}

void TFindForm::AboutBtnClick() {
  services_.prompt->ShowMessage(QString::fromStdString(
      "ZelvaniSoft WorkStation V" + ProgramVersion() + "\n\r\t DICOM Image Viewer + Server"));
}

void TFindForm::CheckBox1Click() { DateTimePicker1->setEnabled(CheckBox1->isChecked()); }

void TFindForm::CheckBox2Click() { DateTimePicker2->setEnabled(CheckBox2->isChecked()); }

void TFindForm::ShowLogLine(const platform::CopyDataRecord& record) {
  if (!LocalServerSelected || record.tag != 50) return;
  // The text ends at its terminating zero byte.
  const std::string text = record.bytes.substr(0, record.bytes.find('\0'));
  SetStatusText(DisplayText(text));
}

void TFindForm::ShowFreeSpace() {
  uint32_t total = 0, free = 0;
  GetDiskSpace(ProgramFolder.empty() ? "/" : ProgramFolder, total, free);
  if (total == 0) return;
  const uint32_t percent = static_cast<uint32_t>(uint64_t{free} * 100 / total);
  // Red when the disk is nearly full; the theme's own text colour otherwise.
  QPalette palette = Panel3->palette();
  if (percent < 10) palette.setColor(QPalette::WindowText, Qt::red);
  Label3->setPalette(palette);
  Label3->setText(QString("HD Free Space: %1%").arg(percent));
}

}  // namespace vrk
