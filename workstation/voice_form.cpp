/*
 * Drives a Dictation object from a small window of buttons, a recordings list and a level meter.
 * Click handlers call the dictation, then refresh the widgets from its entries and status; a timer
 * does the same for the meter and clock. Showing the window starts the timer and any pending
 * set-up, and closing it stops both timer and dictation, so one window can be opened again and
 * again. Which buttons are enabled keeps the user to a valid order: Record before Pause and Stop,
 * a selected entry before Play and Delete, at least one entry before Send.
 */
#include "workstation/voice_form.h"

#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "platform/program_folder.h"

namespace vrk {

namespace {

// The wheel steps images at most this often (the window does not block to slow it).
constexpr qint64 kWheelInterval = 500;

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, bool enabled) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setEnabled(enabled);
  // Three buttons share a row of the narrow window whatever the font's width.
  button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  return button;
}

// A null family or a point size of 0 keeps the label's default font for that part.
QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, const char* family, int points,
                  bool bold) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  QFont font = label->font();
  if (family != nullptr) font.setFamily(family);
  if (points > 0) font.setPointSize(points);
  font.setBold(bold);
  label->setFont(font);
  return label;
}

}  // namespace

// The dictation is built on *audio_, so audio_ has to be declared before dictation_ in the class;
// it is then also destroyed after it. services.prompt must not be null, as it is dereferenced
// here.
TVoiceFrm::TVoiceFrm(const Services& services, std::unique_ptr<AudioDevice> audio, QWidget* parent)
    : QDialog(parent),
      services_(services),
      audio_(audio ? std::move(audio) : MakeSystemAudio()),
      dictation_(*audio_, *services_.prompt, platform::ProgramFolder() + "work/") {
  setObjectName("VoiceFrm");
  setWindowTitle("Test MCI");
  QFont font = this->font();
  font.setFamily("Tahoma");
  font.setPointSize(8);
  setFont(font);
  QPalette grey = palette();
  grey.setColor(QPalette::Window, QColor(128, 128, 128));
  setPalette(grey);
  setAutoFillBackground(true);
  resize(224, 401);
  setMaximumSize(240, 440);
  MakeControls();
  FormCreate();
}

// Builds the widgets, which the window owns through Qt's parent links, and wires their signals.
// Record and Cancel start enabled; the other buttons wait for a handler to enable them.
void TVoiceFrm::MakeControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(4);
  StaticText2 = MakeLabel(this, "StaticText2", "Voice Recorder", nullptr, 10, true);
  Status = MakeLabel(this, "Status", "", "Calibri", 12, false);
  Status->setStyleSheet("color: red");
  Label1 = MakeLabel(this, "Label1", "Ready", "Calibri", 18, true);
  layout->addWidget(StaticText2);
  layout->addWidget(Status);
  layout->addWidget(Label1);
  auto* recorder = new QHBoxLayout;
  Button1 = MakeButton(this, "Button1", "Record", true);
  Button6 = MakeButton(this, "Button6", "Pause", false);
  Button2 = MakeButton(this, "Button2", "Stop", false);
  for (QPushButton* button : {Button1, Button6, Button2}) recorder->addWidget(button);
  layout->addLayout(recorder);
  Record_List = MakeLabel(this, "Record_List", "Records:", nullptr, 0, false);
  layout->addWidget(Record_List);
  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName("ListBox1");
  // The stretch of 1 gives the list the spare height when the window grows.
  layout->addWidget(ListBox1, 1);
  auto* player = new QHBoxLayout;
  Button4 = MakeButton(this, "Button4", "Play", false);
  Button5 = MakeButton(this, "Button5", "Stop", false);
  Delete = MakeButton(this, "Delete", "Delete", false);
  for (QPushButton* button : {Button4, Button5, Delete}) player->addWidget(button);
  layout->addLayout(player);
  auto* sending = new QHBoxLayout;
  Button3 = MakeButton(this, "Button3", "Cancel", true);
  Save = MakeButton(this, "Save", "Send", false);
  sending->addWidget(Button3);
  sending->addWidget(Save);
  layout->addLayout(sending);
  Label2 = MakeLabel(this, "Label2", "Mic status...", nullptr, 0, false);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  layout->addWidget(Label2);
  layout->addWidget(ProgressBar1);
  Timer1 = new QTimer(this);
  // Ten ticks a second once started; FormActivate starts the timer, not this method.
  Timer1->setInterval(100);

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(ListBox1, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
  connect(Delete, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(Save, &QPushButton::clicked, this, [this] { SaveClick(); });
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

// Puts off the dictation's set-up until the window is first shown, when FormActivate sees the
// flag.
void TVoiceFrm::FormCreate() { dictation_.VoiceSetupPending = true; }

// The study and cell are stored before show(), because showing a hidden window runs showEvent and
// may call SetUp at once. If the window is already visible, no set-up runs: the fields change and
// the window comes to the front.
void TVoiceFrm::OpenFor(const std::string& studyInstanceUID, int viewerIndex, int activeCell) {
  dictation_.studyInstanceUID = studyInstanceUID;
  dictation_.viewerIndex = viewerIndex;
  dictation_.activeCell = activeCell;
  show();
  raise();
  activateWindow();
}

// Qt may send a show event more than once in the window's life, so FormActivate has to bear
// repeated calls; starting a running timer merely restarts its interval.
void TVoiceFrm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void TVoiceFrm::FormActivate() {
  // The meter and the clock run while the window is shown (the input is not held open
  // by a hidden window).
  Timer1->start();
  if (!dictation_.VoiceSetupPending) return;
  // With Record disabled the user cannot reach Pause or Stop either, since a successful Record is
  // what enables them.
  if (!dictation_.SetUp()) Button1->setEnabled(false);
}

// The meter moves even when nothing is being recorded. Clock and status are refreshed during a
// recording alone, so the status that Button2Click sets stays readable. The level has to lie
// within the bar's 0 to 100, as Qt ignores values outside the range.
void TVoiceFrm::Timer1Timer() {
  dictation_.Tick();
  ProgressBar1->setValue(dictation_.level);
  if (!dictation_.Recording) return;
  Label1->setText(QString::fromStdString(dictation_.ClockText()));
  Status->setText(QString::fromStdString(dictation_.status));
}

// Starts a recording and also resumes a paused one, when the caption reads Resume. The button is
// disabled first so that a second click cannot start another while Record() runs; on failure it is
// enabled again and Pause and Stop stay as they were.
void TVoiceFrm::Button1Click() {
  Button1->setEnabled(false);
  if (!dictation_.Record()) {
    Button1->setEnabled(true);
    return;
  }
  Button2->setEnabled(true);
  Button6->setEnabled(true);
}

// Enables Button1 under the caption Resume; Button2Click changes the caption back to Record.
void TVoiceFrm::Button6Click() {
  dictation_.Pause();
  Button1->setEnabled(true);
  Button1->setText("Resume");
  Status->setText(QString::fromStdString(dictation_.status));
}

void TVoiceFrm::Button2Click() {
  Button1->setEnabled(true);
  Button2->setEnabled(false);
  Button6->setEnabled(false);
  dictation_.Stop();
  // Read after Stop(), so that Send and the list reflect the entries as Stop() leaves them.
  Save->setEnabled(!dictation_.entries.empty());
  ShowList();
  Status->setText(QString::fromStdString(dictation_.status));
  Button1->setText("Record");
}

// Rebuilds the list in the order of the entries, so a row number is also the entry's index, which
// ListBox1Click passes to Select. Clearing also drops the current row.
void TVoiceFrm::ShowList() {
  ListBox1->clear();
  for (const std::string& entry : dictation_.entries) ListBox1->addItem(QString::fromStdString(entry));
}

void TVoiceFrm::EnableSelection(bool enabled) {
  Button4->setEnabled(enabled);
  Button5->setEnabled(enabled);
  Delete->setEnabled(enabled);
}

void TVoiceFrm::ListBox1Click() {
  dictation_.Select(ListBox1->currentRow());
  // Follows the index the dictation settled on rather than the row clicked; a negative index means
  // nothing is selected.
  EnableSelection(dictation_.SelectedRecordIndex >= 0);
}

void TVoiceFrm::Button4Click() { dictation_.Play(); }

void TVoiceFrm::Button5Click() { dictation_.StopPlaying(); }

void TVoiceFrm::DeleteClick() {
  dictation_.Delete();
  ShowList();
  // The rebuilt list has no current row, so Play, Stop and Delete wait for the next click.
  EnableSelection(false);
  Save->setEnabled(!dictation_.entries.empty());
}

void TVoiceFrm::Button3Click() {
  // When Cancel() returns false the window stays open and nothing is reset; otherwise close()
  // leads through closeEvent to FormClose.
  if (dictation_.Cancel()) close();
}

// Send is disabled while Send() runs, to prevent a second sending. Afterwards the remaining
// entries decide: if some are left and the window stays open, the user can try again.
void TVoiceFrm::SaveClick() {
  Save->setEnabled(false);
  const bool done = dictation_.Send();
  Save->setEnabled(!dictation_.entries.empty());
  if (done) close();
}

void TVoiceFrm::closeEvent(QCloseEvent* event) {
  FormClose();
  QDialog::closeEvent(event);
}

// The timer stops first so that no tick reaches a closed dictation. The window object lives on, so
// list and buttons are reset here for the next opening, when FormActivate starts the timer again.
void TVoiceFrm::FormClose() {
  Timer1->stop();
  dictation_.Close();
  ShowList();
  EnableSelection(false);
  Save->setEnabled(false);
}

void TVoiceFrm::wheelEvent(QWheelEvent* event) {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // Events that come too early are dropped without moving lastWheel_, so steady scrolling still
  // steps: after a step at 1000 ms, one at 1300 is ignored and one at 1500 steps again. The size
  // of the turn does not matter, just its sign; a negative delta means the next image.
  if (stepper_ && now - lastWheel_ >= kWheelInterval && event->angleDelta().y() != 0) {
    lastWheel_ = now;
    stepper_(event->angleDelta().y() < 0 ? 1 : -1);
  }
  event->ignore();
}

}  // namespace vrk
