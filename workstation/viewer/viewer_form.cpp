// The viewer window's life: creation, the tool bar and menus, opening, the first
// activation that makes the cells, placement on its monitor, and the close.
#include "workstation/viewer/viewer_form.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>

#include "core/log_writer.h"
#include "platform/ini_file.h"
#include "workstation/viewer/display_settings.h"
#include "workstation/viewer/header_form.h"
#include "workstation/viewer/modal_window.h"
#include "workstation/viewer/monitors.h"
#include "workstation/viewer/plain_text.h"
#include "workstation/viewer/prompt.h"
#include "workstation/viewer/thumbnail_column.h"
#include "workstation/viewer/viewer_layout.h"

namespace vrk {

namespace {

QToolButton* MakeButton(QToolBar* bar, const char* name, const char* caption, const char* hint, bool checkable) {
  auto* button = new QToolButton(bar);
  button->setObjectName(name);
  button->setText(caption);
  button->setToolTip(hint);
  button->setCheckable(checkable);
  // Clicking a button leaves the keyboard focus where it was, so the viewer's keys go on working.
  button->setFocusPolicy(Qt::NoFocus);
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setMinimumSize(78, 60);
  // The bar wraps the widget in an action of its own, which ShowModeButtons looks up later.
  bar->addWidget(button);
  return button;
}

// The menu owns the action; the object name is set apart from the caption, which may change later,
// as the presets' captions do.
QAction* MakeItem(QMenu* menu, const char* name, const char* caption, bool checkable) {
  QAction* action = menu->addAction(caption);
  action->setObjectName(name);
  action->setCheckable(checkable);
  return action;
}

}  // namespace

// The order of construction matters: the buttons exist before the menus attach to them, and the
// settings come last because their hints replace the tool tips the buttons were made with. Neither
// timer runs yet; Timer1 is started by FormActivate. The cells are not made here but at the first
// activation with studies.
TViewerFrm::TViewerFrm(const std::string& settingsFile, int index, ViewerMode mode)
    : Timer1([this] { Timer1Timer(); }),
      Timer2([this] { Timer2Timer(); }),
      settingsFile_(settingsFile),
      mode_(mode) {
  viewerIndex = index;
  setObjectName(index == 0 ? "ViewerFrm" : "ViewerFrm1");
  setWindowTitle("DICOM Viewer");
  resize(900, 483);
  QFont font = this->font();
  font.setFamily("Tahoma");
  font.setPixelSize(11);
  setFont(font);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);
  setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
  ownPrompt_ = std::make_unique<QtPrompt>();
  prompt_ = ownPrompt_.get();
  // The lambda reads studyList when a load starts, not now, so it passes the list of the current
  // opening. MakeCells copies the starter into the cells, so a replacement set later reaches the
  // cells made after it.
  loadStarter_ = [this](DCMStudy& study, DCMSeries& series) { loaders.StartSeries(studyList, study, series); };
  // A first image read, or a load's end, is drawn at once rather than at the next tick.
  // The loads are joined before the window's object goes (the loaders are a member), and
  // a call queued to a window that has gone is dropped.
  loaders.SetWake([this] { QMetaObject::invokeMethod(this, [this] { LoadersWoke(); }, Qt::QueuedConnection); });
  BuildToolBar();
  BuildMenus();
  ShowModeButtons();
  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setObjectName("ScrollBox1");
  ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ScrollBox1->setFrameShape(QFrame::NoFrame);
  // Worked with the mouse alone: as the focus it took the arrow keys (to scroll), so
  // that Right and Left never reached the viewer's shortcuts (the print window's keys).
  ScrollBox1->setFocusPolicy(Qt::NoFocus);
  Panel1 = new QWidget;
  Panel1->setObjectName("Panel1");
  Panel1->setFixedWidth(140);
  Panel1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Panel1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { CineRates->popup(Panel1->mapToGlobal(at)); });
  thumbnails = new ThumbnailColumn(loaders.Pool(), Panel1);
  // The hooks are filled before BuildThumbnails makes any series panel; the panels keep a
  // reference to this one set of hooks.
  thumbnails->Hooks().clicked = [this](const SeriesPick& pick) { ThumbnailClicked(pick); };
  thumbnails->Hooks().dragStarted = [this](const SeriesPick& pick) { ThumbnailDragStarted(pick); };
  thumbnails->Hooks().dropped = [this](const SeriesPick& pick, QPoint at) { ThumbnailDropped(pick, at); };
  ScrollBox1->setWidget(Panel1);
  // A scroll area receives its mouse and wheel events on its viewport, hence the filter there and
  // not on ScrollBox1 itself.
  ScrollBox1->viewport()->installEventFilter(this);
  // The box is 160 wide and the panel 140, which leaves 20 for the vertical scroll bar. The height
  // is kept from going negative when the window is lower than the tool bar.
  ScrollBox1->setGeometry(0, ToolBar1->height(), 160, std::max(0, height() - ToolBar1->height()));
  // FormCreate: the settings and the windows each viewer owns.
  platform::IniFile file(settingsFile_);
  // The setup is held outside the viewer; MakeCells and FormActivate fetch it again with
  // CurrentDisplaySetup at each opening, so changes made in between take effect there.
  SetDisplaySetup(ReadDisplaySetup(file));
  InvertBtn->setToolTip(SettingText(file.ReadString(kViewerSection, "InvertBtnHint", "Invert")));
  RulerBtn->setToolTip(SettingText(file.ReadString(kViewerSection, "MeasureBtnHint", "Measure")));
  ResetBtn->setToolTip(SettingText(file.ReadString(kViewerSection, "ResetBtnHint", "Reset")));
  DICOMBtn->setToolTip(SettingText(file.ReadString(kViewerSection, "DICOMBtnHint", "DICOM Header")));
  ReportBtn->setToolTip(SettingText(file.ReadString(kViewerSection, "ReportBtnHint", "Write Report")));
  PrintBtn->setToolTip(SettingText(file.ReadString(kViewerSection, "PrintBtnHint", "Print Dialog")));
}

// The timers stop first so that no tick finds half-freed cells. The cells go before the list
// because they hold a plain pointer to it.
TViewerFrm::~TViewerFrm() {
  Timer1.SetInterval(0);
  Timer2.SetInterval(0);
  for (auto& cell : cells) cell.reset();
  studyList.reset();
}

void TViewerFrm::SetPrompt(Prompt* prompt) {
  // Null goes back to the viewer's own prompt, so prompt_ is not null after construction.
  prompt_ = prompt != nullptr ? prompt : ownPrompt_.get();
  // Living cells hold a copy of the pointer and must be given the new one; cells made later get it
  // from MakeCells.
  for (auto& cell : cells)
    if (cell) cell->prompt = prompt_;
}

void TViewerFrm::BuildToolBar() {
  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setFixedHeight(65);
  ToolBar1->setStyleSheet(
      "QToolBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #c0c0c0, stop:1 #808080); }");
  // The order of these calls is the order on the bar. The checkable buttons are those that show a
  // state; the others just trigger an action.
  HomeBtn = MakeButton(ToolBar1, "HomeBtn", "Home", "Home", false);
  ZoomBtn = MakeButton(ToolBar1, "ZoomBtn", "Zoom", "Zoom", true);
  WLButton = MakeButton(ToolBar1, "WLButton", "WWWC", "Window/Level", true);
  PanBtn = MakeButton(ToolBar1, "PanBtn", "Pan", "Pan", true);
  ScrollBtn = MakeButton(ToolBar1, "ScrollBtn", "Scroll", "Scroll", true);
  PlayBtn = MakeButton(ToolBar1, "PlayBtn", "Cine", "Play", true);
  InvertBtn = MakeButton(ToolBar1, "InvertBtn", "Invert", "Invert", true);
  RulerBtn = MakeButton(ToolBar1, "RulerBtn", "Ruler", "Measure", true);
  LayoutBtn = MakeButton(ToolBar1, "LayoutBtn", "Layout", "Layout", false);
  ResetBtn = MakeButton(ToolBar1, "ResetBtn", "Reset", "Reset", false);
  DICOMBtn = MakeButton(ToolBar1, "DICOMBtn", "DICOM", "DICOM Header", false);
  ReportBtn = MakeButton(ToolBar1, "ReportBtn", "Report", "Write Report", false);
  VoiceRecBtn = MakeButton(ToolBar1, "VoiceRecBtn", "Voice Rec.", "Voice Recording", false);
  PrintBtn = MakeButton(ToolBar1, "PrintBtn", "Print", "Print Dialog", true);
  CloseBtn = MakeButton(ToolBar1, "CloseBtn", "Exit", "Close", false);
  // The clicked signal is not sent by setChecked, so FormActivate and FormClose can set the
  // buttons' states without running these handlers. LayoutBtn has no handler, as pressing it opens
  // its menu.
  connect(HomeBtn, &QToolButton::clicked, this, [this] { HomeBtnClick(); });
  connect(ZoomBtn, &QToolButton::clicked, this, [this] { ZoomBtnClick(); });
  connect(WLButton, &QToolButton::clicked, this, [this] { WLButtonClick(); });
  connect(PanBtn, &QToolButton::clicked, this, [this] { PanBtnClick(); });
  connect(ScrollBtn, &QToolButton::clicked, this, [this] { ScrollBtnClick(); });
  connect(PlayBtn, &QToolButton::clicked, this, [this] { PlayBtnClick(); });
  connect(InvertBtn, &QToolButton::clicked, this, [this] { InvertBtnClick(); });
  connect(RulerBtn, &QToolButton::clicked, this, [this] { RulerBtnClick(); });
  connect(ResetBtn, &QToolButton::clicked, this, [this] { ResetBtnClick(); });
  connect(DICOMBtn, &QToolButton::clicked, this, [this] { DICOMBtnClick(); });
  connect(ReportBtn, &QToolButton::clicked, this, [this] { ReportBtnClick(); });
  connect(VoiceRecBtn, &QToolButton::clicked, this, [this] { VoiceRecBtnClick(); });
  connect(PrintBtn, &QToolButton::clicked, this, [this] { PrintBtnClick(); });
  connect(CloseBtn, &QToolButton::clicked, this, [this] { CloseBtnClick(); });
}

void TViewerFrm::ShowModeButtons() {
  // A widget on a tool bar is shown and hidden through the bar's action for it.
  const bool workstation = mode_ == ViewerMode::Workstation;
  // In Disc mode the three buttons are hidden but still exist, so code that touches them, such as
  // PrintBtn in FormActivate, needs no check of the mode.
  for (QToolButton* button : {ReportBtn, VoiceRecBtn, PrintBtn})
    for (QAction* action : ToolBar1->actions())
      if (ToolBar1->widgetForAction(action) == button) action->setVisible(workstation);
}

bool TViewerFrm::IsPrintWindowKey(int key, Qt::KeyboardModifiers modifiers) {
  // The Control test looks at that one bit, so Ctrl+Shift+P counts too; the arrows count with
  // whatever modifiers are held.
  return (key == Qt::Key_P && (modifiers & Qt::ControlModifier)) || key == Qt::Key_Left || key == Qt::Key_Right;
}

void TViewerFrm::BuildMenus() {
  LayoutMenu = new QMenu(this);
  N1x11 = MakeItem(LayoutMenu, "N1x11", "1x1", false);
  N1x21 = MakeItem(LayoutMenu, "N1x21", "1x2", false);
  N1x31 = MakeItem(LayoutMenu, "N1x31", "1x3", false);
  N2x21 = MakeItem(LayoutMenu, "N2x21", "2x2", false);
  N2x31 = MakeItem(LayoutMenu, "N2x31", "2x3", false);
  connect(N1x11, &QAction::triggered, this, [this] { N1x11Click(); });
  connect(N1x21, &QAction::triggered, this, [this] { N1x21Click(); });
  connect(N1x31, &QAction::triggered, this, [this] { N1x31Click(); });
  connect(N2x21, &QAction::triggered, this, [this] { N2x21Click(); });
  connect(N2x31, &QAction::triggered, this, [this] { N2x31Click(); });
  LayoutBtn->setMenu(LayoutMenu);
  // The whole button opens the menu. The buttons given MenuButtonPopup below keep their own click
  // and open the menu from the arrow beside it.
  LayoutBtn->setPopupMode(QToolButton::InstantPopup);

  WLPresets = new QMenu(this);
  const char* presetNames[] = {"Window11", "Window21", "Window31", "Window41"};
  for (int p = 0; p < 4; ++p) {
    // These captions stand until FormActivate puts in the preset names from the display setup. The
    // temporary string lasts until MakeItem has returned, and the action keeps its own copy of the
    // text.
    WindowPresets[static_cast<size_t>(p)] =
        MakeItem(WLPresets, presetNames[p], ("Window" + std::to_string(p + 1)).c_str(), false);
    connect(WindowPresets[static_cast<size_t>(p)], &QAction::triggered, this, [this, p] { PresetClick(p); });
  }
  WLButton->setMenu(WLPresets);
  WLButton->setPopupMode(QToolButton::MenuButtonPopup);

  Measurements = new QMenu(this);
  // An action group is exclusive by default: checking one item unchecks the item checked before.
  auto* measureGroup = new QActionGroup(Measurements);
  for (size_t i = 0; i < std::size(kMeasureItems); ++i) {
    QAction* item = MakeItem(Measurements, kMeasureItems[i].name, kMeasureItems[i].caption, true);
    measureGroup->addAction(item);
    MeasureItems[i] = item;
    connect(item, &QAction::triggered, this, [this, i] { MeasureItemClick(static_cast<int>(i)); });
  }
  // Checking from code does not send triggered, so MeasureItemClick is not run here.
  MeasureItems[0]->setChecked(true);
  RulerBtn->setMenu(Measurements);
  RulerBtn->setPopupMode(QToolButton::MenuButtonPopup);

  CineRates = new QMenu(this);
  auto* rateGroup = new QActionGroup(CineRates);
  // CineRateItems has room for six, so kCineRates must not grow beyond that without it.
  for (size_t i = 0; i < std::size(kCineRates); ++i) {
    QAction* item = MakeItem(CineRates, kCineRates[i].name, kCineRates[i].caption, true);
    rateGroup->addAction(item);
    CineRateItems[i] = item;
    connect(item, &QAction::triggered, this, [this, i] { CineRateClick(static_cast<int>(i)); });
  }
  CineRateItems[kCheckedCineRate]->setChecked(true);
  // The same menu also opens as the context menu of the thumbnail panel.
  PlayBtn->setMenu(CineRates);
  PlayBtn->setPopupMode(QToolButton::MenuButtonPopup);
}

void TViewerFrm::CloseStudies() {
  if (!studyList) return;
  // A visible window goes through close() and closeEvent, which calls FormClose and hides it; a
  // hidden one is emptied directly. Either way studyList is null afterwards, so a second call does
  // nothing.
  if (isVisible())
    close();
  else
    FormClose();
}

void TViewerFrm::OpenStudy(StudyNodes studies, int monitor, QWidget* modalOver) {
  // At log level 2 the open is timed, as each cell's first image is when it is painted.
  if (LogLevel.load() > 1) WriteLog("DEBUG, TViewerFrm::OpenStudy, " + MonotonicMilliseconds() + " ms");
  // This has to come before the new list is stored, since FormClose drops studyList. It also sets
  // firstActivationPending again, without which the next show would make no cells.
  CloseStudies();
  monitorNumber = monitor;
  if (studies.empty()) return;
  // The list must be in place before the window is shown: showEvent leads to FormActivate, which
  // sets up cells only when there are studies.
  studyList = std::make_shared<StudyNodes>(std::move(studies));
  // With two or more monitors the viewer is shown without blocking even when a window to be modal
  // over is given.
  if (modalOver != nullptr && MonitorRects().size() < 2) {
    ShowModal(*this, *modalOver);
    return;
  }
  show();
  raise();
  activateWindow();
}

TChildImage* TViewerFrm::Cell(int i) const {
  // Out of range gives null, as does a valid index before MakeCells or after a close. ActiveCell
  // relies on this, because activeCell starts at -1.
  if (i < 0 || i >= static_cast<int>(cells.size())) return nullptr;
  return cells[static_cast<size_t>(i)].get();
}

void TViewerFrm::MakeCells() {
  const DisplaySetup setup = CurrentDisplaySetup();
  // Six cells are made whatever layout the opening chooses, and they start hidden.
  for (int i = 0; i < 6; ++i) {
    auto cell = std::make_unique<TChildImage>(this);
    cell->hide();
    cell->cellNumber = i;
    cell->secondLevelText = setup.SecondLevelText;
    // A plain pointer: the cells have to be destroyed before studyList is released, an order that
    // FormClose and the destructor both keep.
    cell->studies = studyList.get();
    cell->viewerIndex = viewerIndex;
    cell->prompt = prompt_;
    cell->startLoad = loadStarter_;
    // The viewer takes its active cell again once a drop has selected its cell.
    cell->afterDrop = [this] {
      // Queued, so the drop has finished in the cell before the active cell changes; the selection
      // is read when the call runs, not when it is posted.
      QMetaObject::invokeMethod(this, [this] { SetActiveCell(SelectedCell()); }, Qt::QueuedConnection);
    };
    // The viewer sees the cell's events in eventFilter before the cell does.
    cell->installEventFilter(this);
    cells[static_cast<size_t>(i)] = std::move(cell);
  }
  // Agrees with activeCell, which FormActivate sets to 0 just before.
  cells[0]->selected = true;
}

void TViewerFrm::FormActivate() {
  // The block runs once per opening. Later shows, such as a return from being minimised, skip it
  // and just bring the print button and Timer1 up to date; FormClose sets the flag again.
  if (firstActivationPending && studyList) {
    firstActivationPending = false;
    // Clears the mark that an earlier close by the other viewer may have left, so that this
    // viewer's next close reaches the other one again.
    closedByOther = false;
    measureMode = false;
    cineRunning = false;
    // Window/level is the tool in force at each opening, whatever was chosen in the last one; the
    // buttons are set to match.
    windowLevelMode = true;
    WLButton->setChecked(true);
    for (QToolButton* button : {ZoomBtn, PanBtn, ScrollBtn, PlayBtn}) button->setChecked(false);
    PlayBtn->setText("Play");
    activeCell = 0;
    const DisplaySetup setup = CurrentDisplaySetup();
    for (size_t p = 0; p < 4; ++p) WindowPresets[p]->setText(SettingText(setup.Presets[p].Name));
    singlePort = setup.SinglePort;
    MakeCells();
    std::vector<SeriesSummary> series;
    // Series are summarised for a single study alone; with two studies ChooseOpening gets their
    // number and an empty list. A null series is entered as "AU" with no images, which keeps the
    // positions equal to the series indices.
    if (studyList && studyList->size() == 1 && (*studyList)[0])
      for (const auto& one : (*studyList)[0]->Series)
        series.push_back({one ? one->Modality : "AU", one ? static_cast<int>(one->Images.size()) : 0});
    const Opening opening = ChooseOpening(studyList ? static_cast<int>(studyList->size()) : 0, series, singlePort);
    // Bounded by both lengths: surplus starts are ignored, and cells without a start keep the
    // values they were made with.
    for (size_t k = 0; k < opening.starts.size() && k < cells.size(); ++k) {
      cells[k]->startStudy = opening.starts[k].study;
      cells[k]->startSeries = opening.starts[k].series;
      cells[k]->startImage = opening.starts[k].image;
    }
    cellCount = opening.cellCount;
    // An opening with no cells is not laid out.
    if (cellCount > 0) ApplyLayout(cellCount);
    UpdateButtons();
    BuildThumbnails();
    // What was read while the cells were hung is shown at once, not a tick later.
    if (refreshRequested.load(std::memory_order_acquire)) RefreshCells();
  }
  if (!printWindowVisible_) PrintBtn->setChecked(false);
  // From here Timer1 fills the cells. A non-zero interval is also what lets LoadersWoke act.
  Timer1.SetInterval(100);
}

void TViewerFrm::FormShow() {
  const std::vector<ScreenRect> monitors = MonitorRects();
  // One monitor, or a number the desktop does not have, gives a maximised window: with two
  // monitors, numbers 0 and 1 are placed and 2 is not.
  if (monitors.size() < 2 || monitorNumber < 0 || static_cast<size_t>(monitorNumber) >= monitors.size()) {
    showMaximized();
    return;
  }
  const ScreenRect& rect = monitors[static_cast<size_t>(monitorNumber)];
  setGeometry(rect.left, rect.top, rect.width, rect.height);
}

void TViewerFrm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window is placed before the cells are made, so the first layout starts from the new
  // geometry; a size that arrives later is handled by resizeEvent.
  FormShow();
  FormActivate();
}

void TViewerFrm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The tool bar and thumbnail box are placed by hand here. The box keeps its width and takes the
  // height below the bar.
  ToolBar1->setGeometry(0, 0, width(), ToolBar1->height());
  ScrollBox1->setGeometry(0, ToolBar1->height(), ScrollBox1->width(), std::max(0, height() - ToolBar1->height()));
  // The cells are laid out anew as soon as they exist: their first images may still be
  // on their way.
  if (!firstActivationPending) ApplyLayout(cellCount);
}

void TViewerFrm::WaitForLoaders() {
  // Queued loads are dropped and running ones stop at their next object; the wait lasts
  // only while one still runs, and never beyond the bound. A load that outlasts it keeps
  // the studies it reads alive by itself.
  if (!loaders.Close()) WriteLog("WARNING, TViewerFrm::FormClose, a loader still runs after the close");
}

void TViewerFrm::LoadersWoke() {
  // The call was queued, so the viewer may have closed since or not yet been activated. An
  // interval of 0 means Timer1 is stopped or held; running its handler then could enter it a
  // second time.
  if (!studyList || firstActivationPending || Timer1.Interval() == 0) return;
  Timer1Timer();
}

// Ends the opening in a fixed order: flags and timers off so that no tick starts, then the loads,
// then the cells, and last the list that the cells point into. The remaining state is set back so
// that the next OpenStudy starts afresh.
void TViewerFrm::FormClose() {
  PlayBtn->setChecked(false);
  cellsReady = false;
  refreshRequested = false;
  Timer1.SetInterval(0);
  Timer2.SetInterval(0);
  WaitForLoaders();
  for (auto& cell : cells) cell.reset();
  thumbnails->Clear();
  cellCount = 1;
  firstActivationPending = true;
  studyList.reset();
  if (mode_ == ViewerMode::Workstation) {
    platform::IniFile file(settingsFile_);
    // The current setup is fetched and two fields are changed, so the other settings stay as they
    // are. The items belong to an exclusive group, so at most one of the two is true; with another
    // item checked both are written as false.
    DisplaySetup setup = CurrentDisplaySetup();
    setup.ROIType = MeasureItems[3]->isChecked();
    setup.CobbAngle = MeasureItems[2]->isChecked();
    SetDisplaySetup(setup);
    file.WriteBool(kViewerSection, "ROIType", setup.ROIType);
    file.WriteBool(kViewerSection, "CobbAngle", setup.CobbAngle);
  }
  if (otherViewer_ == nullptr) return;
  // The two viewers close each other, and closedByOther stops the echo: viewer 0 marks viewer 1
  // and closes it, and viewer 1's own FormClose then finds the mark and takes neither branch.
  if (viewerIndex == 0 && !closedByOther && otherViewer_->isVisible()) {
    otherViewer_->closedByOther = true;
    otherViewer_->close();
  } else if (viewerIndex == 1 && !closedByOther) {
    firstActivationPending = true;
    if (otherViewer_->isVisible()) {
      // The mark must be set before close(), because closeEvent runs within that call.
      otherViewer_->closedByOther = true;
      otherViewer_->close();
    }
  }
}

void TViewerFrm::closeEvent(QCloseEvent* event) {
  // A viewer without studies was never opened (openers show only a viewer they gave
  // studies) and has nothing to close or to write.
  if (studyList) FormClose();
  event->accept();
}

}  // namespace vrk
