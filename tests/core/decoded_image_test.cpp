/*
 * Takes TImages from data set to displayable frame. Read copies the attributes out of a DcmObj,
 * the test puts raw sample bytes into LFrames, and Normalizar then rewrites one frame in place as
 * modality values or 8-bit RGB. Read has to come first, since the frame size and the meaning of
 * the samples come from it. A VOI table stays outside the frame and is applied by VOIValue. The
 * last test instead writes an encapsulated document to disk and opens it through a script.
 */
#include "core/decoded_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/program_folder.h"
#include "support/dicom_bytes.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

using test::Bytes;

DcmTag Txt(uint16_t g, uint16_t e, std::string_view s) { return DcmTag(g, e, s); }
DcmTag Us(uint16_t g, uint16_t e, uint16_t v) { return DcmTag::FromUS(g, e, v); }

// An initializer_list hands out const elements, so each one is copied before the set takes
// ownership. List order is kept, which lets a list with delimiters build nested sequences.
DcmObj Set(std::initializer_list<DcmTag> tags) {
  DcmObj ds;
  for (const auto& t : tags) {
    auto copy = std::make_unique<DcmTag>();
    *copy = t;
    ds.Append(std::move(copy));
  }
  return ds;
}

TEST(DecodedImageRead, AttributesAndConversions) {
  DcmObj ds = Set({Txt(0x0008, 0x0060, "CT"), Txt(0x0008, 0x0070, "Some SOREDEX maker"),
                   Txt(0x0010, 0x0010, "DOE^J"), Txt(0x0020, 0x0013, "12abc"),
                   Txt(0x0028, 0x0004, "MONOCHROME1"), Txt(0x0028, 0x0008, "abc"),
                   Us(0x0028, 0x0010, 512), Us(0x0028, 0x0011, 256), Us(0x0028, 0x0100, 16),
                   Txt(0x0028, 0x1050, "40\\400"), Txt(0x0028, 0x1051, "350"),
                   Txt(0x0028, 0x1052, "-1024"), Txt(0x0028, 0x1053, "1"), Txt(0x0028, 0x2110, "01"),
                   Txt(0x0020, 0x4000, ""), Txt(0x0032, 0x1060, "HEAD")});
  ds.transferSyntax = "1.2.840.10008.1.2.1";
  TImages image;
  image.Read(ds);
  EXPECT_EQ(image.modality, "CT");
  EXPECT_EQ(image.calibrationMark, "SOREDEX");
  // 12abc gives its leading digits, while abc for the number of frames gives no number and falls
  // back to 1.
  EXPECT_EQ(image.instanceNumber, 12);
  EXPECT_EQ(image.numberOfFrames, 1);
  EXPECT_EQ(image.frameRate, 10);
  EXPECT_TRUE(image.inverted);
  EXPECT_FALSE(image.colour);
  EXPECT_EQ(image.rows, 512);
  EXPECT_EQ(image.windowCentre, 40.0f);
  EXPECT_EQ(image.rescaleIntercept, -1024.0f);
  EXPECT_TRUE(image.lossy);
  // (0020,4000) is present but empty, so the text comes from (0032,1060).
  EXPECT_EQ(image.imageComments, "HEAD");
  EXPECT_EQ(image.transferSyntaxUID, "1.2.840.10008.1.2.1");
  EXPECT_EQ(image.FrameSize(), 512u * 256 * 2);
}

TEST(DecodedImageRead, ThreeSamplesMakeAColourImage) {
  TImages ybr;
  ybr.Read(Set({Us(0x0028, 0x0002, 3), Txt(0x0028, 0x0004, "YBR_FULL"), Us(0x0028, 0x0010, 2),
                Us(0x0028, 0x0011, 2), Us(0x0028, 0x0100, 8)}));
  EXPECT_TRUE(ybr.colour);
  EXPECT_EQ(ybr.FrameSize(), 12u);
}

TEST(DecodedImageRead, ProjectionRule) {
  test::LogCapture log;
  TImages cr;
  // Without (0018,1164) the spacing of (0028,0030) takes its place; the DX image below has both,
  // keeps the first and logs that they differ.
  cr.Read(Set({Txt(0x0008, 0x0060, "CR"), Txt(0x0028, 0x0030, "0.2\\0.2")}));
  EXPECT_EQ(cr.imagerPixelSpacing[0], 0.2f);
  EXPECT_EQ(cr.imagerPixelSpacing[1], 0.2f);
  EXPECT_TRUE(log.Contains("WARNING, Imager PixelSpacing is empty, Using Pixel Spacing from (0028, 0030)"));
  TImages dx;
  dx.Read(Set({Txt(0x0008, 0x0060, "DX"), Txt(0x0018, 0x1164, "0.15\\0.15"), Txt(0x0028, 0x0030, "0.1\\0.1")}));
  EXPECT_EQ(dx.imagerPixelSpacing[0], 0.15f);
  // The digits are 0.15f and 0.1f widened to double and printed to 15 significant digits, so
  // storing the spacing in another precision would change this text.
  EXPECT_TRUE(log.Contains("WARNING, Imager PixelSpacing (0.150000005960464)!= PixelSpacing ((0.100000001490116)"));
}

// A defined-length VOI LUT Sequence with one item: descriptor and data.
DcmTag VoiLutSequence(uint16_t entries, uint16_t first, uint16_t bits, const Bytes& data) {
  // Built from the inside out: the item is encoded into one element, which then becomes the
  // content of the sequence, so the inner set has to be complete before each EncodeItem.
  DcmObj item;
  Bytes descriptor;
  for (uint16_t v : {entries, first, bits}) test::Put16(descriptor, v);
  item.Append(DcmTag(0x0028, 0x3002, 6, descriptor.data(), "US"));
  item.Append(DcmTag(0x0028, 0x3006, static_cast<uint32_t>(data.size()), data.data(), "OW"));
  DcmTag itemTag;
  DcmObj::EncodeItem(itemTag, 0xFFFE, 0xE000, item);
  DcmObj wrapper;
  wrapper.Append(std::move(itemTag));
  DcmTag sequence;
  DcmObj::EncodeItem(sequence, 0x0028, 0x3010, wrapper);
  return sequence;
}

Bytes Words(std::initializer_list<uint16_t> values) {
  Bytes out;
  for (uint16_t v : values) test::Put16(out, v);
  return out;
}

TEST(DecodedImageNormalise, VoiLutMapsAndSetsTheWindow) {
  Bytes lut;
  // Entry i holds i / 2, so the table runs from 0 to 2047 and two inputs share each output.
  for (uint32_t i = 0; i < 4096; ++i) test::Put16(lut, static_cast<uint16_t>(i / 2));
  TImages image;
  image.Read(Set({Us(0x0028, 0x0010, 1), Us(0x0028, 0x0011, 2), Us(0x0028, 0x0100, 16),
                  VoiLutSequence(4096, 0, 16, lut)}));
  ASSERT_TRUE(image.voiLutPresent);
  image.LFrames.push_back(Words({5000, 10}));
  image.Normalizar(0);
  EXPECT_EQ(image.LFrames[0], Words({5000, 10}));  // the frame keeps its modality values
  EXPECT_EQ(image.VOIValue(5000), 2047);           // entry 4095
  EXPECT_EQ(image.VOIValue(10), 5);
  // Width is the span of the table's output, 2047 - 0, and the centre is half of it with the
  // fraction dropped.
  EXPECT_EQ(image.windowWidth, 2047.0f);
  EXPECT_EQ(image.windowCentre, 1023.0f);

  TImages mismatched;
  // 4096 entries of 16 bits need 8192 bytes; with 100 the table is not used.
  mismatched.Read(Set({Us(0x0028, 0x0100, 16), VoiLutSequence(4096, 0, 16, Bytes(100, 1))}));
  EXPECT_FALSE(mismatched.voiLutPresent);
}

TEST(DecodedImageNormalise, RescaleAndDefaults) {
  TImages ct;
  ct.Read(Set({Us(0x0028, 0x0010, 1), Us(0x0028, 0x0011, 2), Us(0x0028, 0x0100, 16),
               Txt(0x0028, 0x1052, "-1024"), Txt(0x0028, 0x1053, "1")}));
  ct.LFrames.push_back(Words({0, 1034}));
  ct.Normalizar(0);
  // 0 - 1024 = -1024, which is 0xFC00 stored low byte first, and 1034 - 1024 = 10. The samples
  // came in as unsigned; the negative intercept makes the result signed.
  EXPECT_EQ(ct.LFrames[0], (Bytes{0x00, 0xFC, 0x0A, 0x00}));
  EXPECT_TRUE(ct.signedSamples);

  // A large slope saturates at the ends of the 16-bit range instead of wrapping; unsigned
  // samples stay unsigned, whatever their top bit.
  TImages pet;
  pet.Read(Set({Us(0x0028, 0x0010, 1), Us(0x0028, 0x0011, 2), Us(0x0028, 0x0100, 16),
                Txt(0x0028, 0x1052, "0"), Txt(0x0028, 0x1053, "100")}));
  // 1000 x 100 is beyond 65535. 64536 has the same bits as -1000: here it saturates at the top, in
  // the signed image below at -32768.
  pet.LFrames.push_back(Words({1000, 64536}));
  pet.Normalizar(0);
  EXPECT_EQ(pet.LFrames[0], Words({65535, 65535}));
  EXPECT_FALSE(pet.signedSamples);
  TImages signedPet;
  signedPet.Read(Set({Us(0x0028, 0x0010, 1), Us(0x0028, 0x0011, 2), Us(0x0028, 0x0100, 16),
                      Us(0x0028, 0x0103, 1), Txt(0x0028, 0x1052, "0"), Txt(0x0028, 0x1053, "100")}));
  signedPet.LFrames.push_back(Words({1000, static_cast<uint16_t>(-1000)}));
  signedPet.Normalizar(0);
  EXPECT_EQ(signedPet.LFrames[0], Words({32767, 0x8000}));
  EXPECT_TRUE(signedPet.signedSamples);

  TImages grey8;
  grey8.Read(Set({Us(0x0028, 0x0010, 1), Us(0x0028, 0x0011, 2), Us(0x0028, 0x0100, 8)}));
  grey8.LFrames.push_back({3, 200});
  grey8.Normalizar(0);
  EXPECT_EQ(grey8.windowWidth, 255.0f);
  EXPECT_EQ(grey8.windowCentre, 127.0f);
  EXPECT_EQ(grey8.LFrames[0], (Bytes{3, 200}));

  test::LogCapture log;
  grey8.Normalizar(3);
  EXPECT_TRUE(log.Contains("ERROR, TImages::Normalizar, LFrames->Items->Count=1, frame=3"));
}

// Bits above Bits Stored are masked (High Bit placing them), signed samples are read as
// signed only with Pixel Representation 1 and sign-extended from Bits Stored.
TEST(DecodedImageNormalise, StoredBitsAndSignedness) {
  struct Case {
    uint16_t bitsStored, highBit, pixelRepresentation, raw;
    int32_t value;
  };
  // 0xF123 with 12 bits stored is masked to 0x123; 0x1230 with High Bit 15 is first shifted right
  // by 15 - 11 = 4. When signed, bit 11 carries the sign: 0x0800 gives 2048 - 4096 = -2048, and
  // 0xF7FF gives 0x7FF = 2047.
  const Case cases[] = {
      {16, 15, 0, 0xFFFF, 65535}, {16, 15, 1, 0xFFFF, -1},     {12, 11, 0, 0xF123, 0x123},
      {12, 11, 1, 0x0800, -2048}, {12, 11, 1, 0xF7FF, 2047},   {12, 15, 0, 0x1230, 0x123},
      {0, 0, 0, 0x8000, 32768},   {13, 12, 1, 0xFFFF, -1},
  };
  for (const Case& c : cases) {
    TImages image;
    image.Read(Set({Us(0x0028, 0x0010, 1), Us(0x0028, 0x0011, 1), Us(0x0028, 0x0100, 16),
                    Us(0x0028, 0x0101, c.bitsStored), Us(0x0028, 0x0102, c.highBit),
                    Us(0x0028, 0x0103, c.pixelRepresentation)}));
    // Read has run by now, so this row resets the fields by hand to the state without bit
    // information. The whole word must then count: 0x8000 gives 32768.
    if (c.bitsStored == 0) image.bitsStored = 0, image.highBitGiven = false;
    image.LFrames.push_back(Words({c.raw}));
    image.Normalizar(0);
    uint16_t word = static_cast<uint16_t>(image.LFrames[0][0] | image.LFrames[0][1] << 8);
    int32_t shown = image.signedSamples ? static_cast<int16_t>(word) : word;
    EXPECT_EQ(shown, c.value) << c.bitsStored << "/" << c.highBit << "/" << c.pixelRepresentation << " raw " << c.raw;
    EXPECT_EQ(image.signedSamples, c.pixelRepresentation == 1);
  }
}

// The VOI LUT maps modality values: a CT value of -1000 (stored 24 with intercept -1024)
// takes entry 24 of a table whose first mapped value is -1024.
TEST(DecodedImageNormalise, VoiLutAfterRescale) {
  Bytes lut;
  for (uint32_t i = 0; i < 256; ++i) test::Put16(lut, static_cast<uint16_t>(10 * i));
  TImages ct;
  // The first mapped value travels in an unsigned word as 0xFC00, so it has to be taken as signed
  // to match the rescaled samples.
  ct.Read(Set({Us(0x0028, 0x0010, 1), Us(0x0028, 0x0011, 3), Us(0x0028, 0x0100, 16), Us(0x0028, 0x0101, 12),
               Txt(0x0028, 0x1052, "-1024"), Txt(0x0028, 0x1053, "1"),
               VoiLutSequence(256, static_cast<uint16_t>(-1024), 16, lut)}));
  ASSERT_TRUE(ct.voiLutPresent);
  ct.LFrames.push_back(Words({24, 0, 4000}));
  ct.Normalizar(0);
  // The frame holds rescaled values, 4000 - 1024 = 2976 for the last; the table is not written
  // into it, so VOIValue must be given these values and not the stored ones.
  EXPECT_EQ(ct.LFrames[0], Words({static_cast<uint16_t>(-1000), static_cast<uint16_t>(-1024), 2976}));
  EXPECT_TRUE(ct.signedSamples);
  EXPECT_EQ(ct.VOIValue(-1000), 240);  // entry 24
  EXPECT_EQ(ct.VOIValue(-1024), 0);
  EXPECT_EQ(ct.VOIValue(2976), 2550);  // beyond the last entry: the last
  EXPECT_EQ(ct.windowWidth, 2550.0f);
}

// Colour forms come out as 8-bit R, G, B: native YCbCr (full and 4:2:2), wide RGB
// samples reduced by their Bits Stored, palette indices through the tables; a form that
// cannot be shown is refused with a message and never read as grey.
TEST(DecodedImageNormalise, ColourFormsBecomeRgb) {
  auto colourImage = [](const char* pi, uint16_t bits, uint16_t columns) {
    return Set({Us(0x0028, 0x0002, 3), Txt(0x0028, 0x0004, pi), Us(0x0028, 0x0010, 1),
                Us(0x0028, 0x0011, columns), Us(0x0028, 0x0100, bits), Us(0x0028, 0x0101, bits)});
  };
  TImages ybr;
  DcmObj ybrSet = colourImage("YBR_FULL", 8, 2);
  ybrSet.transferSyntax = "1.2.840.10008.1.2.1";
  ybr.Read(ybrSet);
  EXPECT_EQ(ybr.pixelForm, PixelForm::YbrFull);
  // Red: R = 76 + 1.402 x (255 - 128) = 254, while G and B come to about zero and end at 0, so the
  // conversion does not return a full 255.
  ybr.LFrames.push_back({76, 85, 255, 128, 128, 128});  // pure red, mid grey
  ybr.Normalizar(0);
  EXPECT_EQ(ybr.LFrames[0], (Bytes{254, 0, 0, 128, 128, 128}));

  TImages packed;
  packed.Read(colourImage("YBR_FULL_422", 8, 2));
  // Two neighbouring pixels share one Cb and one Cr, so 2 pixels take 4 bytes instead of 6.
  EXPECT_EQ(packed.FrameSize(), 4u);
  packed.LFrames.push_back({100, 200, 128, 128});  // Y0 Y1 Cb Cr
  packed.Normalizar(0);
  EXPECT_EQ(packed.LFrames[0], (Bytes{100, 100, 100, 200, 200, 200}));

  TImages wide;
  wide.Read(colourImage("RGB", 16, 1));
  wide.LFrames.push_back(Words({0xFFFF, 0x8000, 0x00FF}));
  wide.Normalizar(0);
  EXPECT_EQ(wide.LFrames[0], (Bytes{255, 128, 0}));
  // FrameSize counts the raw 6 bytes; once converted, the frame is measured by the 3 bytes for
  // display.
  EXPECT_EQ(wide.DisplayFrameSize(), 3u);
  EXPECT_TRUE(wide.FrameReady(0));

  auto table = [](uint16_t element, std::initializer_list<uint16_t> entries) {
    Bytes bytes;
    for (uint16_t v : entries) test::Put16(bytes, v);
    return DcmTag(0x0028, element, static_cast<uint32_t>(bytes.size()), bytes.data(), "OW");
  };
  auto descriptor = [](uint16_t element) {
    Bytes d;
    // 3 entries, first mapped value 1, 16 bits: sample 2 takes entry 1.
    for (uint16_t v : {uint16_t{3}, uint16_t{1}, uint16_t{16}}) test::Put16(d, v);
    return DcmTag(0x0028, element, 6, d.data(), "US");
  };
  TImages pal;
  pal.Read(Set({Txt(0x0028, 0x0004, "PALETTE COLOR"), Us(0x0028, 0x0010, 1), Us(0x0028, 0x0011, 4),
                Us(0x0028, 0x0100, 8), descriptor(0x1101), descriptor(0x1102), descriptor(0x1103),
                table(0x1201, {0xFFFF, 0, 0}), table(0x1202, {0, 0xFFFF, 0}), table(0x1203, {0, 0, 0xFFFF})}));
  EXPECT_EQ(pal.pixelForm, PixelForm::Palette);
  EXPECT_TRUE(pal.colour);
  EXPECT_EQ(pal.FrameSize(), 4u);
  pal.LFrames.push_back({0, 2, 3, 9});  // below the first mapped value, entries 1 and 2, beyond the last
  pal.Normalizar(0);
  EXPECT_EQ(pal.LFrames[0], (Bytes{255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255}));

  test::LogCapture log;
  TImages noTables;
  noTables.Read(Set({Txt(0x0028, 0x0004, "PALETTE COLOR"), Us(0x0028, 0x0010, 1), Us(0x0028, 0x0011, 1),
                     Us(0x0028, 0x0100, 8)}));
  // The missing tables are noticed by Read; Normalizar reports them and the frame does not become
  // ready.
  EXPECT_EQ(noTables.pixelForm, PixelForm::Unsupported);
  noTables.LFrames.push_back({1});
  noTables.Normalizar(0);
  EXPECT_FALSE(noTables.FrameReady(0));
  EXPECT_TRUE(log.Contains("ERROR, TImages::Normalizar, cannot show PALETTE COLOR without complete colour tables"));
}

// A frame shorter than rows x columns x samples x bytes is never rewritten or shown; a
// frame is normalised once, however often it is asked.
TEST(DecodedImageNormalise, ShortFramesAndRepeats) {
  test::LogCapture log;
  TImages image;
  image.Read(Set({Us(0x0028, 0x0010, 2), Us(0x0028, 0x0011, 2), Us(0x0028, 0x0100, 16),
                  Txt(0x0028, 0x1052, "-1024"), Txt(0x0028, 0x1053, "1")}));
  image.LFrames.push_back(Words({1, 2, 3}));
  image.Normalizar(0);
  EXPECT_EQ(image.LFrames[0], Words({1, 2, 3}));
  EXPECT_FALSE(image.FrameReady(0));
  EXPECT_TRUE(log.Contains("ERROR, TImages::Normalizar, frame 0 holds 6 bytes, expected 8"));
  image.LFrames.push_back(Words({0, 1, 2, 3}));
  image.Normalizar(1);
  // A second rescale would turn 0 into -2048, so the image has to remember which frames are done.
  image.Normalizar(1);
  EXPECT_EQ(image.LFrames[1], Words({static_cast<uint16_t>(-1024), static_cast<uint16_t>(-1023),
                                     static_cast<uint16_t>(-1022), static_cast<uint16_t>(-1021)}));
  EXPECT_TRUE(image.FrameReady(1));
}

TEST(DecodedImageRead, WindowOfTheLastPerFrameItem) {
  auto undefinedSq = [](uint16_t g, uint16_t e) { return DcmTag(g, e, kUndefinedLength, nullptr, "SQ"); };
  auto item = [] { return DcmTag(0xFFFE, 0xE000, kUndefinedLength, nullptr, "DL"); };
  auto itemEnd = [] { return DcmTag(0xFFFE, 0xE00D, 0, nullptr, "DL"); };
  auto seqEnd = [] { return DcmTag(0xFFFE, 0xE0DD, 0, nullptr, "DL"); };
  // Two frame items, each with a nested window sequence. Every opener needs its own delimiter,
  // innermost first, or the second item would be read as part of the first.
  DcmObj ds = Set({undefinedSq(0x5200, 0x9230), item(), undefinedSq(0x0028, 0x9132), item(),
                   Txt(0x0028, 0x1050, "100"), Txt(0x0028, 0x1051, "200"), itemEnd(), seqEnd(), itemEnd(),
                   item(), undefinedSq(0x0028, 0x9132), item(), Txt(0x0028, 0x1050, "300"),
                   Txt(0x0028, 0x1051, "400"), itemEnd(), seqEnd(), itemEnd(), seqEnd()});
  TImages image;
  image.Read(ds);
  EXPECT_EQ(image.windowCentre, 300.0f);
  EXPECT_EQ(image.windowWidth, 400.0f);
}

TEST(EncapsulatedDocuments, PdfWrittenUnderItsUidAndOpened) {
  test::TempDir program;
  // Makes OpenEncapsulated find the script below as xdg-open. The setting outlasts the test, so it
  // is cleared at the end to keep later tests away from this folder.
  platform::SetProgramFolder(program.folder());
  // A stand-in for the desktop opener that notes what it was asked to open.
  std::string marker = program.file("opened");
  {
    // The inner block closes the stream before the script is run; a file still open for writing
    // could be incomplete or refused by the system.
    std::ofstream opener(program.file("xdg-open"));
    opener << "#!/bin/sh\necho \"$1\" > " << marker << "\n";
  }
  chmod(program.file("xdg-open").c_str(), 0700);
  std::string work = program.folder() + "work";
  std::filesystem::create_directory(work);

  // The text has 12 characters, so no pad byte is added and the file can be compared exactly.
  DcmObj pdf = Set({Txt(0x0008, 0x0018, "1.2.3.4"), Txt(0x0042, 0x0011, "%PDF-1.4 bod")});
  std::string path = OpenEncapsulated(pdf, "1.2.840.10008.5.1.4.1.1.104.1", work);
  EXPECT_EQ(path, work + "/1.2.3.4.pdf");
  EXPECT_EQ(test::ReadFile(path), test::Text("%PDF-1.4 bod"));
  // The opener may still be running after the call returns, so wait up to 100 x 20 ms for its
  // output.
  for (int i = 0; i < 100 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(test::ReadFile(marker), test::Text(path + "\n"));

  test::LogCapture log;
  // The UID becomes the file name, and ../ in it would lead out of the work folder, so it is
  // refused with an empty path.
  DcmObj hostile = Set({Txt(0x0008, 0x0018, "../../evil"), Txt(0x0042, 0x0011, "%PDF")});
  EXPECT_EQ(OpenEncapsulated(hostile, "1.2.840.10008.5.1.4.1.1.104.1", work), "");
  EXPECT_TRUE(log.Contains("ERROR, OpenEncapsulated, unsafe SOP Instance UID"));
  EXPECT_EQ(OpenEncapsulated(pdf, "1.2.840.10008.5.1.4.1.1.2", work), "");  // not a document
  platform::SetProgramFolder("");
}

}  // namespace
}  // namespace vrk
