/*
 * Builds the setup dialog's widgets and keeps its server grid and drive list in step with the data
 * behind them. The constructor makes the four pages, connects the buttons and then calls
 * FormCreate, which loads the stored values; each showing by the program goes on to FormActivate.
 * The grid is a view: handlers change servers_ and then call ShowServers, which copies the table
 * into the cells. Qt's parent chain owns the widgets, so the member pointers are plain references
 * to them.
 */
#include "workstation/setup_form.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

#include "core/setting_lists.h"
#include "platform/drives.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "workstation/viewer/plain_text.h"

namespace vrk {
namespace {

QComboBox* ListBox(QWidget* parent, const char* name, const std::vector<std::string>& items,
                   const char* placeholder) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  for (const std::string& item : items) box->addItem(QString::fromStdString(item));
  box->setPlaceholderText(placeholder);
  // A combo box selects the first item added to it. Setting -1 takes that back, so that the
  // placeholder shows until a value is chosen, and a list left alone reads back as -1.
  box->setCurrentIndex(-1);
  return box;
}

QLineEdit* Edit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  return edit;
}

QCheckBox* Check(QWidget* parent, const char* name, const char* caption) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(name);
  return box;
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  return button;
}

// The position in this list is the value kept as ImageSortOrder: "Image Number" is 2. Inserting or
// reordering entries would change what saved settings mean.
const std::vector<std::string>& SortOrderTexts() {
  static const std::vector<std::string> texts = {"No Order",     "Acquisition Order",
                                                 "Image Number", "Ascend. Pos.",
                                                 "Descend. Pos.", "Acqusition Time"};
  return texts;
}

}  // namespace

// The dialog keeps a reference to the services, not a copy, so the record must outlive it. Its
// prompt and settings path are used as early as the FormCreate call below or the first showing.
TQSsetup::TQSsetup(const Services& services) : services_(services) {
  setObjectName("QSsetup");
  setWindowTitle("Setup");
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  PageControl1->addTab(BuildLocalPage(), "Local Configuration");
  PageControl1->addTab(BuildServersPage(), "Remote Servers");
  PageControl1->addTab(BuildDisplayPage(), "Display Configuration");
  PageControl1->addTab(BuildPrintPage(), "DICOM Print");
  // Tab positions count from 0, so the dialog opens on "Remote Servers".
  PageControl1->setCurrentIndex(1);

  BitBtn1 = Button(this, "BitBtn1", "OK");
  BitBtn1->setDefault(true);
  BitBtn2 = Button(this, "BitBtn2", "Cancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1);
  layout->addLayout(buttons);
  resize(640, 440);

  // The connections follow the four Build calls because those create the buttons named here;
  // before that the member pointers hold no widget.
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { reject(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
  connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  StringGrid2->OnClick = [this] { StringGrid2Click(); };
  // This comes last because it writes into the lists, edits and grid made above. The display page
  // is left for FormActivate to fill.
  FormCreate();
}

// The page is made without a parent; addTab hands it to the tab widget, which then deletes it
// together with everything on it. The same holds for the other three pages.
QWidget* TQSsetup::BuildLocalPage() {
  auto* page = new QWidget;
  auto* group = new QGroupBox("SCP", page);
  Edit3 = Edit(group, "Edit3");
  Edit4 = Edit(group, "Edit4");
  ComboBox1 = ListBox(group, "ComboBox1", LogLevelTexts(), "Select LOG level");
  ComboBox4 = ListBox(group, "ComboBox4", CompressionTexts(), "Compression");
  ComboBox10 = ListBox(group, "ComboBox10", RetentionTexts(), "Erase");
  // Made without ListBox because its entries are not fixed: RebuildDriveList fills it from the
  // drives present at that moment.
  DriveComboBox1 = new QComboBox(group);
  DriveComboBox1->setObjectName("DriveComboBox1");
  // Kept as a member, unlike the other captions of the form, because FormActivate enables and
  // disables it together with its list.
  Label19 = new QLabel("Erase Older:", group);
  Label19->setObjectName("Label19");
  auto* form = new QFormLayout(group);
  form->addRow("Port Number:", Edit3);
  form->addRow("AE Title:", Edit4);
  form->addRow("LOG Level:", ComboBox1);
  form->addRow("Compression:", ComboBox4);
  form->addRow(Label19, ComboBox10);
  form->addRow("Output Drive:", DriveComboBox1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(group);
  layout->addStretch();
  return page;
}

QWidget* TQSsetup::BuildServersPage() {
  auto* page = new QWidget;
  StringGrid2 = new TStringGrid(3, page);
  StringGrid2->setObjectName("StringGrid2");
  StringGrid2->SetColWidth(0, 200);
  StringGrid2->SetColWidth(1, 228);
  StringGrid2->SetColWidth(2, 148);
  Edit1 = Edit(page, "Edit1");
  Edit2 = Edit(page, "Edit2");
  Edit7 = Edit(page, "Edit7");
  Button3 = Button(page, "Button3", "Add");
  Button5 = Button(page, "Button5", "Delete");
  Button6 = Button(page, "Button6", "Change");
  Button2 = Button(page, "Button2", "Echo");
  auto* edits = new QHBoxLayout;
  // The stretch factors repeat the column widths set above, so the three edits share the width in
  // the same proportion as the columns they belong to. Change both together.
  edits->addWidget(Edit1, 200);
  edits->addWidget(Edit2, 228);
  edits->addWidget(Edit7, 148);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {Button3, Button5, Button6, Button2}) buttons->addWidget(button);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(StringGrid2);
  layout->addLayout(edits);
  layout->addLayout(buttons);
  return page;
}

QWidget* TQSsetup::BuildDisplayPage() {
  // One row for each preset, with name, level and width across. The object names follow no numeric
  // order, so the table ties them to their places: PresetEdits[1][2] is "Edit11", the width of the
  // second preset.
  static const char* kNames[4][3] = {{"Edit15", "Edit6", "Edit5"},
                                     {"Edit16", "Edit8", "Edit11"},
                                     {"Edit17", "Edit9", "Edit12"},
                                     {"Edit18", "Edit10", "Edit13"}};
  auto* page = new QWidget;
  auto* presets = new QGroupBox("Pre-Configured Windows/Level", page);
  auto* grid = new QGridLayout(presets);
  grid->addWidget(new QLabel("Name"), 0, 0);
  grid->addWidget(new QLabel("Level"), 0, 1);
  grid->addWidget(new QLabel("Width"), 0, 2);
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 3; ++column) {
      PresetEdits[row][column] = Edit(presets, kNames[row][column]);
      // Row 0 holds the headings, so presets 0 to 3 take grid rows 1 to 4 and the Default button
      // gets row 5.
      grid->addWidget(PresetEdits[row][column], row + 1, column);
    }
  Button1 = Button(presets, "Button1", "Default");
  grid->addWidget(Button1, 5, 2);
  // Row 6 holds nothing and takes the spare height, which keeps the rows above it together.
  grid->setRowStretch(6, 1);

  auto* options = new QGroupBox("Display Options", page);
  ComboBox2 = ListBox(options, "ComboBox2", SortOrderTexts(), "Sort Order");
  CheckBox1 = Check(options, "CheckBox1", "Multiple Measures");
  CheckBox2 = Check(options, "CheckBox2", "Double Monitors");
  CheckBox4 = Check(options, "CheckBox4", "Circular ROI");
  CheckBox5 = Check(options, "CheckBox5", "Single Port");
  auto* column = new QVBoxLayout(options);
  // The list names its element type because the widgets are of two classes, and from mixed
  // pointers the compiler could not deduce one.
  for (QWidget* widget : std::initializer_list<QWidget*>{ComboBox2, CheckBox1, CheckBox2,
                                                          CheckBox4, CheckBox5})
    column->addWidget(widget);
  column->addStretch();

  auto* layout = new QHBoxLayout(page);
  layout->addWidget(presets, 3);
  layout->addWidget(options, 2);
  return page;
}

QWidget* TQSsetup::BuildPrintPage() {
  auto* page = new QWidget;
  auto* server = new QGroupBox("Print Setup", page);
  Edit19 = Edit(server, "Edit19");
  Edit20 = Edit(server, "Edit20");
  Edit22 = Edit(server, "Edit22");
  auto* serverForm = new QFormLayout(server);
  serverForm->addRow("IP Address", Edit19);
  serverForm->addRow("Port", Edit20);
  serverForm->addRow("AE Title", Edit22);

  auto* film = new QGroupBox("Film Parameters", page);
  // In the film and calibration lists, as in the lists of the local page, the entry's position is
  // what the settings record holds, so the order of the texts is part of the stored format.
  ComboBox6 = ListBox(film, "ComboBox6", FilmDestinationTexts(), "Film Destination");
  ComboBox7 = ListBox(film, "ComboBox7", FilmOrientationTexts(), "FilmOrientation");
  ComboBox8 = ListBox(film, "ComboBox8", MediumTypeTexts(), "Medium Type");
  ComboBox9 = ListBox(film, "ComboBox9", FilmSizeTexts(), "Film Size ID");
  CheckBox6 = Check(film, "CheckBox6", "True Size Print");
  auto* filmForm = new QFormLayout(film);
  filmForm->addRow("Destination:", ComboBox6);
  filmForm->addRow("Orientation:", ComboBox7);
  filmForm->addRow("Medium Type:", ComboBox8);
  filmForm->addRow("Size ID:", ComboBox9);
  filmForm->addRow(CheckBox6);

  auto* calibration = new QGroupBox("Calibration", page);
  ComboBox5 = ListBox(calibration, "ComboBox5", GammaTexts(), "Print Gamma");
  ComboBox3 = ListBox(calibration, "ComboBox3", ContrastTexts(), "Print Contrast");
  CheckBox3 = Check(calibration, "CheckBox3", "Calibration");
  auto* calibrationForm = new QFormLayout(calibration);
  calibrationForm->addRow("Gamma", ComboBox5);
  calibrationForm->addRow("Contrast", ComboBox3);
  calibrationForm->addRow(CheckBox3);

  auto* layout = new QGridLayout(page);
  layout->addWidget(server, 0, 0);
  layout->addWidget(calibration, 1, 0);
  // The film box starts in row 0, column 1 and spans two rows, standing beside the two boxes
  // stacked on the left.
  layout->addWidget(film, 0, 1, 2, 1);
  return page;
}

std::vector<std::string> TQSsetup::ServerTitles() const { return servers_.Titles(); }

// Loading, saving and the refusal message all take the path from here, so they speak of the same
// file.
std::string TQSsetup::RemotesPath() const {
  return platform::JoinPath(platform::ProgramFolder(), "remotes.txt");
}

void TQSsetup::ShowServers() {
  // The chosen row is read before the row count changes, since resizing the grid may move the
  // selection.
  const int row = StringGrid2->Row();
  StringGrid2->SetRowCount(servers_.RowCount());
  static const char* kHeaders[] = {"AE Title", "IP Address", "Port Number"};
  for (int column = 0; column < 3; ++column) StringGrid2->SetCell(column, 0, kHeaders[column]);
  for (int r = 1; r < servers_.RowCount(); ++r) {
    const ServerRow server = servers_.Row(r);
    StringGrid2->SetCell(0, r, server.AETitle);
    StringGrid2->SetCell(1, r, server.IPAddress);
    StringGrid2->SetCell(2, r, server.Port);
  }
  // With three servers and row 3 chosen, deleting the last leaves RowCount() at 3, and min(3, 2)
  // chooses row 2. When the only server is deleted RowCount() is 1 and the result is 0, the
  // header, which the Delete and Change handlers turn away.
  StringGrid2->SetRow(std::min(std::max(row, 1), servers_.RowCount() - 1));
}

// Clearing the box also loses its choice, so the caller passes the letter to select afterwards; 0
// stands for no drive.
void TQSsetup::RebuildDriveList(char selected) {
  DriveComboBox1->clear();
  // The letter travels as the item's data and the text is for show, so the choice is found and
  // read back without depending on the folder displayed beside it.
  for (const platform::Drive& drive : platform::ListDrives())
    DriveComboBox1->addItem(QString("%1: %2").arg(QChar(drive.letter)).arg(SettingText(drive.root)),
                            QChar(drive.letter));
  if (selected == 0) {
    DriveComboBox1->setCurrentIndex(-1);
    return;
  }
  // A drive chosen before and not mounted now stays chosen.
  if (DriveComboBox1->findData(QChar(selected)) < 0)
    DriveComboBox1->addItem(QString("%1:").arg(QChar(selected)), QChar(selected));
  DriveComboBox1->setCurrentIndex(DriveComboBox1->findData(QChar(selected)));
}

void TQSsetup::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous event comes from the window system, for example when a minimised window is
  // restored. Refilling the controls then would overwrite what the user has typed and not yet
  // stored.
  if (!event->spontaneous()) FormActivate();
}

}  // namespace vrk
