#pragma once
// `TQSsetup`, the setup dialog: the local DICOM service, the table of remote servers,
// the viewer's display settings and DICOM printing, on four pages. Made once at
// start-up, when it loads the settings records and `remotes.txt`; OK stores them all,
// Cancel stores nothing and puts the server table back as `remotes.txt` has it.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <array>
#include <string>

#include "core/scp_setup.h"
#include "studydb/display_setup.h"
#include "workstation/server_table.h"
#include "workstation/services.h"
#include "workstation/viewer/string_grid_widget.h"

namespace vrk {

class TQSsetup : public QDialog {
 public:
  explicit TQSsetup(const Services& services);

  // The server table as the grid shows it.
  const ServerTable& Servers() const { return servers_; }
  // The AE titles of server rows 1 on, in table order, up to the last row that names a
  // server (the empty row the grid starts with is no server of the lists).
  std::vector<std::string> ServerTitles() const;

  // The main window's DeleteOlder setting: while false, the retention list stays on
  // "NEVER".
  bool DeleteOlderAllowed = false;

  void FormCreate();
  void FormActivate();
  void BitBtn1Click();     // OK
  void StringGrid2Click();
  void Button3Click();     // Add
  void Button5Click();     // Delete
  void Button6Click();     // Change
  void Button2Click();     // Echo
  void Button1Click();     // Default presets
  bool LoadRemotes(const std::string& path);
  bool SaveRemotes(const std::string& path);

  QTabWidget* PageControl1;
  // Local Configuration
  QLineEdit *Edit3, *Edit4;
  QComboBox *ComboBox1, *ComboBox4, *ComboBox10, *DriveComboBox1;
  QLabel* Label19;
  // Remote Servers
  TStringGrid* StringGrid2;
  QLineEdit *Edit1, *Edit2, *Edit7;
  QPushButton *Button3, *Button5, *Button6, *Button2;
  // Display Configuration: the preset rows (name, level, width)
  std::array<std::array<QLineEdit*, 3>, 4> PresetEdits;
  QPushButton* Button1;
  QComboBox* ComboBox2;
  QCheckBox *CheckBox1, *CheckBox2, *CheckBox4, *CheckBox5;
  // DICOM Print
  QLineEdit *Edit19, *Edit20, *Edit22;
  QComboBox *ComboBox6, *ComboBox7, *ComboBox8, *ComboBox9, *ComboBox5, *ComboBox3;
  QCheckBox *CheckBox6, *CheckBox3;
  QPushButton *BitBtn1, *BitBtn2;

 protected:
  void showEvent(QShowEvent* event) override;

 public:
  // Cancel, Escape and the close box.
  void reject() override;

 private:
  QWidget* BuildLocalPage();
  QWidget* BuildServersPage();
  QWidget* BuildDisplayPage();
  QWidget* BuildPrintPage();
  void ShowServers();
  void RebuildDriveList(char selected);
  // The first value of the dialog that must not be stored; empty when all may be.
  QString CheckValues() const;
  // The records as the controls show them.
  ScpSetup ScpFromControls();
  DisplaySetup DisplayFromControls() const;
  PrintSetup PrintFromControls() const;
  std::string RemotesPath() const;

  const Services& services_;
  ServerTable servers_;
  // Why `remotes.txt` was refused at its last load; empty when it was read whole. A
  // table that was not read whole is never saved over the file.
  std::string remotesRefused_;
};

}  // namespace vrk
