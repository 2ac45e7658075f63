#pragma once
// A JPEG picture as the film PDF carries it: either a bitmap waiting to be compressed
// (a composed film) or a loaded JPEG stream (taken out of a stored PDF), with the size
// and colour of the picture. Compression is baseline at quality 90, colour coded 4:4:4.
#include <QImage>
#include <cstdint>
#include <vector>

namespace vrk {

class JpegImage {
 public:
  // Takes a bitmap to compress; a loaded stream is dropped.
  void Assign(const QImage& bitmap);
  // Takes a JPEG stream; false (and nothing changed) when the bytes carry no frame
  // header of an 8-bit picture of one or three components within the size limit.
  bool Load(const std::vector<uint8_t>& stream);

  // The JPEG stream: compresses the assigned bitmap on first use. Empty when there is
  // no picture or the compression failed.
  const std::vector<uint8_t>& Stream();
  // The picture as a bitmap: the assigned one, or the loaded stream decoded at full
  // size (grey or 24-bit colour). Null when the stream does not decode.
  QImage Bitmap() const;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Grayscale() const { return grayscale_; }
  bool Empty() const { return width_ == 0; }

 private:
  QImage bitmap_;
  std::vector<uint8_t> stream_;
  int width_ = 0, height_ = 0;
  bool grayscale_ = false;
};

// The largest picture a stored film may hold (pixels): a 14 x 17 inch film at 6 pixels a
// millimetre with its header band is 6 million; a stream declaring far more is refused
// before anything is allocated for it.
inline constexpr int64_t kMaxPicturePixels = 64LL * 1024 * 1024;

}  // namespace vrk
