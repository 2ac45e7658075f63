/*
 * Checks reading DICOM headers and loading single frames from disk, using small files assembled
 * byte by byte. Most image tests build a file from a meta header, a pixel module and pixel data,
 * pass it to Open, then call LoadFrame and compare LFrames with the expected samples. Native data
 * is found by frame size and offset, encapsulated data by its fragments. FileStream, header
 * failures and the quick probe for identifying texts are tested directly.
 */
#include "core/frame_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "support/dicom_bytes.h"
#include "support/log_capture.h"
#include "support/rle_encode.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

using test::Bytes;
using test::Cat;

// The length argument of Implicit is spelled out because be comes after it in the parameter list.
Bytes US(uint16_t g, uint16_t e, uint16_t v, bool explicitVR, bool be = false) {
  Bytes value;
  test::Put16(value, v, be);
  return explicitVR ? test::ExplicitShort(g, e, "US", value, be) : test::Implicit(g, e, value, UINT32_MAX - 1, be);
}

// DICOM values have even length, so an odd text gets a trailing space whatever its VR, UI
// included. Tests that look at raw texts see it: "1.2.3" comes back as "1.2.3 ".
Bytes Text(uint16_t g, uint16_t e, const char* vr, std::string_view s, bool explicitVR, bool be = false) {
  Bytes value = test::Text(s);
  if (value.size() % 2) value.push_back(' ');
  return explicitVR ? test::ExplicitShort(g, e, vr, value, be) : test::Implicit(g, e, value, UINT32_MAX - 1, be);
}

// Image pixel module for a grey or colour image.
Bytes PixelModule(uint16_t rows, uint16_t columns, uint16_t samples, uint16_t bits, const char* pi,
                  const char* frames, bool explicitVR, bool be = false, uint16_t planar = 0) {
  Bytes out = Cat({US(0x0028, 0x0002, samples, explicitVR, be), Text(0x0028, 0x0004, "CS", pi, explicitVR, be)});
  // Planar configuration matters only with several samples per pixel. It is inserted here because
  // elements must stand in ascending tag order, 0006 between 0004 and 0008.
  if (samples == 3) out = Cat({out, US(0x0028, 0x0006, planar, explicitVR, be)});
  return Cat({out, Text(0x0028, 0x0008, "IS", frames, explicitVR, be), US(0x0028, 0x0010, rows, explicitVR, be),
              US(0x0028, 0x0011, columns, explicitVR, be), US(0x0028, 0x0100, bits, explicitVR, be)});
}

// Neighbouring bytes differ by 13 and each run of 256 is shifted by one, so a frame read from a
// wrong nearby offset does not match.
Bytes Ramp(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + i / 256);
  return b;
}

// What Open hands back: the result of the header read, the pixel data offset and the image. A
// failed header read does not stop Open, so tests that depend on it check header themselves.
struct Loaded {
  bool header = false;
  int64_t offset = 0;
  std::unique_ptr<TImages> image = std::make_unique<TImages>();
};

// The image is given the file name and pixel data offset as well as the attributes, because
// LoadFrame goes back to the file for samples. ds ends with this call, so a later LoadFrame can
// use only what the image holds.
Loaded Open(const std::string& path) {
  Loaded l;
  DcmObj ds;
  l.header = GetDICOMHeader(path, ds, l.offset);
  l.image->fileName = path;
  l.image->pixelDataOffset = l.offset;
  l.image->Read(ds);
  return l;
}

class FrameReader : public ::testing::Test {
 protected:
  // The counter gives each file of a test its own name, f0.dcm, f1.dcm and so on, so a second
  // Write does not replace a file still in use.
  std::string Write(const Bytes& bytes) {
    std::string path = dir_.file("f" + std::to_string(count_++) + ".dcm");
    test::WriteFile(path, bytes);
    return path;
  }
  test::TempDir dir_;
  int count_ = 0;
};

TEST_F(FrameReader, FileStreamKeepsItsPositionThroughReadsSeeksAndRefusals) {
  // Longer than the stream's block, so that reads cross blocks and large ones go
  // straight into the caller's memory.
  const Bytes bytes = Ramp(40000);
  const std::string path = Write(bytes);
  FileStream file(path);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Length(), 40000u);
  std::vector<uint8_t> got(30000);
  // Compares the start of got with the file's bytes at offset. Each Read writes from the beginning
  // of got, so the check must come before the next Read.
  auto same = [&](size_t offset, size_t n) { return std::equal(got.begin(), got.begin() + n, bytes.begin() + offset); };
  ASSERT_TRUE(file.Read(got.data(), 2));
  EXPECT_TRUE(same(0, 2));
  EXPECT_EQ(file.Position(), 2u);
  ASSERT_TRUE(file.Seek(0));  // back, as the element reader does after its look at a tag
  ASSERT_TRUE(file.Read(got.data(), 4));
  EXPECT_TRUE(same(0, 4));
  ASSERT_TRUE(file.Seek(16380));  // across the end of the first block
  ASSERT_TRUE(file.Read(got.data(), 10));
  EXPECT_TRUE(same(16380, 10));
  ASSERT_TRUE(file.Read(got.data(), 20000));  // partly buffered, the rest read directly
  EXPECT_TRUE(same(16390, 20000));
  // 16380 + 10 + 20000 = 36390, which leaves 3610 of the 40000 bytes.
  EXPECT_EQ(file.Position(), 36390u);
  EXPECT_EQ(file.Remaining(), 3610u);
  // Refusals leave the position where it was.
  EXPECT_FALSE(file.Seek(40001));
  EXPECT_EQ(file.Position(), 36390u);
  ASSERT_TRUE(file.Seek(39990));
  // Twenty bytes from 39990 would pass the end by ten. The read is refused as a whole rather than
  // shortened, and the ten bytes that exist can still be read afterwards.
  EXPECT_FALSE(file.Read(got.data(), 20));
  EXPECT_EQ(file.Position(), 39990u);
  ASSERT_TRUE(file.Read(got.data(), 10));
  EXPECT_TRUE(same(39990, 10));
  EXPECT_EQ(file.Remaining(), 0u);
  EXPECT_FALSE(file.Read(got.data(), 1));
  // A read of zero bytes succeeds even at the end, where a read of one byte fails.
  EXPECT_TRUE(file.Read(got.data(), 0));
  // A file cut short under the reader: what is gone is a failed read, not a crash.
  std::filesystem::resize_file(path, 100);
  // Seek still accepts 30000 although the file now has 100 bytes; the loss shows up only in Read,
  // which again leaves the position alone.
  ASSERT_TRUE(file.Seek(30000));
  EXPECT_FALSE(file.Read(got.data(), 10));
  EXPECT_EQ(file.Position(), 30000u);
  EXPECT_FALSE(FileStream(dir_.file("missing.dcm")).IsOpen());
  EXPECT_FALSE(FileStream(dir_.folder()).IsOpen());
}

TEST_F(FrameReader, NativeGreyFramesAreReadBySeeking) {
  // 4 columns x 3 rows x 2 bytes is 24 bytes a frame, 72 in all; frame 2 therefore starts at byte
  // 48.
  Bytes pixels = Ramp(4 * 3 * 2 * 3);  // 3 frames of 4x3, 16 bits
  std::string path = Write(Cat({test::Part10Header("1.2.840.10008.1.2.1"),
                                Text(0x0010, 0x0010, "PN", "DOE^J", true),
                                PixelModule(3, 4, 1, 16, "MONOCHROME2", "3", true),
                                test::ExplicitLong(0x7FE0, 0x0010, "OW", pixels)}));
  Loaded l = Open(path);
  ASSERT_TRUE(l.header);
  // The 128-byte preamble and the four letters DICM come first, so pixel data must lie beyond 132.
  EXPECT_GT(l.offset, 132);
  // The odd-length name was stored with a padding space, which the image's attribute no longer
  // has.
  EXPECT_EQ(l.image->patientName, "DOE^J");
  EXPECT_EQ(l.image->numberOfFrames, 3);
  ASSERT_TRUE(l.image->LoadFrame(0));
  ASSERT_TRUE(l.image->LoadFrame(1));
  ASSERT_TRUE(l.image->LoadFrame(2));
  EXPECT_EQ(l.image->LFrames[2], Bytes(pixels.begin() + 48, pixels.end()));
  test::LogCapture log;
  // Frame 3 would need bytes 72 to 95 of a 72-byte value. The refusal is logged and adds no entry
  // to LFrames.
  EXPECT_FALSE(l.image->LoadFrame(3));
  EXPECT_TRUE(log.Contains("ERROR, GetDICOMFrame, size bigger than length"));
  EXPECT_EQ(l.image->LFrames.size(), 3u);
}

TEST_F(FrameReader, PlanarColourIsInterleavedAndBoundsChecked) {
  Bytes planes = {1, 2, 3, 4, 10, 20, 30, 40, 100, 101, 102, 103};  // 2x2, R plane, G, B
  std::string path = Write(Cat({test::Part10Header("1.2.840.10008.1.2"),
                                PixelModule(2, 2, 3, 8, "RGB", "1", false, false, 1),
                                test::Implicit(0x7FE0, 0x0010, planes)}));
  Loaded l = Open(path);
  ASSERT_TRUE(l.image->colour);
  ASSERT_TRUE(l.image->LoadFrame(0));
  // One sample is taken from each plane in turn: the first pixel is 1, 10, 100 and the second 2,
  // 20, 101.
  EXPECT_EQ(l.image->LFrames[0], (Bytes{1, 10, 100, 2, 20, 101, 3, 30, 102, 4, 40, 103}));
  EXPECT_FALSE(l.image->LoadFrame(1));  // beyond the pixel data
}

TEST_F(FrameReader, BigEndianHeadersAndSamples) {
  const bool be = true;
  std::string path = Write(Cat({test::Part10Header("1.2.840.10008.1.2.2"),
                                PixelModule(1, 2, 1, 16, "MONOCHROME2", "1", true, be),
                                test::ExplicitLong(0x7FE0, 0x0010, "OW", {0x12, 0x34, 0x00, 0x01}, UINT32_MAX - 1, be)}));
  DcmObj ds;
  int64_t offset = 0;
  ASSERT_TRUE(GetDICOMHeader(path, ds, offset));
  EXPECT_TRUE(ds.bigEndian);
  // Columns is stored as 00 02; read in the wrong byte order it would be 512.
  EXPECT_EQ(ds.GetUS(0x0028, 0x0011), 2);
  Loaded l = Open(path);
  ASSERT_TRUE(l.image->LoadFrame(0));
  EXPECT_EQ(l.image->LFrames[0], (Bytes{0x34, 0x12, 0x01, 0x00}));  // little-endian words
}

TEST_F(FrameReader, IconPixelDataIsNotThePixelData) {
  // The icon comes before the image's own pixel data and carries an element with the same tag,
  // 7FE0,0010. A search that ignored nesting would stop there and deliver AA AA.
  Bytes icon = Cat({test::ExplicitLong(0x0088, 0x0200, "SQ", {}, kUndefinedLength), test::ItemStart(),
                    PixelModule(1, 1, 1, 8, "MONOCHROME2", "1", true),
                    test::ExplicitLong(0x7FE0, 0x0010, "OB", {0xAA, 0xAA}), test::ItemEnd(), test::SequenceEnd()});
  std::string path = Write(Cat({test::Part10Header("1.2.840.10008.1.2.1"),
                                PixelModule(1, 2, 1, 8, "MONOCHROME2", "1", true), icon,
                                test::ExplicitLong(0x7FE0, 0x0010, "OB", {7, 9})}));
  Loaded l = Open(path);
  EXPECT_EQ(l.image->rows, 1);
  EXPECT_EQ(l.image->columns, 2);  // the icon's attributes are nested, not the image's
  ASSERT_TRUE(l.image->LoadFrame(0));
  EXPECT_EQ(l.image->LFrames[0], (Bytes{7, 9}));
}

// Builds pixel data of undefined length: the offset table item first, present even when empty,
// then one item per fragment, then the sequence end. Items have no VR in an explicit syntax
// either, which is why they are written with Implicit.
Bytes Encapsulated(const std::vector<Bytes>& fragments, const Bytes& offsetTable = {}) {
  Bytes out = Cat({test::ExplicitLong(0x7FE0, 0x0010, "OB", {}, kUndefinedLength),
                   test::Implicit(0xFFFE, 0xE000, offsetTable)});
  for (const auto& f : fragments) out = Cat({out, test::Implicit(0xFFFE, 0xE000, f)});
  return Cat({out, test::SequenceEnd()});
}

TEST_F(FrameReader, EncapsulatedFramesByFragment) {
  Bytes f0 = Ramp(6), f1 = Ramp(12);
  // Drops the first six bytes, so f1 carries on where f0 ends and the two 2x3 frames differ;
  // swapped frames would be noticed.
  f1.erase(f1.begin(), f1.begin() + 6);
  Bytes r0 = test::EncodeRLEFrame(f0, 1, 1), r1 = test::EncodeRLEFrame(f1, 1, 1);
  std::string path = Write(Cat({test::Part10Header("1.2.840.10008.1.2.5"),
                                PixelModule(2, 3, 1, 8, "MONOCHROME2", "2", true), Encapsulated({r0, r1})}));
  Loaded l = Open(path);
  ASSERT_TRUE(l.image->LoadFrame(0));
  ASSERT_TRUE(l.image->LoadFrame(1));
  EXPECT_EQ(l.image->LFrames[0], f0);
  EXPECT_EQ(l.image->LFrames[1], f1);
  // Native data answers the same request with false; here only the unchanged size of LFrames shows
  // that no frame was added.
  EXPECT_TRUE(l.image->LoadFrame(2));  // beyond the fragments: nothing, no error
  EXPECT_EQ(l.image->LFrames.size(), 2u);
}

TEST_F(FrameReader, OneFrameOverSeveralFragmentsIsJoined) {
  Bytes frame = Ramp(40);
  Bytes rle = test::EncodeRLEFrame(frame, 1, 1);
  // An RLE frame begins with a 64-byte header, so the first fragment holds the header alone and
  // the second the compressed data. Neither decodes without the other.
  Bytes first(rle.begin(), rle.begin() + 64), rest(rle.begin() + 64, rle.end());
  std::string path = Write(Cat({test::Part10Header("1.2.840.10008.1.2.5"),
                                PixelModule(5, 8, 1, 8, "MONOCHROME2", "1", true), Encapsulated({first, rest})}));
  Loaded l = Open(path);
  ASSERT_TRUE(l.image->LoadFrame(0));
  EXPECT_EQ(l.image->LFrames[0], frame);
}

TEST_F(FrameReader, UndecodableFrameIsZeroFilledAndAFailure) {
  test::LogCapture log;
  std::string path = Write(Cat({test::Part10Header("1.2.840.10008.1.2.5"),
                                PixelModule(2, 2, 1, 8, "MONOCHROME2", "1", true), Encapsulated({Bytes(70, 0x55)})}));
  Loaded l = Open(path);
  // The call reports failure yet still stores a frame of the right size, 2 x 2 x 1 = 4 zero bytes,
  // so callers must check the result and not merely whether LFrames grew.
  EXPECT_FALSE(l.image->LoadFrame(0));
  ASSERT_EQ(l.image->LFrames.size(), 1u);
  EXPECT_EQ(l.image->LFrames[0], Bytes(4, 0));
  EXPECT_TRUE(log.Contains("ERROR, GetDICOMFrame, frame 0 could not be decoded"));
}

TEST_F(FrameReader, HeaderFailuresAndEdges) {
  test::LogCapture log;
  DcmObj ds;
  int64_t offset = 0;
  EXPECT_FALSE(GetDICOMHeader(dir_.file("none.dcm"), ds, offset));
  EXPECT_TRUE(log.Contains("ERROR, GetDICOMHeader, File does not exist: " + dir_.file("none.dcm")));
  // Long enough to hold a preamble and the DICM mark, but with zeros where the mark should be.
  std::string notDicom = Write(Bytes(200, 0));
  EXPECT_FALSE(GetDICOMHeader(notDicom, ds, offset));
  EXPECT_TRUE(log.Contains("ERROR, GetDICOMHeader, image is not DICOM: " + notDicom));

  DcmObj meta;
  // A file that ends after its meta header is accepted. The meta elements are not counted in the
  // data set, but the transfer syntax is taken from them, and offset is 0 as there is no pixel
  // data.
  std::string onlyMeta = Write(test::Part10Header("1.2.840.10008.1.2"));
  ASSERT_TRUE(GetDICOMHeader(onlyMeta, meta, offset));
  EXPECT_EQ(meta.Count(), 0u);
  EXPECT_EQ(meta.transferSyntax, "1.2.840.10008.1.2");
  EXPECT_FALSE(meta.explicitVR);
  EXPECT_EQ(offset, 0);

  DcmObj implicitSet;
  // Implicit files store no VR, so it is looked up by tag: the private 0009,1001 is not known and
  // becomes UN, while 0010,0020 becomes LO.
  std::string implicitFile = Write(Cat({test::Part10Header("1.2.840.10008.1.2"),
                                        test::Implicit(0x0009, 0x1001, test::Text("ab")),
                                        test::Implicit(0x0010, 0x0020, test::Text("ID"))}));
  ASSERT_TRUE(GetDICOMHeader(implicitFile, implicitSet, offset));
  EXPECT_EQ(implicitSet.At(0).vr, "UN");
  EXPECT_EQ(implicitSet.At(1).vr, "LO");

  // a declared length beyond the file is refused, never allocated
  DcmObj hostile;
  // The element claims 2147483632 bytes and is followed by two.
  std::string hostileFile = Write(Cat({test::Part10Header("1.2.840.10008.1.2"),
                                       test::Implicit(0x0010, 0x0020, test::Text("ID"), 0x7FFFFFF0)}));
  EXPECT_FALSE(GetDICOMHeader(hostileFile, hostile, offset));
}

TEST_F(FrameReader, ProbeReadsIdentifyingTexts) {
  // The nested patient name comes before the real one, so the probe has to pass over the sequence
  // to return DOE rather than INNER.
  Bytes sequence = Cat({test::ExplicitLong(0x0008, 0x1140, "SQ", {}, kUndefinedLength), test::ItemStart(),
                        Text(0x0010, 0x0010, "PN", "INNER", true), test::ItemEnd(), test::SequenceEnd()});
  std::string both = Write(Cat({test::Part10Header("1.2.840.10008.1.2.1"),
                                Text(0x0008, 0x0020, "DA", "20200101", true), Text(0x0008, 0x0023, "DA", "20200202", true),
                                sequence, Text(0x0010, 0x0010, "PN", "DOE", true),
                                Text(0x0020, 0x000D, "UI", "1.2.3", true), Text(0x0020, 0x000E, "UI", "1.2.4", true)}));
  std::string date, name, uid;
  ASSERT_TRUE(ProbeDICOMFile(both, date, name, uid));
  // With both dates present 0008,0020 wins; 0008,0023 serves only when the first is missing, as in
  // contentOnly.
  EXPECT_EQ(date, "20200101");
  EXPECT_EQ(name, "DOE ");  // with its padding
  EXPECT_EQ(uid, "1.2.3 ");

  std::string contentOnly = Write(Cat({test::Part10Header("1.2.840.10008.1.2"),
                                       Text(0x0008, 0x0023, "DA", "20200202", false)}));
  // date still holds the result of the previous probe; clearing it ensures that the value checked
  // next comes from this file.
  date.clear();
  ASSERT_TRUE(ProbeDICOMFile(contentOnly, date, name, uid));
  EXPECT_EQ(date, "20200202");
  // Ten bytes cannot even hold the preamble.
  EXPECT_FALSE(ProbeDICOMFile(Write(Bytes(10, 0)), date, name, uid));
}

}  // namespace
}  // namespace vrk
