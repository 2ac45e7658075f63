#include "core/jpeg_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vrk {
namespace {

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<uint16_t>;

// ---- images ---------------------------------------------------------------------------

struct Shape {
  int width, height, components;
  size_t samples() const { return size_t(width) * size_t(height) * size_t(components); }
};

// Deterministic pseudo-random samples in 0..maxValue: the hardest case for a predictor.
Samples Noise(const Shape& s, uint32_t maxValue, uint32_t seed) {
  Samples out(s.samples());
  uint64_t state = 0x9E3779B97F4A7C15ull * (seed + 1);
  for (auto& v : out) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    v = static_cast<uint16_t>((state >> 32) % (uint64_t{maxValue} + 1));
  }
  return out;
}

// A smooth picture with different content per component, what lossy coding is for.
Samples Smooth(const Shape& s, uint32_t maxValue) {
  Samples out(s.samples());
  size_t i = 0;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      for (int c = 0; c < s.components; ++c) {
        double t = 0.5 + 0.25 * std::sin((x + 7.0 * c) / 9.0) +
                   0.2 * std::cos((y - 3.0 * c) / 13.0);
        out[i++] = static_cast<uint16_t>(std::lround(std::clamp(t, 0.0, 1.0) * maxValue));
      }
  return out;
}

// ---- the three codecs behind one face ---------------------------------------------------

enum class Kind { k8Lossy, k8Lossless, k12Lossy, k16Lossless };

struct Codec {
  Kind kind;
  const char* name;
  size_t bytesPerSample;
  uint32_t maxValue;
};

const Codec kCodecs[] = {
    {Kind::k8Lossy, "8-bit lossy", 1, 255},
    {Kind::k8Lossless, "8-bit lossless", 1, 255},
    {Kind::k12Lossy, "12-bit lossy", 2, 4095},
    {Kind::k16Lossless, "16-bit lossless", 2, 65535},
};

const Codec& CodecOf(Kind kind) {
  return *std::find_if(std::begin(kCodecs), std::end(kCodecs),
                       [kind](const Codec& c) { return c.kind == kind; });
}

int Encode(Kind kind, const Shape& s, const Samples& samples, Bytes& out) {
  switch (kind) {
    case Kind::k8Lossy:
    case Kind::k8Lossless: {
      Bytes bytes(samples.begin(), samples.end());
      return EncodeJPEG8(s.width, s.height, s.components, bytes.data(), out,
                         kind == Kind::k8Lossy ? 0 : 4);
    }
    case Kind::k12Lossy:
      return EncodeJPEG12(s.width, s.height, s.components, samples.data(), out);
    case Kind::k16Lossless:
      return EncodeJPEG16(s.width, s.height, s.components, samples.data(), out);
  }
  return -1;
}

using Decoder = int (*)(const uint8_t*, uint8_t*, uint32_t, size_t, JpegColour, JpegScale*);

struct DecoderCase {
  const char* name;
  Decoder decode;
  size_t bytesPerSample;
};

const DecoderCase kDecoders[] = {
    {"DecodeJPEG8", DecodeJPEG8, 1},
    {"DecodeJPEG12", DecodeJPEG12, 2},
    {"DecodeJPEG16", DecodeJPEG16, 2},
};

// The decoder that serves what `kind` writes.
const DecoderCase& DecoderFor(Kind kind) {
  switch (kind) {
    case Kind::k8Lossy:
    case Kind::k8Lossless: return kDecoders[0];
    case Kind::k12Lossy: return kDecoders[1];
    case Kind::k16Lossless: break;
  }
  return kDecoders[2];
}

constexpr size_t kGuard = 64;
constexpr uint8_t kFill = 0xA5;

// An output buffer of `capacity` bytes followed by a guard region, all pre-filled, so a
// write beyond the capacity shows.
struct Output {
  explicit Output(size_t capacity) : capacity(capacity), bytes(capacity + kGuard, kFill) {}
  size_t capacity;
  Bytes bytes;

  bool GuardIntact() const {
    return std::all_of(bytes.begin() + std::ptrdiff_t(capacity), bytes.end(),
                       [](uint8_t b) { return b == kFill; });
  }
  bool Untouched() const {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == kFill; });
  }
  Samples SamplesOf(size_t bytesPerSample) const {
    Samples out(capacity / bytesPerSample);
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = bytesPerSample == 1 ? bytes[i]
                                   : static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return out;
  }
};

int Decode(const DecoderCase& d, const Bytes& stream, Output& out) {
  return d.decode(stream.data(), out.bytes.data(), static_cast<uint32_t>(stream.size()),
                  out.capacity, JpegColour::Guess, nullptr);
}

Samples DecodeOrFail(const DecoderCase& d, const Bytes& stream, const Shape& s) {
  Output out(s.samples() * d.bytesPerSample);
  EXPECT_EQ(Decode(d, stream, out), 0) << d.name;
  EXPECT_TRUE(out.GuardIntact()) << d.name;
  return out.SamplesOf(d.bytesPerSample);
}

// ---- stream surgery -------------------------------------------------------------------

bool IsSof(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// Calls `visit(marker, offset of the marker's 0xFF)` for every segment up to and
// including SOS; the streams are our own, so their layout is trusted.
void ForEachSegment(const Bytes& s, const std::function<void(uint8_t, size_t)>& visit) {
  size_t pos = 2;
  while (pos + 4 <= s.size()) {
    const uint8_t marker = s[pos + 1];
    visit(marker, pos);
    if (marker == 0xDA) return;
    pos += 2 + size_t(s[pos + 2] << 8 | s[pos + 3]);
  }
}

size_t SofOffset(const Bytes& s) {
  size_t at = 0;
  ForEachSegment(s, [&](uint8_t m, size_t pos) {
    if (at == 0 && IsSof(m)) at = pos;
  });
  return at;
}

// The stream as a writer that marks nothing would have made it: no APPn segments and
// component identifiers 1, 2, 3, which the library takes for YCbCr.
Bytes WithoutColourMarkers(const Bytes& s) {
  Bytes out(s.begin(), s.begin() + 2);
  uint8_t renumber[256] = {};
  ForEachSegment(s, [&](uint8_t m, size_t pos) {
    const size_t end = m == 0xDA ? s.size() : pos + 2 + size_t(s[pos + 2] << 8 | s[pos + 3]);
    if (m >= 0xE0 && m <= 0xEF) return;
    Bytes segment(s.begin() + std::ptrdiff_t(pos), s.begin() + std::ptrdiff_t(end));
    if (IsSof(m)) {
      for (int c = 0; c < segment[9]; ++c) {
        renumber[segment[10 + 3 * c]] = static_cast<uint8_t>(c + 1);
        segment[10 + 3 * c] = static_cast<uint8_t>(c + 1);
      }
    } else if (m == 0xDA) {
      for (int c = 0; c < segment[4]; ++c) segment[5 + 2 * c] = renumber[segment[5 + 2 * c]];
    }
    out.insert(out.end(), segment.begin(), segment.end());
  });
  return out;
}

Bytes WithDeclaredSize(Bytes s, int width, int height) {
  const size_t sof = SofOffset(s);
  s[sof + 5] = uint8_t(height >> 8), s[sof + 6] = uint8_t(height);
  s[sof + 7] = uint8_t(width >> 8), s[sof + 8] = uint8_t(width);
  return s;
}

// ---- round trips ------------------------------------------------------------------------

struct RoundTrip {
  Kind kind;
  Shape shape;
  uint32_t maxValue;  // of the samples; 4095 through the 16-bit codec is 12-bit data
  int tolerance;      // largest difference allowed; 0 is bit-exact
  int precision;      // that the stream declares
  bool lossless;
};

std::string Describe(const RoundTrip& t) {
  return std::string(CodecOf(t.kind).name) + " " + std::to_string(t.shape.width) + "x" +
         std::to_string(t.shape.height) + "x" + std::to_string(t.shape.components) +
         " max " + std::to_string(t.maxValue);
}

TEST(JpegCodecTest, RoundTripsKeepSamplesWithinTheCodingsError) {
  const RoundTrip cases[] = {
      {Kind::k8Lossless, {37, 23, 1}, 255, 0, 8, true},
      {Kind::k8Lossless, {37, 23, 3}, 255, 0, 8, true},
      {Kind::k8Lossless, {5, 4, 2}, 255, 0, 8, true},
      {Kind::k8Lossless, {5, 4, 4}, 255, 0, 8, true},
      {Kind::k8Lossless, {1, 1, 1}, 255, 0, 8, true},
      {Kind::k16Lossless, {37, 23, 1}, 4095, 0, 16, true},
      {Kind::k16Lossless, {37, 23, 3}, 4095, 0, 16, true},
      {Kind::k16Lossless, {37, 23, 1}, 65535, 0, 16, true},
      {Kind::k16Lossless, {37, 23, 3}, 65535, 0, 16, true},
      {Kind::k16Lossless, {6, 5, 4}, 65535, 0, 16, true},
      {Kind::k16Lossless, {300, 1, 1}, 65535, 0, 16, true},
      {Kind::k8Lossy, {64, 48, 1}, 255, 4, 8, false},
      {Kind::k8Lossy, {64, 48, 3}, 255, 8, 8, false},
      {Kind::k8Lossy, {33, 1, 3}, 255, 8, 8, false},
      {Kind::k12Lossy, {64, 48, 1}, 4095, 32, 12, false},
      {Kind::k12Lossy, {64, 48, 3}, 4095, 64, 12, false},
  };
  for (const RoundTrip& t : cases) {
    SCOPED_TRACE(Describe(t));
    const Samples in = t.lossless ? Noise(t.shape, t.maxValue, 7) : Smooth(t.shape, t.maxValue);
    Bytes stream;
    ASSERT_EQ(Encode(t.kind, t.shape, in, stream), 0);

    JpegFrameInfo info;
    ASSERT_TRUE(ReadJpegFrameInfo(stream.data(), stream.size(), info));
    EXPECT_EQ(info.precision, t.precision);
    EXPECT_EQ(info.lossless, t.lossless);
    EXPECT_EQ(info.width, t.shape.width);
    EXPECT_EQ(info.height, t.shape.height);
    EXPECT_EQ(info.components, t.shape.components);

    const Samples out = DecodeOrFail(DecoderFor(t.kind), stream, t.shape);
    ASSERT_EQ(out.size(), in.size());
    int worst = 0;
    for (size_t i = 0; i < in.size(); ++i) worst = std::max(worst, std::abs(in[i] - out[i]));
    EXPECT_LE(worst, t.tolerance);
  }
}

// The stream is exactly as long as what the library wrote, whatever the number of
// 16,384-byte blocks it took: it ends with EOI and carries no pad byte.
TEST(JpegCodecTest, StreamLengthIsExactAcrossOutputBlocks) {
  for (int height : {1, 2, 41, 97, 180}) {
    const Shape s{211, height, 3};
    Bytes stream;
    ASSERT_EQ(Encode(Kind::k8Lossless, s, Noise(s, 255, height), stream), 0);
    SCOPED_TRACE("height " + std::to_string(height) + ", " + std::to_string(stream.size()) +
                 " bytes");
    ASSERT_GE(stream.size(), 4u);
    EXPECT_EQ(stream[stream.size() - 2], 0xFF);
    EXPECT_EQ(stream[stream.size() - 1], 0xD9);
    EXPECT_EQ(DecodeOrFail(kDecoders[0], stream, s), Noise(s, 255, height));
  }
}

TEST(JpegCodecTest, ColourIsCodedWithoutSubsampling) {
  const Shape s{40, 24, 3};
  for (Kind kind : {Kind::k8Lossy, Kind::k12Lossy, Kind::k8Lossless, Kind::k16Lossless}) {
    SCOPED_TRACE(CodecOf(kind).name);
    Bytes stream;
    ASSERT_EQ(Encode(kind, s, Smooth(s, CodecOf(kind).maxValue), stream), 0);
    const size_t sof = SofOffset(stream);
    ASSERT_NE(sof, 0u);
    ASSERT_EQ(stream[sof + 9], 3);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(stream[sof + 11 + 3 * c], 0x11) << "component " << c;
  }
}

// Lossless colour is coded as stored; streams of other writers that carry no colour
// marker (identifiers 1, 2, 3, taken for YCbCr) also come out unconverted.
TEST(JpegCodecTest, LosslessColourWithoutMarkersIsNotConverted) {
  const Shape s{29, 17, 3};
  for (auto [kind, maxValue] : {std::pair{Kind::k8Lossless, 255u},
                                {Kind::k16Lossless, 4095u}, {Kind::k16Lossless, 65535u}}) {
    SCOPED_TRACE(std::string(CodecOf(kind).name) + " max " + std::to_string(maxValue));
    const Samples in = Noise(s, maxValue, 3);
    Bytes stream;
    ASSERT_EQ(Encode(kind, s, in, stream), 0);
    const Bytes bare = WithoutColourMarkers(stream);
    ASSERT_LT(bare.size(), stream.size());  // the Adobe marker went
    EXPECT_EQ(DecodeOrFail(DecoderFor(kind), bare, s), in);
  }
}

// A lossy colour stream is YCbCr; the decoder hands out RGB.
TEST(JpegCodecTest, LossyColourComesOutAsRgb) {
  const Shape s{16, 16, 3};
  Samples red(s.samples());
  for (size_t i = 0; i < red.size(); i += 3) red[i] = 255;
  Bytes stream;
  ASSERT_EQ(Encode(Kind::k8Lossy, s, red, stream), 0);
  const Samples out = DecodeOrFail(kDecoders[0], stream, s);
  for (size_t i = 0; i < out.size(); i += 3) {
    EXPECT_GE(out[i], 250);
    EXPECT_LE(out[i + 1], 5);
    EXPECT_LE(out[i + 2], 5);
  }
}

// ---- encoder refusals -----------------------------------------------------------------

TEST(JpegCodecTest, EncodeJPEG8RefusesModesOtherThanBaselineAndLossless) {
  const Bytes pixels(16 * 16, 100);
  for (int mode : {1, 2, 3, 5, -1}) {
    Bytes out{1, 2, 3};
    EXPECT_EQ(EncodeJPEG8(16, 16, 1, pixels.data(), out, mode), -1) << "mode " << mode;
    EXPECT_EQ(out, (Bytes{1, 2, 3})) << "mode " << mode;
  }
}

TEST(JpegCodecTest, EncodersRefuseWhatTheyCannotCodeAndLeaveTheOutputAlone) {
  struct Case {
    const char* what;
    Kind kind;
    Shape shape;
    bool nullPixels;
  };
  const Case cases[] = {
      {"zero width", Kind::k8Lossless, {0, 8, 1}, false},
      {"negative height", Kind::k16Lossless, {8, -1, 1}, false},
      {"no components", Kind::k12Lossy, {8, 8, 0}, false},
      {"eleven components", Kind::k16Lossless, {8, 8, 11}, false},
      {"too wide for JPEG", Kind::k8Lossy, {70000, 1, 1}, false},
      {"null pixels", Kind::k8Lossy, {8, 8, 1}, true},
      // Five components need more than one scan; the library raises an error itself.
      {"five components in one scan", Kind::k8Lossy, {8, 8, 5}, false},
      {"five components lossless", Kind::k16Lossless, {8, 8, 5}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(CodecOf(c.kind).name) + ": " + c.what);
    Bytes out{9, 9};
    int result = -1;
    if (c.nullPixels) {
      result = EncodeJPEG8(8, 8, 1, nullptr, out, 0);
    } else {
      const Shape valid{std::max(c.shape.width, 1), std::max(c.shape.height, 1),
                        std::max(c.shape.components, 1)};
      const Samples pixels(valid.samples(), 10);
      result = Encode(c.kind, c.shape, pixels, out);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out, (Bytes{9, 9}));
  }
}

// A 12-bit sample above 4095 does not fit the coding (and would index past the
// library's tables).
TEST(JpegCodecTest, EncodeJPEG12RefusesSamplesAboveTwelveBits) {
  const Shape s{8, 8, 3};
  Samples pixels = Smooth(s, 4095);
  Bytes out{7};
  ASSERT_EQ(Encode(Kind::k12Lossy, s, pixels, out), 0);
  out = {7};
  pixels[s.samples() - 1] = 4096;
  EXPECT_EQ(Encode(Kind::k12Lossy, s, pixels, out), -1);
  EXPECT_EQ(out, Bytes{7});
}

// ---- decoder refusals -----------------------------------------------------------------

TEST(JpegCodecTest, DecodersRefuseEmptyOrMissingInput) {
  const Bytes stream{0xFF, 0xD8, 0xFF, 0xD9};
  for (const DecoderCase& d : kDecoders) {
    SCOPED_TRACE(d.name);
    Output out(16);
    EXPECT_EQ(d.decode(stream.data(), out.bytes.data(), 0, out.capacity, JpegColour::Guess, nullptr), -1);
    EXPECT_EQ(d.decode(nullptr, out.bytes.data(), 4, out.capacity, JpegColour::Guess, nullptr), -1);
    EXPECT_EQ(d.decode(stream.data(), nullptr, 4, out.capacity, JpegColour::Guess, nullptr), -1);
    EXPECT_EQ(Decode(d, stream, out), -1);  // no frame
    const Bytes garbage{'n', 'o', 't', ' ', 'J', 'P', 'E', 'G'};
    EXPECT_EQ(Decode(d, garbage, out), -1);
    EXPECT_TRUE(out.Untouched());
  }
}

// A stream that declares more than the buffer holds is refused before a sample is
// written: one byte short, or rows and columns made larger in the header.
TEST(JpegCodecTest, DecodersRefuseStreamsLargerThanTheCapacity) {
  const Shape s{31, 9, 3};
  for (Kind kind : {Kind::k8Lossy, Kind::k8Lossless, Kind::k12Lossy, Kind::k16Lossless}) {
    SCOPED_TRACE(CodecOf(kind).name);
    const DecoderCase& d = DecoderFor(kind);
    Bytes stream;
    ASSERT_EQ(Encode(kind, s, Smooth(s, CodecOf(kind).maxValue), stream), 0);
    const size_t exact = s.samples() * d.bytesPerSample;

    Output fits(exact);
    EXPECT_EQ(Decode(d, stream, fits), 0);
    EXPECT_TRUE(fits.GuardIntact());

    Output short1(exact - 1);
    EXPECT_EQ(Decode(d, stream, short1), -1);
    EXPECT_TRUE(short1.Untouched());

    for (auto [w, h] : {std::pair{31, 10}, {32, 9}, {31, 60000}, {65535, 65535}}) {
      Output out(exact);
      EXPECT_EQ(Decode(d, WithDeclaredSize(stream, w, h), out), -1) << w << "x" << h;
      EXPECT_TRUE(out.Untouched()) << w << "x" << h;
    }
  }
}

// A decoder refuses what its samples cannot hold; a narrower lossless stream widens.
TEST(JpegCodecTest, DecodersServeTheirOwnPrecisions) {
  const Shape s{12, 7, 1};
  struct Case {
    Kind written;
    int decoder;  // index into kDecoders
    int expected;
  };
  const Case cases[] = {
      {Kind::k16Lossless, 0, -1}, {Kind::k16Lossless, 1, -1}, {Kind::k12Lossy, 0, -1},
      {Kind::k12Lossy, 2, -1},    {Kind::k8Lossy, 1, -1},     {Kind::k8Lossy, 2, -1},
      {Kind::k8Lossless, 2, 0},   {Kind::k8Lossless, 1, 0},
  };
  for (const Case& c : cases) {
    const DecoderCase& d = kDecoders[c.decoder];
    SCOPED_TRACE(std::string(CodecOf(c.written).name) + " into " + d.name);
    const Samples in = Noise(s, CodecOf(c.written).maxValue, 5);
    Bytes stream;
    ASSERT_EQ(Encode(c.written, s, in, stream), 0);
    Output out(s.samples() * d.bytesPerSample);
    EXPECT_EQ(Decode(d, stream, out), c.expected);
    EXPECT_TRUE(out.GuardIntact());
    if (c.expected == 0) {
      EXPECT_EQ(out.SamplesOf(d.bytesPerSample), in);
    }
  }
}

// Cut or damaged streams end in 0 or -1, never beyond the buffer or the input (the
// prefixes are exact-size copies, so the sanitizer build sees an over-read).
TEST(JpegCodecTest, DecodersStayInBoundsOnTruncatedAndDamagedStreams) {
  const Shape s{23, 11, 3};
  for (Kind kind : {Kind::k8Lossy, Kind::k8Lossless, Kind::k12Lossy, Kind::k16Lossless}) {
    SCOPED_TRACE(CodecOf(kind).name);
    const DecoderCase& d = DecoderFor(kind);
    Bytes stream;
    ASSERT_EQ(Encode(kind, s, Noise(s, CodecOf(kind).maxValue, 11), stream), 0);
    for (size_t length = 1; length < stream.size(); ++length) {
      Bytes cut(stream.begin(), stream.begin() + std::ptrdiff_t(length));
      Output out(s.samples() * d.bytesPerSample);
      const int result = Decode(d, cut, out);
      EXPECT_TRUE(result == 0 || result == -1);
      EXPECT_TRUE(out.GuardIntact()) << "length " << length;
    }
    uint64_t state = 12345;
    for (int round = 0; round < 300; ++round) {
      Bytes damaged = stream;
      for (int k = 0; k < 3; ++k) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        damaged[(state >> 33) % damaged.size()] ^= static_cast<uint8_t>(1u << (state >> 29) % 8);
      }
      Output out(s.samples() * d.bytesPerSample);
      Decode(d, damaged, out);
      EXPECT_TRUE(out.GuardIntact()) << "round " << round;
    }
  }
}

// A one-row image gives exactly one row.
TEST(JpegCodecTest, OneRowImageFillsOneRow) {
  const Shape s{19, 1, 3};
  for (Kind kind : {Kind::k8Lossy, Kind::k8Lossless, Kind::k12Lossy, Kind::k16Lossless}) {
    SCOPED_TRACE(CodecOf(kind).name);
    const DecoderCase& d = DecoderFor(kind);
    const Samples in = Smooth(s, CodecOf(kind).maxValue);
    Bytes stream;
    ASSERT_EQ(Encode(kind, s, in, stream), 0);
    Output out(s.samples() * d.bytesPerSample);
    ASSERT_EQ(Decode(d, stream, out), 0);
    EXPECT_TRUE(out.GuardIntact());
    if (kind == Kind::k8Lossless || kind == Kind::k16Lossless) {
      EXPECT_EQ(out.SamplesOf(d.bytesPerSample), in);
    }
  }
}

TEST(JpegCodecTest, CallsRunConcurrently) {
  const Shape s{64, 32, 3};
  const Samples in = Noise(s, 65535, 1);
  Bytes expected;
  ASSERT_EQ(Encode(Kind::k16Lossless, s, in, expected), 0);
  std::vector<int> failures(4, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < failures.size(); ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        Bytes stream;
        Output out(s.samples() * 2);
        if (Encode(Kind::k16Lossless, s, in, stream) != 0 || stream != expected ||
            Decode(kDecoders[2], stream, out) != 0 || out.SamplesOf(2) != in)
          ++failures[t];
      }
    });
  for (auto& t : threads) t.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

// ---- frame header ---------------------------------------------------------------------

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kSoi{0xFF, 0xD8};

// A frame header with one component.
Bytes Sof(uint8_t marker, uint8_t precision, int rows, int columns) {
  return {0xFF, marker, 0, 11, precision, uint8_t(rows >> 8), uint8_t(rows),
          uint8_t(columns >> 8), uint8_t(columns), 1, 1, 0x11, 0};
}

TEST(JpegFrameInfoTest, ReadsTheFirstFrameHeader) {
  struct Case {
    const char* what;
    Bytes stream;
    bool found;
    JpegFrameInfo info;
  };
  const Bytes sof0 = Sof(0xC0, 8, 1, 1);
  const Case cases[] = {
      {"SOF0", Cat({kSoi, Sof(0xC0, 8, 3, 2)}), true, {8, false, 2, 3, 1}},
      {"SOF3 after an APP0 and fill bytes",
       Cat({kSoi, {0xFF, 0xE0, 0, 4, 'x', 'y', 0xFF, 0xFF}, Sof(0xC3, 16, 2, 256)}), true,
       {16, true, 256, 2, 1}},
      {"SOF15 (hierarchical lossless)", Cat({kSoi, Sof(0xCF, 12, 1, 1)}), true,
       {12, true, 1, 1, 1}},
      {"SOF2 (progressive)", Cat({kSoi, Sof(0xC2, 8, 1, 1)}), true, {8, false, 1, 1, 1}},
      {"DHT, JPG and DAC are not frames",
       Cat({kSoi, {0xFF, 0xC4, 0, 2, 0xFF, 0xC8, 0, 2, 0xFF, 0xCC, 0, 2}, Sof(0xC1, 12, 4, 5)}),
       true, {12, false, 5, 4, 1}},
      {"RST and TEM stand alone", Cat({kSoi, {0xFF, 0xD0, 0xFF, 0x01}, sof0}), true,
       {8, false, 1, 1, 1}},
      {"no SOI", sof0, false, {}},
      {"only SOI", kSoi, false, {}},
      {"EOI before a frame", Cat({kSoi, {0xFF, 0xD9}, sof0}), false, {}},
      {"SOS before a frame", Cat({kSoi, {0xFF, 0xDA, 0, 2}, sof0}), false, {}},
      {"junk between segments", Cat({kSoi, {0x00}, sof0}), false, {}},
      {"segment length below 2", Cat({kSoi, {0xFF, 0xE1, 0, 1}, sof0}), false, {}},
      {"segment running past the end", Cat({kSoi, {0xFF, 0xE1, 0x40, 0}, sof0}), false, {}},
      {"frame header too short", Cat({kSoi, {0xFF, 0xC0, 0, 5, 8, 0, 1}}), false, {}},
      {"only fill bytes", Cat({kSoi, {0xFF, 0xFF, 0xFF}}), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JpegFrameInfo info;
    ASSERT_EQ(ReadJpegFrameInfo(c.stream.data(), c.stream.size(), info), c.found);
    if (!c.found) continue;
    EXPECT_EQ(info.precision, c.info.precision);
    EXPECT_EQ(info.lossless, c.info.lossless);
    EXPECT_EQ(info.width, c.info.width);
    EXPECT_EQ(info.height, c.info.height);
    EXPECT_EQ(info.components, c.info.components);
  }
  JpegFrameInfo info;
  EXPECT_FALSE(ReadJpegFrameInfo(nullptr, 10, info));
}

// Every prefix of a real stream is either complete enough or refused, and nothing
// beyond the given length is read (exact-size copies for the sanitizer build).
TEST(JpegFrameInfoTest, PrefixesOfAStreamAreReadWithinTheirLength) {
  const Shape s{20, 10, 3};
  Bytes stream;
  ASSERT_EQ(Encode(Kind::k8Lossy, s, Smooth(s, 255), stream), 0);
  const size_t sof = SofOffset(stream);
  const size_t sofEnd = sof + 2 + 17;  // 3 components
  for (size_t length = 0; length <= sofEnd + 4; ++length) {
    Bytes cut(stream.begin(), stream.begin() + std::ptrdiff_t(length));
    JpegFrameInfo info;
    EXPECT_EQ(ReadJpegFrameInfo(cut.data(), cut.size(), info), length >= sofEnd) << length;
  }
}

}  // namespace
}  // namespace vrk
