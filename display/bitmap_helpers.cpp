/*
 * Makes blank bitmaps, changes pixels directly, and turns bitmaps into other forms. The pixel code
 * understands just two layouts, one byte per pixel for grey and three for colour, so the routines
 * that read raw bytes first convert a bitmap of another format to colour. Sharpening, fitting and
 * pasting change the caller's bitmap in place, while source images are held as separate QImage
 * values. Blank bitmaps and the background of a fit are filled through a Canvas; after that,
 * pixels travel as three channel values, which lets grey and colour bitmaps mix.
 */
#include "display/bitmap_helpers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "display/canvas.h"

namespace vrk {

namespace {

bool IsGrey(const QImage& bitmap) { return bitmap.format() == kGreyFormat; }

// Bitmaps of a format other than the two are turned into colour before their bytes are
// touched.
void MakeAddressable(QImage& bitmap) {
  if (!bitmap.isNull() && bitmap.format() != kGreyFormat && bitmap.format() != kColourFormat)
    bitmap = bitmap.convertToFormat(kColourFormat);
}

// The counterpart for read-only sources: the caller's image is left as it is. Returning a QImage
// by value shares its pixels, so a bitmap already in one of the two formats costs no pixel copy.
QImage Addressable(const QImage& bitmap) {
  if (bitmap.isNull() || bitmap.format() == kGreyFormat || bitmap.format() == kColourFormat) return bitmap;
  return bitmap.convertToFormat(kColourFormat);
}

void CreateBitmap(QImage& bitmap, int width, int height, QImage::Format format, const QColor& colour) {
  if (width < 1 || height < 1) {
    bitmap = QImage();
    return;
  }
  // A new QImage of a given size holds uninitialised pixels, so the fill below has to cover the
  // whole area. Its right and bottom limits are exclusive, which makes (0, 0, width, height)
  // exactly the bitmap.
  bitmap = QImage(width, height, format);
  Canvas canvas(bitmap);
  canvas.SetBrushColour(colour);
  canvas.FillRect(0, 0, width, height);
}

// The three channels of a pixel (a grey pixel gives its byte three times).
void Channels(const QImage& bitmap, int x, int y, int out[3]) {
  // The coordinates are not checked here; callers clip first. constScanLine also avoids the detach
  // that scanLine would cause on shared pixels.
  const uchar* line = bitmap.constScanLine(y);
  if (IsGrey(bitmap)) {
    out[0] = out[1] = out[2] = line[x];
  } else {
    for (int c = 0; c < 3; ++c) out[c] = line[3 * x + c];
  }
}

// Each value must already lie in 0..255, since the cast to a byte does not clamp. A grey target
// stores the truncated mean: (10, 20, 40) becomes 70 / 3 = 23.
void PutChannels(QImage& bitmap, int x, int y, const int value[3]) {
  uchar* line = bitmap.scanLine(y);
  if (IsGrey(bitmap)) {
    line[x] = static_cast<uchar>((value[0] + value[1] + value[2]) / 3);
  } else {
    for (int c = 0; c < 3; ++c) line[3 * x + c] = static_cast<uchar>(value[c]);
  }
}

}  // namespace

void FillGrayPalette(LogicalPalette& palette) {
  palette.version = 0x300;
  palette.entries = 256;
  for (int i = 0; i < 256; ++i) {
    auto level = static_cast<uint8_t>(i);
    palette.entry[static_cast<size_t>(i)] = PaletteEntry{level, level, level, 0};
  }
}

void CreateGrayBitmap(QImage& bitmap, int width, int height, const QColor& colour) {
  CreateBitmap(bitmap, width, height, kGreyFormat, colour);
}

void CreateRGBBitmap(QImage& bitmap, int width, int height, const QColor& colour) {
  CreateBitmap(bitmap, width, height, kColourFormat, colour);
}

void SharpenBitmap(QImage& bitmap) {
  MakeAddressable(bitmap);
  const int width = bitmap.width(), height = bitmap.height();
  // The filter needs a full ring of neighbours, so smaller bitmaps keep their pixels. The
  // conversion above has already happened by then, so the format may still have changed.
  if (width < 3 || height < 3) return;
  const int bytes = IsGrey(bitmap) ? 1 : 3;
  const size_t row = static_cast<size_t>(width) * bytes;
  // The filter reads from this copy because it writes in place: without it, a pixel would see
  // neighbours already sharpened. Rows are packed here without the padding of QImage scan lines,
  // hence the separate row length.
  std::vector<uint8_t> work(row * height);
  for (int y = 0; y < height; ++y) std::memcpy(&work[row * y], bitmap.constScanLine(y), row);
  for (int y = 1; y < height - 1; ++y) {
    uchar* out = bitmap.scanLine(y);
    const uint8_t* above = &work[row * (y - 1)];
    const uint8_t* here = &work[row * y];
    const uint8_t* below = &work[row * (y + 1)];
    // The index runs over bytes, not pixels, so i - bytes and i + bytes are the same channel of
    // the pixels to the left and right. Starting and stopping one pixel in leaves the side columns
    // alone.
    for (int i = bytes; i < static_cast<int>(row) - bytes; ++i) {
      int neighbours = above[i - bytes] + above[i] + above[i + bytes] + here[i - bytes] + here[i + bytes] +
                       below[i - bytes] + below[i] + below[i + bytes];
      // The weights add up to 1, so flat areas stay as they are: 100 among 100s gives (1200 - 800)
      // / 4 = 100. A 110 among 100s is raised to (1320 - 800) / 4 = 130.
      int value = (12 * here[i] - neighbours) / 4;  // truncated toward zero
      out[i] = static_cast<uchar>(std::clamp(value, 0, 255));
    }
  }
}

void FitBitmap(QImage& target, const QImage& sourceBitmap, const QColor& colour) {
  MakeAddressable(target);
  // This copy shares pixels with the caller's image until one of them is written. Writing the
  // target then detaches it, so the source pixels stay intact even when both arguments are the
  // same bitmap.
  const QImage source = Addressable(sourceBitmap);
  const int wt = target.width(), ht = target.height(), ws = source.width(), hs = source.height();
  if (wt < 1 || ht < 1) return;
  {
    // The inner scope ends the painter before the loops below write to the scan lines directly. An
    // empty source still leaves the target filled.
    Canvas canvas(target);
    canvas.SetBrushColour(colour);
    canvas.FillRect(0, 0, wt, ht);
  }
  if (ws < 1 || hs < 1) return;
  const float widthRatio = static_cast<float>(wt) / ws, heightRatio = static_cast<float>(ht) / hs;
  // The smaller ratio makes the whole source fit. A 100 x 50 source in a 200 x 200 target has
  // ratios 2 and 4, so the scale is 2, the image takes 200 x 100 and yOffset is 50.
  const float scale = widthRatio < heightRatio ? widthRatio : heightRatio;  // target pixels per source pixel
  int xOffset = 0, yOffset = 0;
  if (static_cast<float>(wt) / ht > static_cast<float>(ws) / hs)
    xOffset = static_cast<int>((wt - ws * scale) / 2);
  else
    yOffset = static_cast<int>((ht - hs * scale) / 2);
  for (int y = yOffset; y < ht - yOffset; ++y) {
    float sy = (y - yOffset) / scale;
    // Positions on or beyond the outermost source rows are skipped, because the interpolation also
    // needs the row after the current one. The skipped target rows keep the fill colour.
    if (!(sy > 0 && sy < hs - 1)) continue;
    const int a = static_cast<int>(sy), b = static_cast<int>(sy + 1);
    const float fy = sy - a;
    for (int x = xOffset; x < wt - xOffset; ++x) {
      float sx = (x - xOffset) / scale;
      if (!(sx > 0 && sx < ws - 1)) continue;
      const int i = static_cast<int>(sx);
      // fx and fy are the distances from the upper left of the four samples and serve as weights.
      // With fx = 0.25 and fy = 0, the result is 0.75 of p00 plus 0.25 of p01.
      const float fx = sx - i;
      int p00[3], p01[3], p10[3], p11[3], value[3];
      Channels(source, i, a, p00);
      Channels(source, i + 1, a, p01);
      Channels(source, i, b, p10);
      Channels(source, i + 1, b, p11);
      for (int c = 0; c < 3; ++c)
        value[c] = static_cast<int>((1 - fx) * (1 - fy) * p00[c] + fx * (1 - fy) * p01[c] + (1 - fx) * fy * p10[c] +
                                    fx * fy * p11[c]);
      PutChannels(target, x, y, value);
    }
  }
}

void PasteBitmap(QImage& target, int x, int y, const QImage& sourceBitmap) {
  MakeAddressable(target);
  const QImage source = Addressable(sourceBitmap);
  for (int r = 0; r < source.height(); ++r) {
    const int ty = y + r;
    // Clipping is done pixel by pixel, so x and y may be negative. With y = -5, source rows 0 to 5
    // are dropped and row 6 lands in target row 1.
    if (!(ty > 0 && ty < target.height())) continue;
    for (int i = 0; i < source.width(); ++i) {
      const int tx = x + i;
      if (!(tx > 0 && tx < target.width())) continue;
      int value[3];
      Channels(source, i, r, value);
      PutChannels(target, tx, ty, value);
    }
  }
}

std::vector<uint8_t> BitmapToDIB(const QImage& bitmapIn) {
  const QImage bitmap = Addressable(bitmapIn);
  if (bitmap.isNull()) return {};
  const bool grey = IsGrey(bitmap);
  const int width = bitmap.width(), height = bitmap.height(), bitCount = grey ? 8 : 24;
  // Rounds the row length up to a multiple of 4: five colour pixels take 15 bytes and a stride of
  // 16, five grey ones 5 bytes and a stride of 8.
  const size_t stride = (static_cast<size_t>(width) * bitCount / 8 + 3) & ~size_t{3};
  const size_t table = grey ? 256 * 4 : 0;
  // Zero filling matters: the row padding, the header fields not set below and the high bytes of
  // the 16-bit fields rely on it.
  std::vector<uint8_t> dib(40 + table + stride * height, 0);
  // Writes the low byte first whatever the byte order of the host.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) dib[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, static_cast<uint32_t>(width));
  put32(8, static_cast<uint32_t>(height));  // positive: rows bottom-up
  dib[12] = 1;                              // planes
  dib[14] = static_cast<uint8_t>(bitCount);
  put32(16, 0);  // BI_RGB
  put32(20, static_cast<uint32_t>(stride * height));
  put32(24, 3780);  // 96 dots per inch, in dots per metre
  put32(28, 3780);
  if (grey) {
    LogicalPalette palette;
    FillGrayPalette(palette);
    for (int i = 0; i < 256; ++i) {
      const PaletteEntry& e = palette.entry[static_cast<size_t>(i)];
      uint8_t* slot = &dib[40 + 4 * i];
      slot[0] = e.blue, slot[1] = e.green, slot[2] = e.red, slot[3] = 0;
    }
  }
  for (int y = 0; y < height; ++y) {
    const uchar* line = bitmap.constScanLine(y);
    // Source row 0 goes to the last row of the block, as the positive height in the header
    // announces.
    uint8_t* out = &dib[40 + table + stride * static_cast<size_t>(height - 1 - y)];
    if (grey) {
      std::memcpy(out, line, static_cast<size_t>(width));
    } else {
      // Swaps the first and third bytes, from the R, G, B of the QImage to the B, G, R of the
      // block.
      for (int x = 0; x < width; ++x) out[3 * x] = line[3 * x + 2], out[3 * x + 1] = line[3 * x + 1], out[3 * x + 2] = line[3 * x];
    }
  }
  return dib;
}

int StretchBitmapToDC(QPainter& painter, int x, int y, int width, int height, const QImage& bitmap) {
  // Rejected calls draw nothing. Otherwise the painter's current transform and render hints apply,
  // as neither is changed here.
  if (!painter.isActive() || bitmap.isNull() || width == 0 || height == 0) return EINVAL;
  painter.drawImage(QRect(x, y, width, height), bitmap);
  return 0;
}

}  // namespace vrk
