/*
 * Checks how a DcmTag is built and read back. The constructors settle the VR, pad text to an even
 * length and store numbers low byte first; the readers then decode the bytes by the element's own
 * bigEndian flag, or as text and decimal strings. Text that holds no number reads as zero.
 */
#include "core/dcm_tag.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/dicom_bytes.h"

namespace vrk {
namespace {

using test::Bytes;

struct TextCase {
  const char* name;
  uint16_t group, element;
  std::string text;
  OptionalVR vr;
  std::string expectedVR;
  Bytes expectedValue;
};

class TextConstructor : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextConstructor, TakesVRAndPadsOddValues) {
  const auto& c = GetParam();
  DcmTag tag(c.group, c.element, c.text, c.vr);
  EXPECT_EQ(tag.vr, c.expectedVR);
  // The length counts the pad byte: 1.2.3 has 5 characters and gives 6.
  EXPECT_EQ(tag.length, c.expectedValue.size());
  EXPECT_EQ(tag.data, c.expectedValue);
  EXPECT_FALSE(tag.bigEndian);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextConstructor,
    ::testing::Values(
        // UIDs pad with NUL, texts with a space
        TextCase{"UidPadsWithNul", 0x0020, 0x000D, "1.2.3", std::nullopt, "UI",
                 Bytes{'1', '.', '2', '.', '3', 0}},
        TextCase{"NamePadsWithSpace", 0x0010, 0x0010, "DOE", std::nullopt, "PN",
                 Bytes{'D', 'O', 'E', ' '}},
        TextCase{"EmptyHasNoValue", 0x0010, 0x0010, "", std::nullopt, "PN", Bytes{}},
        TextCase{"EvenStaysAsIs", 0x0008, 0x0060, "MR", std::nullopt, "CS", Bytes{'M', 'R'}},
        TextCase{"GivenVRStands", 0x0010, 0x0010, "abc", OptionalVR("LO"), "LO",
                 Bytes{'a', 'b', 'c', ' '}},
        TextCase{"BinaryPadsWithZero", 0x0009, 0x1001, "abc", OptionalVR("OB"), "OB",
                 Bytes{'a', 'b', 'c', 0}},
        TextCase{"UnknownTagIsUN", 0x0009, 0x1001, "abc", std::nullopt, "UN",
                 Bytes{'a', 'b', 'c', 0}}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(DcmTagConstructors, UndefinedLengthOfUnknownTagIsSequenceUnlessUNGiven) {
  // No VR is given and the tag is a private one, so a plain value would end up as UN; the
  // undefined length turns that into SQ.
  DcmTag dictionary(0x0009, 0x1010, kUndefinedLength, nullptr);
  EXPECT_EQ(dictionary.vr, "SQ");
  EXPECT_TRUE(dictionary.data.empty());
  DcmTag given(0x0009, 0x1010, kUndefinedLength, nullptr, "UN");
  EXPECT_EQ(given.vr, "UN");
  // The length stays the undefined marker although there are no value bytes, so it cannot serve as
  // the size of data.
  EXPECT_EQ(given.length, kUndefinedLength);
}

TEST(DcmTagConstructors, NumbersAreStoredLowByteFirst) {
  DcmTag us = DcmTag::FromUS(0x0028, 0x0010, 0x0201);
  EXPECT_EQ(us.vr, "US");
  EXPECT_EQ(us.data, (Bytes{0x01, 0x02}));
  DcmTag ul = DcmTag::FromUL(0x0000, 0x0000, 0x04030201);
  EXPECT_EQ(ul.vr, "UL");
  EXPECT_EQ(ul.data, (Bytes{1, 2, 3, 4}));
}

TEST(DcmTagReaders, NumbersFollowTheElementsByteOrder) {
  const uint8_t two[] = {0x01, 0x02};
  // Bytes 01 02 read as 0x0201 low byte first and as 0x0102 high byte first; the flag changes the
  // reading, not the stored bytes.
  DcmTag tag(0x0028, 0x0010, 2, two, "US");
  EXPECT_EQ(tag.GetUS(), 0x0201);
  tag.bigEndian = true;
  EXPECT_EQ(tag.GetUS(), 0x0102);

  const uint8_t four[] = {1, 2, 3, 4};
  DcmTag ul(0x0028, 0x0010, 4, four, "UL");
  EXPECT_EQ(ul.GetUS(), 0);  // only a 2-byte value is a US
  EXPECT_EQ(ul.GetUL(), 0x04030201u);
  ul.bigEndian = true;
  EXPECT_EQ(ul.GetUL(), 0x01020304u);
}

TEST(DcmTagReaders, StringStopsAtNulAndTrimsControlAndBlanks) {
  const uint8_t image[] = {'I', 'M', 'A', 'G', 'E', 0};
  EXPECT_EQ(DcmTag(0x0008, 0x0008, 6, image, "CS").GetString(), "IMAGE");
  EXPECT_EQ(DcmTag(0x0010, 0x0010, std::string_view("  Doe John \t"), "PN").GetString(), "Doe John");
  EXPECT_EQ(DcmTag(0x0010, 0x0010, std::string_view(""), "PN").GetString(), "");
  // Where char is signed these bytes are negative, so a trim that compared them with a blank as
  // plain char would cut them off.
  DcmTag high(0x0010, 0x0010, std::string_view("\xE9t\xE9"), "PN");
  EXPECT_EQ(high.GetString(), "\xE9t\xE9");  // bytes above 127 are text, never trimmed
}

TEST(DcmTagReaders, FloatsAreSinglePrecisionAndTolerant) {
  // Compared with 0.1f and not 0.1, as the two differ once widened to double.
  EXPECT_EQ(DcmTag(0x0028, 0x1050, std::string_view("0.1"), "DS").GetFloat(), 0.1f);
  // Blanks in front are skipped, and the backslash, which separates values, ends the number.
  EXPECT_EQ(DcmTag(0x0028, 0x1050, std::string_view(" -40.5\\12"), "DS").GetFloat(), -40.5f);
  EXPECT_EQ(DcmTag(0x0028, 0x1050, std::string_view("+3e2"), "DS").GetFloat(), 300.0f);
  EXPECT_EQ(DcmTag(0x0028, 0x1050, std::string_view("abc"), "DS").GetFloat(), 0.0f);
  EXPECT_EQ(DcmTag(0x0028, 0x1050, std::string_view(""), "DS").GetFloat(), 0.0f);

  DcmTag three(0x0028, 0x0030, std::string_view("1.5\\2.5\\3.5"), "DS");
  EXPECT_EQ(three.GetFloatN(0), 1.5f);
  EXPECT_EQ(three.GetFloatN(2), 3.5f);
  // Indexes start at 0, so 3 is one past the last value and gives zero.
  EXPECT_EQ(three.GetFloatN(3), 0.0f);
}

TEST(ElementKeys, AreUpperCaseHex) {
  EXPECT_EQ(ElementKey(0x0008, 0x0018), "(0008,0018)");
  EXPECT_EQ(ElementKey(0xFFFE, 0xE000), "(FFFE,E000)");
}

}  // namespace
}  // namespace vrk
