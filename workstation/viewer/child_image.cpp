/*
 * Keeps one viewer cell's picture up to date in an off-screen bitmap, which paintEvent only copies
 * to the window. SetStudy, AddSeries and ChildDragDrop map the viewer's series to the cell's own
 * copy by UID and make one display state for each loaded image; ShowImage then picks a state and
 * Draw renders it. The states belong to the copy, but the images they point at belong to the
 * viewer's study and must outlive them. cellWidth and cellHeight have to be set before states are
 * made, since Statistics takes them.
 */
#include "workstation/viewer/child_image.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "core/log_writer.h"
#include "display/bitmap_helpers.h"
#include "display/canvas.h"
#include "display/measurements.h"
#include "display/presentation.h"
#include "display/reference_lines.h"

namespace vrk {

namespace {

// Zoom that shows the whole image in a cell, as the layouts fit it.
double FitZoom(const TImages& image, int width, int height) {
  if (image.rows == 0 || width <= 0 || height <= 0) return 1.0;
  // The zoom counts image pixels per cell pixel, and the tighter side decides: 512 x 512 in a cell
  // of 400 x 300 compares 1.33 with 1.0 and takes 512 / 300 = 1.71, which leaves the image 300
  // pixels wide.
  if (double(width) / height < double(image.columns) / image.rows) return double(image.columns) / width;
  return double(image.rows) / height;
}

}  // namespace

std::unique_ptr<DCMStudy> CopyStudyForCell(const DCMStudy& study) {
  // The copy never owns images: its display states point at the original's.
  TreeCopy parts;
  parts.series = true;
  parts.studyMarks = true;
  parts.seriesDetails = true;
  auto copy = std::make_unique<DCMStudy>();
  copy->Assign(study, parts);
  return copy;
}

TChildImage::TChildImage(QWidget* owner) : QWidget(owner), ownStudy_(std::make_unique<DCMStudy>()) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Moves must come in with no button down too: the second arm of an angle follows the pointer
  // that way.
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
}

TChildImage::~TChildImage() {
  current = nullptr;
}

DCMSeries* TChildImage::ShownSeries() const {
  if (seriesIndex < 0 || static_cast<size_t>(seriesIndex) >= ownStudy_->Series.size()) return nullptr;
  return ownStudy_->Series[static_cast<size_t>(seriesIndex)].get();
}

int TChildImage::OwnSeriesIndexOf(const std::string& seriesUID) const {
  for (size_t i = 0; i < ownStudy_->Series.size(); ++i)
    if (ownStudy_->Series[i] && ownStudy_->Series[i]->SeriesInstanceUID == seriesUID) return static_cast<int>(i);
  return -1;
}

// The index counts display states, not the images of the viewer's series: images not loaded yet
// have no state, so the two can differ.
DCMPresentation* TChildImage::StateAt(int index) const {
  const DCMSeries* series = ShownSeries();
  if (series == nullptr || index < 0 || static_cast<size_t>(index) >= series->Presentations.size()) return nullptr;
  return series->Presentations[static_cast<size_t>(index)].get();
}

// Can be called again as more images arrive: it appends states for the newly loaded ones and
// leaves the existing ones, with their zoom and annotations, as they are. The states are held by
// pointer, so current stays valid while the list grows.
void TChildImage::MakeDisplayStates(const DCMSeries& source, DCMSeries& own) {
  for (const auto& image : source.Images) {
    if (!image || !image->loaded) continue;
    // Matched by the decoded image itself: an image never gets a second state, and two
    // objects that share a SOP Instance UID still each get one.
    const bool known = std::any_of(own.Presentations.begin(), own.Presentations.end(),
                                   [&](const auto& state) { return state->image == image.get(); });
    if (known) continue;
    auto state = std::make_unique<DCMPresentation>();
    state->image = image.get();
    state->sopInstanceUID = image->sopInstanceUID;
    Statistics(*state, cellWidth, cellHeight);
    own.Presentations.push_back(std::move(state));
  }
}

void TChildImage::SetStudy(DCMStudy& study, int index) {
  // current points into the copy that the next line destroys, so it goes first.
  current = nullptr;
  ownStudy_ = CopyStudyForCell(study);
  seriesIndex = -1;
  if (startSeries >= 0 && static_cast<size_t>(startSeries) < study.Series.size() &&
      study.Series[static_cast<size_t>(startSeries)]) {
    DCMSeries& series = *study.Series[static_cast<size_t>(startSeries)];
    const int own = OwnSeriesIndexOf(series.SeriesInstanceUID);
    if (own >= 0) {
      LoadSeries(study, series, own);
      seriesIndex = own;
      const DCMSeries* shown = ShownSeries();
      // A start image of 3 needs at least four states. An imageIndex already set is kept, so a
      // caller that wants the start image sets it to -1 beforehand, as ChildDragDrop does.
      if (shown != nullptr && static_cast<int>(shown->Presentations.size()) > startImage) {
        if (imageIndex == -1) imageIndex = startImage;
        current = StateAt(imageIndex);
      }
    }
  }
  studyIndex = index;
}

void TChildImage::LoadSeries(DCMStudy& study, DCMSeries& series, int index) {
  if (!series.Loaded && startLoad && !study.Series.empty()) startLoad(study, series);
  // Asked again because startLoad may only have begun the reading; in that case this call makes no
  // states.
  if (!series.Loaded) return;
  if (index < 0 || static_cast<size_t>(index) >= ownStudy_->Series.size()) return;
  DCMSeries& own = *ownStudy_->Series[static_cast<size_t>(index)];
  if (own.SeriesInstanceUID == series.SeriesInstanceUID) MakeDisplayStates(series, own);
}

// Takes the viewer's index of the series, and only the start series changes what the cell shows;
// others just gain a place in the copy and their states, so that stepping can reach them later.
void TChildImage::AddSeries(DCMSeries& series, int index) {
  studyIndex = startStudy;
  if (series.Modality == "AU") return;
  if (OwnSeriesIndexOf(series.SeriesInstanceUID) < 0) {
    auto own = std::make_unique<DCMSeries>();
    own->SeriesInstanceUID = series.SeriesInstanceUID;
    own->StudyInstanceUID = series.StudyInstanceUID;
    own->Modality = series.Modality;
    own->InstitutionName = series.InstitutionName;
    own->SeriesNumber = series.SeriesNumber;
    own->SeriesDescription = series.SeriesDescription;
    own->SeriesDate = series.SeriesDate;
    own->SeriesTime = series.SeriesTime;
    ownStudy_->Series.push_back(std::move(own));
  }
  for (auto& own : ownStudy_->Series)
    if (own && own->SeriesInstanceUID == series.SeriesInstanceUID) MakeDisplayStates(series, *own);
  if (index != startSeries) return;
  seriesIndex = OwnSeriesIndexOf(series.SeriesInstanceUID);
  const DCMSeries* shown = ShownSeries();
  if (shown != nullptr && static_cast<int>(shown->Presentations.size()) > startImage) {
    if (imageIndex == -1) imageIndex = startImage;
    if (DCMPresentation* state = StateAt(imageIndex)) current = state;
  }
}

void TChildImage::Place(int left, int top, int width, int height) {
  setGeometry(left, top, width, height);
  // The new bitmap is black and loses the rendered image, which comes back with the next Draw.
  CreateRGBBitmap(bitmap_, width, height, Qt::black);
  bitmapHoldsImage_ = false;
  if (ShowsImage())
    for (auto& series : ownStudy_->Series)
      for (auto& state : series->Presentations) {
        state->zoom = 1.0;
        if (state->image != nullptr) state->zoom = FitZoom(*state->image, width, height);
      }
  if (overlayShown) DrawBorder();
  update();
}

void TChildImage::DrawBorder() {
  if (bitmap_.isNull()) return;
  // The one-pixel frame as four solid fills, which Qt writes straight into the bitmap. An
  // outlined rectangle as tall as a cell goes through the raster engine's spans, which it
  // hands to its thread pool and waits for: on a busy machine that wait cost milliseconds
  // for every frame drawn.
  Canvas canvas(bitmap_);
  canvas.SetBrushColour(selected ? Qt::yellow : Qt::red);
  const int width = bitmap_.width(), height = bitmap_.height();
  canvas.FillRect(0, 0, width, 1);
  canvas.FillRect(0, height - 1, width, height);
  // The sides leave out the rows already filled: in a cell 100 high they run from row 1 to row 98.
  canvas.FillRect(0, 1, 1, height - 1);
  canvas.FillRect(width - 1, 1, width, height - 1);
}

void TChildImage::Draw() {
  if (current == nullptr) return;
  const DCMSeries* series = ShownSeries();
  if (studyIndex >= 0 && series != nullptr && imageIndex >= 0) {
    if (current->zoom < 0.001 || series->Presentations.empty() || current->image == nullptr) return;
    TImages& image = *current->image;
    image.TakeFullFrame();  // a preview gives way to the full frame as soon as it is there
    const bool monochrome1 = image.photometricInterpretation == "MONOCHROME1";
    // MONOCHROME1 shows its lowest value as white, so display mode 0 needs the inversion there and
    // mode 1 cancels it. The flag sits on the image that other cells share, so it is set anew
    // before each render.
    image.inverted = (current->displayMode == 1 && !monochrome1) || (current->displayMode == 0 && monochrome1);
    if (frameIndex < 0 || static_cast<size_t>(frameIndex) >= image.LFrames.size()) frameIndex = 0;
    Render(*current, bitmap_, panX, panY, static_cast<uint32_t>(frameIndex));
    if (current->showAnnotations) DrawAnnotations(*current, bitmap_, panX, panY);
    if (overlayShown && image.seriesDescription != "REPORT")
      DrawOverlay(*current, bitmap_, static_cast<uint32_t>(frameIndex + 1), secondLevelText);
    bitmapHoldsImage_ = !bitmap_.isNull();
  }
  // The border comes last so that the rendered image cannot cover it.
  DrawBorder();
  update();
}

void TChildImage::DrawLoadingBar() {
  const DCMSeries* series = ShownSeries();
  if (series == nullptr || bitmap_.isNull()) return;
  const int64_t total = series->ImageCount;
  const int64_t shown = static_cast<int64_t>(series->Presentations.size());
  if (total == 0 || shown >= total) return;
  const int quarter = cellWidth / 4;
  Canvas canvas(bitmap_);
  canvas.SetPenWidth(4);
  canvas.SetPenColour(Qt::white);
  canvas.Line(quarter, 5, cellWidth - quarter, 5);
  canvas.SetPenColour(QColor(0, 255, 0));
  // With a cell 400 wide the bar runs from 100 to 300; 30 of 120 images give 100 + 200 * 30 / 120
  // = 150. Multiplying before dividing keeps the integer fraction from becoming zero.
  canvas.Line(quarter, 5, quarter + static_cast<int>((cellWidth - 2 * quarter) * shown / total), 5);
  update();
}

// Draws on the target cell where this cell's image plane crosses the target's. The line goes
// straight into the target's bitmap, so it lasts until that cell is drawn again and must follow
// its Draw.
void TChildImage::DrawReferenceLine(TChildImage& target) {
  if (!ShowsImage() || !target.ShowsImage() || &target == this) return;
  // Positions in different frames of reference have no common origin, so their planes cannot be
  // compared.
  if (current->image->frameOfReferenceUID != target.current->image->frameOfReferenceUID) return;
  double n1[3], d1 = 0, n2[3], d2 = 0;
  PlaneNormal(*current, n1[0], n1[1], n1[2], d1);
  PlaneNormal(*target.current, n2[0], n2[1], n2[2], d2);
  const double cross[3] = {n1[1] * n2[2] - n1[2] * n2[1], n1[2] * n2[0] - n1[0] * n2[2],
                           n1[0] * n2[1] - n1[1] * n2[0]};
  // The squared length of the cross product is the squared sine of the angle for unit normals;
  // 0.01 is a sine of 0.1, so planes within about 5.7 degrees of parallel get no line.
  if (cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2] <= 0.01) return;
  double points[2][3] = {};
  if (ReferenceLine(*current, n2[0], n2[1], n2[2], d2, points) < 2) return;
  DrawProjectedLine(*target.current, target.bitmap_, points[0], points[1], target.panX, target.panY);
  target.update();
}

void TChildImage::ShowImage(int index) {
  DCMPresentation* state = StateAt(index);
  if (state == nullptr) return;
  imageIndex = index;
  current = state;
  frameIndex = 0;
  Draw();
}

void TChildImage::StepImage(int step, bool toNextSeries) {
  const DCMSeries* series = ShownSeries();
  if (studyIndex < 0 || series == nullptr) return;
  const int count = static_cast<int>(series->Presentations.size());
  if (count == 0) return;
  int index = imageIndex + step;
  bool wrapped = false;
  // A step past an end lands on the other end whatever its size: from index 8 of 10, a step of 5
  // gives 0, not 3.
  if (index >= count) index = 0, wrapped = true;
  if (index < 0) index = count - 1, wrapped = true;
  if (wrapped && toNextSeries) {
    StepSeries(step);
    return;
  }
  ShowImage(index);
}

void TChildImage::StepSeries(int step) {
  const int count = static_cast<int>(ownStudy_->Series.size());
  if (studyIndex < 0 || ShownSeries() == nullptr || count == 0) return;
  int next = step < 0 ? seriesIndex - 1 : seriesIndex + step;
  if (next < 0) next = count - 1;
  if (next >= count) next = 0;
  DCMSeries& series = *ownStudy_->Series[static_cast<size_t>(next)];
  // A series no cell has shown yet is read now, so that single-port browsing does not
  // stop at an empty series.
  if (series.Presentations.empty() && studies != nullptr && static_cast<size_t>(studyIndex) < studies->size() &&
      (*studies)[static_cast<size_t>(studyIndex)]) {
    DCMStudy& study = *(*studies)[static_cast<size_t>(studyIndex)];
    for (auto& original : study.Series)
      if (original && original->SeriesInstanceUID == series.SeriesInstanceUID) LoadSeries(study, *original, next);
  }
  seriesIndex = next;
  if (series.Presentations.empty()) return;
  for (auto& state : series.Presentations) Statistics(*state, cellWidth, cellHeight);
  // Going back enters the series at its last image, so browsing backwards runs on in order.
  ShowImage(step < 0 ? static_cast<int>(series.Presentations.size()) - 1 : 0);
}

// Puts back the display of every image in the shown series, not just the visible one; other series
// keep their settings, and the image and frame shown stay.
void TChildImage::Reset() {
  overlayShown = true;
  toolState = -1;
  measureKind = -1;
  panX = panY = 0;
  if (ShowsImage())
    if (DCMSeries* series = ShownSeries())
      for (auto& state : series->Presentations) {
        state->displayMode = 0;
        state->ResetZoom();
        Statistics(*state, cellWidth, cellHeight);
        for (int kind = 0; kind <= 6; ++kind) DeleteAnnotations(*state, true, kind);
      }
  Draw();
}

void TChildImage::DeleteAnnotation() {
  if (!ShowsImage()) return;
  // With false only selected annotations go, while Reset passes true to clear them all.
  for (int kind = 0; kind <= 6; ++kind) DeleteAnnotations(*current, false, kind);
  Draw();
}

void TChildImage::ChildDragDrop() {
  if (!bitmap_.isNull()) bitmap_.fill(Qt::black);
  bitmapHoldsImage_ = false;
  std::string startUID;
  if (studies != nullptr && startStudy >= 0 && static_cast<size_t>(startStudy) < studies->size() &&
      (*studies)[static_cast<size_t>(startStudy)]) {
    const DCMStudy& study = *(*studies)[static_cast<size_t>(startStudy)];
    if (startSeries >= 0 && static_cast<size_t>(startSeries) < study.Series.size() &&
        study.Series[static_cast<size_t>(startSeries)])
      startUID = study.Series[static_cast<size_t>(startSeries)]->SeriesInstanceUID;
  }
  const DCMSeries* shown = ShownSeries();
  // The copy is rebuilt only for another study or series; dropping the same one again keeps its
  // window, zoom and annotations.
  if (studyIndex != startStudy || shown == nullptr || shown->SeriesInstanceUID != startUID) {
    imageIndex = -1;
    current = nullptr;
    if (studies != nullptr && startStudy >= 0 && static_cast<size_t>(startStudy) < studies->size() &&
        (*studies)[static_cast<size_t>(startStudy)])
      SetStudy(*(*studies)[static_cast<size_t>(startStudy)], startStudy);
  }
  const int own = OwnSeriesIndexOf(startUID);
  // A UID that is not empty proves that studies, startStudy and startSeries passed the tests
  // above, and the unchecked accesses below rest on that.
  if (own < 0 || startUID.empty()) {
    update();
    return;
  }
  seriesIndex = own;
  selected = true;
  // A series not read yet starts loading here; its first image is shown by the viewer's
  // filling of the cells once it has been read.
  DCMStudy& study = *(*studies)[static_cast<size_t>(startStudy)];
  LoadSeries(study, *study.Series[static_cast<size_t>(startSeries)], own);
  if (static_cast<int>(ownStudy_->Series[static_cast<size_t>(own)]->Presentations.size()) <= startImage) {
    imageIndex = -1;
    current = nullptr;
    DrawBorder();
    update();
  } else {
    ShowImage(startImage);
  }
  if (afterDrop) afterDrop();
}

void TChildImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (bitmap_.isNull())
    painter.fillRect(rect(), Qt::black);
  else
    painter.drawImage(0, 0, bitmap_);
  // The flag is set before the level is looked at, so raising the log level later does not report
  // a later paint as the first.
  if (bitmapHoldsImage_ && !imagePaintLogged_) {
    imagePaintLogged_ = true;
    if (LogLevel.load() > 1) LogFirstImagePaint();
  }
}

void TChildImage::LogFirstImagePaint() {
  // Where on the screen, and when by the monotonic clock: the first-image benchmark reads
  // the cell back there and times the line against its click.
  const QPoint at = mapToGlobal(QPoint(0, 0));
  WriteLog("DEBUG, TChildImage::paintEvent, cell " + std::to_string(cellNumber) + " first image painted, image " +
           std::to_string(imageIndex + 1) + " frame " + std::to_string(frameIndex + 1) + ", at " +
           std::to_string(at.x()) + "," + std::to_string(at.y()) + " " + std::to_string(width()) + "x" +
           std::to_string(height()) + ", " + MonotonicMilliseconds() + " ms");
}

}  // namespace vrk
