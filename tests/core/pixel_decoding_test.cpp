#include "core/pixel_decoding.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/jpeg_codec.h"
#include "support/log_capture.h"

namespace vrk {
namespace {

using Bytes = std::vector<uint8_t>;

// A smooth image, so that lossy coding stays close to it.
Bytes Gradient(int width, int height, int components) {
  Bytes b;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c) b.push_back(static_cast<uint8_t>(20 + 4 * x + 5 * y + 40 * c));
  return b;
}

int LargestError(const Bytes& a, const Bytes& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// The same stream without its APP0 (JFIF) segment: nothing in it says YCbCr any more.
Bytes WithoutJfif(const Bytes& stream) {
  Bytes out(stream.begin(), stream.begin() + 2);
  size_t pos = 2;
  while (pos + 4 <= stream.size() && stream[pos] == 0xFF && stream[pos + 1] != 0xDA) {
    size_t length = size_t(stream[pos + 2]) << 8 | stream[pos + 3];
    if (stream[pos + 1] != 0xE0)
      out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(pos),
                 stream.begin() + static_cast<std::ptrdiff_t>(pos + 2 + length));
    pos += 2 + length;
  }
  out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(pos), stream.end());
  return out;
}

TEST(JpegColour, MarkersFirstThenThePhotometricInterpretation) {
  const int w = 16, h = 8;
  Bytes rgb = Gradient(w, h, 3);
  Bytes stream;
  ASSERT_EQ(EncodeJPEG8(w, h, 3, rgb.data(), stream, 0), 0);  // YCbCr with a JFIF marker
  JpegFrameInfo info;
  ASSERT_TRUE(ReadJpegFrameInfo(stream.data(), stream.size(), info));
  EXPECT_TRUE(info.jfif);
  Bytes out(rgb.size());
  const char* baseline = "1.2.840.10008.1.2.4.50";
  // JFIF says YCbCr, whatever the label says
  ASSERT_TRUE(Decompress(out.data(), out.size(), stream.data(), uint32_t(stream.size()), 8, baseline, "RGB"));
  EXPECT_LE(LargestError(out, rgb), 8);

  Bytes bare = WithoutJfif(stream);
  ASSERT_TRUE(ReadJpegFrameInfo(bare.data(), bare.size(), info));
  EXPECT_FALSE(info.jfif);
  // without a marker the label decides: YBR is converted, RGB is taken as stored
  ASSERT_TRUE(Decompress(out.data(), out.size(), bare.data(), uint32_t(bare.size()), 8, baseline, "YBR_FULL_422"));
  EXPECT_LE(LargestError(out, rgb), 8);
  ASSERT_TRUE(Decompress(out.data(), out.size(), bare.data(), uint32_t(bare.size()), 8, baseline, "RGB"));
  EXPECT_GT(LargestError(out, rgb), 30);
}

TEST(JpegDecoding, ChosenByTheStreamsPrecisionAndWidened) {
  const int w = 5, h = 3;
  Bytes grey = Gradient(w, h, 1);
  Bytes stream;
  ASSERT_EQ(EncodeJPEG8(w, h, 1, grey.data(), stream, 4), 0);  // 8-bit lossless
  // a frame of 16-bit words: the 8-bit samples are widened
  Bytes words(size_t(w) * h * 2, 0xEE);
  ASSERT_TRUE(Decompress(words.data(), words.size(), stream.data(), uint32_t(stream.size()), 16,
                         "1.2.840.10008.1.2.4.70"));
  for (size_t i = 0; i < grey.size(); ++i) {
    EXPECT_EQ(words[2 * i], grey[i]);
    EXPECT_EQ(words[2 * i + 1], 0);
  }
  // a 16-bit stream cannot go into a frame of bytes
  std::vector<uint16_t> samples(size_t(w) * h, 4000);
  Bytes wide;
  ASSERT_EQ(EncodeJPEG16(w, h, 1, samples.data(), wide), 0);
  Bytes bytes(size_t(w) * h, 0xEE);
  EXPECT_FALSE(Decompress(bytes.data(), bytes.size(), wide.data(), uint32_t(wide.size()), 8,
                          "1.2.840.10008.1.2.4.70"));
  EXPECT_EQ(bytes, Bytes(bytes.size(), 0));  // refused: zero-filled, never stale
}

}  // namespace
}  // namespace vrk
