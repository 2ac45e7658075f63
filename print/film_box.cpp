/*
 * Lays the film's boxes out on a picture and runs them through the print table. Compose draws into
 * a picture that the caller made. SaveJPEG makes a white one, has WithPrintTable apply the table
 * to a copy of the film and composes that copy, since Compose replaces the bitmaps of unfilled
 * boxes. Compose and WithPrintTable both leave a grid that ValidGrid rejects alone, so neither
 * indexes past the boxes.
 */
#include "print/film_box.h"

#include "core/setting_lists.h"
#include "display/bitmap_helpers.h"
#include "print/jpeg_image.h"
#include "print/print_lut.h"

namespace vrk {

namespace {

void BlankBox(ImageBox& box) {
  CreateGrayBitmap(box.Bitmap, 100, 100, Qt::black);
  box.Filled = false;
}

}  // namespace

FilmBox::FilmBox() : Boxes(kFilmBoxCount) {
  for (auto& box : Boxes) BlankBox(box);
}

void FilmBox::ClearBoxes() {
  for (auto& box : Boxes) BlankBox(box);
}

bool FilmBox::ValidGrid() const {
  return FilmRows > 0 && FilmColumns > 0 && FilmRows * FilmColumns <= kFilmBoxCount &&
         Boxes.size() == static_cast<size_t>(kFilmBoxCount);
}

QColor FilmBox::Background() const { return Medium == "PAPER" ? QColor(Qt::white) : QColor(Qt::black); }

void FilmBox::Compose(QImage& target) {
  if (!ValidGrid()) return;
  const int rows = FilmRows, columns = FilmColumns;
  const int width = target.width(), height = target.height();
  // One pixel is kept before each column and one after the last, and integer division shares out
  // the rest. With a width of 1002 and 3 columns a cell is (1002 - 4) / 3 = 332 wide, x0 is (1002
  // - 996 - 4) / 2 = 1, and the cells start at 2, 335 and 668.
  const int cellWidth = (width - (columns + 1)) / columns;
  const int cellHeight = (height - (rows + 1)) / rows;
  if (cellWidth < 1 || cellHeight < 1) return;
  const int x0 = (width - columns * cellWidth - (columns + 1)) / 2;
  const int y0 = (height - rows * cellHeight - (rows + 1)) / 2;
  const QColor background = Background();
  QImage cell;
  CreateRGBBitmap(cell, cellWidth, cellHeight, background);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      ImageBox& box = Boxes[static_cast<size_t>(c + columns * r)];
      if (box.Bitmap.width() == 0) continue;
      // WithPrintTable also puts unfilled boxes through the table; drawing the blank afresh here
      // keeps such a cell in the plain background colour.
      if (!box.Filled) CreateGrayBitmap(box.Bitmap, cellWidth, cellHeight, background);
      FitBitmap(cell, box.Bitmap, background);
      PasteBitmap(target, c * (cellWidth + 1) + x0 + 1, r * (cellHeight + 1) + y0 + 1, cell);
    }
  }
}

FilmBox WithPrintTable(const FilmBox& film, const PrintLUT& lut) {
  FilmBox copy = film;
  if (!copy.ValidGrid()) return copy;
  for (int n = 0; n < copy.FilmRows * copy.FilmColumns; ++n) ApplyPrintLUT(lut, copy.Boxes[static_cast<size_t>(n)].Bitmap);
  return copy;
}

void FilmBox::SaveJPEG(JpegImage& image, int width, int height) const {
  QImage picture;
  CreateRGBBitmap(picture, width, height, Qt::white);
  FilmBox printed = WithPrintTable(*this, MakeGammaContrastLUT(Gamma, Contrast));
  printed.Compose(picture);
  image.Assign(picture);
}

std::string MediumText(int32_t mediumType) { return ListText(MediumTypeTexts(), mediumType); }
std::string DestinationText(int32_t filmDestination) { return ListText(FilmDestinationTexts(), filmDestination); }
std::string OrientationText(int32_t orientationIndex) { return ListText(FilmOrientationTexts(), orientationIndex); }
std::string SizeIDText(int32_t filmSizeIndex) { return ListText(FilmSizeTexts(), filmSizeIndex); }

bool IsFilmSizeID(const std::string& text) {
  for (const auto& size : FilmSizeTexts())
    if (size == text) return true;
  return false;
}

}  // namespace vrk
