/*
 * Builds a column of panels, one for each study followed by one for each of its series, and turns
 * mouse actions on series panels into hook calls. Build lays the panels out from the top and
 * starts a thumbnail load for each series, whose picture later replaces a black square. A press
 * highlights a series and may arm a drag, a move past the drag distance starts it, and the release
 * reports either a drop or a click. Each panel's SeriesPick tells the hooks which series is meant.
 */
#include "workstation/viewer/thumbnail_column.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <cstdlib>

#include "core/text_helpers.h"
#include "display/bitmap_helpers.h"
#include "display/canvas.h"
#include "workstation/viewer/thumbs_loader.h"

namespace vrk {

namespace {

void PanelLook(QFrame& panel, int top, int width, int height) {
  panel.setGeometry(0, top, width, height);
  QFont font(kDefaultFontFamily);  // stands in for Calibri
  font.setPointSize(8);
  panel.setFont(font);
  // A child widget does not paint its own background by default, so without this the Window
  // colours the panels set would not show.
  panel.setAutoFillBackground(true);
}

// A label of DICOM text: shown as plain text (a name such as "<b>x</b>" stays as typed),
// centred in the panel at `top`.
QLabel* CentredLabel(QWidget& panel, const std::string& text, int top) {
  auto* label = new QLabel(&panel);
  label->setTextFormat(Qt::PlainText);
  label->setText(DisplayText(text));
  // Presses on the text fall through to the panel, which would otherwise miss clicks and drags
  // begun on a label.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::white);
  label->setPalette(palette);
  // The size must be fitted before centring: a label 90 wide in a panel of 150 goes to x = 30. One
  // wider than the panel gets a negative x and is cut at both ends.
  label->adjustSize();
  label->move((panel.width() - label->width()) / 2, top);
  return label;
}

}  // namespace

StudyPanel::StudyPanel(QWidget* parent, const DCMStudy& study, int top, int width, int height)
    : QFrame(parent) {
  // Comes before the labels, since each is measured with the font it inherits from the panel.
  PanelLook(*this, top, width, height);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));  // silver
  setPalette(palette);
  labels_[0] = CentredLabel(*this, study.PatientName, 5);
  labels_[1] = CentredLabel(*this, study.StudyDescription, 20);
  labels_[2] = CentredLabel(*this, DisplayDate(study.StudyDate), 35);
  // A child added to a parent that is already visible stays hidden until it is shown, as happens
  // when the column is rebuilt.
  show();
}

SeriesPanel::SeriesPanel(QWidget* parent, const DCMSeries& series, SeriesPick pick, const ThumbnailHooks& hooks,
                         int top, int width, int height)
    : QFrame(parent), hooks_(hooks), pick_(std::move(pick)) {
  PanelLook(*this, top, width, height);
  SetHighlighted(false);
  label_ = CentredLabel(*this, series.Modality + " - " + series.SeriesDescription, 5);
  image_ = new QLabel(this);
  image_->setAttribute(Qt::WA_TransparentForMouseEvents);
  image_->setTextFormat(Qt::PlainText);  // shows a picture only
  image_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Leaves 15 pixels on each side: a panel 150 wide gets a picture of 120 at x = 15. Build asks
  // for thumbnails of this same side, so the two must change together.
  const int side = width - 30;
  image_->setGeometry((width - side) / 2, 20, side, side);
  QImage black;
  CreateRGBBitmap(black, side, side, Qt::black);
  SetThumbnail(black);
  show();
}

void SeriesPanel::SetThumbnail(const QImage& thumbnail) {
  thumbnail_ = thumbnail;
  image_->setPixmap(QPixmap::fromImage(thumbnail));
}

void SeriesPanel::SetHighlighted(bool on) {
  highlighted_ = on;
  // Starts from the application's palette and not the panel's own, so that switching off brings
  // back the normal button colour.
  QPalette palette = QApplication::palette(this);
  palette.setColor(QPalette::Window, on ? kHighlight : QApplication::palette().color(QPalette::Button));
  setPalette(palette);
}

void SeriesPanel::PanelMouseDown(Qt::MouseButton button, QPoint position) {
  // Clears the highlight of every series panel under the same parent, this one included, so that
  // just one stays lit. Study panels fail the cast and keep their silver.
  if (parentWidget() != nullptr)
    for (QObject* child : parentWidget()->children())
      if (auto* panel = dynamic_cast<SeriesPanel*>(child)) panel->SetHighlighted(false);
  SetHighlighted(true);
  // Any button highlights, but only the left one can begin a drag.
  if (button == Qt::LeftButton) {
    press_ = position;
    dragArmed_ = true;
  }
}

void SeriesPanel::PanelMouseMove(QPoint position) {
  if (!dragArmed_) return;
  const int threshold = QApplication::startDragDistance();
  // Either axis is enough: with a distance of 10, a move of 10 does nothing and one of 11 starts
  // the drag.
  if (std::abs(position.x() - press_.x()) <= threshold && std::abs(position.y() - press_.y()) <= threshold) return;
  // Disarming here makes dragStarted fire once for a press, however far the mouse then moves.
  dragArmed_ = false;
  dragging_ = true;
  if (hooks_.dragStarted) hooks_.dragStarted(pick_);
}

void SeriesPanel::PanelMouseUp(QPoint position) {
  dragArmed_ = false;
  if (dragging_) {
    dragging_ = false;
    // Qt keeps sending the mouse to the pressed panel, so the release may lie far outside it;
    // global coordinates let the receiver find the target.
    if (hooks_.dropped) hooks_.dropped(pick_, mapToGlobal(position));
    return;
  }
  if (hooks_.clicked) hooks_.clicked(pick_);
}

void SeriesPanel::mousePressEvent(QMouseEvent* event) {
  PanelMouseDown(event->button(), event->position().toPoint());
}

void SeriesPanel::mouseMoveEvent(QMouseEvent* event) { PanelMouseMove(event->position().toPoint()); }

void SeriesPanel::mouseReleaseEvent(QMouseEvent* event) { PanelMouseUp(event->position().toPoint()); }

ThumbnailColumn::ThumbnailColumn(LoaderPool& pool, QWidget* parent) : QWidget(parent), pool_(pool) {}

// Deleting a panel also removes it from this widget's children. The lists are emptied in the same
// call so that no dangling pointer remains.
void ThumbnailColumn::Clear() {
  for (auto* panel : studyPanels_) delete panel;
  for (auto* panel : seriesPanels_) delete panel;
  studyPanels_.clear();
  seriesPanels_.clear();
}

void ThumbnailColumn::Build(const std::shared_ptr<StudyNodes>& list, int width) {
  Clear();
  int top = 0;
  bool first = true;
  static const StudyNodes kNone;
  const StudyNodes& studies = list ? *list : kNone;
  for (size_t s = 0; s < studies.size(); ++s) {
    if (!studies[s]) continue;
    const std::shared_ptr<DCMStudy> study(list, studies[s].get());  // owns the list
    studyPanels_.push_back(new StudyPanel(this, *study, top, width, kStudyPanelHeight));
    top += kStudyPanelHeight;
    for (size_t r = 0; r < study->Series.size(); ++r) {
      const DCMSeries* series = study->Series[r].get();
      if (series == nullptr) continue;
      // The two numbers are positions in the study and series lists with null entries counted, so
      // they can differ from the panel's place in the column.
      SeriesPick pick{series->SeriesInstanceUID, study->StudyInstanceUID, static_cast<int>(s),
                      static_cast<int>(r)};
      auto* panel = new SeriesPanel(this, *series, std::move(pick), hooks_, top, width, kSeriesPanelHeight);
      seriesPanels_.push_back(panel);
      if (first) panel->SetHighlighted(true);
      first = false;
      top += kSeriesPanelHeight;
      // The bitmap comes back on the window thread, to a panel that may be gone by then.
      QPointer<SeriesPanel> target(panel);
      // The callback captures only the guarded pointer, which is tested inside the queued call: a
      // panel deleted by a later Build makes it null, and the late picture is dropped.
      CargaThumbsThread::Start(pool_, study, *series, width - 30, [target](const QImage& thumbnail) {
        QMetaObject::invokeMethod(
            qApp, [target, thumbnail] { if (target) target->SetThumbnail(thumbnail); }, Qt::QueuedConnection);
      });
    }
  }
  resize(width, top);
  // Keeps a surrounding layout or scroll area from squeezing the column below the sum of its
  // panels' heights.
  setMinimumHeight(top);
}

// The pointers stay owned by the column and are valid only until the next Clear or Build.
std::vector<SeriesPanel*> ThumbnailColumn::SeriesPanels() const { return seriesPanels_; }

std::vector<StudyPanel*> ThumbnailColumn::StudyPanels() const { return studyPanels_; }

}  // namespace vrk
