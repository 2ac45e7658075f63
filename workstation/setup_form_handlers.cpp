/*
 * Moves values between the dialog's controls and the stored records, and carries out its buttons.
 * FormCreate fills the controls once from the settings file, and FormActivate refreshes the
 * display page and the drive list at each showing. OK checks the typed values, gathers three
 * records from the controls, then writes the server table and the settings file; Cancel reloads
 * the table. The server buttons change the table in memory, which reaches the disk on OK.
 * remotesRefused_ links loading to saving: while it holds a reason, the table is not written.
 */
#include "core/log_writer.h"
#include "core/scp_setup.h"
#include "core/settings_file.h"
#include "display/canvas.h"
#include "platform/drives.h"
#include "platform/ini_file.h"
#include "platform/program_folder.h"
#include "reports/text_encoding.h"
#include "workstation/viewer/display_settings.h"
#include "workstation/viewer/plain_text.h"
#include "workstation/setup_form.h"

namespace vrk {
namespace {

void SelectPosition(QComboBox* box, int32_t position) {
  // A stored position outside the list selects nothing instead of a wrong entry: in a list of six,
  // 5 is the last entry and 6 becomes -1.
  box->setCurrentIndex(position >= 0 && position < box->count() ? position : -1);
}

// Windows-1252 uses one byte for a character, so the 16-byte limit on an AE title counts
// characters as the user sees them.
std::string Text(const QLineEdit* edit) { return QStringToCp1252(edit->text()); }

}  // namespace

void TQSsetup::FormCreate() {
  platform::IniFile file(services_.settingsFile);
  // This must come before the Current calls below: they take no file and return the records held
  // in memory, which this call fills.
  ReadSettings(file);
  const ScpSetup scp = CurrentScpSetup();
  Edit3->setText(DisplayText(scp.Port));
  Edit4->setText(DisplayText(scp.AET));
  SelectPosition(ComboBox1, scp.loglevel);
  SelectPosition(ComboBox4, scp.compression);
  SelectPosition(ComboBox10, scp.deleteolder);
  RebuildDriveList(scp.OutDrive);

  const PrintSetup print = CurrentPrintSetup();
  Edit19->setText(DisplayText(print.IP));
  Edit20->setText(DisplayText(print.Port));
  Edit22->setText(DisplayText(print.AET));
  SelectPosition(ComboBox5, print.gamma);
  SelectPosition(ComboBox3, print.contrast);
  SelectPosition(ComboBox6, print.FilmDestination);
  SelectPosition(ComboBox7, print.FilmOrientation);
  SelectPosition(ComboBox8, print.MediumType);
  SelectPosition(ComboBox9, print.FilmSizeID);
  CheckBox6->setChecked(print.TrueSize);

  // A refused file is only logged at this point. The reason stays in remotesRefused_, and
  // FormActivate tells the user once the dialog is shown.
  LoadRemotes(RemotesPath());
}

void TQSsetup::FormActivate() {
  // The page is refilled from the record in memory, so preset edits dropped with Cancel are gone
  // at the next showing.
  const DisplaySetup display = CurrentDisplaySetup();
  SelectPosition(ComboBox2, display.ImageSortOrder);
  CheckBox1->setChecked(display.MultipleOperations);
  CheckBox2->setChecked(display.DoubleMonitors);
  CheckBox4->setChecked(display.ROIType);
  CheckBox5->setChecked(display.SinglePort);
  for (size_t i = 0; i < display.Presets.size(); ++i) {
    PresetEdits[i][0]->setText(SettingText(display.Presets[i].Name));
    PresetEdits[i][1]->setText(QString::number(display.Presets[i].Level));
    PresetEdits[i][2]->setText(QString::number(display.Presets[i].Width));
  }
  // Disabling the list does not keep it out of the record: ScpFromControls still reads its
  // position, so OK stores 0 while deletion is not allowed.
  if (!DeleteOlderAllowed) SelectPosition(ComboBox10, 0);
  ComboBox10->setEnabled(DeleteOlderAllowed);
  Label19->setEnabled(DeleteOlderAllowed);

  // Read before the rebuild, which clears the box. With nothing chosen the data is an invalid
  // QVariant and becomes 0, the sign for no drive.
  const QVariant drive = DriveComboBox1->currentData();
  RebuildDriveList(drive.isValid() ? static_cast<char>(drive.toChar().unicode()) : 0);
  if (!remotesRefused_.empty())
    services_.prompt->ShowMessage(QString::fromStdString(
        "ERROR, " + RemotesPath() + " could not be read whole (" + remotesRefused_ +
        "): its servers are not shown, and OK leaves the file as it stands"));
}

QString TQSsetup::CheckValues() const {
  // All four checks run before the loop, and the first fault in this order is the one shown. The
  // listener's port may be a service name, while the print server's must be a number.
  for (const std::string& fault : {CheckAETitle(Text(Edit4)), CheckServicePort(Text(Edit3)),
                                   CheckAETitle(Text(Edit22)), CheckPortNumber(Text(Edit20))})
    if (!fault.empty()) return QString::fromStdString(fault);
  return {};
}

ScpSetup TQSsetup::ScpFromControls() {
  // Starting from the current record keeps the values of fields that have no control in the
  // dialog. The display and print records are gathered in the same way.
  ScpSetup scp = CurrentScpSetup();
  scp.loglevel = ComboBox1->currentIndex();
  scp.compression = ComboBox4->currentIndex();
  scp.deleteolder = ComboBox10->currentIndex();
  scp.Port = Text(Edit3);
  scp.AET = Text(Edit4);
  const QVariant drive = DriveComboBox1->currentData();
  scp.OutDrive = drive.isValid() ? static_cast<char>(drive.toChar().toUpper().unicode()) : 0;
  // Linux has no drive letters to compare: the drive is refused when it lies on the
  // program folder's own device.
  if (scp.OutDrive != 0 &&
      platform::SameDevice(platform::DriveRoot(scp.OutDrive), platform::ProgramFolder())) {
    services_.prompt->ShowMessage("ERROR, cannot backup to same disk");
    // Only the drive is dropped; the remaining values of the record are still returned and stored.
    scp.OutDrive = 0;
  }
  return scp;
}

DisplaySetup TQSsetup::DisplayFromControls() const {
  DisplaySetup display = CurrentDisplaySetup();
  // The index goes along with the three texts because PresetFromEdits works out the preset for
  // that position. The texts are passed as UTF-8 here, unlike the fields read with Text().
  for (size_t i = 0; i < display.Presets.size(); ++i)
    display.Presets[i] = PresetFromEdits(static_cast<int>(i),
                                         PresetEdits[i][0]->text().toStdString(),
                                         PresetEdits[i][1]->text().toStdString(),
                                         PresetEdits[i][2]->text().toStdString());
  display.ImageSortOrder = ComboBox2->currentIndex();
  display.MultipleOperations = CheckBox1->isChecked();
  display.DoubleMonitors = CheckBox2->isChecked();
  display.ROIType = CheckBox4->isChecked();
  display.SinglePort = CheckBox5->isChecked();
  return display;
}

PrintSetup TQSsetup::PrintFromControls() const {
  PrintSetup print = CurrentPrintSetup();
  print.gamma = ComboBox5->currentIndex();
  print.contrast = ComboBox3->currentIndex();
  print.FilmDestination = ComboBox6->currentIndex();
  print.FilmOrientation = ComboBox7->currentIndex();
  print.MediumType = ComboBox8->currentIndex();
  print.FilmSizeID = ComboBox9->currentIndex();
  print.TrueSize = CheckBox6->isChecked();
  print.IP = Text(Edit19);
  print.Port = Text(Edit20);
  print.AET = Text(Edit22);
  return print;
}

void TQSsetup::BitBtn1Click() {
  // Values that would break the listener, an association or the settings file are
  // refused before anything is stored; the dialog stays open to mend them.
  const QString fault = CheckValues();
  if (!fault.isEmpty()) return services_.prompt->ShowMessage(fault);
  // This step can show a message of its own about the output drive, but it does not stop the OK.
  const ScpSetup scp = ScpFromControls();
  const DisplaySetup display = DisplayFromControls();
  SetDisplaySetup(display);
  const PrintSetup print = PrintFromControls();
  // A failure is reported inside SaveRemotes and does not hold back the settings, which go to a
  // different file.
  SaveRemotes(RemotesPath());
  // One replacement of the settings file for the three sections.
  platform::IniFile file(services_.settingsFile);
  // The batch must be open before the first write and committed after the last, or the sections
  // would not go out together.
  platform::IniFile::Batch batch(file);
  WriteSettings(file, scp, print);
  WriteDisplaySetup(file, display);
  if (!batch.Commit()) {
    WriteLog("ERROR, TQSsetup::BitBtn1Click, " + file.LastError());
    services_.prompt->ShowMessage("ERROR, couldn't write the settings file: " +
                                  QString::fromStdString(file.LastError()));
  }
  // The calibration box is in none of the records gathered above, so it is passed on separately.
  SetPrintCalibration(CheckBox3->isChecked());
  accept();
}

void TQSsetup::reject() {
  // The main window's server lists follow the grid: a cancelled edit of the table
  // must not leave them showing nodes that remotes.txt (and so the listener's
  // retrievals) does not have.
  servers_.Reset();
  // Load keeps rows beyond those of the file, so without the reset a third server added to a file
  // of two would survive the cancel.
  LoadRemotes(RemotesPath());
  QDialog::reject();
}

void TQSsetup::StringGrid2Click() {
  // For the header or a row out of range, Row() returns an empty record, and the three edits are
  // cleared.
  const ServerRow row = servers_.Row(StringGrid2->Row());
  Edit1->setText(DisplayText(row.AETitle));
  Edit2->setText(DisplayText(row.IPAddress));
  Edit7->setText(DisplayText(row.Port));
}

void TQSsetup::Button3Click() {
  const ServerRow row{Text(Edit1), Text(Edit2), Text(Edit7)};
  const std::string fault = CheckServerFields(row);
  if (!fault.empty()) return services_.prompt->ShowMessage(QString::fromStdString(fault));
  servers_.Add(row);
  ShowServers();
}

void TQSsetup::Button5Click() {
  const int row = StringGrid2->Row();
  if (row < 1) return;  // no server row chosen: never the header
  if (!services_.prompt->OkCancel("DELETE", "Are you sure you want to delete this server?")) return;
  // The table changes first and ShowServers then redraws the whole grid, moving the selection up
  // if the last row went.
  servers_.Delete(row);
  ShowServers();
}

void TQSsetup::Button6Click() {
  const int row = StringGrid2->Row();
  if (row < 1) return;
  if (!services_.prompt->OkCancel("EDIT", "Are you sure you want to edit this server?")) return;
  // The new values come from the edits below the grid, not from its cells, and replace all three
  // fields of the row. A faulty value leaves the row as it was, even after the question was
  // confirmed.
  const ServerRow server{Text(Edit1), Text(Edit2), Text(Edit7)};
  const std::string fault = CheckServerFields(server);
  if (!fault.empty()) return services_.prompt->ShowMessage(QString::fromStdString(fault));
  servers_.Change(row, server);
  ShowServers();
}

void TQSsetup::Button2Click() {
  const std::string aet = Text(Edit1);
  if (aet.empty()) return services_.prompt->ShowMessage("ERROR, AET is empty!");
  // The node is taken from the edits, so it can be tried before it is added to the table. The
  // calling title is the one in the current record, not the text in Edit4. The call runs on the
  // dialog's own thread with a time-out of 10 seconds, and the message waits for its result.
  const bool answered =
      services_.echo(CurrentScpSetup().AET, aet, Text(Edit2), Text(Edit7), 10);
  services_.prompt->ShowMessage(DisplayText(aet) + (answered ? ": Echo OK!" : ": Echo Failed!"));
}

void TQSsetup::Button1Click() {
  // The defaults go into the edits alone; they reach the display record on OK, and Cancel drops
  // them.
  const auto& presets = DefaultButtonPresets();
  for (size_t i = 0; i < presets.size(); ++i) {
    PresetEdits[i][0]->setText(QString::fromStdString(presets[i].Name));
    PresetEdits[i][1]->setText(QString::number(presets[i].Level));
    PresetEdits[i][2]->setText(QString::number(presets[i].Width));
  }
}

bool TQSsetup::LoadRemotes(const std::string& path) {
  std::string error;
  const bool loaded = servers_.Load(path, error);
  // A later successful load clears the reason, which lets SaveRemotes write again. After a refusal
  // the grid shows what the table held before the call.
  remotesRefused_ = loaded ? std::string() : error;
  if (!loaded) WriteLog("ERROR, TQSsetup::LoadRemotes, " + path + ": " + error);
  ShowServers();
  return loaded;
}

bool TQSsetup::SaveRemotes(const std::string& path) {
  if (!remotesRefused_.empty()) {
    // What the grid shows is not the file's table: saving it would lose servers.
    const std::string message = "ERROR, " + path + " could not be read whole (" + remotesRefused_ +
                                "): the server table is not saved and the file is left as it stands";
    WriteLog(message);
    services_.prompt->ShowMessage(QString::fromStdString(message));
    servers_.Reset();
    // Loading again gives the file another chance: if it can be read by now, its servers appear
    // and the block on saving ends; otherwise the grid is left with one empty row.
    LoadRemotes(path);
    return false;
  }
  std::string error;
  // A failed write leaves the table in memory as it is, so a later OK can try again.
  if (servers_.Save(path, error)) return true;
  WriteLog("ERROR, TQSsetup::SaveRemotes, " + path + ": " + error);
  services_.prompt->ShowMessage("ERROR, couldn't write " + QString::fromStdString(path) + ": " +
                                QString::fromStdString(error));
  return false;
}

}  // namespace vrk
