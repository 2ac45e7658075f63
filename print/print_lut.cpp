#include "print/print_lut.h"

#include <algorithm>
#include <cmath>

#include "display/canvas.h"

namespace vrk {

namespace {

struct ContrastRange {
  int low = 0, high = 255;
};

// The presets stretch the range beyond 0 to 255 (and clip) or compress it toward the
// middle.
ContrastRange RangeOf(int32_t contrast) {
  switch (contrast) {
    case 1: return {-23, 280};
    case 2: return {-33, 290};
    case 3: return {-43, 300};
    case 4: return {-53, 310};
    case 5: return {-63, 319};
    case -1: return {20, 240};
    case -2: return {30, 230};
    case -3: return {40, 220};
    case -4: return {50, 210};
    case -5: return {63, 196};
    default: return {0, 255};
  }
}

// The byte layout of a bitmap's pixels: bytes per pixel, and how many of them are
// samples; the offsets of red, green and blue within a pixel.
struct Layout {
  int bytes = 3;
  int red = 0, green = 1, blue = 2;
};

// Grey and 24-bit colour (R, G, B) are the system's two formats; 32-bit pixels are
// B, G, R, X in memory on this little-endian machine. Anything else becomes 24-bit.
QImage::Format Addressable(QImage::Format format) {
  switch (format) {
    case QImage::Format_Grayscale8:
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
      return format;
    default:
      return kColourFormat;
  }
}

Layout LayoutOf(QImage::Format format) {
  switch (format) {
    case QImage::Format_Grayscale8: return {1, 0, 0, 0};
    case QImage::Format_BGR888: return {3, 2, 1, 0};
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32: return {4, 2, 1, 0};
    default: return {3, 0, 1, 2};
  }
}

}  // namespace

PrintLUT MakeGammaContrastLUT(float gamma, int32_t contrast) {
  PrintLUT lut;
  const double g = (std::isfinite(gamma) && gamma > 0) ? static_cast<double>(gamma) : 1.0;
  for (int i = 0; i < 256; ++i)
    lut.entry[static_cast<size_t>(i)] = static_cast<int32_t>(std::pow(i / 255.0, 1.0 / g) * 255.0 + 0.05);
  const ContrastRange range = RangeOf(contrast);
  for (auto& value : lut.entry) {
    // The divisor is 256: even the plain range maps 255 to 254.
    const auto v = static_cast<int32_t>(range.low + value * static_cast<double>(range.high - range.low) / 256.0);
    value = std::clamp(v, 0, 255);
  }
  return lut;
}

void ApplyPrintLUT(const PrintLUT& lut, QImage& bitmap) {
  if (bitmap.isNull()) return;
  const QImage::Format format = Addressable(bitmap.format());
  if (format != bitmap.format()) bitmap = bitmap.convertToFormat(format);
  const Layout layout = LayoutOf(format);
  const int samples = layout.bytes == 4 ? 3 : layout.bytes;
  const int width = bitmap.width();
  for (int y = 0; y < bitmap.height(); ++y) {
    uchar* line = bitmap.scanLine(y);
    for (int x = 0; x < width; ++x) {
      uchar* pixel = line + static_cast<ptrdiff_t>(x) * layout.bytes;
      for (int s = 0; s < samples; ++s) pixel[s] = static_cast<uchar>(lut[pixel[s]]);
    }
  }
}

bool BitmapToPixels(const PrintLUT& lut, const QImage& source, uint8_t* buffer, bool colour) {
  if (source.isNull() || !buffer) return false;
  const QImage::Format format = Addressable(source.format());
  const QImage bitmap = format == source.format() ? source : source.convertToFormat(format);
  const Layout layout = LayoutOf(format);
  const size_t width = static_cast<size_t>(bitmap.width());
  const size_t count = width * static_cast<size_t>(bitmap.height());
  uint8_t* red = buffer;
  uint8_t* green = buffer + count;
  uint8_t* blue = buffer + 2 * count;
  for (int y = 0; y < bitmap.height(); ++y) {
    const uchar* line = bitmap.constScanLine(y);
    const size_t row = static_cast<size_t>(y) * width;
    for (size_t x = 0; x < width; ++x) {
      const uchar* pixel = line + x * static_cast<size_t>(layout.bytes);
      const int r = lut[pixel[layout.red]], g = lut[pixel[layout.green]], b = lut[pixel[layout.blue]];
      if (colour) {
        red[row + x] = static_cast<uint8_t>(r);
        green[row + x] = static_cast<uint8_t>(g);
        blue[row + x] = static_cast<uint8_t>(b);
      } else {
        buffer[row + x] = static_cast<uint8_t>(layout.bytes == 1 ? r : (r + g + b) / 3);
      }
    }
  }
  return true;
}

}  // namespace vrk
