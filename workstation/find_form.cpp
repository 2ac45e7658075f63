/*
 * Assembles the main window in code and carries it from creation to close. The constructor builds
 * the panels and grids, then fills them from the settings file through FormCreate, which ends by
 * posting an event to the window itself; once the event loop runs, that event passes through
 * Dispatch and begins the start-up. Object names link controls to the settings, because each
 * configurable text is looked up under its control's name. A close goes either straight to the
 * shutdown or, while network work is running, is put off until that work has ended.
 */
#include "workstation/find_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

#include "media/job_control.h"
#include "platform/ini_file.h"
#include "platform/program_folder.h"
#include "reports/text_encoding.h"
#include "workstation/viewer/check_box_cells.h"
#include "workstation/viewer/plain_text.h"

namespace vrk {
namespace {

// Makes a button without text; ApplySettingTexts later looks its caption up by the object name
// given here. The parent owns the button, so nothing here deletes it.
QToolButton* PanelButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setFixedSize(75, 45);
  button->setIcon(parent->style()->standardIcon(icon));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  return button;
}

QLabel* Caption(QWidget* parent, const char* name, const char* text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  // Captions can be replaced by texts from the settings file; as plain text, a caption holding
  // angle brackets is shown literally instead of being read as markup.
  label->setTextFormat(Qt::PlainText);
  return label;
}

// Returns the pointer it was given with its own type, so that a control can be created, named and
// assigned in one expression.
template <typename Widget>
Widget* Named(Widget* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

}  // namespace

// The callbacks handed to the members capture this window before its controls exist. That holds
// only because they run later, so a member that called its hook while being constructed would
// reach unset control pointers.
TFindForm::TFindForm(const Services& services, ProgramWindows& windows)
    : Timer1([this] { Timer1Timer(); }),
      services_(services),
      windows_(windows),
      localStudies_(StudyListOfWindow()),
      housekeeping_(HousekeepingOfWindow()),
      remote_([this](std::function<void()> step) {
        // Queues each step of the remote worker for the window's event loop, so results touch the
        // controls on the window's thread only. With the window as context, Qt drops steps still
        // queued when it is destroyed.
        QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
      }) {
  setObjectName("FindForm");
  setWindowTitle("ZelvaniSoft WorkStation");
  QFont font = this->font();
  // Set in pixels, not points: ScaleForTallDesktop multiplies pixelSize(), which Qt reports as -1
  // for a font sized in points.
  font.setPixelSize(11);
  setFont(font);

  auto* central = new QWidget(this);
  BuildButtonPanel();
  // Has to exist before the two calls below, which create their controls as children of Panel2.
  Panel2 = Named(new QFrame(central), "Panel2");
  BuildFilterPanel();
  BuildGrids();
  auto* right = new QVBoxLayout(Panel2);
  right->setContentsMargins(0, 0, 0, 0);
  right->addWidget(Panel3);
  // The stretches 3 and 1 share the height left under the fixed filter panel: of 400 spare pixels
  // the studies get about 300 and the series 100.
  right->addWidget(StringGrid1, 3);
  right->addWidget(StringGrid2, 1);
  auto* layout = new QHBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  // Panel1 was created as a child of the window; adding it to this layout makes the central widget
  // its parent.
  layout->addWidget(Panel1);
  layout->addWidget(Panel2, 1);
  setCentralWidget(central);

  StatusBar1 = Named(new QStatusBar(this), "StatusBar1");
  statusText_ = new QLabel(StatusBar1);
  // The status bar also shows server titles and log lines, which must not be taken for rich text.
  statusText_->setTextFormat(Qt::PlainText);
  StatusBar1->addWidget(statusText_, 1);
  setStatusBar(StatusBar1);
  resize(1018, 520);
  ConnectTickedActions();
  // Last, because it writes into the labels, grids, date boxes and filter panel built above.
  FormCreate();
}

TFindForm::~TFindForm() {
  if (phaseTarget_) {
    // The recording threads' sink tests the form pointer and posts under this same lock. A post is
    // therefore either complete before the pointer is cleared or finds null and is skipped. The
    // threads share ownership of the target, so the lock itself outlives the window if need be.
    // Without a start-up there is no target.
    std::lock_guard<std::mutex> hold(phaseTarget_->lock);
    phaseTarget_->form = nullptr;
  }
}

void TFindForm::BuildButtonPanel() {
  Panel1 = Named(new QFrame(this), "Panel1");
  Panel1->setFixedWidth(90);
  ViewBtn = PanelButton(Panel1, "ViewBtn", QStyle::SP_FileDialogContentsView);
  // Nothing is ticked yet; the grid handlers enable the button once a row is ticked and disable it
  // when a refill clears the ticks.
  ViewBtn->setEnabled(false);
  SelAllBtn = PanelButton(Panel1, "SelAllBtn", QStyle::SP_DialogApplyButton);
  MvStudyBtn = PanelButton(Panel1, "MvStudyBtn", QStyle::SP_ArrowRight);
  ArchiveBtn = PanelButton(Panel1, "ArchiveBtn", QStyle::SP_DriveHDIcon);
  DeleteBtn = PanelButton(Panel1, "DeleteBtn", QStyle::SP_TrashIcon);
  BkUpBtn = PanelButton(Panel1, "BkUpBtn", QStyle::SP_DriveCDIcon);
  SetupBtn = PanelButton(Panel1, "SetupBtn", QStyle::SP_FileDialogDetailedView);
  AboutBtn = PanelButton(Panel1, "AboutBtn", QStyle::SP_MessageBoxInformation);
  EndBtn = PanelButton(Panel1, "EndBtn", QStyle::SP_DialogCloseButton);
  auto* column = new QVBoxLayout(Panel1);
  for (QToolButton* button :
       {ViewBtn, SelAllBtn, MvStudyBtn, ArchiveBtn, DeleteBtn, BkUpBtn, SetupBtn, AboutBtn, EndBtn})
    column->addWidget(button, 0, Qt::AlignHCenter);
  column->addStretch();
  connect(SetupBtn, &QToolButton::clicked, this, [this] { SetupBtnClick(); });
  connect(AboutBtn, &QToolButton::clicked, this, [this] { AboutBtnClick(); });
  connect(MvStudyBtn, &QToolButton::clicked, this, [this] { MvStudyBtnClick(); });
  connect(BkUpBtn, &QToolButton::clicked, this, [this] { BkUpBtnClick(); });
  // Goes through closeEvent like the window's own close button, so a running network wait is
  // respected here too.
  connect(EndBtn, &QToolButton::clicked, this, [this] { close(); });
}

void TFindForm::BuildFilterPanel() {
  Panel3 = Named(new QFrame(Panel2), "Panel3");
  Panel3->setFixedHeight(120);
  Label8 = Caption(Panel3, "Label8", "Server");
  ComboBox1 = Named(new QComboBox(Panel3), "ComboBox1");
  ComboBox1->setPlaceholderText("Server");
  // Entry 0 has to stay the local archive: the handlers take currentIndex() <= 0 as local, which
  // also covers -1, no selection. FillServerLists keeps this order when it adds the servers behind
  // it.
  ComboBox1->addItem("local");
  EchoBtn = Named(new QPushButton("Echo", Panel3), "EchoBtn");
  SearchBtn = Named(new QPushButton("Search", Panel3), "SearchBtn");
  TodayBtn = Named(new QPushButton("Today", Panel3), "TodayBtn");
  Button1 = Named(new QPushButton("Clear", Panel3), "Button1");
  AbortBtn = Named(new QPushButton("Abort!", Panel3), "AbortBtn");
  Label1 = Caption(Panel3, "Label1", "Patient ID");
  Edit1 = Named(new QLineEdit(Panel3), "Edit1");
  Label2 = Caption(Panel3, "Label2", "Patient Name");
  Edit2 = Named(new QLineEdit(Panel3), "Edit2");
  CheckBox1 = Named(new QCheckBox("From", Panel3), "CheckBox1");
  DateTimePicker1 = Named(new QDateEdit(Panel3), "DateTimePicker1");
  CheckBox2 = Named(new QCheckBox("To", Panel3), "CheckBox2");
  DateTimePicker2 = Named(new QDateEdit(Panel3), "DateTimePicker2");
  for (QDateEdit* picker : {DateTimePicker1, DateTimePicker2}) {
    picker->setCalendarPopup(true);
    // Each date stays off until its box is ticked; the check box handlers copy the tick to the
    // enabled state.
    picker->setEnabled(false);
  }
  Label5 = Caption(Panel3, "Label5", "Institution");
  Edit3 = Named(new QLineEdit(Panel3), "Edit3");
  Label6 = Caption(Panel3, "Label6", "Modality");
  ComboBox2 = Named(new QComboBox(Panel3), "ComboBox2");
  ComboBox2->setPlaceholderText("StudyModality");
  // The order is part of the stored settings, as the close saves the selected index and not the
  // text. A stored 2 selects MR; inserting an entry before it would turn that into another
  // modality. An index outside the list becomes -1 at start-up, which shows the placeholder.
  ComboBox2->addItems({"ALL", "CT", "MR", "CR", "US", "MG", "DX", "XA"});
  Label7 = Caption(Panel3, "Label7", "Description");
  Edit4 = Named(new QLineEdit(Panel3), "Edit4");
  Label4 = Caption(Panel3, "Label4", "Studies Found:");
  Label3 = Caption(Panel3, "Label3", "HD Free Space");
  // Bold only: family and size follow the window's font, also when it is scaled.
  QFont bold;
  bold.setBold(true);
  for (QLabel* label : {Label4, Label3}) label->setFont(bold);
  ProgressBar1 = Named(new QProgressBar(Panel3), "ProgressBar1");

  auto* grid = new QGridLayout(Panel3);
  grid->addWidget(Label8, 0, 0);
  grid->addWidget(ComboBox1, 0, 1);
  grid->addWidget(EchoBtn, 0, 2);
  grid->addWidget(SearchBtn, 0, 3);
  grid->addWidget(TodayBtn, 0, 4);
  grid->addWidget(Button1, 0, 5);
  grid->addWidget(AbortBtn, 0, 6);
  grid->addWidget(Label1, 1, 0);
  grid->addWidget(Edit1, 1, 1);
  grid->addWidget(Label2, 1, 2);
  grid->addWidget(Edit2, 1, 3, 1, 2);
  grid->addWidget(CheckBox1, 1, 5);
  grid->addWidget(DateTimePicker1, 1, 6);
  grid->addWidget(Label5, 2, 0);
  grid->addWidget(Edit3, 2, 1);
  grid->addWidget(Label6, 2, 2);
  grid->addWidget(ComboBox2, 2, 3);
  grid->addWidget(CheckBox2, 2, 5);
  grid->addWidget(DateTimePicker2, 2, 6);
  grid->addWidget(Label7, 3, 0);
  grid->addWidget(Edit4, 3, 1);
  grid->addWidget(Label4, 3, 2, 1, 2);
  grid->addWidget(Label3, 3, 4, 1, 2);
  grid->addWidget(ProgressBar1, 3, 6);
  grid->setColumnStretch(1, 2);
  grid->setColumnStretch(3, 2);

  connect(EchoBtn, &QPushButton::clicked, this, [this] { EchoBtnClick(); });
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  connect(CheckBox2, &QCheckBox::clicked, this, [this] { CheckBox2Click(); });
  // The activated signal comes only from the user's choice, not from setCurrentIndex. Code that
  // refills the list, such as the start-up or the setup button, therefore calls ComboBox1Change
  // itself.
  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  connect(SearchBtn, &QPushButton::clicked, this, [this] { SearchBtnClick(); });
  connect(TodayBtn, &QPushButton::clicked, this, [this] { TodayBtnClick(); });
  connect(AbortBtn, &QPushButton::clicked, this, [this] { AbortBtnClick(); });
}

void TFindForm::BuildGrids() {
  StringGrid1 = Named(new TStringGrid(7, Panel2), "StringGrid1");
  StringGrid1->SetColors(Qt::gray, Qt::white, palette().color(QPalette::Shadow));
  StringGrid1->OnDrawCell = [this](QPainter& canvas, int column, int row, const QRect& rect,
                                   unsigned state) { StringGrid1DrawCell(canvas, column, row, rect, state); };
  StringGrid1->OnMouseDown = [this](Qt::MouseButton button, int x, int y) { StringGrid1MouseDown(button, x, y); };
  StringGrid1->OnMouseUp = [this](Qt::MouseButton button, int x, int y) { StringGrid1MouseUp(button, x, y); };
  StringGrid1->OnClick = [this] { StringGrid1Click(); };
  StringGrid1->OnDblClick = [this] { StringGrid1DblClick(); };
  StringGrid2 = Named(new TStringGrid(4, Panel2), "StringGrid2");
  StringGrid2->OnDblClick = [this] { StringGrid2DblClick(); };
  // The grids' widths follow the window through the layout, after the window's own
  // resize: their columns are set when the grids themselves change size.
  StringGrid1->installEventFilter(this);
  StringGrid2->installEventFilter(this);
  PopupMenu1 = new QMenu(this);
  DICOMPrint1 = PopupMenu1->addAction("DICOM Print");
  PaperPrint1 = PopupMenu1->addAction("Paper Print");
  Send1 = PopupMenu1->addAction("Send");
  Delete1 = PopupMenu1->addAction("Delete");
}

// Needs Settings to be read already. The object name is the lookup key, so renaming a control also
// changes which text it gets. Controls not listed here, such as EchoBtn and Label8, keep the
// captions they were built with.
void TFindForm::ApplySettingTexts() {
  for (QPushButton* button : {SearchBtn, TodayBtn, AbortBtn})
    button->setText(SettingText(Settings.Text(button->objectName().toStdString())));
  for (QToolButton* button : {MvStudyBtn, ViewBtn, SelAllBtn, ArchiveBtn, DeleteBtn, BkUpBtn,
                              SetupBtn, AboutBtn, EndBtn}) {
    const QString hint = SettingText(Settings.Text(button->objectName().toStdString()));
    button->setToolTip(hint);
    button->setText(hint);
  }
  for (QLabel* label : {Label1, Label2, Label5, Label6, Label7})
    label->setText(SettingText(Settings.Text(label->objectName().toStdString())));
  for (QCheckBox* box : {CheckBox1, CheckBox2})
    box->setText(SettingText(Settings.Text(box->objectName().toStdString())));
}

void TFindForm::FormCreate() {
  {
    platform::IniFile file(services_.settingsFile);
    Settings = ReadFindFormSettings(file);
  }
  ApplySettingTexts();
  // Grid cells hold 8-bit texts; the settings file holds UTF-8.
  for (int column = 0; column < 7; ++column)
    StringGrid1->SetCell(column, 0,
                         QStringToCp1252(SettingText(Settings.StudyHeaders[static_cast<size_t>(column)])));
  for (int column = 0; column < 4; ++column)
    StringGrid2->SetCell(column, 0,
                         QStringToCp1252(SettingText(Settings.SeriesHeaders[static_cast<size_t>(column)])));
  DateTimePicker1->setDate(QDate::currentDate());
  DateTimePicker2->setDate(QDate::currentDate());
  // Set before ShowFreeSpace, which measures the root directory when this is empty.
  ProgramFolder = platform::ProgramFolder();
  ShowFreeSpace();
  // Everything that touches the disk, the database and the network waits until every
  // window exists and the event loop runs.
  QCoreApplication::postEvent(this, new QEvent(kStartupEvent));
}

// Dispatch takes only the start-up and job phase events; everything else falls through to Qt's own
// handling.
bool TFindForm::event(QEvent* event) { return Dispatch(event) || QMainWindow::event(event); }

// Only watches: the event goes on to the base class, so the grid still handles its own resize. A
// change of either grid recomputes the columns of both.
bool TFindForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && (watched == StringGrid1 || watched == StringGrid2))
    FormResize();
  return QMainWindow::eventFilter(watched, event);
}

void TFindForm::FormResize() {
  // Percentages of the grid's width; each row adds up to 99 and the division rounds down, so the
  // columns together never exceed the grid. At 900 pixels the study columns are 108, 198, 54, 90,
  // 126, 207 and 108, together 891.
  static constexpr int kStudyShares[] = {12, 22, 6, 10, 14, 23, 12};
  static constexpr int kSeriesShares[] = {20, 20, 39, 20};
  for (int column = 0; column < 7; ++column)
    StringGrid1->SetColWidth(column, StringGrid1->width() * kStudyShares[column] / 100);
  for (int column = 0; column < 4; ++column)
    StringGrid2->SetColWidth(column, StringGrid2->width() * kSeriesShares[column] / 100);
}

void TFindForm::closeEvent(QCloseEvent* event) {
  if (busy_) {
    // A network wait is running: it is aborted, and the close follows its end.
    closeWhenIdle_ = true;
    // The flag above is set first, so the end of the work finds the close request however soon the
    // abort takes effect.
    AbortBtnClick();
    // Without this Qt would hide the window while the work still reports to it.
    event->ignore();
    return;
  }
  // Can block for several seconds, as it waits in turn for retrievals and recordings, up to five
  // seconds each, before it stops the listener. A repeated call returns at once.
  FormClose();
  event->accept();
  // Asks the event loop to end explicitly instead of relying on Qt's rule about the last window
  // closed.
  QCoreApplication::quit();
}

void TFindForm::SetStatusText(const QString& text) { statusText_->setText(text); }

QString TFindForm::StatusText() const { return statusText_->text(); }

}  // namespace vrk
