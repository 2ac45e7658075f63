#pragma once
// Bitmap helpers shared by the viewer, printing, waveforms, thumbnails and report pages:
// blank grey and colour bitmaps, a 3 x 3 sharpening filter, fitting and pasting one
// bitmap into another, the device-independent form of a bitmap and drawing a bitmap into
// a rectangle of any painter (screen, printer, PDF). Bitmaps are the two formats of
// display/canvas.h; a bitmap of another format is taken as colour.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <array>
#include <cstdint>
#include <vector>

namespace vrk {

// A Windows logical palette: version, number of entries and the entries.
struct PaletteEntry {
  uint8_t red = 0, green = 0, blue = 0, flags = 0;
};
struct LogicalPalette {
  uint16_t version = 0;
  uint16_t entries = 0;
  std::array<PaletteEntry, 256> entry{};
};

// Version 0x300, 256 entries, entry i the grey (i, i, i): the colour table of 8-bit grey
// device-independent bitmaps.
void FillGrayPalette(LogicalPalette& palette);

// `bitmap` becomes an 8-bit grey (or 24-bit colour) bitmap of that size filled with the
// colour (a grey bitmap takes the colour's grey level). A width or height below 1 gives
// an empty bitmap.
void CreateGrayBitmap(QImage& bitmap, int width, int height, const QColor& colour);
void CreateRGBBitmap(QImage& bitmap, int width, int height, const QColor& colour);

// Sharpens in place: each inner pixel (each channel on its own) becomes (12 x itself -
// its eight neighbours) / 4, truncated and clamped to 0..255; the border keeps its values.
void SharpenBitmap(QImage& bitmap);

// Fills `target` with the colour and draws `source` into it scaled to fit, centred,
// sampled bilinearly; the first row and column of the fitted area keep the colour.
void FitBitmap(QImage& target, const QImage& source, const QColor& colour);

// Copies `source` into `target` unscaled with its top-left pixel at (x, y), clipped to
// the target; row 0 and column 0 of the target are never written. Grey into colour
// repeats the byte; colour into grey writes the integer mean of the three bytes.
void PasteBitmap(QImage& target, int x, int y, const QImage& source);

// The bitmap as a Windows device-independent bitmap: a 40-byte BITMAPINFOHEADER
// (compression BI_RGB), the colour table (256 grey entries of 4 bytes for 8 bits per
// pixel, none for 24), then the rows bottom-up, B, G, R, each padded to 4 bytes. Empty
// for an empty bitmap.
std::vector<uint8_t> BitmapToDIB(const QImage& bitmap);

// Draws the whole bitmap into the rectangle (x, y, width, height) of the painter's
// device, stretched; 0 when drawn, else a non-zero error code (no active painter, an
// empty bitmap or an empty rectangle).
int StretchBitmapToDC(QPainter& painter, int x, int y, int width, int height, const QImage& bitmap);

}  // namespace vrk
