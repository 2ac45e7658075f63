/*
 * Holds one picture as a bitmap, as a JPEG stream or as both, and converts between them on demand.
 * Assign clears the stream and Load clears the bitmap, so one never describes an older picture
 * than the other. Stream keeps what it compresses for later calls, while Bitmap decodes a loaded
 * stream anew on each call.
 */
#include "print/jpeg_image.h"

#include <cstring>

#include "core/jpeg_codec.h"
#include "display/canvas.h"

namespace vrk {

void JpegImage::Assign(const QImage& bitmap) {
  stream_.clear();
  bitmap_ = bitmap;
  width_ = bitmap.width();
  height_ = bitmap.height();
  grayscale_ = bitmap.format() == kGreyFormat;
}

bool JpegImage::Load(const std::vector<uint8_t>& stream) {
  JpegFrameInfo info;
  // Bitmap passes the stream's size to the decoder as 32 bits; this limit keeps that cast from
  // cutting it short.
  if (stream.size() >= 0xFFFFFFFFu) return false;
  if (!ReadJpegFrameInfo(stream.data(), stream.size(), info)) return false;
  if (info.precision != 8 || info.lossless || (info.components != 1 && info.components != 3) || info.width < 1 ||
      info.height < 1 || static_cast<int64_t>(info.width) * info.height > kMaxPicturePixels)
    return false;
  // Members change only from here on, after every check has passed, so a refused stream leaves the
  // earlier picture in place.
  bitmap_ = QImage();
  stream_ = stream;
  width_ = info.width;
  height_ = info.height;
  grayscale_ = info.components == 1;
  return true;
}

const std::vector<uint8_t>& JpegImage::Stream() {
  if (stream_.empty() && !bitmap_.isNull()) {
    const QImage bitmap =
        bitmap_.format() == kGreyFormat || bitmap_.format() == kColourFormat ? bitmap_
                                                                             : bitmap_.convertToFormat(kColourFormat);
    const int components = bitmap.format() == kGreyFormat ? 1 : 3;
    const size_t row = static_cast<size_t>(bitmap.width()) * components;
    std::vector<uint8_t> pixels(row * static_cast<size_t>(bitmap.height()));
    // QImage pads its lines to a multiple of 4 bytes and the encoder gets them packed: a colour
    // line of 101 pixels is 303 bytes in 304.
    for (int y = 0; y < bitmap.height(); ++y) std::memcpy(&pixels[row * y], bitmap.constScanLine(y), row);
    EncodeJPEG8(bitmap.width(), bitmap.height(), components, pixels.data(), stream_, 0);
  }
  return stream_;
}

QImage JpegImage::Bitmap() const {
  if (!bitmap_.isNull() || stream_.empty()) return bitmap_;
  const int components = grayscale_ ? 1 : 3;
  const size_t row = static_cast<size_t>(width_) * components;
  std::vector<uint8_t> pixels(row * static_cast<size_t>(height_));
  if (DecodeJPEG8(stream_.data(), pixels.data(), static_cast<uint32_t>(stream_.size()), pixels.size()) != 0)
    return {};
  QImage bitmap(width_, height_, grayscale_ ? kGreyFormat : kColourFormat);
  for (int y = 0; y < height_; ++y) std::memcpy(bitmap.scanLine(y), &pixels[row * y], row);
  return bitmap;
}

}  // namespace vrk
