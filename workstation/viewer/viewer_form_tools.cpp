// The viewer's tool buttons, presets, cine rates and measurement items, the buttons that
// open the other windows, and the keys.
#include <QApplication>
#include <QKeyEvent>

#include "core/log_writer.h"
#include "studydb/display_setup.h"
#include "workstation/viewer/header_form.h"
#include "workstation/viewer/prompt.h"
#include "workstation/viewer/viewer_form.h"

namespace vrk {

void TViewerFrm::UpdateButtons() {
  PlayBtn->setChecked(false);
  TChildImage* active = ActiveCell();
  if (active == nullptr || active->studyIndex < 0) {
    InvertBtn->setChecked(false);
  } else {
    // When the cell has a study but shows no image, the invert button keeps its state.
    if (active->ShowsImage()) InvertBtn->setChecked(active->current->displayMode > 0);
    active->toolState = -1;
  }
  measureMode = false;
}

// Besides choosing the tool, this ends any measuring in the displayed cells, as toolState and
// measureKind both go to -1. Callers pass at most one true value.
void TViewerFrm::SetToolsOfCells(bool windowLevel, bool zoom, bool scroll) {
  for (int k = 0; k < cellCount; ++k)
    if (TChildImage* cell = Cell(k)) {
      cell->windowLevelTool = windowLevel;
      cell->zoomTool = zoom;
      cell->scrollTool = scroll;
      cell->toolState = -1;
      cell->measureKind = -1;
    }
}

void TViewerFrm::ZoomBtnClick() {
  // Only a click that checks the button selects the tool. A click that unchecks it returns here,
  // and the cells keep the tools they had.
  if (!ZoomBtn->isChecked()) return;
  windowLevelMode = false;
  WLButton->setChecked(false);
  measureMode = false;
  RulerBtn->setChecked(false);
  PanBtn->setChecked(false);
  ScrollBtn->setChecked(false);
  SetToolsOfCells(false, true, false);
}

// The mode flag decides here, not the button's own state, and the button is then set to match it.
// Switching off returns early, so the cells keep their tool flags.
void TViewerFrm::WLButtonClick() {
  windowLevelMode = !windowLevelMode;
  WLButton->setChecked(windowLevelMode);
  if (!windowLevelMode) return;
  for (QToolButton* button : {ZoomBtn, ScrollBtn, PanBtn}) button->setChecked(false);
  measureMode = false;
  RulerBtn->setChecked(false);
  SetToolsOfCells(true, false, false);
}

void TViewerFrm::PanBtnClick() {
  if (!PanBtn->isChecked()) return;
  windowLevelMode = false;
  WLButton->setChecked(false);
  measureMode = false;
  RulerBtn->setChecked(false);
  ZoomBtn->setChecked(false);
  ScrollBtn->setChecked(false);
  // Panning has no flag of its own in the cells: it is requested by switching the other three off.
  SetToolsOfCells(false, false, false);
}

void TViewerFrm::ScrollBtnClick() {
  if (!ScrollBtn->isChecked()) return;
  windowLevelMode = false;
  WLButton->setChecked(false);
  measureMode = false;
  RulerBtn->setChecked(false);
  ZoomBtn->setChecked(false);
  PanBtn->setChecked(false);
  SetToolsOfCells(false, false, true);
}

// Gives the first checked item, or 0 when none is checked, so that RulerBtnClick always has an
// index to look up in kMeasureItems.
int TViewerFrm::CheckedMeasureItem() const {
  for (size_t i = 0; i < MeasureItems.size(); ++i)
    if (MeasureItems[i]->isChecked()) return static_cast<int>(i);
  return 0;
}

// Each call flips measureMode. When it goes on, the other tools' buttons are released and every
// displayed cell is given the kind, so a measurement can begin in whichever cell is pressed next.
void TViewerFrm::RulerBtnClick() {
  measureMode = !measureMode;
  RulerBtn->setChecked(measureMode);
  if (TChildImage* active = ActiveCell()) active->toolState = -1;
  if (measureMode) {
    windowLevelMode = false;
    for (QToolButton* button : {WLButton, ZoomBtn, PanBtn, ScrollBtn, PlayBtn}) button->setChecked(false);
    const int kind = kMeasureItems[CheckedMeasureItem()].kind;
    for (int k = 0; k < cellCount; ++k)
      if (TChildImage* cell = Cell(k)) {
        // 0 makes the cell ready to measure, against the -1 used elsewhere to take it out of
        // measuring.
        cell->toolState = 0;
        cell->measureKind = kind;
      }
  }
  // The warning concerns the image in the active cell alone, and an empty text means there is
  // nothing to show.
  TChildImage* active = ActiveCell();
  if (active == nullptr || active->current == nullptr || active->current->image == nullptr) return;
  const TImages& image = *active->current->image;
  const std::string warning =
      SpacingWarning(image.modality, image.calibrationMark, image.imagerPixelSpacing[0], image.pixelSpacing[0]);
  if (!warning.empty()) prompt_->ShowMessage(QString::fromStdString(warning));
}

void TViewerFrm::MeasureItemClick(int item) {
  if (item < 0 || static_cast<size_t>(item) >= std::size(kMeasureItems)) return;
  const MeasureItem& entry = kMeasureItems[item];
  RulerBtn->setText(entry.buttonCaption);
  RulerBtn->setToolTip(entry.buttonHint);
  // Checked before RulerBtnClick is called, because that method finds the kind through
  // CheckedMeasureItem.
  MeasureItems[static_cast<size_t>(item)]->setChecked(true);
  // RulerBtnClick flips the flag, so clearing it first means that choosing an item switches
  // measuring on, even when it was on already.
  measureMode = false;
  RulerBtnClick();
}

void TViewerFrm::PresetClick(int preset) {
  TChildImage* active = ActiveCell();
  if (preset < 0 || preset > 3 || active == nullptr || !active->ShowsImage()) return;
  const WindowPreset values = CurrentDisplaySetup().Presets[static_cast<size_t>(preset)];
  if (DCMSeries* series = active->ShownSeries())
    for (auto& state : series->Presentations) {
      state->windowLevel = values.Level;
      state->windowWidth = values.Width;
    }
  Display(activeCell);
}

void TViewerFrm::InvertBtnClick() {
  const int mode = InvertBtn->isChecked() ? 1 : 0;
  for (int k = 0; k < cellCount; ++k) {
    TChildImage* cell = Cell(k);
    if (cell == nullptr || !cell->ShowsImage()) continue;
    if (DCMSeries* series = cell->ShownSeries())
      for (auto& state : series->Presentations) state->displayMode = mode;
    Display(k);
  }
}

void TViewerFrm::ResetBtnClick() {
  for (QToolButton* button : {InvertBtn, RulerBtn, PlayBtn}) button->setChecked(false);
  measureMode = false;
  // A reset ends with window/level as the current tool, in the viewer's flags as well as in each
  // displayed cell.
  windowLevelMode = true;
  WLButton->setChecked(true);
  for (int k = 0; k < cellCount; ++k)
    if (TChildImage* cell = Cell(k)) {
      cell->windowLevelTool = true;
      cell->zoomTool = false;
      cell->scrollTool = false;
      cell->Reset();
    }
}

void TViewerFrm::PlayBtnClick() {
  cineRunning = !cineRunning;
  if (!cineRunning) {
    PlayBtn->setText("Play");
    PlayBtn->setChecked(false);
    Timer2.SetInterval(0);
    return;
  }
  PlayBtn->setChecked(true);
  TChildImage* active = ActiveCell();
  if (active != nullptr && active->current != nullptr) {
    PlayBtn->setText("Stop");
    // The timer starts only if the active cell has a current image. Its period is kPlayInterval at
    // every start, whatever rate was chosen before.
    Timer2.SetInterval(kPlayInterval);
  }
}

// Choosing a rate also starts the cine when it was stopped; while it runs, just the timer's period
// changes.
void TViewerFrm::CineRateClick(int rate) {
  if (rate < 0 || static_cast<size_t>(rate) >= std::size(kCineRates)) return;
  Timer2.SetInterval(kCineRates[rate].interval);
  PlayBtn->setChecked(true);
  CineRateItems[static_cast<size_t>(rate)]->setChecked(true);
  cineRunning = true;
}

void TViewerFrm::PrintBtnClick() { ShowPrintWindow(PrintBtn->isChecked()); }

void TViewerFrm::ShowPrintWindow(bool show) {
  // Recorded before the window exists, since RouteDoubleClick reads this flag and ignores double
  // clicks while it is set.
  printWindowVisible_ = show;
  if (!show) {
    if (printForm_) printForm_->hide();  // the film stays as composed
    return;
  }
  // The window is made at its first showing and reused later. Without a factory hook there is
  // none, and the call ends below.
  if (printForm_ == nullptr && printHooks_.make) printForm_ = printHooks_.make(*this);
  if (printForm_ == nullptr) return;
  printForm_->show();
  printForm_->raise();
  // The keys that place the images are this window's: it keeps the focus (a window
  // system that activates every new window gives it back).
  activateWindow();
}

QImage TViewerFrm::CaptureForPrint() {
  bool colour = false;
  for (int k = 0; k < cellCount; ++k)
    if (const TChildImage* cell = Cell(k); cell != nullptr && cell->ShowsImage())
      colour = colour || cell->current->image->colour || cell->current->image->pixelForm == PixelForm::Palette;
  const bool stripShown = ScrollBox1->isVisible();
  if (stripShown) {
    // The thumbnail column must not appear on the print, so it is hidden and the cells are redrawn
    // before the grab. It comes back only if it was visible before.
    ScrollBox1->hide();
    ShowCells();
  }
  // One pixel is left off at the right and bottom: 1920 by 1080 gives 1919 by 1079. The lower
  // bound of 1 keeps the rectangle from being empty.
  const QRect client(0, 0, std::max(1, width() - 1), std::max(1, height() - 1));
  QImage capture = grab(client).toImage();
  if (stripShown) ScrollBox1->show();
  return capture.convertToFormat(colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
}

void TViewerFrm::WindowsPrint(TChildImage& cell) {
  if (printHooks_.paperPrint) printHooks_.paperPrint(*this, cell);
}

void TViewerFrm::ReportBtnClick() {
  TChildImage* active = ActiveCell();
  if (active == nullptr || active->current == nullptr) return;
  ShowReportWindow(*active);
}

void TViewerFrm::ShowReportWindow(TChildImage& cell) {
  // The disc viewer has no report editor.
  if (!reportHooks_.report || !cell.ShowsImage()) return;
  // The editor gets the cell's texts completed from the shown image, and the file of a
  // shown report to amend.
  DCMStudy study;
  // The texts are completed in a local copy, so that filling from the image does not alter the
  // cell's own study.
  study.Assign(cell.OwnStudy(), false, false);
  const TImages& image = *cell.current->image;
  study.FillFromImage(image);
  const std::string reportFile = image.modality == "SR" ? image.fileName : std::string();
  reportHooks_.report(*this, study, reportFile);
}

void TViewerFrm::VoiceRecBtnClick() {
  // Disabled for as long as the call lasts, so that a second click cannot start another recording
  // window meanwhile.
  VoiceRecBtn->setEnabled(false);
  const std::string studyUID =
      studyList && !studyList->empty() && (*studyList)[0] ? (*studyList)[0]->StudyInstanceUID : std::string();
  ShowVoiceWindow(studyUID);
  VoiceRecBtn->setEnabled(true);
}

void TViewerFrm::ShowVoiceWindow(const std::string& studyInstanceUID) {
  if (!reportHooks_.voice || studyInstanceUID.empty()) return;
  reportHooks_.voice(*this, studyInstanceUID);
}

void TViewerFrm::DICOMBtnClick() {
  TChildImage* active = ActiveCell();
  if (active == nullptr || !active->ShowsImage()) return;
  ShowHeaderWindow(active->current->image->fileName);
}

void TViewerFrm::ShowHeaderWindow(const std::string& file) {
  // A header window supplied from elsewhere is used first. Otherwise the viewer creates one of its
  // own at the first request and keeps it for later files.
  TDICOMHeader* header = headerWindow_;
  if (header == nullptr) {
    if (!ownHeader_) ownHeader_ = std::make_unique<TDICOMHeader>();
    header = ownHeader_.get();
  }
  header->ShowFile(file);
}

// Gives true when the key is used up; on false keyPressEvent passes it on to QWidget. The
// combinations with modifiers come before the switch, which looks at the key alone.
bool TViewerFrm::FormShortCut(int key, Qt::KeyboardModifiers modifiers) {
  TChildImage* active = ActiveCell();
  const bool showsImage = active != nullptr && active->ShowsImage();
  if (mode_ == ViewerMode::Disc && IsPrintWindowKey(key, modifiers)) {
    ShowReferenceLines();  // the common ending of a key without a case of its own
    return false;
  }
  if (key == Qt::Key_P && (modifiers & Qt::ControlModifier)) {
    if (showsImage && active->current->image->seriesDescription == "REPORT") WindowsPrint(*active);
    // Ctrl+P is used up even when the active image is not a report and nothing is printed.
    return true;
  }
  if (key == Qt::Key_A && (modifiers & Qt::ShiftModifier)) {
    for (int k = 0; k < cellCount; ++k)
      if (TChildImage* cell = Cell(k)) {
        // Each cell flips its own state, so cells that differed before still differ afterwards.
        cell->overlayShown = !cell->overlayShown;
        cell->Draw();
      }
    return true;
  }
  bool handled = true;
  switch (key) {
    case Qt::Key_Space:
      close();
      return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
      if (!showsImage || printForm_ == nullptr || !printForm_->isVisible() || !printHooks_.arrow) break;
      printHooks_.arrow(*printForm_, key == Qt::Key_Right);
      break;
    case Qt::Key_Up:
    case Qt::Key_Down: {
      if (!showsImage) break;
      // The up key goes forward, whereas turning the wheel up goes back.
      const int step = key == Qt::Key_Up ? 1 : -1;
      const int loaded = static_cast<int>(active->current->image->LFrames.size());
      if (active->current->image->numberOfFrames > 1 && loaded > 0) {
        // The frames wrap around, and adding loaded corrects the negative remainder C++ gives:
        // with 10 frames, down from 0 yields (-1 + 10) % 10 = 9, and up from 9 yields 0. The wheel
        // goes on to the next image instead.
        active->frameIndex = ((active->frameIndex + step) % loaded + loaded) % loaded;
        Display(activeCell);
      } else {
        NavigateImage(activeCell, step);
      }
      break;
    }
    case Qt::Key_Delete:
      if (active != nullptr) active->DeleteAnnotation();
      break;
    case Qt::Key_F1: case Qt::Key_F2: case Qt::Key_F3: case Qt::Key_F4:
      PresetClick(key - Qt::Key_F1);
      // The preset is applied, yet the key is reported as unhandled and so also reaches QWidget.
      handled = false;
      break;
    default:
      return false;
  }
  // The cases that leave the switch with a break meet here, since a changed image or frame needs
  // its reference lines drawn again.
  ShowReferenceLines();
  return handled;
}

void TViewerFrm::keyPressEvent(QKeyEvent* event) {
  if (!FormShortCut(event->key(), event->modifiers())) QWidget::keyPressEvent(event);
}

}  // namespace vrk
