/*
 * Checks how DcmObj finds, inserts, replaces and removes elements in one flat list, where
 * sequences, items and their delimiters are entries like the rest. Nesting follows from the
 * undefined-length openers and the delimiters that close them, so the order of the Append calls
 * matters. The lookup tests settle what counts as top level; the SetTag tests then check position,
 * kept VR and group length against that same notion.
 */
#include "core/dcm_obj.h"

#include <gtest/gtest.h>

namespace vrk {
namespace {

std::unique_ptr<DcmTag> Text(uint16_t g, uint16_t e, const std::string& text) {
  return std::make_unique<DcmTag>(g, e, text);
}

std::unique_ptr<DcmTag> Marker(uint16_t g, uint16_t e, uint32_t length, std::string_view vr = "") {
  auto tag = std::make_unique<DcmTag>(g, e, length, nullptr, vr);
  return tag;
}

std::vector<std::string> Keys(const DcmObj& ds) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < ds.Count(); ++i) keys.push_back(ds.Key(i));
  return keys;
}

// (0008,0016), SQ (0008,1140) undefined { item { (0008,0060) MR } }, then more.
void AddSequenceWithNestedModality(DcmObj& ds) {
  ds.Append(Text(0x0008, 0x0016, "1.2.3"));
  ds.Append(Marker(0x0008, 0x1140, kUndefinedLength, "SQ"));
  ds.Append(Marker(0xFFFE, 0xE000, kUndefinedLength, "DL"));
  ds.Append(Text(0x0008, 0x0060, "MR"));
  // Both the item and the sequence have undefined length, so both delimiters are needed: without
  // them whatever a test appends next would still count as nested.
  ds.Append(Marker(0xFFFE, 0xE00D, 0, "DL"));
  ds.Append(Marker(0xFFFE, 0xE0DD, 0, "DL"));
}

TEST(DcmObjLookups, SeeOnlyTopLevel) {
  DcmObj ds;
  AddSequenceWithNestedModality(ds);
  EXPECT_EQ(ds.GetString(0x0008, 0x0060), "");
  EXPECT_EQ(ds.FindTag(0x0008, 0x1140), nullptr);  // an open sequence is below top level
  ds.Append(Text(0x0008, 0x0060, "CT"));
  EXPECT_EQ(ds.GetString(0x0008, 0x0060), "CT");
  EXPECT_EQ(ds.GetUS(0x0028, 0x0010), 0);
}

TEST(DcmObjLookups, EncapsulatedPixelDataOpensNoLevel) {
  DcmObj ds;
  ds.Append(Marker(0x7FE0, 0x0010, kUndefinedLength, "OB"));
  ds.Append(Marker(0xFFFE, 0xE000, 0, "DL"));
  // This delimiter ends the fragments. If a lookup counted it without having counted the pixel
  // data as opened, the depth would be off by one and the element appended next would be missed.
  ds.Append(Marker(0xFFFE, 0xE0DD, 0, "DL"));
  ds.Append(Text(0xFFFA, 0xFFFA, "x"));
  EXPECT_NE(ds.FindTag(0xFFFA, 0xFFFA), nullptr);
}

TEST(DcmObjSetTag, KeepsTagOrderAndReplacesInPlace) {
  DcmObj ds;
  ds.SetTag(0x0010, 0x0010, "DOE");
  EXPECT_EQ(Keys(ds), (std::vector<std::string>{"(0010,0010)"}));
  ds.SetTag(0x0008, 0x0016, "1.2");
  ds.SetTag(0x0008, 0x0060, "MR");
  ds.SetTag(0x0009, 0x0010, "PRIV");
  EXPECT_EQ(Keys(ds), (std::vector<std::string>{"(0008,0016)", "(0008,0060)", "(0009,0010)",
                                                "(0010,0010)"}));
  // A VR that differs from the PN a new (0010,0010) gets shows that replacing changes the value
  // and leaves the VR alone.
  ds.At(3).vr = "LO";
  ds.SetTag(0x0010, 0x0010, "SMITH");
  EXPECT_EQ(ds.Key(3), "(0010,0010)");
  EXPECT_EQ(ds.At(3).vr, "LO");
  EXPECT_EQ(ds.GetString(0x0010, 0x0010), "SMITH");
}

TEST(DcmObjSetTag, SkipsNestedElementsAndKeepsTopLevelOrder) {
  DcmObj ds;
  AddSequenceWithNestedModality(ds);
  ds.SetTag(0x0008, 0x0060, "CT");
  // The nested (0008,0060) keeps its value; the new one goes before the sequence
  // (0008,1140), in tag order at top level.
  EXPECT_EQ(ds.Key(1), "(0008,0060)");
  // MR was at index 3; the insertion at index 1 moved it to 4.
  EXPECT_EQ(ds.At(4).GetString(), "MR");
  EXPECT_EQ(ds.GetString(0x0008, 0x0060), "CT");

  // After encapsulated pixel data: a new attribute still goes before it.
  DcmObj image;
  image.SetTag(0x0008, 0x0060, "MR");
  image.Append(std::make_unique<DcmTag>(0x7FE0, 0x0010, kUndefinedLength, nullptr, "OB"));
  image.Append(std::make_unique<DcmTag>(0xFFFE, 0xE000, 0, nullptr, "DL"));
  image.Append(std::make_unique<DcmTag>(0xFFFE, 0xE0DD, 0, nullptr, "DL"));
  image.SetTag(0x0028, 0x2110, "01");
  EXPECT_EQ(image.Key(1), "(0028,2110)");
  EXPECT_EQ(image.Key(2), "(7FE0,0010)");
}

TEST(DcmObjSetTag, MaintainsGroupLength) {
  DcmObj ds;
  // 100 is not the real size of this group, so the results show that the length is adjusted by the
  // difference and not counted afresh.
  ds.Append(std::make_unique<DcmTag>(DcmTag::FromUL(0x0008, 0x0000, 100)));
  ds.Append(Text(0x0008, 0x0016, "1.2"));
  ds.SetTag(0x0008, 0x0060, "MR");
  // An implicit VR element adds 4 bytes of tag, 4 of length and its value, here 2. Replacing MR by
  // CT adds nothing, and CT by CTCT adds 2.
  EXPECT_EQ(ds.At(0).GetUL(), 100u + 8 + 2);
  ds.SetTag(0x0008, 0x0060, "CT");
  EXPECT_EQ(ds.At(0).GetUL(), 110u);
  ds.SetTag(0x0008, 0x0060, "CTCT");
  EXPECT_EQ(ds.At(0).GetUL(), 112u);

  DcmObj explicitSet;
  explicitSet.explicitVR = true;
  explicitSet.Append(std::make_unique<DcmTag>(DcmTag::FromUL(0x0009, 0x0000, 0)));
  explicitSet.InsertTag(std::make_unique<DcmTag>(0x0009, 0x1001, std::string_view("ab"), "OB"));
  EXPECT_EQ(explicitSet.At(0).GetUL(), 12u + 2);  // OB carries the long header
}

TEST(DcmObjEdits, AddDcmTagAppendsDuplicatesAndDeleteRemoves) {
  DcmObj ds;
  AddDcmTag(ds, 0x0010, 0x0010, "A");
  AddDcmTag(ds, 0x0008, 0x0060, "MR");
  AddDcmTag(ds, 0x0010, 0x0010, "B");
  // Unlike SetTag, AddDcmTag neither sorts nor replaces, and a lookup takes the first match, so B
  // is found once A is deleted.
  EXPECT_EQ(Keys(ds), (std::vector<std::string>{"(0010,0010)", "(0008,0060)", "(0010,0010)"}));
  EXPECT_EQ(ds.GetString(0x0010, 0x0010), "A");
  ds.DeleteTag(0);
  ds.DeleteTag(99);  // out of range: nothing happens
  EXPECT_EQ(ds.Count(), 2u);
  EXPECT_EQ(ds.GetString(0x0010, 0x0010), "B");
}

}  // namespace
}  // namespace vrk

namespace vrk {
namespace {

TEST(DcmObjLookups, NestedEncapsulatedPixelDataDoesNotEndItsSequence) {
  // Icon Image Sequence { item { (7FE0,0010) encapsulated, fragments } (0008,0060) } ...
  DcmObj ds;
  auto marker = [](uint16_t g, uint16_t e, uint32_t length, std::string_view vr) {
    return std::make_unique<DcmTag>(g, e, length, nullptr, vr);
  };
  ds.Append(marker(0x0088, 0x0200, kUndefinedLength, "SQ"));
  ds.Append(marker(0xFFFE, 0xE000, kUndefinedLength, "DL"));
  ds.Append(marker(0x7FE0, 0x0010, kUndefinedLength, "OB"));
  ds.Append(marker(0xFFFE, 0xE000, 0, "DL"));
  // Closes the fragments and not the icon sequence, so the element after it still belongs to the
  // item.
  ds.Append(marker(0xFFFE, 0xE0DD, 0, "DL"));
  ds.Append(std::make_unique<DcmTag>(0x0028, 0x0010, std::string_view("xx"), "US"));
  ds.Append(marker(0xFFFE, 0xE00D, 0, "DL"));
  ds.Append(marker(0xFFFE, 0xE0DD, 0, "DL"));
  EXPECT_EQ(ds.FindTag(0x0028, 0x0010), nullptr);  // the icon's, not the image's
  EXPECT_EQ(ds.FindIndex(0x7FE0, 0x0010), DcmObj::kNotFound);
  ds.Append(marker(0x7FE0, 0x0010, kUndefinedLength, "OB"));
  // The icon took indices 0 to 7; its own pixel data at index 2 is passed over.
  EXPECT_EQ(ds.FindIndex(0x7FE0, 0x0010), 8u);
}

}  // namespace
}  // namespace vrk
