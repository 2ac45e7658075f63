/*
 * Checks how BufData and DcmObj turn DICOM elements into bytes and back, in implicit and explicit
 * VR and in both byte orders. Encode writes one tag and returns the raw bytes; Parse reads a whole
 * data set from bytes built by the support helpers. The read tests often put a plain element after
 * the one under test, because a wrongly sized header or value would shift it and spoil its text.
 * Other tests cover broken input, the header-only read, nested items and the byte swap on writing.
 */
#include "core/buf_data.h"

#include <gtest/gtest.h>

#include "support/dicom_bytes.h"
#include "support/log_capture.h"

namespace vrk {
namespace {

using test::Bytes;
using test::Cat;

Bytes Encode(const DcmTag& tag, bool explicitVR, bool bigEndian = false) {
  BufData buf(bigEndian);
  buf.WriteDcmTag(tag, explicitVR);
  return buf.ms.bytes;
}

struct EncodingCase {
  const char* name;
  DcmTag tag;
  bool explicitVR;
  bool bigEndian;
  Bytes expected;
};

// Takes the length from the value, so a case cannot declare one that disagrees with its bytes.
DcmTag Valued(uint16_t g, uint16_t e, std::string_view vr, Bytes value) {
  return DcmTag(g, e, static_cast<uint32_t>(value.size()), value.data(), vr);
}

// Explicit short form has a 2-byte length after the VR, 8 header bytes in all; the long form adds
// two zero bytes and a 4-byte length, 12 in all. Implicit form has no VR and a 4-byte length.
// Items carry no VR even when explicit is asked for or the tag says DL, and the command group goes
// out implicit although its case asks for explicit.
TEST(BufDataWrite, ElementForms) {
  const Bytes name = {'D', 'O', 'E', ' '};
  const Bytes eight(8, 0xAB);
  std::vector<EncodingCase> cases = {
      {"PN explicit", Valued(0x0010, 0x0010, "PN", name), true, false,
       Cat({{0x10, 0x00, 0x10, 0x00, 'P', 'N', 0x04, 0x00}, name})},
      {"PN implicit", Valued(0x0010, 0x0010, "PN", name), false, false,
       Cat({{0x10, 0x00, 0x10, 0x00, 0x04, 0x00, 0x00, 0x00}, name})},
      {"OW long form", Valued(0x7FE0, 0x0010, "OW", eight), true, false,
       Cat({{0xE0, 0x7F, 0x10, 0x00, 'O', 'W', 0, 0, 0x08, 0, 0, 0}, eight})},
      {"OF long form", Valued(0x0009, 0x1001, "OF", eight), true, false,
       Cat({{0x09, 0x00, 0x01, 0x10, 'O', 'F', 0, 0, 0x08, 0, 0, 0}, eight})},
      {"UC long form", Valued(0x0009, 0x1001, "UC", name), true, false,
       Cat({{0x09, 0x00, 0x01, 0x10, 'U', 'C', 0, 0, 0x04, 0, 0, 0}, name})},
      {"item undefined explicit", DcmTag(0xFFFE, 0xE000, kUndefinedLength, nullptr, ""), true,
       false, {0xFE, 0xFF, 0x00, 0xE0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"item undefined implicit", DcmTag(0xFFFE, 0xE000, kUndefinedLength, nullptr, "DL"), false,
       false, {0xFE, 0xFF, 0x00, 0xE0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"command group implicit", Valued(0x0000, 0x0100, "US", {0x30, 0x00}), true, false,
       {0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x30, 0x00}},
      {"big endian header", Valued(0x0028, 0x0010, "US", {0x02, 0x00}), true, true,
       // one element alone: the header follows the buffer, the value goes as stored
       {0x00, 0x28, 0x00, 0x10, 'U', 'S', 0x00, 0x02, 0x02, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encode(c.tag, c.explicitVR, c.bigEndian), c.expected);
  }
}

// The 2-byte length of LT ends at 65535; 70000 cut to 16 bits would read as 4464 and leave the
// rest of the value to be taken for elements. UN has a 4-byte length, hence the 12 header bytes,
// with the VR code at offsets 4 and 5.
TEST(BufDataWrite, ShortFormVRThatCannotHoldTheLengthGoesOutAsUN) {
  Bytes big(70000, 'x');
  DcmTag tag = Valued(0x0010, 0x4000, "LT", big);
  Bytes out = Encode(tag, true);
  ASSERT_EQ(out.size(), 12 + big.size());
  EXPECT_EQ(std::string(out.begin() + 4, out.begin() + 6), "UN");
  BufData reader;
  reader.ms.bytes = out;
  DcmTag back;
  ASSERT_TRUE(reader.ReadTag(back, true));
  EXPECT_EQ(back.length, big.size());
}

// The VR form is set on the data set before reading, since ReadDataSet takes no argument for it.
// EXPECT is used because a gtest ASSERT cannot stand in a function that returns a value, so a
// failed read still hands back what was read.
DcmObj Parse(const Bytes& bytes, bool explicitVR, bool bigEndian = false) {
  DcmObj ds;
  ds.explicitVR = explicitVR;
  BufData buf(bigEndian);
  buf.ms.bytes = bytes;
  EXPECT_TRUE(buf.ReadDataSet(ds));
  return ds;
}

// If one of these were read in short form, the two reserved zero bytes would pass for a length of
// 0 and the real length for the start of the next tag. The ID01 element behind it shows that the
// reader stayed in step.
TEST(BufDataRead, EveryLongFormVRIsReadWithItsLongLength) {
  for (const char* vr : {"OB", "OD", "OF", "OL", "OV", "OW", "SV", "UC", "UN", "UR", "UT", "UV"}) {
    SCOPED_TRACE(vr);
    Bytes value(8, 0x11);
    DcmObj ds = Parse(Cat({test::ExplicitLong(0x0009, 0x1001, vr, value),
                           test::ExplicitShort(0x0010, 0x0020, "LO", test::Text("ID01"))}),
                      true);
    ASSERT_EQ(ds.Count(), 2u);
    EXPECT_EQ(ds.At(0).vr, vr);
    EXPECT_EQ(ds.At(0).data, value);
    EXPECT_EQ(ds.GetString(0x0010, 0x0020), "ID01");
  }
}

// ZZ is no DICOM VR. The element must be read with the 4-byte length and reported as UN, or the SH
// element behind it would not be found.
TEST(BufDataRead, UnknownVRCodeIsReadLikeUN) {
  DcmObj ds = Parse(Cat({test::ExplicitLong(0x0011, 0x0010, "ZZ", test::Text("ABCD")),
                         test::ExplicitShort(0x0020, 0x0010, "SH", test::Text("12"))}),
                    true);
  ASSERT_EQ(ds.Count(), 2u);
  EXPECT_EQ(ds.At(0).vr, "UN");
  EXPECT_EQ(ds.GetString(0x0020, 0x0010), "12");
}

TEST(BufDataRead, ExplicitUNOfUndefinedLengthHoldsAnImplicitSequence) {
  // (0009,1010) UN undefined { item { (0009,1011) implicit, (0010,0010) implicit } }
  Bytes nested = Cat({test::Implicit(0x0009, 0x1011, test::Text("priv")),
                      test::Implicit(0x0010, 0x0010, test::Text("NEST"))});
  Bytes bytes = Cat({test::ExplicitLong(0x0009, 0x1010, "UN", {}, kUndefinedLength),
                     test::ItemStart(), nested, test::ItemEnd(), test::SequenceEnd(),
                     test::ExplicitShort(0x0010, 0x0010, "PN", test::Text("TOP "))});
  DcmObj ds = Parse(bytes, true);
  // Delimiters count as elements of the flat list: sequence, item, two nested elements, item end,
  // sequence end and the last PN make 7. Looking up (0010,0010) gives TOP although NEST comes
  // first at index 3, so GetString passes over nested elements.
  ASSERT_EQ(ds.Count(), 7u);
  EXPECT_EQ(ds.At(0).vr, "SQ");
  EXPECT_EQ(ds.At(2).vr, "UN");  // from the dictionary: the content was implicit
  EXPECT_EQ(ds.At(3).vr, "PN");
  EXPECT_EQ(ds.At(3).GetString(), "NEST");
  EXPECT_EQ(ds.At(6).vr, "PN");
  EXPECT_EQ(ds.GetString(0x0010, 0x0010), "TOP");

  // Written back in explicit VR it reads the same way.
  BufData out;
  ASSERT_TRUE(out.WriteDataSet(ds));
  DcmObj again = Parse(out.ms.bytes, true);
  ASSERT_EQ(again.Count(), 7u);
  EXPECT_EQ(again.GetString(0x0010, 0x0010), "TOP");
  EXPECT_EQ(again.At(3).GetString(), "NEST");
}

TEST(BufDataRead, ImplicitUnknownTagOfUndefinedLengthIsASequence) {
  Bytes bytes = Cat({test::Implicit(0x0009, 0x1010, {}, kUndefinedLength), test::ItemStart(),
                     test::Implicit(0x0010, 0x0010, test::Text("IN  ")), test::ItemEnd(),
                     test::SequenceEnd()});
  DcmObj ds = Parse(bytes, false);
  // Sequence, item, nested PN and the two end marks make 5. The item start gets the VR DL in
  // memory, which ElementForms shows is not written out. The only (0010,0010) lies inside the
  // item, so the lookup finds nothing.
  ASSERT_EQ(ds.Count(), 5u);
  EXPECT_EQ(ds.At(0).vr, "SQ");
  EXPECT_EQ(ds.At(1).vr, "DL");
  EXPECT_EQ(ds.GetString(0x0010, 0x0010), "");
}

TEST(BufDataRead, TrailingZerosEndTheDataSetAndGroup2IsDropped) {
  Bytes bytes = Cat({test::Implicit(0x0002, 0x0010, test::UIValue("1.2.840.10008.1.2")),
                     test::Implicit(0x0008, 0x0060, test::Text("MR")), Bytes(8, 0),
                     test::Implicit(0x0010, 0x0010, test::Text("NO"))});
  DcmObj ds = Parse(bytes, false);
  // Eight zero bytes look like an empty element (0000,0000) and end the reading, so the name
  // behind them is not reached. With group 2 dropped only the modality is left, whereas
  // ReadHeaderSet below keeps group 2.
  ASSERT_EQ(ds.Count(), 1u);
  EXPECT_EQ(ds.Key(0), "(0008,0060)");

  DcmObj header;
  BufData buf;
  buf.ms.bytes = bytes;
  ASSERT_TRUE(buf.ReadHeaderSet(header, false));
  EXPECT_EQ(header.Key(0), "(0002,0010)");
}

TEST(BufDataRead, HostileLengthFailsWithoutAllocating) {
  test::LogCapture log;
  Bytes bytes = Cat({test::Implicit(0x0008, 0x0060, test::Text("MR")),
                     test::Implicit(0x0010, 0x0010, test::Text("ab"), 0xFFFFFFF0)});
  DcmObj ds;
  BufData buf;
  buf.ms.bytes = bytes;
  EXPECT_FALSE(buf.ReadDataSet(ds));
  EXPECT_EQ(ds.Count(), 1u);  // what was read before stays
  // The first element takes 8 + 2 = 10 bytes and the second header 8, hence position 18 of 20. Two
  // bytes remain against 0xFFFFFFF0 = 4294967280 declared.
  EXPECT_TRUE(log.Contains("ERROR: BufData::ReadTag, (0010,0010) tag->length=4294967280, MS Size=20, MS Pos=18"));
}

// The header promises 16 bytes and 10 follow. The incomplete element is not added to the data set.
TEST(BufDataRead, ValueShorterThanDeclaredIsAnError) {
  Bytes bytes = test::Implicit(0x7FE0, 0x0010, Bytes(10, 1), 16);
  DcmObj ds;
  BufData buf;
  buf.ms.bytes = bytes;
  EXPECT_FALSE(buf.ReadDataSet(ds));
  EXPECT_EQ(ds.Count(), 0u);
}

// Three bytes of an 8-byte header count as the end of the data, not as an error: Parse expects
// success. A value cut short, as in the test above, does fail.
TEST(BufDataRead, HeaderCutShortEndsTheDataSet) {
  Bytes bytes = Cat({test::Implicit(0x0008, 0x0060, test::Text("MR")), Bytes{0x10, 0x00, 0x10}});
  DcmObj ds = Parse(bytes, false);
  EXPECT_EQ(ds.Count(), 1u);
}

TEST(BufDataRead, HeaderStopsAfterPixelModule) {
  auto us = [](uint16_t e) { return test::Implicit(0x0028, e, {0x00, 0x02}); };
  Bytes bytes = Cat({us(0x0010), test::Implicit(0x0028, 0x1053, test::Text("1 ")),
                     test::Implicit(0x0028, 0x1054, test::Text("HU")),
                     test::Implicit(0x0028, 0x2110, test::Text("00")),
                     test::Implicit(0x7FE0, 0x0010, Bytes(4, 0))});
  DcmObj ds;
  BufData buf;
  buf.ms.bytes = bytes;
  ASSERT_TRUE(buf.ReadHeaderSet(ds, false));
  // The elements up to (0028,1054) do not stop the header read, but (0028,2110) does and is itself
  // kept. The pixel data behind it is therefore missing from the count.
  ASSERT_EQ(ds.Count(), 4u);
  EXPECT_EQ(ds.Key(3), "(0028,2110)");

  // An element of the same range inside a sequence does not end the header.
  Bytes nested = Cat({test::Implicit(0x0008, 0x1140, {}, kUndefinedLength), test::ItemStart(),
                      us(0x3002), test::ItemEnd(), test::SequenceEnd(), us(0x0011),
                      test::Implicit(0x7FE0, 0x0010, Bytes(4, 0)), us(0x7FFF)});
  DcmObj ds2;
  BufData buf2;
  buf2.ms.bytes = nested;
  ASSERT_TRUE(buf2.ReadHeaderSet(ds2, false));
  // With no such element at top level the read goes on through the pixel data and stops there, so
  // (0028,7FFF) is left out. The sequence with its item, nested element and two end marks makes 5,
  // and (0028,0011) and the pixel data bring it to 7.
  EXPECT_EQ(ds2.Key(ds2.Count() - 1), "(7FE0,0010)");
  EXPECT_EQ(ds2.Count(), 7u);
}

TEST(Items, EncodeAndParseDefinedLengthNesting) {
  DcmObj nested;
  nested.Append(std::make_unique<DcmTag>(0x0008, 0x0100, std::string_view("T-12345"), "SH"));
  DcmTag item;
  DcmObj::EncodeItem(item, 0xFFFE, 0xE000, nested);
  // T-12345 has 7 characters and is padded to 8; with the 8-byte implicit header that makes 16.
  // The sequence value adds the item's own 8-byte header, giving 24 below.
  EXPECT_EQ(item.length, 16u);
  EXPECT_EQ(item.vr, "");

  DcmObj wrapper;
  wrapper.Append(std::make_unique<DcmTag>(std::move(item)));
  DcmTag sequence;
  DcmObj::EncodeItem(sequence, 0x0008, 0x1032, wrapper);
  EXPECT_EQ(sequence.vr, "SQ");
  EXPECT_EQ(sequence.length, 24u);

  DcmObj items;
  // ParseItem opens one level at a time: the sequence gives its items, and an item gives its
  // elements.
  ASSERT_TRUE(DcmObj::ParseItem(sequence, items));
  ASSERT_EQ(items.Count(), 1u);
  DcmObj content;
  ASSERT_TRUE(DcmObj::ParseItem(items.At(0), content));
  ASSERT_EQ(content.Count(), 1u);
  EXPECT_EQ(content.At(0).vr, "SH");  // from the dictionary in implicit VR
  EXPECT_EQ(content.At(0).GetString(), "T-12345");
}

TEST(ByteOrder, BigEndianValuesAreSwappedWhenWrittenLittleEndian) {
  // A big-endian explicit data set: US, UL, FD, AT, OW, a text and a defined-length
  // sequence whose item holds a US.
  const bool be = true;
  Bytes item = test::ExplicitShort(0x0028, 0x0010, "US", {0x02, 0x00}, be);
  Bytes sequenceValue = Cat({test::ItemStart(static_cast<uint32_t>(item.size()), be), item});
  Bytes bytes = Cat({test::ExplicitShort(0x0028, 0x0011, "US", {0x01, 0x00}, be),
                     test::ExplicitShort(0x0028, 0x9001, "UL", {0, 0, 1, 2}, be),
                     test::ExplicitShort(0x0018, 0x9087, "FD", {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, be),
                     test::ExplicitShort(0x0020, 0x5000, "AT", {0x00, 0x10, 0x00, 0x20}, be),
                     test::ExplicitShort(0x0010, 0x0010, "PN", test::Text("BE^X"), be),
                     test::ExplicitLong(0x0040, 0x0260, "SQ", sequenceValue, UINT32_MAX - 1, be),
                     test::ExplicitLong(0x7FE0, 0x0010, "OW", {0x12, 0x34, 0x56, 0x78}, UINT32_MAX - 1, be)});
  DcmObj source = Parse(bytes, true, be);
  // The sequence of defined length stays one element with its items inside the value, so it counts
  // once and sits at index 5, with OW at 6.
  ASSERT_EQ(source.Count(), 7u);
  EXPECT_EQ(source.GetUS(0x0028, 0x0011), 256);

  BufData little(false);
  ASSERT_TRUE(little.WriteDataSet(source));
  DcmObj back = Parse(little.ms.bytes, true, false);
  ASSERT_EQ(back.Count(), 7u);
  // Each swap follows the size of the VR's unit. The US bytes 01 00 mean 256 and would read as 1
  // if left unswapped. FD turns round all 8 bytes, while AT and OW turn each 16-bit half
  // separately: 12 34 56 78 becomes 34 12 78 56. Text keeps its order.
  EXPECT_EQ(back.GetUS(0x0028, 0x0011), 256);
  EXPECT_EQ(back.At(1).GetUL(), 0x0102u);
  EXPECT_EQ(back.At(2).data, (Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  EXPECT_EQ(back.At(3).data, (Bytes{0x10, 0x00, 0x20, 0x00}));
  EXPECT_EQ(back.GetString(0x0010, 0x0010), "BE^X");
  EXPECT_EQ(back.At(6).data, (Bytes{0x34, 0x12, 0x78, 0x56}));
  DcmObj items, content;
  // The nested bytes are in explicit VR too, and ParseItem is given no flag for it, so each
  // receiving set is marked first. The 512 below shows that the swap reached inside the item.
  items.explicitVR = content.explicitVR = true;
  ASSERT_TRUE(DcmObj::ParseItem(back.At(5), items));
  ASSERT_TRUE(DcmObj::ParseItem(items.At(0), content));
  EXPECT_EQ(content.GetUS(0x0028, 0x0010), 512);
}

TEST(ByteOrder, MalformedNestedValueRefusesTheByteOrderChange) {
  test::LogCapture log;
  DcmObj ds;
  ds.explicitVR = true;
  Bytes garbage = {0x00, 0x08, 0x00, 0x60, 'C', 'S', 0x00, 0x40};  // claims 64 bytes
  auto tag = std::make_unique<DcmTag>(0x0040, 0x0260, static_cast<uint32_t>(garbage.size()),
                                      garbage.data(), "SQ");
  // Marking the value big-endian while the output is little-endian forces a conversion, which must
  // walk the nested elements. The one inside declares 0x0040 = 64 bytes with none following, so
  // the write fails and names the outer sequence in the log.
  tag->bigEndian = true;
  ds.Append(std::move(tag));
  BufData out(false);
  EXPECT_FALSE(out.WriteDataSet(ds));
  EXPECT_TRUE(log.Contains("cannot convert the value of (0040,0260)"));
}

}  // namespace
}  // namespace vrk
