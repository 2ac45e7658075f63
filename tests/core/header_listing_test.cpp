/*
 * Checks how DICOM elements are turned into readable text: the value alone, a full dump line, the
 * lines of a data set, and rows in a grid. The same value text appears in both lines and grid, so
 * its rules are tested first and in most detail. Elements are built in memory, with no file
 * involved.
 */
#include "core/header_listing.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/dicom_bytes.h"
#include "support/vector_grid.h"

namespace vrk {
namespace {

using test::Bytes;

// Takes the length from the bytes as given, so a 255-byte value is declared as 255. The string
// constructor of DcmTag pads to even length instead, which is why "DOE" is listed as "DOE ".
DcmTag Valued(uint16_t g, uint16_t e, std::string_view vr, Bytes value) {
  return DcmTag(g, e, static_cast<uint32_t>(value.size()), value.data(), vr);
}

// The bytes are in the host's order, since memcpy copies the float as it lies in memory.
Bytes Float32(float f) {
  Bytes b(4);
  std::memcpy(b.data(), &f, 4);
  return b;
}

Bytes Float64(double d) {
  Bytes b(8);
  std::memcpy(b.data(), &d, 8);
  return b;
}

struct ValueCase {
  const char* name;
  DcmTag tag;
  std::string expected;
};

TEST(HeaderListing, ValueTexts) {
  // Three floats, 12.25, 7.5 and 7.5, in 12 bytes; the listing shows only the first.
  Bytes three = Float32(12.25f), more = Float32(7.5f);
  three.insert(three.end(), more.begin(), more.end());
  three.insert(three.end(), more.begin(), more.end());
  // For US, SS and UL the byte count decides the text. Two bytes show as an unsigned number, so FF
  // FF is 65535; four show as one signed 32-bit number, so 01 00 02 00 is 0x00020001 = 131073 and
  // four FF bytes are -1; six give "Vector!!". Floating values are padded to five characters with
  // two decimals. Text is shown up to 254 bytes and left out at 255.
  std::vector<ValueCase> cases = {
      {"US", Valued(0x0028, 0x0011, "US", {0x00, 0x02}), "512"},
      {"SS -1", Valued(0x0028, 0x0106, "SS", {0xFF, 0xFF}), "65535"},
      {"UL all ones", Valued(0x0008, 0x0000, "UL", {0xFF, 0xFF, 0xFF, 0xFF}), "-1"},
      {"two US", Valued(0x0028, 0x0011, "US", {0x01, 0x00, 0x02, 0x00}), "131073"},
      {"three US", Valued(0x0028, 0x0011, "US", {1, 0, 2, 0, 3, 0}), "Vector!!"},
      {"FD", Valued(0x0018, 0x9087, "FD", Float64(1.5)), " 1.50"},
      {"FL", Valued(0x0018, 0x1320, "FL", Float32(12.25f)), "12.25"},
      {"FL three", Valued(0x0018, 0x1320, "FL", three), "12.25"},
      {"UI known", DcmTag(0x0002, 0x0010, std::string_view("1.2.840.10008.1.2.1"), "UI"),
       "1.2.840.10008.1.2.1 (Little Endian Explicit VR) "},
      {"UI unknown", DcmTag(0x0008, 0x0018, std::string_view("1.2.3.4"), "UI"), "1.2.3.4"},
      {"OB starting with zero", Valued(0x0002, 0x0001, "OB", {0x00, 0x01}), ""},
      {"text with padding", DcmTag(0x0010, 0x0010, std::string_view("DOE"), "PN"), "DOE "},
      {"254 bytes shown", DcmTag(0x0010, 0x4000, std::string(254, 'a'), "LT"), std::string(254, 'a')},
      {"255 bytes not", Valued(0x0010, 0x4000, "LT", Bytes(255, 'a')), ""},
      {"sequence", Valued(0x0008, 0x1140, "SQ", Bytes(8, 1)), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DumpValueText(c.tag), c.expected);
  }
}

TEST(HeaderListing, BigEndianNumbersShowTheirValue) {
  DcmTag rows = Valued(0x0028, 0x0010, "US", {0x02, 0x00});
  // Without the flag, 02 00 would be read as 2.
  rows.bigEndian = true;
  EXPECT_EQ(DumpValueText(rows), "512");
}

TEST(HeaderListing, Lines) {
  EXPECT_EQ(FormatDumpLine(Valued(0x0028, 0x0010, "US", {0x00, 0x02}), 0),
            "(0028,0010),  2, US, Rows: 512");
  DcmTag item(0xFFFE, 0xE000, kUndefinedLength, nullptr, "");
  // An undefined length, all bits set, prints as -1 here, whereas the grid shows 4294967295. Level
  // 1 adds no dots; level 3 below adds six.
  EXPECT_EQ(FormatDumpLine(item, 1), "(FFFE,E000), -1, , Item: ");
  EXPECT_EQ(FormatDumpLine(DcmTag(0x0009, 0x1001, std::string_view("ab"), "LO"), 3),
            "......(0009,1001),  2, LO, *** Unidentified ***: ab");
}

TEST(HeaderListing, DumpSetsCommandVRsAndKeepsThem) {
  DcmObj command;
  // The VR is left empty on purpose: Dump fills in US, prints 0x30 as 48, and leaves the VR set in
  // the stored element.
  command.Append(Valued(0x0000, 0x0100, "", {0x30, 0x00}));
  std::vector<std::string> lines;
  command.Dump(lines, 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "(0000,0100),  2, US, Command Field: 48");
  EXPECT_EQ(command.At(0).vr, "US");
  DcmObj empty;
  lines.clear();
  empty.Dump(lines, 0);
  EXPECT_TRUE(lines.empty());
}

TEST(HeaderListing, GridRows) {
  // Six columns and five rows, addressed as column, then row. Row 0 holds headings, which
  // DumpToGrid leaves alone.
  test::VectorGrid grid(6, 5);
  grid.SetCell(0, 0, "Group");
  grid.SetCell(5, 3, "stale");
  DcmObj empty;
  empty.DumpToGrid(grid);
  // The headings and one blank row remain even for an empty data set; the stale cell in row 3 goes
  // with the rows removed.
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.Cell(0, 0), "Group");
  EXPECT_EQ(grid.Row(1), std::vector<std::string>(6));

  DcmObj ds;
  ds.Append(Valued(0x0028, 0x0010, "US", {0x00, 0x02}));
  ds.Append(DcmTag(0x0008, 0x1140, kUndefinedLength, nullptr, "SQ"));
  ds.Append(DcmTag(0x0002, 0x0010, std::string_view("1.2.840.10008.1.2"), "UI"));
  ds.DumpToGrid(grid);
  // One heading row, three elements and a blank last row. Elements keep the order in which they
  // were appended, not tag order.
  ASSERT_EQ(grid.RowCount(), 5);
  EXPECT_EQ(grid.Row(1), (std::vector<std::string>{"0028", "0010", "2", "US", "Rows", "512"}));
  EXPECT_EQ(grid.Cell(2, 2), "4294967295");
  EXPECT_EQ(grid.Cell(5, 2), "");
  EXPECT_EQ(grid.Cell(5, 3), "1.2.840.10008.1.2 (Little Endian Implicit VR) ");
  EXPECT_EQ(grid.Row(4), std::vector<std::string>(6));
}

}  // namespace
}  // namespace vrk
