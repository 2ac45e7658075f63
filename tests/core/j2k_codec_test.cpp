#include "core/j2k_codec.h"

#include <gtest/gtest.h>
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace vrk {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- Samples --------------------------------------------------------------------------------

struct Format {
  int width;
  int height;
  int components;  // samples a pixel in the buffer
  int bits;
  bool isSigned;
};

int SampleBytes(int bits) { return bits <= 8 ? 1 : bits <= 16 ? 2 : 4; }

size_t BufferSize(const Format& f) {
  return size_t(f.width) * f.height * f.components * SampleBytes(f.bits);
}

void PutSample(Bytes& buffer, size_t index, int bytes, int64_t value) {
  auto word = static_cast<uint32_t>(value);
  std::memcpy(buffer.data() + index * bytes, &word, bytes);  // little endian
}

int64_t GetSample(const Bytes& buffer, size_t index, int bytes, bool isSigned) {
  uint32_t word = 0;
  std::memcpy(&word, buffer.data() + index * bytes, bytes);
  if (!isSigned) return word;
  int shift = 32 - 8 * bytes;
  return static_cast<int32_t>(word << shift) >> shift;
}

// Gradients plus noise over the whole range of the format, with its two extremes first.
Bytes Samples(const Format& f, uint32_t seed = 1) {
  Bytes out(BufferSize(f));
  const int64_t span = int64_t{1} << f.bits;
  const int64_t low = f.isSigned ? -span / 2 : 0;
  const size_t count = size_t(f.width) * f.height * f.components;
  uint64_t state = 0x9E3779B97F4A7C15ull * (seed + 1);
  for (size_t i = 0; i < count; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    size_t pixel = i / f.components;
    int64_t x = pixel % f.width, y = pixel / f.width, c = i % f.components;
    int64_t v = (x * 37 + y * 91 + c * span / 3 + int64_t(state >> 40) % 64) % span;
    if (i == 0) v = 0;
    if (i == 1) v = span - 1;
    PutSample(out, i, SampleBytes(f.bits), low + v);
  }
  return out;
}

// A smooth picture (what the lossy rate is meant for), in the range of the format.
Bytes SmoothSamples(const Format& f) {
  Bytes out(BufferSize(f));
  const double top = double((int64_t{1} << f.bits) - 1);
  const size_t count = size_t(f.width) * f.height * f.components;
  for (size_t i = 0; i < count; ++i) {
    size_t pixel = i / f.components;
    double x = double(pixel % f.width), y = double(pixel / f.width), c = double(i % f.components);
    double v = 0.5 + 0.25 * std::sin(x / 9.0 + c) + 0.2 * std::cos(y / 13.0 - c);
    PutSample(out, i, SampleBytes(f.bits), std::lround(v * top));
  }
  return out;
}

Bytes Encode(const Bytes& pixels, const Format& f, int rate = 0) {
  Bytes stream;
  EXPECT_TRUE(EncodeJ2K(pixels.data(), stream, f.width, f.height, f.components, f.bits, rate,
                        f.isSigned));
  return stream;
}

// Decodes into a buffer of exactly `capacity` bytes followed by a guard region.
struct Decoded {
  bool ok;
  Bytes samples;
  bool guardIntact;
};

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

Decoded Decode(const Bytes& stream, size_t capacity, int bytesPerSample) {
  Bytes buffer(capacity + kGuardBytes, kGuard);
  bool ok = DecodeJ2K(stream.data(), buffer.data(), static_cast<uint32_t>(stream.size()), capacity,
                      bytesPerSample);
  bool guard = std::all_of(buffer.begin() + capacity, buffer.end(), [](uint8_t b) { return b == kGuard; });
  buffer.resize(capacity);
  return {ok, buffer, guard};
}

bool Untouched(const Bytes& samples) {
  return std::all_of(samples.begin(), samples.end(), [](uint8_t b) { return b == kGuard; });
}

// ---- The codestream's main header, read back ------------------------------------------------

struct MainHeader {
  std::multimap<uint16_t, Bytes> segments;  // marker -> segment body (after the length)
  bool complete = false;                    // a tile part (SOT) follows the header

  const Bytes* Find(uint16_t marker) const {
    auto it = segments.find(marker);
    return it == segments.end() ? nullptr : &it->second;
  }
};

constexpr uint16_t kSIZ = 0xFF51, kCOD = 0xFF52, kCOM = 0xFF64, kSOT = 0xFF90, kMCT = 0xFF74;

uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

MainHeader ParseMainHeader(const Bytes& s) {
  MainHeader h;
  if (s.size() < 2 || Be16(s.data()) != 0xFF4F) return h;
  for (size_t pos = 2; pos + 4 <= s.size();) {
    uint16_t marker = Be16(&s[pos]);
    if (marker == kSOT) {
      h.complete = true;
      break;
    }
    uint16_t length = Be16(&s[pos + 2]);
    if (length < 2 || pos + 2 + length > s.size()) break;
    h.segments.emplace(marker, Bytes(s.begin() + pos + 4, s.begin() + pos + 2 + length));
    pos += 2 + length;
  }
  return h;
}

struct Siz {
  int components;
  std::vector<int> precision;
  std::vector<bool> isSigned;
};

Siz ReadSiz(const MainHeader& h) {
  const Bytes* siz = h.Find(kSIZ);
  Siz out{0, {}, {}};
  if (!siz || siz->size() < 36) return out;
  out.components = Be16(siz->data() + 34);
  for (int c = 0; c < out.components && 36 + 3 * c < int(siz->size()); ++c) {
    uint8_t ssiz = (*siz)[36 + 3 * c];
    out.precision.push_back((ssiz & 0x7F) + 1);
    out.isSigned.push_back((ssiz & 0x80) != 0);
  }
  return out;
}

struct Cod {
  int progression, layers, mct, levels, blockWidth, blockHeight, transform;
};

Cod ReadCod(const MainHeader& h) {
  const Bytes* cod = h.Find(kCOD);
  if (!cod || cod->size() < 10) return {-1, -1, -1, -1, -1, -1, -1};
  const Bytes& b = *cod;
  return {b[1], Be16(&b[2]), b[4], b[5], 1 << (b[6] + 2), 1 << (b[7] + 2), b[9]};
}

// ---- Codestreams made by the library directly, for what our encoder never writes ------------

struct LibraryOptions {
  OPJ_CODEC_FORMAT format = OPJ_CODEC_J2K;
  char mct = 0;
  int irreversible = 0;
  float rate = 0;
  uint32_t chromaStep = 1;  // subsampling of components 1 and 2
};

// 8-bit unsigned interleaved samples of `components` a pixel, through a file stream (not
// our memory streams).
Bytes LibraryEncode(const Bytes& pixels, int width, int height, int components,
                    const LibraryOptions& o) {
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.tcp_numlayers = 1;
  p.cp_disto_alloc = 1;
  p.tcp_rates[0] = o.rate;
  p.tcp_mct = o.mct;
  p.irreversible = o.irreversible;
  std::vector<opj_image_cmptparm_t> parts(components);
  for (int c = 0; c < components; ++c) {
    uint32_t step = c == 0 ? 1 : o.chromaStep;
    parts[c] = {};
    parts[c].dx = parts[c].dy = step;
    parts[c].w = (width + step - 1) / step;
    parts[c].h = (height + step - 1) / step;
    parts[c].prec = 8;
  }
  std::unique_ptr<opj_image_t, void (*)(opj_image_t*)> image(
      opj_image_create(components, parts.data(), components == 1 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB),
      opj_image_destroy);
  image->x1 = width;
  image->y1 = height;
  for (int c = 0; c < components; ++c)
    for (uint32_t y = 0; y < parts[c].h; ++y)
      for (uint32_t x = 0; x < parts[c].w; ++x)
        image->comps[c].data[y * parts[c].w + x] =
            pixels[((y * parts[c].dy) * width + x * parts[c].dx) * components + c];

  test::TempDir dir;
  std::string path = dir.file(o.format == OPJ_CODEC_JP2 ? "x.jp2" : "x.j2k");
  std::unique_ptr<opj_codec_t, void (*)(opj_codec_t*)> codec(opj_create_compress(o.format),
                                                             opj_destroy_codec);
  opj_stream_t* file = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
  bool ok = opj_setup_encoder(codec.get(), &p, image.get()) &&
            opj_start_compress(codec.get(), image.get(), file) && opj_encode(codec.get(), file) &&
            opj_end_compress(codec.get(), file);
  opj_stream_destroy(file);
  EXPECT_TRUE(ok);
  FILE* in = std::fopen(path.c_str(), "rb");
  Bytes out;
  for (int ch; in && (ch = std::fgetc(in)) != EOF;) out.push_back(uint8_t(ch));
  if (in) std::fclose(in);
  return out;
}

// ---- Lossless round trips -------------------------------------------------------------------

class J2KLosslessTest : public testing::TestWithParam<Format> {};

TEST_P(J2KLosslessTest, DecodesBitExactAndDeclaresTheSamples) {
  const Format f = GetParam();
  Bytes pixels = Samples(f);
  Bytes stream = Encode(pixels, f);
  ASSERT_FALSE(stream.empty());

  Siz siz = ReadSiz(ParseMainHeader(stream));
  ASSERT_EQ(siz.components, f.components);
  for (int c = 0; c < f.components; ++c) {
    EXPECT_EQ(siz.precision[c], f.bits);
    EXPECT_EQ(siz.isSigned[c], f.isSigned);
  }
  Decoded d = Decode(stream, pixels.size(), SampleBytes(f.bits));
  ASSERT_TRUE(d.ok);
  EXPECT_TRUE(d.guardIntact);
  EXPECT_TRUE(d.samples == pixels);
}

std::vector<Format> LosslessFormats() {
  std::vector<Format> formats;
  for (int components : {1, 3})
    for (int bits : {8, 12, 16})
      for (bool isSigned : {false, true}) formats.push_back({67, 45, components, bits, isSigned});
  formats.push_back({130, 70, 1, 24, true});  // the widest samples we code
  formats.push_back({40, 33, 1, 1, false});
  return formats;
}

INSTANTIATE_TEST_SUITE_P(Formats, J2KLosslessTest, testing::ValuesIn(LosslessFormats()),
                         [](const testing::TestParamInfo<Format>& info) {
                           const Format& f = info.param;
                           return std::string(f.components == 1 ? "Grey" : "Colour") +
                                  std::to_string(f.bits) + (f.isSigned ? "Signed" : "Unsigned");
                         });

// Images with a side under 32 samples cannot have 5 decomposition levels in this library:
// they get as many as their shorter side allows, and still code exactly.
TEST(J2KCodecTest, SmallImagesGetFewerLevelsAndStayExact) {
  struct Case {
    int width, height, levels;
  } cases[] = {{1, 1, 0}, {2, 9, 1}, {300, 7, 2}, {31, 31, 4}, {32, 40, 5}, {1000, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Format f{c.width, c.height, 3, 12, false};
    Bytes pixels = Samples(f);
    Bytes stream = Encode(pixels, f);
    EXPECT_EQ(ReadCod(ParseMainHeader(stream)).levels, c.levels);
    Decoded d = Decode(stream, pixels.size(), 2);
    ASSERT_TRUE(d.ok);
    EXPECT_TRUE(d.samples == pixels);
  }
}

// Without the signed flag the words go in as unsigned samples of the caller's bits: the
// codestream says unsigned, and the same words come back.
TEST(J2KCodecTest, SignedWordsWithoutTheFlagAreCodedAsUnsigned) {
  Format f{50, 40, 1, 16, true};
  Bytes pixels = Samples(f);
  Bytes stream;
  ASSERT_TRUE(EncodeJ2K(pixels.data(), stream, f.width, f.height, 1, 16, 0));
  EXPECT_FALSE(ReadSiz(ParseMainHeader(stream)).isSigned[0]);
  Decoded d = Decode(stream, pixels.size(), 2);
  ASSERT_TRUE(d.ok);
  EXPECT_TRUE(d.samples == pixels);
}

// ---- Codestream properties ------------------------------------------------------------------

TEST(J2KCodecTest, CodestreamCarriesCommentOneLayerAndNoComponentTransform) {
  for (int components : {1, 3}) {
    for (int rate : {0, 10}) {
      SCOPED_TRACE("components " + std::to_string(components) + " rate " + std::to_string(rate));
      Format f{96, 80, components, 12, false};
      MainHeader h = ParseMainHeader(Encode(SmoothSamples(f), f, rate));
      ASSERT_TRUE(h.complete);
      const Bytes* com = h.Find(kCOM);
      ASSERT_NE(com, nullptr);
      EXPECT_EQ(h.segments.count(kCOM), 1u);
      EXPECT_EQ(Be16(com->data()), 1);  // Latin text
      EXPECT_EQ(std::string(com->begin() + 2, com->end()), "Created by OpenJPEG version 1.3");
      Cod cod = ReadCod(h);
      EXPECT_EQ(cod.progression, 0);  // LRCP
      EXPECT_EQ(cod.layers, 1);
      EXPECT_EQ(cod.mct, 0);
      EXPECT_EQ(cod.levels, 5);
      EXPECT_EQ(cod.blockWidth, 64);
      EXPECT_EQ(cod.blockHeight, 64);
      EXPECT_EQ(cod.transform, 1);  // reversible 5-3
      EXPECT_EQ(h.Find(kMCT), nullptr);
    }
  }
}

// A request for 2 or 4 samples a pixel codes 3, reading 3 samples a pixel: the buffer holds
// exactly that many here, so a wider read would show under the address sanitizer.
TEST(J2KCodecTest, TwoOrFourComponentsAreCodedAsThree) {
  for (int requested : {2, 4}) {
    SCOPED_TRACE(requested);
    Format three{33, 35, 3, 8, false};
    Bytes pixels = Samples(three);
    Bytes stream;
    ASSERT_TRUE(EncodeJ2K(pixels.data(), stream, three.width, three.height, requested, 8, 0));
    EXPECT_EQ(ReadSiz(ParseMainHeader(stream)).components, 3);
    Decoded d = Decode(stream, pixels.size(), 1);
    ASSERT_TRUE(d.ok);
    EXPECT_TRUE(d.samples == pixels);
  }
}

TEST(J2KCodecTest, LossyRateTenIsCloseAndAboutATenthOfTheSize) {
  for (Format f : {Format{256, 192, 1, 16, false}, Format{256, 192, 1, 12, false},
                   Format{200, 150, 3, 8, false}}) {
    SCOPED_TRACE(std::to_string(f.components) + " x " + std::to_string(f.bits));
    Bytes pixels = SmoothSamples(f);
    Bytes stream = Encode(pixels, f, 10);
    double target = double(f.width) * f.height * f.components * f.bits / 8 / 10;
    EXPECT_LE(double(stream.size()), target * 1.05);
    EXPECT_GE(double(stream.size()), target * 0.5);
    Decoded d = Decode(stream, pixels.size(), SampleBytes(f.bits));
    ASSERT_TRUE(d.ok);
    EXPECT_FALSE(d.samples == pixels);
    const int bytes = SampleBytes(f.bits);
    const size_t count = pixels.size() / bytes;
    double squares = 0;
    for (size_t i = 0; i < count; ++i) {
      double e = double(GetSample(d.samples, i, bytes, false) - GetSample(pixels, i, bytes, false));
      squares += e * e;
    }
    double range = double((int64_t{1} << f.bits) - 1);
    EXPECT_LT(std::sqrt(squares / double(count)), range * 0.005);
  }
}

// ---- Encoder refusals -----------------------------------------------------------------------

TEST(J2KCodecTest, EncoderRefusesWhatItCannotCodeAndLeavesTheOutputAlone) {
  struct Case {
    const char* name;
    int width, height, components, bits, rate;
  } cases[] = {{"no bits", 8, 8, 1, 0, 0},         {"33 bits", 8, 8, 1, 33, 0},
               {"25 bits", 8, 8, 1, 25, 0},       {"32 bits", 8, 8, 1, 32, 0},
               {"no width", 0, 8, 1, 8, 0},       {"negative height", 8, -1, 1, 8, 0},
               {"no components", 8, 8, 0, 8, 0},  {"negative rate", 8, 8, 1, 8, -10}};
  Bytes pixels(8 * 8 * 3 * 4, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out{1, 2, 3};
    EXPECT_FALSE(EncodeJ2K(pixels.data(), out, c.width, c.height, c.components, c.bits, c.rate));
    EXPECT_EQ(out, (Bytes{1, 2, 3}));
  }
  Bytes out{1, 2, 3};
  EXPECT_FALSE(EncodeJ2K(nullptr, out, 8, 8, 1, 8, 0));
  EXPECT_EQ(out, (Bytes{1, 2, 3}));
}

// ---- The image builder ----------------------------------------------------------------------

using ImagePtr = std::unique_ptr<opj_image_t, void (*)(opj_image_t*)>;

ImagePtr Build(const Bytes& pixels, int width, int height, int components, int bits, bool isSigned,
               int offsetX = 0, int offsetY = 0) {
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.image_offset_x0 = offsetX;
  p.image_offset_y0 = offsetY;
  return ImagePtr(J2KImageFromBuffer(pixels.data(), p, width, height, components, bits, isSigned),
                  opj_image_destroy);
}

TEST(J2KImageFromBufferTest, ExtendsEachSampleWidthBySign) {
  struct Case {
    int bits;
    bool isSigned;
    Bytes sample;
    int32_t value;
  } cases[] = {{8, false, {0xFF}, 255},
               {8, true, {0xFF}, -1},
               {7, true, {0x80}, -128},
               {16, false, {0x00, 0x80}, 32768},
               {16, true, {0x00, 0x80}, -32768},
               {12, true, {0xFF, 0xFF}, -1},
               {32, false, {0xFF, 0xFF, 0xFF, 0xFF}, -1},
               {20, false, {0x01, 0x02, 0x03, 0x00}, 0x030201}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + (c.isSigned ? " signed" : " unsigned"));
    ImagePtr image = Build(c.sample, 1, 1, 1, c.bits, c.isSigned);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->comps[0].data[0], c.value);
    EXPECT_EQ(image->comps[0].prec, uint32_t(c.bits));
    EXPECT_EQ(image->comps[0].sgnd, c.isSigned ? 1u : 0u);
  }
}

TEST(J2KImageFromBufferTest, GreyOrThreeComponentsOverTheImageArea) {
  Bytes pixels{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ImagePtr grey = Build(pixels, 4, 3, 1, 8, false);
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(grey->numcomps, 1u);
  EXPECT_EQ(grey->color_space, OPJ_CLRSPC_GRAY);
  EXPECT_EQ(grey->comps[0].data[11], 12);

  ImagePtr colour = Build(pixels, 2, 2, 4, 8, false, 5, 7);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->numcomps, 3u);
  EXPECT_EQ(colour->color_space, OPJ_CLRSPC_SRGB);
  EXPECT_EQ(colour->comps[2].data[3], 12);  // the fourth pixel's third sample
  EXPECT_EQ(colour->comps[0].data[1], 4);
  EXPECT_EQ(colour->x0, 5u);
  EXPECT_EQ(colour->x1, 7u);
  EXPECT_EQ(colour->y0, 7u);
  EXPECT_EQ(colour->y1, 9u);

  EXPECT_EQ(Build(pixels, 1, 1, 1, 33, false), nullptr);
  EXPECT_EQ(Build(pixels, 1, 1, 1, 0, false), nullptr);
  EXPECT_EQ(Build(pixels, 1, 1, 1, 8, false, -1, 0), nullptr);
}

// ---- Decoder --------------------------------------------------------------------------------

TEST(J2KDecodeTest, NarrowComponentsAreWidenedAndWideOnesCut) {
  struct Case {
    Format format;
    int bytesPerSample;
  } cases[] = {{{20, 20, 1, 8, false}, 2},  {{20, 20, 1, 8, true}, 2}, {{20, 20, 3, 12, true}, 4},
               {{20, 20, 1, 16, false}, 4}, {{20, 20, 1, 16, false}, 1}, {{20, 20, 1, 12, true}, 1}};
  for (const Case& c : cases) {
    const Format& f = c.format;
    SCOPED_TRACE(std::to_string(f.bits) + (f.isSigned ? " signed" : " unsigned") + " into " +
                 std::to_string(c.bytesPerSample));
    Bytes pixels = Samples(f);
    const size_t count = pixels.size() / SampleBytes(f.bits);
    Decoded d = Decode(Encode(pixels, f), count * c.bytesPerSample, c.bytesPerSample);
    ASSERT_TRUE(d.ok);
    EXPECT_TRUE(d.guardIntact);
    const uint64_t mask = (uint64_t{1} << (8 * c.bytesPerSample)) - 1;
    for (size_t i = 0; i < count; ++i) {
      int64_t expected = GetSample(pixels, i, SampleBytes(f.bits), f.isSigned);
      ASSERT_EQ(uint64_t(GetSample(d.samples, i, c.bytesPerSample, false)), uint64_t(expected) & mask)
          << "sample " << i;
    }
  }
}

TEST(J2KDecodeTest, CapacityBelowTheDeclaredImageIsRefusedUntouched) {
  Format f{64, 48, 3, 16, false};
  Bytes pixels = Samples(f);
  Bytes stream = Encode(pixels, f);
  Decoded shortBy1 = Decode(stream, pixels.size() - 1, 2);
  EXPECT_FALSE(shortBy1.ok);
  EXPECT_TRUE(Untouched(shortBy1.samples));
  EXPECT_TRUE(shortBy1.guardIntact);
  // Right size in bytes but too narrow a sample width for three components.
  Decoded narrow = Decode(stream, pixels.size() / 2 - 1, 1);
  EXPECT_FALSE(narrow.ok);
  EXPECT_TRUE(Untouched(narrow.samples));

  Decoded larger = Decode(stream, pixels.size() + 10, 2);
  ASSERT_TRUE(larger.ok);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), larger.samples.begin()));
  EXPECT_TRUE(std::all_of(larger.samples.begin() + pixels.size(), larger.samples.end(),
                          [](uint8_t b) { return b == kGuard; }));
}

TEST(J2KDecodeTest, CorruptHeadersAreRefusedUntouched) {
  Format f{40, 40, 1, 12, false};
  const Bytes good = Encode(Samples(f), f);
  auto withByte = [&](size_t at, uint8_t value) {
    Bytes s = good;
    s[at] = value;
    return s;
  };
  struct Case {
    const char* name;
    Bytes stream;
  } cases[] = {{"no start marker", withByte(1, 0x00)},
               {"no size marker", withByte(3, 0x00)},
               {"zero components", [&] { Bytes s = withByte(40, 0); s[41] = 0; return s; }()},
               {"size segment too long", withByte(4, 0x7F)},
               {"zero vertical subsampling", withByte(44, 0x00)},
               {"only the start marker", Bytes(good.begin(), good.begin() + 2)},
               {"one byte", Bytes{0xFF}},
               {"zeros", Bytes(200, 0)},
               {"JP2 signature and nothing else",
                Bytes{0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = Decode(c.stream, 40 * 40 * 2, 2);
    EXPECT_FALSE(d.ok);
    EXPECT_TRUE(Untouched(d.samples));
    EXPECT_TRUE(d.guardIntact);
  }
}

TEST(J2KDecodeTest, InvalidArgumentsAreRefused) {
  Format f{16, 16, 1, 8, false};
  Bytes stream = Encode(Samples(f), f);
  Bytes out(1024, kGuard);
  EXPECT_FALSE(DecodeJ2K(stream.data(), out.data(), uint32_t(stream.size()), out.size(), 3));
  EXPECT_FALSE(DecodeJ2K(stream.data(), out.data(), uint32_t(stream.size()), out.size(), 0));
  EXPECT_FALSE(DecodeJ2K(stream.data(), out.data(), 0, out.size(), 1));
  EXPECT_FALSE(DecodeJ2K(nullptr, out.data(), uint32_t(stream.size()), out.size(), 1));
  EXPECT_FALSE(DecodeJ2K(stream.data(), nullptr, uint32_t(stream.size()), out.size(), 1));
  EXPECT_TRUE(Untouched(out));
}

// Every prefix of a codestream is refused without writing, except the one that lacks only
// the EOC marker: cut tile data are a failure, not a partly decoded picture.
TEST(J2KDecodeTest, TruncatedCodestreamsAreRefused) {
  Format f{70, 50, 3, 8, false};
  Bytes pixels = Samples(f);
  Bytes stream = Encode(pixels, f);
  ASSERT_EQ(Be16(&stream[stream.size() - 2]), 0xFFD9);
  for (size_t length = 0; length < stream.size(); length += (length < 300 ? 1 : 37)) {
    Bytes prefix(stream.begin(), stream.begin() + length);
    Decoded d = Decode(prefix, pixels.size(), 1);
    ASSERT_TRUE(d.guardIntact) << length;
    EXPECT_FALSE(d.ok) << "a stream cut at " << length << " was decoded";
    EXPECT_TRUE(Untouched(d.samples)) << length;
  }
  for (Bytes tail : {Bytes{}, Bytes{0x00}}) {
    Bytes withoutEoc(stream.begin(), stream.end() - 2);
    withoutEoc.insert(withoutEoc.end(), tail.begin(), tail.end());
    Decoded d = Decode(withoutEoc, pixels.size(), 1);
    ASSERT_TRUE(d.ok) << tail.size();
    EXPECT_TRUE(d.samples == pixels);
  }
}

// A pad byte after the EOC marker (fragments are even) changes nothing.
TEST(J2KDecodeTest, PadByteAfterTheCodestreamIsIgnored) {
  Format f{31, 17, 1, 16, true};
  Bytes pixels = Samples(f);
  Bytes stream = Encode(pixels, f);
  stream.push_back(0x00);
  Decoded d = Decode(stream, pixels.size(), 2);
  ASSERT_TRUE(d.ok);
  EXPECT_TRUE(d.samples == pixels);
}

// A header that declares far more samples than the buffer holds is refused from the header
// alone (decoding it would first allocate the whole declared image).
TEST(J2KDecodeTest, HugeDeclaredImageIsRefusedFromTheHeader) {
  Format f{64, 64, 1, 8, false};
  Bytes stream = Encode(Samples(f), f);
  for (size_t at : {8u, 12u, 24u, 28u}) stream[at] = 0x40;  // 2^30 wide and high, one tile
  Decoded d = Decode(stream, 64 * 64, 1);
  EXPECT_FALSE(d.ok);
  EXPECT_TRUE(Untouched(d.samples));
}

TEST(J2KDecodeTest, DifferentlySizedComponentsAreRefusedUntouched) {
  Format f{64, 64, 3, 8, false};
  LibraryOptions o;
  o.chromaStep = 2;
  Bytes stream = LibraryEncode(Samples(f), f.width, f.height, 3, o);
  ASSERT_FALSE(stream.empty());
  Decoded d = Decode(stream, BufferSize(f), 1);
  EXPECT_FALSE(d.ok);
  EXPECT_TRUE(Untouched(d.samples));
}

// Codestreams from other writers: the library undoes a colour transform itself, and a
// codestream inside a JP2 file is read as well.
TEST(J2KDecodeTest, ReadsComponentTransformsAndJp2Files) {
  struct Case {
    const char* name;
    LibraryOptions options;
    int expectedMct;
    int maxError;
  } cases[] = {{"reversible transform", {OPJ_CODEC_J2K, 1, 0, 0, 1}, 1, 0},
               {"irreversible transform at rate 10", {OPJ_CODEC_J2K, 1, 1, 10, 1}, 1, 12},
               {"JP2 file", {OPJ_CODEC_JP2, 1, 0, 0, 1}, 1, 0},
               {"JP2 file, grey", {OPJ_CODEC_JP2, 0, 0, 0, 1}, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int components = std::string(c.name).find("grey") != std::string::npos ? 1 : 3;
    Format f{80, 60, components, 8, false};
    Bytes pixels = SmoothSamples(f);
    Bytes stream = LibraryEncode(pixels, f.width, f.height, components, c.options);
    ASSERT_FALSE(stream.empty());
    if (c.options.format == OPJ_CODEC_J2K) {
      EXPECT_EQ(ReadCod(ParseMainHeader(stream)).mct, c.expectedMct);
    }
    Decoded d = Decode(stream, pixels.size(), 1);
    ASSERT_TRUE(d.ok);
    int worst = 0;
    for (size_t i = 0; i < pixels.size(); ++i) worst = std::max(worst, std::abs(d.samples[i] - pixels[i]));
    EXPECT_LE(worst, c.maxError);
  }
}

TEST(J2KCodecTest, CallsOnSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> results(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &results] {
      Format f{90 + t, 70, t % 2 ? 3 : 1, 12, t >= 2};
      Bytes pixels = Samples(f, t);
      for (int round = 0; round < 3; ++round) {
        Bytes stream;
        Bytes out(pixels.size());
        if (EncodeJ2K(pixels.data(), stream, f.width, f.height, f.components, f.bits, 0, f.isSigned) &&
            DecodeJ2K(stream.data(), out.data(), uint32_t(stream.size()), out.size(), 2) && out == pixels)
          ++results[t];
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(results, (std::vector<int>{3, 3, 3, 3}));
}

TEST(J2KCodecTest, LibraryThreadsOnlyForLargeFrames) {
  EXPECT_EQ(J2KThreadsFor(0), 1);
  EXPECT_EQ(J2KThreadsFor(256 * 256 * 2), 1);
  const int large = J2KThreadsFor(1024 * 1024 * 2);
  EXPECT_EQ(J2KThreadsFor(512 * 512 * 2), large);
  EXPECT_GE(large, 1);
  EXPECT_LE(large, 8);
  if (opj_has_thread_support() && opj_get_num_cpus() > 1) {
    EXPECT_GT(large, 1);
  }
}

// The library's threads change nothing in what is coded or decoded: a frame large
// enough for them, coded and decoded with and without, gives the same bytes.
TEST(J2KCodecTest, ThreadsGiveTheSameCodestreamAndSamples) {
  for (const Format& f : {Format{700, 520, 1, 12, false}, Format{600, 400, 3, 8, false}}) {
    SCOPED_TRACE(f.components);
    Bytes pixels = Samples(f, 3);
    Bytes single, threaded;
    ASSERT_TRUE(EncodeJ2KThreaded(pixels.data(), single, f.width, f.height, f.components, f.bits, 0, false, 1));
    ASSERT_TRUE(EncodeJ2KThreaded(pixels.data(), threaded, f.width, f.height, f.components, f.bits, 0, false, 4));
    EXPECT_EQ(single, threaded);
    for (int threads : {1, 4}) {
      Bytes out(pixels.size(), 0xEE);
      ASSERT_TRUE(DecodeJ2KThreaded(single.data(), out.data(), uint32_t(single.size()), out.size(),
                                    SampleBytes(f.bits), threads));
      EXPECT_EQ(out, pixels) << threads;
    }
    Bytes lossy;
    ASSERT_TRUE(EncodeJ2KThreaded(pixels.data(), lossy, f.width, f.height, f.components, f.bits, 10, false, 4));
    Bytes one(pixels.size()), four(pixels.size());
    ASSERT_TRUE(DecodeJ2KThreaded(lossy.data(), one.data(), uint32_t(lossy.size()), one.size(), SampleBytes(f.bits), 1));
    ASSERT_TRUE(DecodeJ2KThreaded(lossy.data(), four.data(), uint32_t(lossy.size()), four.size(), SampleBytes(f.bits), 4));
    EXPECT_EQ(one, four);
  }
}

}  // namespace
}  // namespace vrk
