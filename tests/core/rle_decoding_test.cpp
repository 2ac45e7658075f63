/*
 * Decodes DICOM RLE frames and checks the samples, the result flag and the log. Decompress is
 * called with a transfer syntax UID, DecodeRLE directly with the bit depth and photometric
 * interpretation. The first tests encode a known frame and expect it back; later ones damage a
 * fragment or lay out header and segments by hand to reach exact boundaries. Output buffers are
 * mostly prefilled with 0xEE, so that bytes left unwritten differ from the expected samples or
 * zeros. The last test covers unknown and native syntaxes in Decompress.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "core/pixel_decoding.h"
#include "support/log_capture.h"
#include "support/rle_encode.h"

namespace vrk {
namespace {

using Bytes = std::vector<uint8_t>;

// The term (i / 5) % 3 disturbs the even step after every five bytes: with step 7 the data starts
// 0, 7, 14, 21, 28, 36, because i = 5 adds 1 to 35. Values wrap modulo 256, and neighbouring bytes
// always differ, so the ramp offers no replicate runs.
Bytes Ramp(size_t n, uint8_t step = 7) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * step + (i / 5) % 3);
  return b;
}

struct RoundTrip {
  const char* name;
  size_t samples, bytesPerSample;
  const char* pi;
};

TEST(RleDecoding, RoundTripsEveryDepthAndSampleCount) {
  const RoundTrip cases[] = {{"grey 8", 1, 1, "MONOCHROME2"}, {"grey 16", 1, 2, "MONOCHROME1"},
                             {"grey 32", 1, 4, "MONOCHROME2"}, {"rgb 8", 3, 1, "RGB"},
                             {"rgb 16", 3, 2, "RGB"},         {"palette 8", 1, 1, "PALETTE COLOR"},
                             {"palette 16", 1, 2, "PALETTE COLOR"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 37 x 11 gives 407 pixels, an odd count, so that each byte plane has an odd length. RLE
    // stores one segment per byte of a sample: "rgb 16" makes 3 x 2 = 6 segments of 407 decoded
    // bytes.
    Bytes frame = Ramp(37 * 11 * c.samples * c.bytesPerSample);
    Bytes fragment = test::EncodeRLEFrame(frame, c.samples, c.bytesPerSample);
    Bytes out(frame.size(), 0xEE);
    ASSERT_TRUE(Decompress(out.data(), out.size(), fragment.data(), static_cast<uint32_t>(fragment.size()),
                           static_cast<uint16_t>(8 * c.bytesPerSample), "1.2.840.10008.1.2.5", c.pi));
    EXPECT_EQ(out, frame);
  }
}

TEST(RleDecoding, SixteenBitHighBytesComeFromTheFirstSegment) {
  // The bytes are little endian, so the first segment holds 0x12, 0x56 and the second 0x34, 0x78.
  // A decoder that filled the planes in memory order would return 12 34 56 78 instead.
  Bytes frame = {0x34, 0x12, 0x78, 0x56};  // 0x1234, 0x5678
  Bytes fragment = test::EncodeRLEFrame(frame, 1, 2);
  Bytes out(4);
  ASSERT_TRUE(DecodeRLE(fragment.data(), static_cast<uint32_t>(fragment.size()), out.data(), 4, 16, "MONOCHROME2"));
  EXPECT_EQ(out, frame);
}

TEST(RleDecoding, YbrFullBecomesRgb) {
  Bytes ybr = {255, 128, 255};
  Bytes fragment = test::EncodeRLEFrame(ybr, 3, 1);
  Bytes out(3);
  ASSERT_TRUE(DecodeRLE(fragment.data(), static_cast<uint32_t>(fragment.size()), out.data(), 3, 8, "YBR_FULL"));
  // With Y = 255, Cb = 128 and Cr = 255, red is 255 + 1.402 x 127 and is clipped to 255, green is
  // 255 - 0.714 x 127, about 164, and blue stays 255 because Cb is neutral.
  EXPECT_EQ(out, (Bytes{255, 164, 255}));
}

TEST(RleDecoding, UnsupportedAndMalformedFragmentsFailAndZeroTheFrame) {
  test::LogCapture log;
  Bytes grey = Ramp(64);
  Bytes fragment = test::EncodeRLEFrame(grey, 1, 1);
  Bytes out(64, 0xEE);
  EXPECT_FALSE(Decompress(out.data(), out.size(), fragment.data(), static_cast<uint32_t>(fragment.size()), 8,
                          "1.2.840.10008.1.2.5", "YBR_FULL_422"));
  EXPECT_TRUE(log.Contains("ERROR, format not supported: segment_count=1, bitsa=8, PhotometricInterpretation=YBR_FULL_422"));
  EXPECT_EQ(out, Bytes(64, 0));
  // palette indices are 8 or 16 bits
  Bytes wide = test::EncodeRLEFrame(Ramp(64), 1, 4);
  // One sample of four bytes gives four segments, the layout that decodes as "grey 32" in the
  // round trip, so the photometric interpretation alone causes this refusal.
  EXPECT_FALSE(Decompress(out.data(), out.size(), wide.data(), static_cast<uint32_t>(wide.size()), 32,
                          "1.2.840.10008.1.2.5", "PALETTE COLOR"));
  EXPECT_TRUE(log.Contains("ERROR, format not supported: segment_count=4, bitsa=32, PhotometricInterpretation=PALETTE COLOR"));

  struct Bad {
    const char* name;
    Bytes bytes;
  };
  Bytes tooMany = fragment;
  // Byte 0 is the low byte of the segment count. The 64-byte header has room for the count and 15
  // offsets, so 16 is one too many.
  tooMany[0] = 16;
  Bytes outside = fragment;
  outside[4] = 0xFF;  // first offset beyond the fragment
  // Six bytes remain behind the 64-byte header; as the ramp has no runs to expand, they cannot
  // fill a plane of 64.
  Bytes cut(fragment.begin(), fragment.begin() + 70);  // a segment ends before its plane
  // Each entry is the valid fragment with one defect; the last one ends inside the header.
  for (const auto& bad : {Bad{"segment count", tooMany}, Bad{"offset", outside}, Bad{"cut", cut},
                          Bad{"header only", Bytes(fragment.begin(), fragment.begin() + 10)}}) {
    SCOPED_TRACE(bad.name);
    Bytes frame(64, 0xEE);
    EXPECT_FALSE(Decompress(frame.data(), frame.size(), bad.bytes.data(), static_cast<uint32_t>(bad.bytes.size()), 8,
                            "1.2.840.10008.1.2.5", "MONOCHROME2"));
    EXPECT_EQ(frame, Bytes(64, 0));
  }
}

// Two segments laid end to end: a run that ends exactly at its segment's end decodes,
// one that needs a single byte more must not take it from the next segment.
TEST(RleDecoding, SegmentsEndExactlyAtTheirBoundary) {
  // Segments are written as raw run codes. A control byte n from 0 to 127 is followed by n + 1
  // literal bytes, so 3 announces four; a negative -n repeats the next byte n + 1 times, so 0xFD,
  // which is -3, gives four copies. 0x80 does nothing.
  struct Case {
    const char* name;
    Bytes high, low;  // the two segments of a 16-bit frame of 4 pixels
    bool decodes;
    // Low byte first: high {1, 2, 3, 4} and low {5, 6, 7, 8} give 5, 1, 6, 2 and so on. It stays
    // empty where decoding fails, as it is not compared then.
    Bytes frame;
  };
  const Case cases[] = {
      {"literal runs filling their segments", {3, 1, 2, 3, 4}, {3, 5, 6, 7, 8}, true, {5, 1, 6, 2, 7, 3, 8, 4}},
      {"replicate runs filling their segments", {0xFD, 9}, {0xFD, 7}, true, {7, 9, 7, 9, 7, 9, 7, 9}},
      {"literal run one byte short", {3, 1, 2, 3}, {3, 5, 6, 7, 8}, false, {}},
      {"replicate run without its value", {0xFD}, {0xFD, 7}, false, {}},
      {"a no-op byte left at the end", {3, 1, 2, 3, 4, 0x80}, {0xFD, 7}, true, {7, 1, 7, 2, 7, 3, 7, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes fragment(64, 0);
    // The segment count and the offsets are little-endian 32-bit numbers. All of them stay below
    // 256 here, so setting their low bytes is enough: in the first case the second offset is 64 +
    // 5 = 69.
    fragment[0] = 2;
    fragment[4] = 64;
    fragment[8] = static_cast<uint8_t>(64 + c.high.size());
    // Nothing separates the segments. In the "one byte short" case the byte after the high segment
    // is the 3 that opens the low one, and a decoder that read on would take it as the fourth
    // literal.
    fragment.insert(fragment.end(), c.high.begin(), c.high.end());
    fragment.insert(fragment.end(), c.low.begin(), c.low.end());
    Bytes out(8, 0xEE);
    EXPECT_EQ(DecodeRLE(fragment.data(), static_cast<uint32_t>(fragment.size()), out.data(), 8, 16, "MONOCHROME2"),
              c.decodes);
    if (c.decodes) {
      EXPECT_EQ(out, c.frame);
    }
  }
}

TEST(RleDecoding, ReplicateRunsStopAtThePlaneEnd) {
  // one segment that would write 128 bytes into a plane of 4
  Bytes fragment(64, 0);
  fragment[0] = 1;
  fragment[4] = 64;
  fragment.push_back(0x81);  // -127: 128 copies
  fragment.push_back(9);
  Bytes out(4, 0);
  // An overlong replicate run is cut and not refused: 4 of the 128 copies are written and decoding
  // still succeeds.
  ASSERT_TRUE(DecodeRLE(fragment.data(), static_cast<uint32_t>(fragment.size()), out.data(), 4, 8, "MONOCHROME2"));
  EXPECT_EQ(out, Bytes(4, 9));
}

TEST(Decompress, UnknownSyntaxIsLoggedAndNativeIsCopied) {
  test::LogCapture log;
  Bytes in = {1, 2, 3, 4}, out(4, 0xEE);
  EXPECT_FALSE(Decompress(out.data(), 4, in.data(), 4, 8, "1.2.3"));
  EXPECT_TRUE(log.Contains("ERROR, Decompress, Unknown TransferSyntax: 1.2.3"));
  EXPECT_TRUE(Decompress(out.data(), 4, in.data(), 4, 8, "1.2.840.10008.1.2"));
  EXPECT_EQ(out, in);
  EXPECT_FALSE(Decompress(out.data(), 2, in.data(), 4, 8, "1.2.840.10008.1.2"));
  // a native item shorter than its frame is no frame
  Bytes frame(6, 0xEE);
  EXPECT_FALSE(Decompress(frame.data(), 6, in.data(), 4, 8, "1.2.840.10008.1.2"));
  EXPECT_EQ(frame, Bytes(6, 0));
  EXPECT_TRUE(log.Contains("ERROR, Decompress, native frame of 4 bytes for a frame of 6"));
  // DICOM values have even length, so a frame of 3 bytes arrives padded to 4. One surplus byte is
  // accepted, while two, as in the 4-for-2 call above, are refused.
  Bytes padded = {1, 2, 3, 0};
  EXPECT_TRUE(Decompress(frame.data(), 3, padded.data(), 4, 8, "1.2.840.10008.1.2"));
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 3), (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace vrk
