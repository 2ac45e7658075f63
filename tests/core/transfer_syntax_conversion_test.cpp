/*
 * Converts whole data sets with DcmObj::ConvertTransferSyntax and checks samples, attributes and
 * element structure afterwards. Most tests describe an image in an ImageSpec, make samples for it,
 * build the object with MakeImage and convert it in place; a second conversion to explicit little
 * endian makes coded samples readable again. Lossless targets must return identical bytes, lossy
 * ones must stay within a tolerance after rescaling. The other tests cover refusals and their log
 * lines, nested sequences, icons and objects without pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "core/dcm_obj.h"
#include "core/pixel_decoding.h"
#include "core/value_swap.h"
#include "support/log_capture.h"

namespace vrk {
namespace {

using Bytes = std::vector<uint8_t>;

// The defaults describe one unsigned 16-bit grey frame of 8 x 6 pixels. Nothing checks the fields
// against each other, so a test that lowers bitsAllocated must lower bitsStored as well.
struct ImageSpec {
  uint16_t rows = 8, columns = 6, bitsAllocated = 16, bitsStored = 16, pixelRepresentation = 0;
  uint16_t samples = 1;
  uint32_t frames = 1;
  std::string pi = "MONOCHROME2", modality = "MR";
  std::string slope, intercept;  // none when empty
  uint16_t planar = 0;
};

// The size of one frame, not of the whole image. The first factor is 64 bits wide and carries the
// entire product with it. The default image has 8 x 6 x 1 x 16 = 768 bits, or 96 bytes.
uint64_t FrameBytes(const ImageSpec& s) { return uint64_t{s.rows} * s.columns * s.samples * s.bitsAllocated / 8; }

// Samples that use the whole range of Bits Stored, signed or not, reproducibly.
Bytes MakePixels(const ImageSpec& s, uint32_t seed = 7) {
  std::mt19937 random(seed);
  Bytes out(FrameBytes(s) * s.frames);
  if (s.bitsAllocated == 8) {
    for (auto& b : out) b = static_cast<uint8_t>(random() & ((1u << s.bitsStored) - 1));
    return out;
  }
  for (size_t i = 0; i + 1 < out.size(); i += 2) {
    int32_t v = static_cast<int32_t>(random() % (1u << s.bitsStored));
    // Shifts the unsigned draw down by half the range: with 12 bits stored, 0..4095 becomes
    // -2048..2047.
    if (s.pixelRepresentation) v -= 1 << (s.bitsStored - 1);
    // Low byte first, whatever the byte order of the machine. A negative value keeps its sign in
    // the bits above Bits Stored: -1 is written as FF FF.
    out[i] = static_cast<uint8_t>(v);
    out[i + 1] = static_cast<uint8_t>(v >> 8);
  }
  return out;
}

void Us(DcmObj& ds, uint16_t e, uint16_t v) { ds.InsertTag(std::make_unique<DcmTag>(DcmTag::FromUS(0x0028, e, v))); }

DcmObj MakeImage(const ImageSpec& s, const Bytes& pixels, const std::string& ts = "1.2.840.10008.1.2.1") {
  DcmObj ds;
  ds.transferSyntax = ts;
  // Among the DICOM syntaxes only implicit little endian leaves the VR out of its elements, so the
  // flag has to follow the UID.
  ds.explicitVR = ts != "1.2.840.10008.1.2";
  ds.SetTag(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
  ds.SetTag(0x0008, 0x0018, "1.2.3.4");
  ds.SetTag(0x0008, 0x0060, s.modality);
  ds.SetTag(0x0010, 0x0010, "DOE^JOHN");
  Us(ds, 0x0002, s.samples);
  ds.SetTag(0x0028, 0x0004, s.pi);
  // Planar Configuration has a meaning only with several samples per pixel, so grey images go
  // without it.
  if (s.samples == 3) Us(ds, 0x0006, s.planar);
  if (s.frames > 1) ds.SetTag(0x0028, 0x0008, std::to_string(s.frames));
  Us(ds, 0x0010, s.rows);
  Us(ds, 0x0011, s.columns);
  Us(ds, 0x0100, s.bitsAllocated);
  Us(ds, 0x0101, s.bitsStored);
  // High Bit is one below Bits Stored, 11 for 12 bits, which means that the samples sit at the low
  // end of their words.
  Us(ds, 0x0102, static_cast<uint16_t>(s.bitsStored - 1));
  Us(ds, 0x0103, s.pixelRepresentation);
  if (!s.intercept.empty()) ds.SetTag(0x0028, 0x1052, s.intercept);
  if (!s.slope.empty()) ds.SetTag(0x0028, 0x1053, s.slope);
  // The length comes from the bytes passed in and not from the spec, so that tests can build
  // images with too little or too much pixel data.
  ds.Append(std::make_unique<DcmTag>(0x7FE0, 0x0010, static_cast<uint32_t>(pixels.size()), pixels.data(),
                                     s.bitsAllocated > 8 ? "OW" : "OB"));
  return ds;
}

Bytes NativePixelsOf(const DcmObj& ds) {
  // Gives the samples only in a native syntax. In an encapsulated one the frames lie in the items
  // that follow this element.
  const DcmTag* t = ds.FindTag(0x7FE0, 0x0010);
  return t ? t->data : Bytes();
}

// Converts to a target and back to explicit little endian; the samples as they came back.
Bytes RoundTrip(const ImageSpec& s, const Bytes& pixels, const std::string& target) {
  DcmObj ds = MakeImage(s, pixels);
  // EXPECT is used because ASSERT returns without a value and so does not compile in a function
  // that returns one.
  EXPECT_TRUE(ds.ConvertTransferSyntax(target)) << target;
  EXPECT_EQ(ds.transferSyntax, target);
  EXPECT_TRUE(ds.ConvertTransferSyntax("1.2.840.10008.1.2.1")) << target;
  return NativePixelsOf(ds);
}

struct LosslessCase {
  const char* name;
  ImageSpec shape;
};

TEST(ConversionLossless, EveryLosslessTargetGivesTheSamplesBack) {
  auto grey = [](uint16_t ba, uint16_t bs, uint16_t pr) {
    ImageSpec s;
    s.bitsAllocated = ba;
    s.bitsStored = bs;
    s.pixelRepresentation = pr;
    return s;
  };
  // The 12-bit entries leave four bits of each word above the stored range, which a coder must
  // bring back too: zeros for unsigned samples, copies of the sign for signed ones.
  ImageSpec rgb8 = grey(8, 8, 0), rgb16 = grey(16, 16, 0), multi = grey(16, 12, 0);
  rgb8.samples = rgb16.samples = 3;
  rgb8.pi = rgb16.pi = "RGB";
  multi.frames = 3;
  const LosslessCase cases[] = {{"grey 8", grey(8, 8, 0)},       {"grey 12", grey(16, 12, 0)},
                                {"grey 16", grey(16, 16, 0)},    {"signed 12", grey(16, 12, 1)},
                                {"signed 16", grey(16, 16, 1)},  {"rgb 8", rgb8},
                                {"rgb 16", rgb16},               {"three frames", multi}};
  for (const auto& c : cases) {
    Bytes pixels = MakePixels(c.shape);
    // Three compressed targets, two JPEG lossless forms and JPEG 2000, then two native ones. Big
    // endian swaps the bytes of 16-bit samples on the way out and must swap them again on the way
    // back.
    for (const char* target : {"1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.4.57", "1.2.840.10008.1.2.4.90",
                               "1.2.840.10008.1.2", "1.2.840.10008.1.2.2"}) {
      SCOPED_TRACE(std::string(c.name) + " -> " + target);
      EXPECT_EQ(RoundTrip(c.shape, pixels, target), pixels);
    }
  }
}

TEST(ConversionLossless, JpegLosslessKeepsAttributesAndEncapsulates) {
  ImageSpec ct;
  ct.rows = ct.columns = 64;
  ct.modality = "CT";
  ct.intercept = "-1024";
  ct.slope = "1";
  ct.bitsStored = 12;
  DcmObj ds = MakeImage(ct, MakePixels(ct));
  ASSERT_TRUE(ds.ConvertTransferSyntax("1.2.840.10008.1.2.4.70"));
  size_t pixel = ds.FindIndex(0x7FE0, 0x0010);
  ASSERT_NE(pixel, DcmObj::kNotFound);
  // The pixel element is followed by the offset table, one fragment for the single frame and the
  // delimiter, so these four elements end the data set.
  ASSERT_EQ(pixel + 4, ds.Count());
  EXPECT_EQ(ds.At(pixel).vr, "OB");
  EXPECT_TRUE(ds.At(pixel).IsUndefinedLength());
  EXPECT_EQ(ds.At(pixel + 1).length, 0u);  // empty offset table
  EXPECT_GT(ds.At(pixel + 2).length, 0u);
  // Items must have an even length, so a stream of odd length needs a padding byte.
  EXPECT_EQ(ds.At(pixel + 2).length % 2, 0u);
  EXPECT_TRUE(ds.At(pixel + 3).Is(0xFFFE, 0xE0DD));
  EXPECT_EQ(ds.GetString(0x0028, 0x1052), "-1024");
  EXPECT_EQ(ds.GetUS(0x0028, 0x0101), 12);
  // Lossy Image Compression must not appear after lossless coding.
  EXPECT_EQ(ds.FindTag(0x0028, 0x2110), nullptr);
}

TEST(ConversionLossless, Jpeg2000KeepsSignedDataAndItsRescale) {
  // A PET-like image: signed samples, a slope that matters, an intercept below -1024.
  ImageSpec pet;
  pet.pixelRepresentation = 1;
  pet.modality = "CT";
  pet.intercept = "-3000";
  pet.slope = "2.5";
  Bytes pixels = MakePixels(pet);
  DcmObj ds = MakeImage(pet, pixels);
  ASSERT_TRUE(ds.ConvertTransferSyntax("1.2.840.10008.1.2.4.90"));
  // The stored samples do not change, so the rescale values must stay as they are; adjusting them
  // would shift every modality value.
  EXPECT_EQ(ds.GetString(0x0028, 0x1052), "-3000");
  EXPECT_EQ(ds.GetString(0x0028, 0x1053), "2.5");
  EXPECT_EQ(ds.GetUS(0x0028, 0x0103), 1);
  EXPECT_EQ(ds.FindTag(0x0028, 0x2110), nullptr);
  ASSERT_TRUE(ds.ConvertTransferSyntax("1.2.840.10008.1.2.1"));
  EXPECT_EQ(NativePixelsOf(ds), pixels);
}

// Computes stored x slope + intercept, with 1 and 0 for missing attributes: a stored 100 with
// slope 16 and intercept -1024 is 576. The object must hold native pixel data with the low byte
// first, and the index counts samples and not bytes.
double ModalityValue(const DcmObj& ds, size_t index) {
  const Bytes& p = ds.FindTag(0x7FE0, 0x0010)->data;
  double slope = ds.FindTag(0x0028, 0x1053) ? ds.FindTag(0x0028, 0x1053)->GetFloat() : 1.0;
  double intercept = ds.FindTag(0x0028, 0x1052) ? ds.FindTag(0x0028, 0x1052)->GetFloat() : 0.0;
  double stored;
  if (ds.GetUS(0x0028, 0x0100) == 8)
    stored = p[index];
  else if (ds.GetUS(0x0028, 0x0103))
    stored = static_cast<int16_t>(p[2 * index] | p[2 * index + 1] << 8);
  else
    stored = static_cast<uint16_t>(p[2 * index] | p[2 * index + 1] << 8);
  return stored * slope + intercept;
}

// One conversion and the attributes expected after it. A null slope means that slope and intercept
// are not checked for that case.
struct LossyCase {
  const char* name;
  ImageSpec shape;
  const char* target;
  uint16_t bitsAllocated, bitsStored;
  const char* slope;
  const char* intercept;
  double tolerance;  // in modality units
};

TEST(ConversionLossy, RescaleAttributesDescribeTheCodedSamples) {
  ImageSpec ct;
  ct.modality = "CT";
  ct.intercept = "-1024";
  ct.slope = "1";
  ct.bitsStored = 12;
  ImageSpec mr;
  mr.bitsStored = 12;
  ImageSpec cr;
  cr.modality = "CR";
  cr.bitsStored = 16;
  // Going from 12 stored bits to 8 lets one coded step cover 4096 / 256 = 16 original steps, hence
  // the slope of 16. The CT intercept stays at -1024 because a stored 0 is still a coded 0.
  const LossyCase cases[] = {
      {"CT to baseline", ct, "1.2.840.10008.1.2.4.50", 8, 8, "16", "-1024", 60},
      {"MR 12-bit to baseline", mr, "1.2.840.10008.1.2.4.50", 8, 8, "16", "0", 60},
      {"CR 16-bit to extended", cr, "1.2.840.10008.1.2.4.51", 16, 12, "8", "0", 400},
      {"MR 12-bit to extended", mr, "1.2.840.10008.1.2.4.51", 16, 12, nullptr, nullptr, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageSpec s = c.shape;
    s.rows = s.columns = 32;
    // smooth samples, as images are, so that lossy coding stays close
    Bytes pixels(FrameBytes(s));
    for (size_t k = 0; k < pixels.size() / 2; ++k) {
      // The remainder is the column and the quotient the row, as the images are 32 wide. Values
      // rise from 0 to 31 x 30 + 31 x 25 = 1705, which fits in 12 bits.
      uint16_t v = static_cast<uint16_t>((k % 32) * 30 + (k / 32) * 25);
      pixels[2 * k] = static_cast<uint8_t>(v);
      pixels[2 * k + 1] = static_cast<uint8_t>(v >> 8);
    }
    // Stays unconverted and serves as the reference, read with its own rescale attributes.
    DcmObj source = MakeImage(s, pixels);
    DcmObj ds = MakeImage(s, pixels);
    ASSERT_TRUE(ds.ConvertTransferSyntax(c.target));
    EXPECT_EQ(ds.GetUS(0x0028, 0x0100), c.bitsAllocated);
    EXPECT_EQ(ds.GetUS(0x0028, 0x0101), c.bitsStored);
    EXPECT_EQ(ds.GetUS(0x0028, 0x0102), c.bitsStored - 1);
    if (c.slope) {
      EXPECT_EQ(ds.GetString(0x0028, 0x1053), c.slope);
      EXPECT_EQ(ds.GetString(0x0028, 0x1052), c.intercept);
    }
    // "01" marks an image that has been through lossy compression, and ISO_10918_1 is the DICOM
    // term for JPEG as the method. The ratio in between depends on the coder, so it only has to be
    // present.
    EXPECT_EQ(ds.GetString(0x0028, 0x2110), "01");
    EXPECT_NE(ds.GetString(0x0028, 0x2112), "");
    EXPECT_EQ(ds.GetString(0x0028, 0x2114), "ISO_10918_1");
    ASSERT_TRUE(ds.ConvertTransferSyntax("1.2.840.10008.1.2.1"));
    double worst = 0;
    // Stored samples cannot be compared directly, since coding changes their scale; both sides are
    // brought to modality units first.
    for (size_t k = 0; k < pixels.size() / 2; ++k)
      worst = std::max(worst, std::fabs(ModalityValue(ds, k) - ModalityValue(source, k)));
    EXPECT_LE(worst, c.tolerance);
  }
}

// A signed sample is its Bits Stored: words whose bits above the high bit do not repeat
// the sign (as a JPEG 2000 stream declared unsigned decodes) are still negative samples.
TEST(ConversionLossy, SignedSamplesAreReadAtTheirBitsStored) {
  ImageSpec ct;
  ct.rows = ct.columns = 32;
  ct.bitsStored = 12;
  ct.pixelRepresentation = 1;
  ct.modality = "CT";
  ct.intercept = "0";
  ct.slope = "1";
  Bytes pixels(FrameBytes(ct));
  std::vector<int> values(pixels.size() / 2);
  for (size_t k = 0; k < values.size(); ++k) {
    values[k] = -1000 + static_cast<int>(k % 32) * 20 + static_cast<int>(k / 32) * 15;  // -1000..85
    // -1000 becomes 4096 - 1000 = 3096, or 0x0C18. Read as a 16-bit number it would be a large
    // positive sample; its sign appears only when bit 11 is taken as the sign bit.
    uint16_t word = static_cast<uint16_t>(values[k]) & 0x0FFF;  // high bits left 0
    pixels[2 * k] = static_cast<uint8_t>(word);
    pixels[2 * k + 1] = static_cast<uint8_t>(word >> 8);
  }
  for (const char* target : {"1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51"}) {
    SCOPED_TRACE(target);
    DcmObj ds = MakeImage(ct, pixels);
    ASSERT_TRUE(ds.ConvertTransferSyntax(target));
    ASSERT_TRUE(ds.ConvertTransferSyntax("1.2.840.10008.1.2.1"));
    double worst = 0;
    // Compared with values and not with the unconverted object: ModalityValue reads whole 16-bit
    // words and would see 3096 there in place of -1000.
    for (size_t k = 0; k < values.size(); ++k) worst = std::max(worst, std::fabs(ModalityValue(ds, k) - values[k]));
    EXPECT_LE(worst, 60);  // 16 HU steps at 8 bits, and the coder's error
  }
}

TEST(ConversionColour, PlanarAndYbrBecomeInterleavedRgb) {
  ImageSpec s;
  s.rows = 1;
  s.columns = 2;
  s.bitsAllocated = s.bitsStored = 8;
  s.samples = 3;
  s.pi = "RGB";
  s.planar = 1;
  // Planar order puts the reds 1, 2 first, then the greens 10, 20 and the blues 100, 200.
  // Interleaving collects one of each per pixel, and Planar Configuration must turn 0 with it, or
  // a reader would split the samples wrongly.
  DcmObj planar = MakeImage(s, {1, 2, 10, 20, 100, 200});
  ASSERT_TRUE(planar.ConvertTransferSyntax("1.2.840.10008.1.2"));
  EXPECT_EQ(NativePixelsOf(planar), (Bytes{1, 10, 100, 2, 20, 200}));
  EXPECT_EQ(planar.GetUS(0x0028, 0x0006), 0);
  EXPECT_EQ(planar.GetString(0x0028, 0x0004), "RGB");

  s.planar = 0;
  s.pi = "YBR_FULL";
  // The first pixel has full luminance and a high Cr, which clips red to 255 and lowers green to
  // 164. The second has zero luminance and neutral chroma, so it is black.
  DcmObj ybr = MakeImage(s, {255, 128, 255, 0, 128, 128});
  ASSERT_TRUE(ybr.ConvertTransferSyntax("1.2.840.10008.1.2"));
  EXPECT_EQ(NativePixelsOf(ybr), (Bytes{255, 164, 255, 0, 0, 0}));
  EXPECT_EQ(ybr.GetString(0x0028, 0x0004), "RGB");
}

TEST(ConversionRefusals, TargetsWithoutCoderAndBadInput) {
  test::LogCapture log;
  ImageSpec s;
  Bytes pixels = MakePixels(s);
  for (const char* target : {"1.2.840.10008.1.2.5", "1.2.840.10008.1.2.4.100", "1.2.840.10008.1.2.4.102",
                             "1.2.840.10008.1.2.1.99", "1.2.3"}) {
    DcmObj ds = MakeImage(s, pixels);
    EXPECT_FALSE(ds.ConvertTransferSyntax(target)) << target;
    // After a refusal the object still names its old syntax.
    EXPECT_EQ(ds.transferSyntax, "1.2.840.10008.1.2.1") << target;
  }
  DcmObj video = MakeImage(s, pixels, "1.2.840.10008.1.2.4.102");
  // The result is true although nothing was converted. A caller that needs the target syntax has
  // to look at transferSyntax afterwards.
  EXPECT_TRUE(video.ConvertTransferSyntax("1.2.840.10008.1.2"));  // left as it is
  EXPECT_EQ(video.transferSyntax, "1.2.840.10008.1.2.4.102");

  // one byte more than the image is accepted (an odd native size padded), two are not
  for (uint32_t extra : {1u, 2u}) {
    DcmObj ds = MakeImage(s, pixels);
    DcmTag& element = *ds.FindTag(0x7FE0, 0x0010);
    // data and length are separate fields, so resizing one requires setting the other. The image
    // has 96 bytes: 97 pass and 98 do not.
    element.data.resize(pixels.size() + extra, 0);
    element.length = static_cast<uint32_t>(element.data.size());
    EXPECT_EQ(ds.ConvertTransferSyntax("1.2.840.10008.1.2"), extra == 1);
  }
  EXPECT_TRUE(log.Contains("ERROR, DcmObj::ConvertTransferSyntax, tag->length!=size"));

  ImageSpec eight;
  eight.bitsAllocated = eight.bitsStored = 8;
  EXPECT_FALSE(MakeImage(eight, MakePixels(eight)).ConvertTransferSyntax("1.2.840.10008.1.2.4.51"));
  EXPECT_TRUE(log.Contains("ERROR, DcmObj::Comp, Using Lossy 12 bit compression for 8 bit image"));

  ImageSpec huge;
  // The attributes announce 65535 x 65535 x 2 x 100 bytes, about 859 GB, while two bytes are
  // attached. The refusal has to follow from the attributes, before a buffer of that size is
  // requested.
  huge.rows = huge.columns = 65535;
  huge.frames = 100;
  DcmObj tooLarge = MakeImage(huge, {0, 0});
  EXPECT_FALSE(tooLarge.ConvertTransferSyntax("1.2.840.10008.1.2"));
  EXPECT_TRUE(log.Contains("image too large to convert"));
}

// The samples as items of undefined-length pixel data, one per frame, as some writers
// leave them in a native syntax.
DcmObj ImageWithPixelItems(const ImageSpec& s, const Bytes& pixels, const std::string& ts) {
  DcmObj ds = MakeImage(s, {}, ts);
  DcmTag& element = *ds.FindTag(0x7FE0, 0x0010);
  // The items are appended behind the pixel element, so it has to be the last one at this point.
  // The order is an empty offset table, the frames and the delimiter.
  element.length = kUndefinedLength;
  ds.Append(DcmTag(0xFFFE, 0xE000, 0, nullptr, "DL"));
  // Rounds down twice: 16 bytes for 3 frames give 16 / 3 = 5, then 4 per item, so that 12 of the
  // 16 bytes are used.
  const auto each = static_cast<uint32_t>(pixels.size() / s.frames) & ~1u;  // items are even
  for (uint32_t f = 0; f < s.frames; ++f) ds.Append(DcmTag(0xFFFE, 0xE000, each, pixels.data() + f * each, "DL"));
  ds.Append(DcmTag(0xFFFE, 0xE0DD, 0, nullptr, "DL"));
  return ds;
}

// Native to native: pixel data shorter than rows x columns x samples x bits x frames,
// in its element or in items, is refused with its log line, whichever native syntax it
// comes from or goes to, never stored as converted (zero-filled).
TEST(ConversionRefusals, ShortNativePixelDataFailsBetweenNativeSyntaxes) {
  const char* natives[] = {"1.2.840.10008.1.2", "1.2.840.10008.1.2.1", "1.2.840.10008.1.2.2"};
  ImageSpec grey;
  grey.rows = grey.columns = 512;
  grey.frames = 3;
  ImageSpec rgb = grey;
  rgb.samples = 3;
  rgb.bitsAllocated = rgb.bitsStored = 8;
  rgb.pi = "RGB";
  struct Case {
    const char* name;
    ImageSpec shape;
    uint64_t bytes;
  };
  // A grey frame takes 512 x 512 x 2 = 524288 bytes and three take 1572864. The colour case
  // supplies 786432 of the 2359296 bytes needed, as much as one sample per pixel would fill.
  const Case cases[] = {{"16 bytes", grey, 16},
                        {"one frame of three", grey, FrameBytes(grey)},
                        {"one word short", grey, FrameBytes(grey) * 3 - 2},
                        {"no value", grey, 0},
                        {"colour, one sample plane", rgb, FrameBytes(rgb) * 3 / 3}};
  for (const Case& c : cases) {
    const Bytes pixels(c.bytes, 0x5A);
    for (const char* source : natives) {
      for (const char* target : natives) {
        // One side becomes a std::string because comparing two const char* compares addresses and
        // not text.
        if (std::string(source) == target) continue;
        for (bool inItems : {false, true}) {
          SCOPED_TRACE(std::string(c.name) + (inItems ? " in items: " : ": ") + source + " -> " + target);
          // Created anew in each round, so that a line logged by an earlier conversion cannot
          // satisfy the check.
          test::LogCapture log;
          DcmObj ds = inItems ? ImageWithPixelItems(c.shape, pixels, source) : MakeImage(c.shape, pixels, source);
          EXPECT_FALSE(ds.ConvertTransferSyntax(target));
          // The refusal comes at different points: items have to be gathered into frames first and
          // fail there, while a plain value fails the comparison of its length.
          EXPECT_TRUE(log.Contains(inItems ? "ERROR, DcmObj::ConvertTransferSyntax, pixel data could not be decoded"
                                           : "ERROR, DcmObj::ConvertTransferSyntax, tag->length!=size"));
        }
      }
    }
  }
  // whole frames in items are native samples like any others
  ImageSpec small;
  // Each frame has 96 bytes, an even number, so nothing is lost when the helper divides the data
  // into items.
  small.frames = 3;
  const Bytes whole = MakePixels(small);
  DcmObj ds = ImageWithPixelItems(small, whole, "1.2.840.10008.1.2");
  ASSERT_TRUE(ds.ConvertTransferSyntax("1.2.840.10008.1.2.1"));
  EXPECT_EQ(NativePixelsOf(ds), whole);
}

TEST(ConversionRefusals, UndecodableFramesFailTheConversion) {
  test::LogCapture log;
  ImageSpec s;
  DcmObj ds = MakeImage(s, MakePixels(s));
  ASSERT_TRUE(ds.ConvertTransferSyntax("1.2.840.10008.1.2.4.70"));
  size_t pixel = ds.FindIndex(0x7FE0, 0x0010);
  // The item after the empty offset table holds the stream of the single frame.
  DcmTag& fragment = ds.At(pixel + 2);
  // The first 20 bytes stay, so the stream still opens like a JPEG. Its length does not change
  // either, which keeps the item structure intact and leaves the fault to the decoder.
  std::fill(fragment.data.begin() + 20, fragment.data.end(), 0x11);  // damage the stream
  fragment.data[fragment.data.size() / 2] = 0xFF;
  fragment.data[fragment.data.size() / 2 + 1] = 0xD9;  // an early end of image
  EXPECT_FALSE(ds.ConvertTransferSyntax("1.2.840.10008.1.2.1"));
  EXPECT_TRUE(log.Contains("ERROR, DcmObj::ConvertTransferSyntax, pixel data could not be decoded"));
}

TEST(ConversionEncoding, SequencesFollowTheVrEncodingAndByteOrder) {
  ImageSpec s;
  Bytes pixels = MakePixels(s);
  DcmObj ds = MakeImage(s, pixels, "1.2.840.10008.1.2");  // implicit
  DcmObj item;
  // The content must use the same VR encoding as the data set that will hold it, which is implicit
  // here.
  item.explicitVR = false;
  item.Append(std::make_unique<DcmTag>(0x0008, 0x1150, std::string_view("1.2.840.10008.5.1.4.1.1.2")));
  DcmTag itemTag;
  // The nesting is built from the inside out: the content is encoded into an item, the item goes
  // into a wrapper, and the wrapper's encoding becomes the value of the sequence.
  DcmObj::EncodeItem(itemTag, 0xFFFE, 0xE000, item);
  DcmObj wrapper;
  wrapper.Append(std::move(itemTag));
  auto sequence = std::make_unique<DcmTag>();
  DcmObj::EncodeItem(*sequence, 0x0008, 0x1140, wrapper);
  ds.InsertTag(std::move(sequence));

  ASSERT_TRUE(ds.ConvertTransferSyntax("1.2.840.10008.1.2.2"));  // explicit big endian
  EXPECT_TRUE(ds.explicitVR);
  EXPECT_TRUE(ds.bigEndian);
  // GetUS gives the plain number also while the object is marked big endian.
  EXPECT_EQ(ds.GetUS(0x0028, 0x0010), s.rows);
  DcmObj items, content;
  // Both objects need the flag before parsing, since encoded bytes do not say whether they contain
  // VRs.
  items.explicitVR = content.explicitVR = true;
  ASSERT_TRUE(DcmObj::ParseItem(*ds.FindTag(0x0008, 0x1140), items));
  ASSERT_TRUE(DcmObj::ParseItem(items.At(0), content));
  // The implicit source bytes carried no VR, so finding one here shows that the nested content was
  // encoded anew and not just copied.
  EXPECT_EQ(content.At(0).vr, "UI");
  EXPECT_EQ(content.GetString(0x0008, 0x1150), "1.2.840.10008.5.1.4.1.1.2");

  ASSERT_TRUE(ds.ConvertTransferSyntax("1.2.840.10008.1.2"));
  EXPECT_FALSE(ds.bigEndian);
  EXPECT_FALSE(ds.explicitVR);
  EXPECT_EQ(NativePixelsOf(ds), pixels);
}

// Icons whose items have a defined length, as most writers code them: the encapsulated
// pixel data lies in the item's encoded value, not in the element list.
TEST(ConversionIcons, EncapsulatedIconGoesWhateverTheLengthsOfItsSequenceAndItem) {
  ImageSpec s;
  Bytes pixels = MakePixels(s);
  for (bool undefinedSequence : {false, true}) {
    SCOPED_TRACE(undefinedSequence ? "undefined-length sequence" : "defined-length sequence");
    DcmObj ds = MakeImage(s, pixels);
    ASSERT_TRUE(ds.ConvertTransferSyntax("1.2.840.10008.1.2.4.70"));
    DcmObj icon;  // the image's own encapsulated pixel data serves as the icon's
    icon.explicitVR = true;
    // Takes everything from the pixel element to the end of the data set: the element itself, its
    // offset table, the fragment and the delimiter.
    for (size_t k = ds.FindIndex(0x7FE0, 0x0010); k < ds.Count(); ++k) {
      auto copy = std::make_unique<DcmTag>();
      *copy = ds.At(k);
      icon.Append(std::move(copy));
    }
    DcmTag item;
    DcmObj::EncodeItem(item, 0xFFFE, 0xE000, icon);
    size_t before = ds.FindIndex(0x7FE0, 0x0010);
    // Places a tag ahead of the image's pixel element and advances the position, so that
    // successive calls keep their order and group 0088 stays before 7FE0.
    auto insert = [&](DcmTag&& tag) {
      ds.tags.insert(ds.tags.begin() + static_cast<std::ptrdiff_t>(before++), std::make_unique<DcmTag>(std::move(tag)));
    };
    if (undefinedSequence) {
      // With undefined length the sequence, its item and the delimiter are separate entries in the
      // element list. In the other branch the item lies inside the value of the sequence, so the
      // list shows a single entry.
      insert(DcmTag(0x0088, 0x0200, kUndefinedLength, nullptr, "SQ"));
      insert(std::move(item));
      insert(DcmTag(0xFFFE, 0xE0DD, 0, nullptr));
    } else {
      DcmObj items;
      items.explicitVR = true;
      items.Append(std::move(item));
      DcmTag sequence;
      DcmObj::EncodeItem(sequence, 0x0088, 0x0200, items);
      insert(std::move(sequence));
    }
    auto hasIcon = [&] {
      return std::any_of(ds.tags.begin(), ds.tags.end(), [](const auto& t) { return t->Is(0x0088, 0x0200); });
    };
    ASSERT_TRUE(hasIcon());
    ASSERT_TRUE(ds.ConvertTransferSyntax("1.2.840.10008.1.2.1"));
    EXPECT_FALSE(hasIcon());
    // No item or delimiter may be left at the top level, neither from the icon nor from the
    // image's own fragments, as the target is native.
    EXPECT_FALSE(std::any_of(ds.tags.begin(), ds.tags.end(), [](const auto& t) { return t->group == 0xFFFE; }));
    EXPECT_EQ(NativePixelsOf(ds), pixels);
  }
}

TEST(ConversionEncoding, ObjectsWithoutPixelDataChangeSyntaxOnly) {
  DcmObj sr;
  sr.transferSyntax = "1.2.840.10008.1.2.1";
  sr.explicitVR = true;
  sr.SetTag(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.88.11");
  // Without pixel data there is nothing to decode or code, so the conversion succeeds by changing
  // the syntax and the VR flag.
  EXPECT_TRUE(sr.ConvertTransferSyntax("1.2.840.10008.1.2"));
  EXPECT_EQ(sr.transferSyntax, "1.2.840.10008.1.2");
  EXPECT_FALSE(sr.explicitVR);
}

}  // namespace
}  // namespace vrk
