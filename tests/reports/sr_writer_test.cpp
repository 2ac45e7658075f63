/*
 * Checks the structured report writer by building data sets in memory, parsing the written
 * sequences back and comparing the result. Sequences are unpacked one level at a time: one parse
 * turns a sequence into its items, a second turns an item into its tags. Lists of keys pin both
 * which tags are present and the order they come in, while single values are compared by tag. The
 * content item tests take their expected names from the writer's own lookup functions, which are
 * checked against fixed strings first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reports/sr_writer.h"

namespace vrk {
namespace {

std::vector<std::string> Keys(const DcmObj& ds) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < ds.Count(); ++i) keys.push_back(ds.Key(i));
  return keys;
}

// The encoding flag is set before the parse, because the bytes inside were written with explicit
// VR. A parse that fails is reported without ending the test.
DcmObj Parsed(const DcmTag& tag) {
  DcmObj nested;
  nested.explicitVR = true;
  EXPECT_TRUE(DcmObj::ParseItem(tag, nested));
  return nested;
}

// The one item of a sequence, parsed.
DcmObj OnlyItem(const DcmTag& sequence) {
  const DcmObj items = Parsed(sequence);
  EXPECT_EQ(items.Count(), 1u);
  return Parsed(items.At(0));
}

TEST(SRWriterTest, CodeNamesFollowTheirTables) {
  // The two tables are separate, so code 1 is both "IS ROOT" and "TEXT", while 2 has only a
  // relationship. A code missing from a table, 0 and -1 included, gives an empty string.
  const struct {
    int32_t code;
    const char* relationship;
    const char* valueType;
  } cases[] = {{1, "IS ROOT", "TEXT"}, {2, "CONTAINS", ""}, {3, "HAS OBS CONTEXT", ""},
               {4, "", ""}, {8, "", "PNAME"}, {11, "", "COMPOSITE"}, {0, "", ""}, {-1, "", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(SRRelationshipName(c.code), c.relationship) << c.code;
    EXPECT_EQ(SRValueTypeName(c.code), c.valueType) << c.code;
  }
}

TEST(SRWriterTest, InitSRDocumentLaysDownTheHeaderInTagOrder) {
  DcmObj document;
  // This tag must be gone afterwards: the key list below has no (0010,0010), so InitSRDocument
  // clears what the data set held before.
  AddDcmTag(document, 0x0010, 0x0010, "LEFT^OVER");
  InitSRDocument(document, "1.2.3", "1.2.3.4", "1.2.3.4.5", "Radiology Report", "S1", 0, 1);
  EXPECT_EQ(document.transferSyntax, "1.2.840.10008.1.2.1");
  EXPECT_TRUE(document.explicitVR);
  EXPECT_EQ(Keys(document), (std::vector<std::string>{
                                "(0008,0012)", "(0008,0013)", "(0008,0016)", "(0008,0018)", "(0008,0060)",
                                "(0008,0070)", "(0020,000D)", "(0020,000E)", "(0020,0010)", "(0020,0011)",
                                "(0020,0013)", "(0040,A040)", "(0040,A043)", "(0040,A050)"}));
  EXPECT_EQ(document.GetString(0x0008, 0x0016), "1.2.840.10008.5.1.4.1.1.88.11");
  EXPECT_EQ(document.GetString(0x0008, 0x0018), "1.2.3.4.5");
  EXPECT_EQ(document.GetString(0x0008, 0x0060), "SR");
  // The element has to be there even though it holds no value.
  EXPECT_EQ(document.FindTag(0x0008, 0x0070)->length, 0u);
  EXPECT_EQ(document.GetString(0x0020, 0x0010), "S1");
  EXPECT_EQ(document.GetString(0x0020, 0x0011), "0");
  EXPECT_EQ(document.GetString(0x0020, 0x0013), "1");
  EXPECT_EQ(document.GetString(0x0040, 0xA040), "CONTAINER");
  EXPECT_EQ(document.GetString(0x0040, 0xA050), "SEPARATE");
  // No date or time is passed in, so just the lengths can be checked: 8 for YYYYMMDD and 6 for
  // HHMMSS.
  EXPECT_EQ(document.GetString(0x0008, 0x0012).size(), 8u);
  EXPECT_EQ(document.GetString(0x0008, 0x0013).size(), 6u);
  const DcmObj title = OnlyItem(*document.FindTag(0x0040, 0xA043));
  EXPECT_EQ(Keys(title), (std::vector<std::string>{"(0008,0100)", "(0008,0102)", "(0008,0103)", "(0008,0104)"}));
  EXPECT_EQ(title.GetString(0x0008, 0x0100), "1111");
  EXPECT_EQ(title.GetString(0x0008, 0x0102), "ZELVANISOFT");
  EXPECT_EQ(title.GetString(0x0008, 0x0103), "9999.5");
  EXPECT_EQ(title.GetString(0x0008, 0x0104), "Radiology Report");
}

TEST(SRWriterTest, ContentItemsCarryTheValueTheirTypeNames) {
  // Type 1 puts the value into (0040,A160) and type 8 into (0040,A123). Type 11 has a name and
  // type 2 has none, yet both items end after the concept name and the value passed in is dropped.
  const struct {
    int32_t valueType;
    int32_t relationship;
    std::vector<std::string> keys;
  } cases[] = {
      {1, 2, {"(0040,A010)", "(0040,A040)", "(0040,A043)", "(0040,A160)"}},
      {8, 3, {"(0040,A010)", "(0040,A040)", "(0040,A043)", "(0040,A123)"}},
      {11, 1, {"(0040,A010)", "(0040,A040)", "(0040,A043)"}},
      {2, 4, {"(0040,A010)", "(0040,A040)", "(0040,A043)"}},
  };
  for (const auto& c : cases) {
    DcmObj items;
    items.explicitVR = true;
    AddSRContentItem(items, "CODE09", "Meaning", "the value", c.valueType, c.relationship);
    ASSERT_EQ(items.Count(), 1u);
    // (FFFE,E000) is the DICOM item tag, so the list being filled can serve as the content of a
    // sequence.
    EXPECT_TRUE(items.At(0).Is(0xFFFE, 0xE000));
    const DcmObj item = Parsed(items.At(0));
    EXPECT_EQ(Keys(item), c.keys) << c.valueType;
    EXPECT_EQ(item.GetString(0x0040, 0xA010), SRRelationshipName(c.relationship));
    EXPECT_EQ(item.GetString(0x0040, 0xA040), SRValueTypeName(c.valueType));
    if (c.valueType == 1) {
      EXPECT_EQ(item.GetString(0x0040, 0xA160), "the value");
    }
    if (c.valueType == 8) {
      EXPECT_EQ(item.GetString(0x0040, 0xA123), "the value");
    }
    const DcmObj conceptName = OnlyItem(*item.FindTag(0x0040, 0xA043));
    EXPECT_EQ(conceptName.GetString(0x0008, 0x0100), "CODE09");
    EXPECT_EQ(conceptName.GetString(0x0008, 0x0104), "Meaning");
  }
}

TEST(SRWriterTest, AnEmptyValueIsWrittenAsAnEmptyElement) {
  DcmObj items;
  items.explicitVR = true;
  AddSRContentItem(items, "CODE01", "Observer Name", "", 8, 3);
  const DcmObj item = Parsed(items.At(0));
  ASSERT_NE(item.FindTag(0x0040, 0xA123), nullptr);
  // The writer itself doesn't skip empty values. Leaving such items out is up to its caller, as
  // Text2SR does.
  EXPECT_EQ(item.FindTag(0x0040, 0xA123)->length, 0u);
}

}  // namespace
}  // namespace vrk
