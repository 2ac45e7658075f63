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
  EXPECT_EQ(image.instanceNumber, 12);
  EXPECT_EQ(image.numberOfFrames, 1);
  EXPECT_EQ(image.frameRate, 10);
  EXPECT_TRUE(image.inverted);
  EXPECT_FALSE(image.colour);
  EXPECT_EQ(image.rows, 512);
  EXPECT_EQ(image.windowCentre, 40.0f);
  EXPECT_EQ(image.rescaleIntercept, -1024.0f);
  EXPECT_TRUE(image.lossy);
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
  cr.Read(Set({Txt(0x0008, 0x0060, "CR"), Txt(0x0028, 0x0030, "0.2\\0.2")}));
  EXPECT_EQ(cr.imagerPixelSpacing[0], 0.2f);
  EXPECT_EQ(cr.imagerPixelSpacing[1], 0.2f);
  EXPECT_TRUE(log.Contains("WARNING, Imager PixelSpacing is empty, Using Pixel Spacing from (0028, 0030)"));
  TImages dx;
  dx.Read(Set({Txt(0x0008, 0x0060, "DX"), Txt(0x0018, 0x1164, "0.15\\0.15"), Txt(0x0028, 0x0030, "0.1\\0.1")}));
  EXPECT_EQ(dx.imagerPixelSpacing[0], 0.15f);
  EXPECT_TRUE(log.Contains("WARNING, Imager PixelSpacing (0.150000005960464)!= PixelSpacing ((0.100000001490116)"));
}

// A defined-length VOI LUT Sequence with one item: descriptor and data.
DcmTag VoiLutSequence(uint16_t entries, uint16_t first, uint16_t bits, const Bytes& data) {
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
  for (uint32_t i = 0; i < 4096; ++i) test::Put16(lut, static_cast<uint16_t>(i / 2));
  TImages image;
  image.Read(Set({Us(0x0028, 0x0010, 1), Us(0x0028, 0x0011, 2), Us(0x0028, 0x0100, 16),
                  VoiLutSequence(4096, 0, 16, lut)}));
  ASSERT_TRUE(image.voiLutPresent);
  image.LFrames.push_back(Words({5000, 10}));
  image.Normalizar(0);
  EXPECT_EQ(image.LFrames[0], Words({2047, 5}));
  EXPECT_EQ(image.windowWidth, 2047.0f);
  EXPECT_EQ(image.windowCentre, 1023.0f);

  TImages mismatched;
  mismatched.Read(Set({Us(0x0028, 0x0100, 16), VoiLutSequence(4096, 0, 16, Bytes(100, 1))}));
  EXPECT_FALSE(mismatched.voiLutPresent);
}

TEST(DecodedImageNormalise, RescaleAndDefaults) {
  TImages ct;
  ct.Read(Set({Us(0x0028, 0x0010, 1), Us(0x0028, 0x0011, 2), Us(0x0028, 0x0100, 16),
               Txt(0x0028, 0x1052, "-1024"), Txt(0x0028, 0x1053, "1")}));
  ct.LFrames.push_back(Words({0, 1034}));
  ct.Normalizar(0);
  EXPECT_EQ(ct.LFrames[0], (Bytes{0x00, 0xFC, 0x0A, 0x00}));
  EXPECT_TRUE(ct.signedSamples);

  TImages pet;  // a large slope saturates instead of wrapping
  pet.Read(Set({Us(0x0028, 0x0010, 1), Us(0x0028, 0x0011, 2), Us(0x0028, 0x0100, 16),
                Txt(0x0028, 0x1052, "0"), Txt(0x0028, 0x1053, "100")}));
  pet.LFrames.push_back(Words({1000, static_cast<uint16_t>(-1000)}));
  pet.Normalizar(0);
  EXPECT_EQ(pet.LFrames[0], Words({65535, 0x8000}));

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

TEST(DecodedImageRead, WindowOfTheLastPerFrameItem) {
  auto undefinedSq = [](uint16_t g, uint16_t e) { return DcmTag(g, e, kUndefinedLength, nullptr, "SQ"); };
  auto item = [] { return DcmTag(0xFFFE, 0xE000, kUndefinedLength, nullptr, "DL"); };
  auto itemEnd = [] { return DcmTag(0xFFFE, 0xE00D, 0, nullptr, "DL"); };
  auto seqEnd = [] { return DcmTag(0xFFFE, 0xE0DD, 0, nullptr, "DL"); };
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
  platform::SetProgramFolder(program.folder());
  // A stand-in for the desktop opener that notes what it was asked to open.
  std::string marker = program.file("opened");
  {
    std::ofstream opener(program.file("xdg-open"));
    opener << "#!/bin/sh\necho \"$1\" > " << marker << "\n";
  }
  chmod(program.file("xdg-open").c_str(), 0700);
  std::string work = program.folder() + "work";
  std::filesystem::create_directory(work);

  DcmObj pdf = Set({Txt(0x0008, 0x0018, "1.2.3.4"), Txt(0x0042, 0x0011, "%PDF-1.4 bod")});
  std::string path = OpenEncapsulated(pdf, "1.2.840.10008.5.1.4.1.1.104.1", work);
  EXPECT_EQ(path, work + "/1.2.3.4.pdf");
  EXPECT_EQ(test::ReadFile(path), test::Text("%PDF-1.4 bod"));
  for (int i = 0; i < 100 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(test::ReadFile(marker), test::Text(path + "\n"));

  test::LogCapture log;
  DcmObj hostile = Set({Txt(0x0008, 0x0018, "../../evil"), Txt(0x0042, 0x0011, "%PDF")});
  EXPECT_EQ(OpenEncapsulated(hostile, "1.2.840.10008.5.1.4.1.1.104.1", work), "");
  EXPECT_TRUE(log.Contains("ERROR, OpenEncapsulated, unsafe SOP Instance UID"));
  EXPECT_EQ(OpenEncapsulated(pdf, "1.2.840.10008.5.1.4.1.1.2", work), "");  // not a document
  platform::SetProgramFolder("");
}

}  // namespace
}  // namespace vrk
