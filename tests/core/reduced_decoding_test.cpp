// Frames decoded at a reduced size: which size the one entry picks for each codec, that
// lossless codes and bad streams fall back to the whole frame, and that the whole
// decode is what Decompress gives. The samples are checked against the codecs' own
// tools by interop.reduced_decode.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "core/j2k_codec.h"
#include "core/jpeg_codec.h"
#include "core/pixel_decoding.h"
#include "core/uids.h"
#include "support/log_capture.h"

namespace vrk {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kRows = 200, kColumns = 300;

// Smooth, with a ripple: a reduced decode stands close to the block means.
Bytes Grey8() {
  Bytes b;
  for (uint32_t y = 0; y < kRows; ++y)
    for (uint32_t x = 0; x < kColumns; ++x) b.push_back(static_cast<uint8_t>((x * 2 + y * 3) / 5 + (x / 8 + y / 8) % 2 * 9));
  return b;
}

Bytes J2KStream() {
  Bytes stream;
  EXPECT_TRUE(EncodeJ2K(Grey8().data(), stream, kColumns, kRows, 1, 8, 0));
  return stream;
}

Bytes JpegStream(int mode) {
  Bytes stream;
  EXPECT_EQ(EncodeJPEG8(kColumns, kRows, 1, Grey8().data(), stream, mode), 0);
  return stream;
}

struct Decoded {
  bool ok = false;
  uint32_t rows = 0, columns = 0;
  Bytes samples;
};

Decoded AtLeast(const Bytes& stream, const char* ts, uint32_t minSide, uint32_t rows = kRows,
                uint32_t columns = kColumns) {
  Decoded d;
  const ReducedRequest request{rows, columns, uint64_t{rows} * columns, 8, minSide};
  d.ok = DecompressAtLeast(d.samples, d.rows, d.columns, request, stream.data(),
                           static_cast<uint32_t>(stream.size()), ts, "MONOCHROME2");
  return d;
}

Bytes Whole(const Bytes& stream, const char* ts) {
  Bytes out(size_t{kRows} * kColumns);
  EXPECT_TRUE(Decompress(out.data(), out.size(), stream.data(), static_cast<uint32_t>(stream.size()), 8, ts));
  return out;
}

TEST(ReducedDecoding, TheSmallestSizeThatKeepsTheLargerSide) {
  const Bytes j2k = J2KStream(), jpeg = JpegStream(0), lossless = JpegStream(4);
  struct Case {
    const char* name;
    const Bytes* stream;
    const char* ts;
    uint32_t minSide, rows, columns;
  };
  const Case cases[] = {
      {"J2K whole when asked for nothing", &j2k, kJPEG2000Lossless, 0, 200, 300},
      {"J2K one level", &j2k, kJPEG2000Lossless, 150, 100, 150},
      {"J2K one more pixel than a level keeps", &j2k, kJPEG2000Lossless, 151, 200, 300},
      {"J2K three levels, rounded up", &j2k, kJPEG2000Lossless, 38, 25, 38},
      // Our coder writes five decomposition levels: more are not there.
      {"J2K no more levels than coded", &j2k, kJPEG2000Lossless, 1, 7, 10},
      {"JPEG one half", &jpeg, kJPEGBaseline, 150, 100, 150},
      {"JPEG one eighth at most", &jpeg, kJPEGBaseline, 1, 25, 38},
      {"JPEG one quarter", &jpeg, kJPEGBaseline, 75, 50, 75},
      {"lossless JPEG whole", &lossless, kJPEGLossless, 75, 200, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = AtLeast(*c.stream, c.ts, c.minSide);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.rows, c.rows);
    EXPECT_EQ(d.columns, c.columns);
    ASSERT_EQ(d.samples.size(), size_t{c.rows} * c.columns);
    if (c.rows == kRows) {
      EXPECT_EQ(d.samples, Whole(*c.stream, c.ts));
    }
  }
  // Lossless stays exact.
  EXPECT_EQ(AtLeast(lossless, kJPEGLossless, 75).samples, Grey8());
}

TEST(ReducedDecoding, AReducedFrameLooksLikeTheWholeOne) {
  // Each reduced sample is close to the mean of the block it stands for.
  const Bytes grey = Grey8();
  for (const auto& [stream, ts] : {std::pair{J2KStream(), kJPEG2000Lossless}, std::pair{JpegStream(0), kJPEGBaseline}}) {
    const Decoded d = AtLeast(stream, ts, 75);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.columns, 75u);
    double error = 0;
    for (uint32_t y = 0; y < d.rows; ++y)
      for (uint32_t x = 0; x < d.columns; ++x) {
        double mean = 0;
        for (uint32_t v = 0; v < 4; ++v)
          for (uint32_t u = 0; u < 4; ++u) mean += grey[(y * 4 + v) * kColumns + x * 4 + u];
        error += std::abs(mean / 16 - d.samples[y * d.columns + x]);
      }
    EXPECT_LT(error / (d.rows * d.columns), 3.0) << ts;
  }
}

TEST(ReducedDecoding, BadStreamsFailWithAZeroedWholeFrame) {
  test::LogCapture log;
  Bytes cut = J2KStream();
  cut.resize(cut.size() / 3);
  Bytes junk(400, 0x5A);
  // A JPEG stream of another size than the frame's: never passed off as the frame reduced.
  const Bytes other = JpegStream(0);
  struct Case {
    const char* name;
    const Bytes* stream;
    const char* ts;
    uint32_t rows, columns;
  };
  const Case cases[] = {
      {"cut codestream", &cut, kJPEG2000Lossless, kRows, kColumns},
      {"not a codestream", &junk, kJPEG2000, kRows, kColumns},
      {"not a JPEG stream", &junk, kJPEGBaseline, kRows, kColumns},
      {"a JPEG stream larger than the frame", &other, kJPEGBaseline, 100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = AtLeast(*c.stream, c.ts, 40, c.rows, c.columns);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.rows, c.rows);
    EXPECT_EQ(d.columns, c.columns);
    EXPECT_EQ(d.samples, Bytes(size_t{c.rows} * c.columns, 0));
  }
}

}  // namespace
}  // namespace vrk
