/*
 * Keeps the film being filled and its preview: size and orientation give the film's millimetres
 * and the preview's shape, the layout gives the grid, and these together give the pixel size of a
 * box. A change of size or orientation runs on into the layout step, which ends in a redraw, so
 * `NewFilm` needs only one call to set everything up. Images arrive by click, arrow key or
 * capture, and `CurrentBox` is the position these three share. Without a film or a valid grid the
 * box count is 0, and the placing methods then return before they touch the film.
 */
#include "print/print_grid.h"

#include <QPainter>
#include <algorithm>

namespace vrk {

namespace {

struct Layout {
  const char* portrait;
  int columns, rows;  // portrait; the landscape item swaps them
};
// The position in this table is the layout index, so `FillLayouts` and `LayoutGrid` must both
// follow its order.
constexpr Layout kLayouts[kLayoutCount] = {{"1x1", 1, 1}, {"1x2", 1, 2}, {"1x3", 1, 3}, {"2x2", 2, 2},
                                           {"2x3", 2, 3}, {"3x3", 3, 3}, {"2x4", 2, 4}, {"3x4", 3, 4},
                                           {"3x5", 3, 5}, {"4x5", 4, 5}, {"3x6", 3, 6}, {"4x6", 4, 6},
                                           {"2x1", 2, 1}};

struct FilmSize {
  const char* id;
  float width, height;  // millimetres, portrait
};
// `SizeIndex` and the setup's `FilmSizeID` are positions in this table.
constexpr FilmSize kFilmSizes[kFilmSizeCount] = {
    {"14INX17IN", 355.6f, 431.8f}, {"14INX14IN", 355.6f, 355.6f}, {"10INX12IN", 254.0f, 304.8f},
    {"10INX14IN", 254.0f, 355.6f}, {"8INX10IN", 203.2f, 254.0f},  {"8_5INX11IN", 215.9f, 279.4f},
    {"11INX14IN", 279.4f, 355.6f}, {"A3", 297.0f, 420.0f},        {"A4", 210.0f, 297.0f}};

// Pixels of a box for each millimetre of film.
constexpr float kBoxPixelsPerMillimetre = 7.5f;

QImage BlankBox(int width, int height, bool colour, const QColor& background) {
  // At least one pixel each way, since a QImage of zero width or height is null and could not be
  // painted on.
  QImage box(std::max(width, 1), std::max(height, 1), colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
  box.fill(background);
  return box;
}

}  // namespace

bool StillImageSource::IsColour() const { return !picture_.isNull() && !picture_.isGrayscale(); }

void StillImageSource::RenderBox(QImage& box, bool /*paper*/) const {
  if (picture_.isNull()) return;
  // The scaled picture touches the box on one axis and is centred on the other: 500 x 500 in a box
  // of 1333 x 1079 becomes 1079 x 1079, drawn 127 pixels from the left. The rest keeps the
  // background.
  const QImage scaled = picture_.scaled(box.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(box.format());
  QPainter painter(&box);
  painter.drawImage((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2, scaled);
}

QStringList PrintGrid::FillLayouts(int32_t orientationIndex) {
  QStringList items;
  for (const Layout& layout : kLayouts)
    items << (orientationIndex == 0 ? QString(layout.portrait)
                                    : QString("%1x%2").arg(layout.rows).arg(layout.columns));
  return items;
}

QStringList PrintGrid::FilmSizes() {
  QStringList items;
  for (const FilmSize& size : kFilmSizes) items << size.id;
  return items;
}

bool PrintGrid::LayoutGrid(int32_t layoutIndex, int32_t orientationIndex, int32_t& columns, int32_t& rows) {
  if (layoutIndex < 0 || layoutIndex >= kLayoutCount) return false;
  const Layout& layout = kLayouts[layoutIndex];
  // Landscape swaps the pair just as the list text does: "2x3" is listed as "3x2" and gives 3
  // columns and 2 rows.
  columns = orientationIndex == 0 ? layout.columns : layout.rows;
  rows = orientationIndex == 0 ? layout.rows : layout.columns;
  return true;
}

void PrintGrid::NewFilm(const PrintSetup& setup) {
  CurrentFilm = std::make_unique<FilmBox>();
  const std::string medium = MediumText(setup.MediumType);
  if (!medium.empty()) CurrentFilm->Medium = medium;
  // An index outside the table becomes -1, with which `SetFilmSize` keeps the measures already
  // held.
  SizeIndex = setup.FilmSizeID >= 0 && setup.FilmSizeID < kFilmSizeCount ? setup.FilmSizeID : -1;
  OrientationIndex = setup.FilmOrientation;
  trueSize = setup.TrueSize;
  ColourFilm = false;
  NewFilmPending = false;
  ComboBox2Change();
}

void PrintGrid::Close() {
  NewFilmPending = true;
  CurrentFilm.reset();
}

void PrintGrid::SetFilmSize() {
  if (SizeIndex < 0 || SizeIndex >= kFilmSizeCount) return;
  FilmWidth = kFilmSizes[SizeIndex].width;
  FilmHeight = kFilmSizes[SizeIndex].height;
}

void PrintGrid::ComboBox2Change() {
  PreviewRect = QRect(8, 100, kPreviewSize, kPreviewSize);
  SetFilmSize();
  if (OrientationIndex == 0) {
    // For 14 x 17 inches, 330 * 355.6 / 431.8 gives a width of 271, and the left edge is (330 -
    // 271) / 2 + 6 = 35.
    const int width = static_cast<int>(kPreviewSize * FilmWidth / FilmHeight);
    PreviewRect.setRect((kPreviewSize - width) / 2 + 6, 100, width, kPreviewSize);
  } else {
    std::swap(FilmWidth, FilmHeight);
    const int height = static_cast<int>(kPreviewSize * FilmHeight / FilmWidth);
    PreviewRect.setRect(8, (kPreviewSize - height) / 2 + 80, kPreviewSize, height);
  }
  Preview = QImage(PreviewRect.size(), QImage::Format_RGB888);
  Preview.fill(Qt::black);
  ComboBox1Change();
}

void PrintGrid::SetLayout(int32_t layoutIndex) {
  LayoutIndex = layoutIndex;
  ComboBox1Change();
}

void PrintGrid::ComboBox1Change() {
  // Without a film the preview stays black, as `ComboBox2Change` filled it.
  if (!CurrentFilm) return;
  int32_t columns = 0, rows = 0;
  if (LayoutGrid(LayoutIndex, OrientationIndex, columns, rows)) {
    CurrentFilm->FilmColumns = columns;
    CurrentFilm->FilmRows = rows;
  }
  Redraw();
}

void PrintGrid::ComboBox3Change(int32_t orientation) {
  OrientationIndex = orientation;
  // Swapped columns and rows change the shape of the boxes, so bitmaps made for the old shape are
  // dropped before the new geometry is worked out.
  if (CurrentFilm) CurrentFilm->ClearBoxes();
  ComboBox2Change();
}

int32_t PrintGrid::BoxCount() const {
  return CurrentFilm && CurrentFilm->ValidGrid() ? CurrentFilm->FilmColumns * CurrentFilm->FilmRows : 0;
}

QSize PrintGrid::BoxSize() const {
  if (BoxCount() == 0) return {};
  // Fractions are cut off: 14 x 17 inches in 2 columns and 3 rows gives 1333 x 1079 pixels.
  return {static_cast<int>(FilmWidth * kBoxPixelsPerMillimetre / CurrentFilm->FilmColumns),
          static_cast<int>(FilmHeight * kBoxPixelsPerMillimetre / CurrentFilm->FilmRows)};
}

int32_t PrintGrid::BoxAt(int x, int y) const {
  if (BoxCount() == 0 || x < 0 || y < 0 || x >= PreviewRect.width() || y >= PreviewRect.height()) return -1;
  const int32_t columns = CurrentFilm->FilmColumns, rows = CurrentFilm->FilmRows;
  // Boxes count from 0, row by row. On a 271 x 330 preview of 2 columns and 3 rows, point (200,
  // 150) is column 1, row 1, hence box 3.
  return x * columns / PreviewRect.width() + (y * rows / PreviewRect.height()) * columns;
}

void PrintGrid::PrepareBox(int32_t index, const FilmImageSource& image) {
  const bool colour = image.IsColour();
  if (colour) ColourFilm = true;
  const QSize size = BoxSize();
  CurrentFilm->Boxes[index].Bitmap = BlankBox(size.width(), size.height(), colour, CurrentFilm->Background());
}

void PrintGrid::Render(int32_t index, const FilmImageSource& image) {
  ImageBox& box = CurrentFilm->Boxes[index];
  // Draws into the existing bitmap, so `PrepareBox` must have run for this box first.
  image.RenderBox(box.Bitmap, paper());
  box.RequestedSize = trueSize ? image.RequestedSize(box.Bitmap.size()) : 0.0f;
  box.Filled = true;
}

void PrintGrid::Click(int x, int y, const FilmImageSource& image) {
  const int32_t index = BoxAt(x, y);
  if (index < 0) return;
  CurrentBox = index;
  PrepareBox(index, image);
  ImageBox& box = CurrentFilm->Boxes[index];
  // `PrepareBox` has already blanked the bitmap, so emptying only needs the flag cleared.
  // `CurrentBox` then stays on the emptied box; after a fill it moves on, but not past the last
  // box.
  if (box.Filled) {
    box.Filled = false;
  } else {
    Render(index, image);
    CurrentBox = std::min(index + 1, BoxCount() - 1);
  }
  Redraw();
}

// A box that a click or a capture filled is never overwritten by the arrow key: the
// image goes into the next empty box.
void PrintGrid::AddImage(const FilmImageSource& image) {
  const int32_t count = BoxCount();
  while (CurrentBox >= 0 && CurrentBox < count && CurrentFilm->Boxes[CurrentBox].Filled) ++CurrentBox;
  // After the last box is filled `CurrentBox` equals the count, and further images are ignored
  // until something moves it back.
  if (CurrentBox < 0 || CurrentBox >= count) return;
  PrepareBox(CurrentBox, image);
  Render(CurrentBox, image);
  ++CurrentBox;
  Redraw();
}

void PrintGrid::RemoveLastImage() {
  // Steps back to the box before the current one: with four boxes filled by the arrow key, 4
  // becomes 3 and box 3 is emptied. At box 0 nothing is emptied.
  --CurrentBox;
  if (CurrentBox < 0) {
    CurrentBox = 0;
    return;
  }
  if (CurrentBox >= BoxCount()) return;
  const QSize size = BoxSize();
  ImageBox& box = CurrentFilm->Boxes[CurrentBox];
  box.Bitmap = BlankBox(size.width(), size.height(), false, CurrentFilm->Background());
  box.Filled = false;
  Redraw();
}

void PrintGrid::PlaceCapture(const QImage& capture) {
  const int32_t count = BoxCount();
  if (count == 0 || capture.isNull()) return;
  // `CurrentBox` may stand one past the end after `AddImage`, so it is clamped; the capture then
  // replaces the last box, filled or not.
  const int32_t index = std::clamp(CurrentBox, 0, count - 1);
  CurrentBox = std::min(index + 1, count - 1);
  const bool colour = !capture.isGrayscale();
  if (colour) ColourFilm = true;
  // The capture keeps its own pixel size here instead of being scaled to `BoxSize`.
  CurrentFilm->Boxes[index].Bitmap =
      capture.convertToFormat(colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
  CurrentFilm->Boxes[index].Filled = true;
  Redraw();
}

void PrintGrid::Redraw() {
  if (!CurrentFilm || Preview.isNull()) return;
  Preview.fill(Qt::white);
  CurrentFilm->Compose(Preview);
}

}  // namespace vrk
