/*
 * Puts a Qt window around ReportEditor: controls and menu are built once, a report is loaded on
 * activation, and the text is stored on closing if the user agrees. OpenFor, showEvent and
 * changeEvent all lead to FormActivate, which works only while `editor_.loaded` is false. Text
 * passes through ToEditText on its way into the edit controls and through FromEditText on its way
 * out. The status bar combines the modified flag of RichEdit1's document with
 * `editor_.statusIndex`, so code that changes either has to end in RichEdit1Change.
 */
#include "workstation/report_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMoveEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/ini_file.h"
#include "reports/text_encoding.h"
#include "workstation/viewer/monitor_placement.h"
#include "workstation/print_report.h"

namespace vrk {

namespace {

// In bytes, 8 MiB; FileOpenClick compares it with the file's size before reading anything into
// memory.
constexpr std::uintmax_t kMaxOpenedText = 8 << 20;

// The reports' text ("\r\n", 8-bit) in an edit control and back.
QString ToEditText(const std::string& text) {
  QString shown = Cp1252ToQString(text);
  shown.replace("\r\n", "\n");
  return shown;
}

std::string FromEditText(const QString& text) {
  QString lines = text;
  // Existing pairs are folded to "\n" first; otherwise the next step would turn "\r\n" into
  // "\r\r\n".
  lines.replace("\r\n", "\n");
  lines.replace("\n", "\r\n");
  return QStringToCp1252(lines);
}

// The panel must already have its layout, since the button is appended to it; the order of calls
// is the order on the row. The panel owns the button as its Qt parent.
QToolButton* SpeedButton(QWidget* panel, const char* name, const QString& text, const QString& hint) {
  auto* button = new QToolButton(panel);
  button->setObjectName(name);
  button->setText(text);
  button->setToolTip(hint);
  button->setAutoRaise(true);
  panel->layout()->addWidget(button);
  return button;
}

}  // namespace

TReportForm::TReportForm(const Services& services, QWidget* parent) : QDialog(parent), services_(services) {
  setObjectName("ReportForm");
  setWindowTitle("Text Editor");
  setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  QFont font = this->font();
  font.setFamily("Segoe UI");
  font.setPixelSize(12);
  setFont(font);
  resize(510, 361);
  // The order matters: MakeControls copies the font set above and creates the layout, MakeMenu
  // hangs the menu bar on that layout, and FormCreate renames the actions MakeMenu made.
  MakeControls();
  MakeMenu();
  FormCreate();
}

void TReportForm::MakeControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFixedHeight(32);
  auto* row = new QHBoxLayout(Panel1);
  row->setContentsMargins(2, 2, 2, 2);
  SpeedButton1 = SpeedButton(Panel1, "SpeedButton1", "Open", "Open");
  SpeedButton2 = SpeedButton(Panel1, "SpeedButton2", "Print", "Print");
  SpeedButton4 = SpeedButton(Panel1, "SpeedButton4", "Undo", "Undo");
  SpeedButton5 = SpeedButton(Panel1, "SpeedButton5", "Cut", "Cut");
  SpeedButton6 = SpeedButton(Panel1, "SpeedButton6", "Copy", "Copy");
  SpeedButton7 = SpeedButton(Panel1, "SpeedButton7", "Paste", "Paste");
  SpeedButton14 = SpeedButton(Panel1, "SpeedButton14", "Close", QString());
  ComboBox1 = new QComboBox(Panel1);
  ComboBox1->setObjectName("ComboBox1");
  // Filled in the order of kReportStatusNames, so the combo box index and `statusIndex` are the
  // same number.
  for (const char* status : kReportStatusNames) ComboBox1->addItem(status);
  ComboBox1->setPlaceholderText("Report Status");
  row->addWidget(ComboBox1);
  row->addStretch();
  layout->addWidget(Panel1);

  QFont tahoma = font();
  tahoma.setFamily("Tahoma");
  RichEdit2 = new QPlainTextEdit(this);
  RichEdit2->setObjectName("RichEdit2");
  RichEdit2->setReadOnly(true);
  // setFont takes a copy, so the one QFont serves both edit controls: 11 pixels here, 16 for
  // RichEdit1 below.
  tahoma.setPixelSize(11);
  RichEdit2->setFont(tahoma);
  RichEdit2->setFixedHeight(100);
  RichEdit2->hide();
  layout->addWidget(RichEdit2);
  RichEdit1 = new QPlainTextEdit(this);
  RichEdit1->setObjectName("RichEdit1");
  tahoma.setPixelSize(16);
  RichEdit1->setFont(tahoma);
  RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(RichEdit1, 1);
  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName("StatusBar");
  StatusBar->setSizeGripEnabled(false);
  layout->addWidget(StatusBar);

  // Print, undo, cut, copy and paste share their handlers with the menu entries, so a change to a
  // handler affects both.
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { FilePrintClick(); });
  connect(SpeedButton4, &QToolButton::clicked, this, [this] { EditUndoClick(); });
  connect(SpeedButton5, &QToolButton::clicked, this, [this] { EditCutClick(); });
  connect(SpeedButton6, &QToolButton::clicked, this, [this] { EditCopyClick(); });
  connect(SpeedButton7, &QToolButton::clicked, this, [this] { EditPasteClick(); });
  connect(SpeedButton14, &QToolButton::clicked, this, [this] { SpeedButton14Click(); });
  // `activated` comes only from a choice by the user; the setCurrentIndex in FormActivate
  // therefore does not mark a freshly loaded report as modified.
  connect(ComboBox1, &QComboBox::activated, this, [this](int) { ComboBox1Change(); });
  connect(RichEdit1, &QPlainTextEdit::textChanged, this, [this] { RichEdit1Change(); });
  // setModified can flip the flag without any change of text, so textChanged alone would leave the
  // status bar out of date.
  connect(RichEdit1, &QPlainTextEdit::modificationChanged, this, [this](bool) { RichEdit1Change(); });
}

void TReportForm::MakeMenu() {
  auto* bar = new QMenuBar(this);
  bar->setObjectName("MainMenu");
  // A QDialog has no menu bar of its own as a main window has; the layout keeps this one above its
  // contents.
  layout()->setMenuBar(bar);
  FileMenu = bar->addMenu("&File");
  FileMenu->setObjectName("FileMenu");
  FileNew = FileMenu->addAction("&New", this, [this] { FileNewClick(); });
  FileOpen = FileMenu->addAction("&Open", this, [this] { FileOpenClick(); });
  FileMenu->addSeparator();
  FilePrint = FileMenu->addAction("&Print", this, [this] { FilePrintClick(); });
  FileMenu->addSeparator();
  FileExit = FileMenu->addAction("&Exit", this, [this] { FileExitClick(); });
  EditMenu = bar->addMenu("&Edit");
  EditMenu->setObjectName("EditMenu");
  EditUndo = EditMenu->addAction("&Undo", this, [this] { EditUndoClick(); });
  EditMenu->addSeparator();
  EditCut = EditMenu->addAction("&Cut", this, [this] { EditCutClick(); });
  EditCopy = EditMenu->addAction("&Copy", this, [this] { EditCopyClick(); });
  EditCopy->setShortcut(QKeySequence("Ctrl+C"));
  EditPaste = EditMenu->addAction("&Paste", this, [this] { EditPasteClick(); });
  EditMenu->addSeparator();
  AboutMenu = bar->addAction("&About");
  AboutMenu->setObjectName("AboutMenu");
  connect(AboutMenu, &QAction::triggered, this, [this] { AboutMenuClick(); });
  const struct {
    QAction* action;
    const char* hint;
  } hints[] = {{FileNew, "Create a new file"},       {FileOpen, "Open an existing file"},
               {FilePrint, "Print current file"},    {FileExit, "Exit this application"},
               {EditUndo, "Undo the last action"},   {EditCut, "Delete selected item"},
               {EditCopy, "Copies the selection and puts it on the Clipboard"},
               {EditPaste, "Paste contents of clipboard"}};
  for (const auto& entry : hints) entry.action->setStatusTip(entry.hint);
}

void TReportForm::FormCreate() {
  platform::IniFile settings(services_.settingsFile);
  // Each key is looked up in the "TextEditor" section, with the English caption as the fallback.
  // The captions are 8-bit text and are converted for Qt. Menus are renamed through their
  // menuAction.
  const struct {
    const char* key;
    const char* caption;
    QAction* action;
  } captions[] = {{"FileMenu", "&File", FileMenu->menuAction()},
                  {"FileNew", "&New", FileNew},
                  {"FileOpen", "&Open", FileOpen},
                  {"FilePrint", "&Print", FilePrint},
                  {"FileExit", "&Exit", FileExit},
                  {"EditMenu", "&Edit", EditMenu->menuAction()},
                  {"EditUndo", "&Undo", EditUndo},
                  {"EditCut", "&Cut", EditCut},
                  {"EditCopy", "&Copy", EditCopy},
                  {"EditPaste", "&Paste", EditPaste},
                  {"AboutMenu", "&About", AboutMenu}};
  if (!services_.settingsFile.empty())
    for (const auto& entry : captions)
      entry.action->setText(Cp1252ToQString(settings.ReadString("TextEditor", entry.key, entry.caption)));
  editor_.viewerIndex = 0;
  // A window shown without OpenFor therefore loads too; with no report file it starts a new
  // report.
  editor_.loaded = false;
}

void TReportForm::OpenFor(const DCMStudy& study, const std::string& reportFile, int viewerIndex,
                          const QRect& viewerToolBar) {
  // The handover and the tool bar's place must be set before show(): showEvent runs FormActivate
  // at once, which loads the report and places the window from them.
  editor_.HandOver(study, reportFile, viewerIndex);
  viewerToolBar_ = viewerToolBar;
  show();
  FormActivate();  // a window already shown is not activated anew, and reloads here
  raise();
  activateWindow();
}

void TReportForm::FormActivate() {
  // Activation comes back each time the user returns to the window; loading again then would
  // overwrite the text being typed. HandOver clears the flag when a reload is wanted.
  if (editor_.loaded) return;
  editor_.Load();
  setWindowTitle(Cp1252ToQString(editor_.Caption()));
  // An addendum has its status fixed by Load, so the choice is locked.
  ComboBox1->setEnabled(!editor_.AddendumMode());
  ComboBox1->setCurrentIndex(editor_.statusIndex);
  const bool addendum = editor_.AddendumMode();
  RichEdit2->setVisible(addendum);
  RichEdit2->setFixedHeight(addendum ? 100 : 0);
  // Outside addendum mode this text is empty, which also clears what an earlier report left here;
  // PrintReportTo prints this control as well.
  RichEdit2->setPlainText(ToEditText(editor_.EarlierText()));
  layout()->activate();  // the earlier text's place before anything is drawn
  bool fromTemplate = false;
  RichEdit1->setPlainText(ToEditText(editor_.EditText(&fromTemplate)));
  if (fromTemplate) RichEdit1->setFocus();
  // Filling in the text is not an edit by the user, so the flag is cleared after it.
  RichEdit1->document()->setModified(false);
  RichEdit1Change();
  PlaceBesideViewer();
}

void TReportForm::PlaceBesideViewer() {
  // The screen under the middle of the tool bar is chosen; screenAt gives null when that point
  // lies on no screen, and the primary screen is used instead.
  QScreen* screen = viewerToolBar_.isEmpty() ? nullptr : QGuiApplication::screenAt(viewerToolBar_.center());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  // Without a viewer: the work area's top-left corner.
  if (viewerToolBar_.isEmpty()) return move(area.topLeft());
  // The frame is known once the window manager has framed the window; until then it is
  // taken as a title bar above the client, and the window is placed again once the
  // real frame is known (moveEvent).
  const QRect client = geometry();
  // The margins are the distances between the client and the framed rectangle: a client starting
  // at x = 108 in a frame starting at x = 100 gives a left margin of 8.
  QMargins frame(client.left() - frameGeometry().left(), client.top() - frameGeometry().top(),
                 frameGeometry().right() - client.right(), frameGeometry().bottom() - client.bottom());
  placeWhenFramed_ = frame.isNull();
  if (placeWhenFramed_) frame.setTop(style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this));
  // QRect::bottom() is the last row inside the rectangle, hence the + 1: a tool bar at y = 0 with
  // height 40 has bottom 39, and the first free row is 40. The size passed on includes the frame.
  const ScreenRect place =
      BelowToolBar({area.left(), area.top(), area.width(), area.height()}, viewerToolBar_.bottom() + 1,
                   client.width() + frame.left() + frame.right(), client.height() + frame.top() + frame.bottom());
  // setGeometry places the client, not the frame, so the left and top margins are added back to
  // the outer position.
  setGeometry(place.left + frame.left(), place.top + frame.top(), client.width(), client.height());
}

void TReportForm::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  // The second placement finds a real frame and clears `placeWhenFramed_` before it moves the
  // window, so the move event it causes does not place it again.
  if (placeWhenFramed_ && frameGeometry() != geometry()) PlaceBesideViewer();
}

void TReportForm::RichEdit1Change() {
  StatusBar->showMessage(QString::fromStdString(
      ReportStatusText(RichEdit1->document()->isModified(), editor_.statusIndex)));
}

void TReportForm::ComboBox1Change() {
  // The index is stored first because setModified can trigger RichEdit1Change, which reads it. If
  // the flag was already set no signal comes, so the direct call below is needed.
  editor_.statusIndex = ComboBox1->currentIndex();
  RichEdit1->document()->setModified(true);
  RichEdit1Change();
}

void TReportForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void TReportForm::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // ActivationChange is sent on losing activation as well; isActiveWindow lets only the gain
  // through.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TReportForm::closeEvent(QCloseEvent* event) {
  // The result of the save does not hold back the close: FormClose returns nothing, and the base
  // class handles the event afterwards.
  FormClose();
  QDialog::closeEvent(event);
}

void TReportForm::FormClose() {
  // The question is asked whether or not the text was modified. Without a prompt nothing is
  // stored, and Store relies on this check because it uses the prompt directly.
  if (services_.prompt != nullptr && services_.prompt->YesNo("WARNING", "Do you want to save the Report?")) Store();
  // Only the parsed object is released. The texts and `loaded` stay, so showing the window again
  // does not reload until the next HandOver.
  editor_.loadedReport.reset();
}

void TReportForm::Store() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  editor_.statusIndex = ComboBox1->currentIndex();
  // Only RichEdit1 is passed on; in addendum mode TextToStore puts the earlier text in front from
  // `reportText`, not from RichEdit2.
  const ReportEditor::SaveResult result = editor_.Save(FromEditText(RichEdit1->toPlainText()));
  QApplication::restoreOverrideCursor();
  // Whatever kept the report from being stored, the user must know that the text typed
  // is not kept (the reasons are in the log).
  if (result != ReportEditor::SaveResult::kStored) services_.prompt->ShowMessage("ERROR, Saving Report");
}

void TReportForm::AboutMenuClick() {
  if (services_.prompt != nullptr) services_.prompt->ShowMessage("ZelvaniSoft Report Writer");
}

void TReportForm::FileExitClick() { close(); }

void TReportForm::SpeedButton14Click() { close(); }

void TReportForm::FileNewClick() {
  // Only the editor's text is emptied; `reportUID` stays, so a save still goes to the loaded
  // report.
  RichEdit1->clear();
  RichEdit1->document()->setModified(false);
}

void TReportForm::FileOpenClick() {
  const QString path = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                    "Rich Text Files (*.RTF *.rtf);;Text Document (*.TXT *.txt)");
  if (path.isEmpty()) return;
  std::vector<uint8_t> bytes;
  std::string error;
  // On failure file_size returns the largest uintmax_t, which is above the limit, and the || then
  // skips the read.
  std::error_code sizeError;
  // A report is text of some pages: a file far larger is no report to edit.
  if (std::filesystem::file_size(path.toStdString(), sizeError) > kMaxOpenedText || sizeError ||
      !platform::ReadWholeFile(path.toStdString(), bytes, error)) {
    services_.prompt->ShowMessage("ERROR, can't open " + path);
    return;
  }
  // The bytes pass through the reports' 8-bit text before they are shown, so the editor holds what
  // that encoding can carry.
  RichEdit1->setPlainText(ToEditText(Utf8ToCp1252(std::string(bytes.begin(), bytes.end()))));
  RichEdit1->setFocus();
  RichEdit1->document()->setModified(false);
}

// The edit commands address RichEdit1 whichever control has the focus.
void TReportForm::EditUndoClick() { RichEdit1->undo(); }
void TReportForm::EditCutClick() { RichEdit1->cut(); }
void TReportForm::EditCopyClick() { RichEdit1->copy(); }
void TReportForm::EditPasteClick() { RichEdit1->paste(); }

void TReportForm::FilePrintClick() {
  QPrinter printer(QPrinter::HighResolution);
  // The dialog writes the user's choices into `printer`, which is then ready for PrintReportTo.
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() != QDialog::Accepted) return;
  PrintReportTo(printer);
}

bool TReportForm::PrintReportTo(QPrinter& printer) {
  // Prints what the controls hold now, saved or not, with the earlier text first.
  const std::string text = FromEditText(RichEdit2->toPlainText() + RichEdit1->toPlainText());
  return PrintReport(editor_.study.PatientName, ReportTextPages(text), printer);
}

}  // namespace vrk
