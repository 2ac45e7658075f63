/*
 * Turns the elements of a data set into display text, either appended to a list of lines or
 * written into grid rows. Both DcmObj entry points first refresh the VRs of group 0000, because
 * DumpValueText picks its conversion by VR. Numbers pass through a byte-order step before being
 * assembled; other values are taken as raw characters. Nested data sets are not descended into
 * here.
 */
#include "core/header_listing.h"

#include <cstdio>
#include <cstring>

#include "core/uid.h"
#include "core/value_swap.h"

namespace vrk {

namespace {

constexpr size_t kListedValueLimit = 255;

bool IsOneOf(const std::string& vr, std::initializer_list<const char*> vrs) {
  for (const char* v : vrs)
    if (vr == v) return true;
  return false;
}

// The value bytes in little-endian order, whatever order they were read in.
std::vector<uint8_t> LittleEndianValue(const DcmTag& tag) {
  std::vector<uint8_t> bytes = tag.data;
  // A failed swap falls back to a new copy of the bytes as read, so nothing SwapUnits did to the
  // buffer reaches the caller.
  if (tag.bigEndian && !SwapUnits(bytes, SwapUnitOf(tag.vr))) bytes = tag.data;
  return bytes;
}

std::string FloatText(const DcmTag& tag) {
  std::vector<uint8_t> bytes = LittleEndianValue(tag);
  // Zero padding to at least 8 bytes keeps both copies below inside the buffer when the value is
  // short.
  bytes.resize(std::max<size_t>(bytes.size(), 8), 0);
  double value;
  if (tag.length == 8) {
    std::memcpy(&value, bytes.data(), 8);
  } else {
    float single;
    std::memcpy(&single, bytes.data(), 4);
    value = single;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%5.2f", value);
  return text;
}

std::string IntegerText(const DcmTag& tag) {
  if (tag.length > 4) return "Vector!!";
  std::vector<uint8_t> bytes = LittleEndianValue(tag);
  uint32_t value = 0;
  // The first byte is the lowest: 34 12 gives 0x1234, shown as 4660.
  for (size_t i = 0; i < bytes.size() && i < 4; ++i) value |= uint32_t{bytes[i]} << (8 * i);
  return std::to_string(static_cast<int32_t>(value));
}

void SetCommandVRs(DcmObj& dataSet) {
  for (auto& entry : dataSet.tags)
    if (entry->group == 0x0000) entry->LookupVR();
}

}  // namespace

std::string DumpValueText(const DcmTag& tag) {
  // The length test also catches the undefined length 0xFFFFFFFF.
  if (tag.vr == "SQ" || tag.length >= kListedValueLimit || tag.data.empty()) return {};
  std::string text;
  if (IsOneOf(tag.vr, {"FL", "FD"})) {
    text = FloatText(tag);
  } else if (IsOneOf(tag.vr, {"SL", "SS", "UL", "US"})) {
    text = IntegerText(tag);
  } else {
    const char* bytes = reinterpret_cast<const char*>(tag.data.data());
    // The data need not end in a NUL, so the search is bounded by its size.
    text.assign(bytes, strnlen(bytes, tag.data.size()));
  }
  if (tag.vr == "UI") {
    std::string name = UIDName(text);
    if (!name.empty()) text += " (" + name + ") ";
  }
  return text;
}

std::string FormatDumpLine(const DcmTag& tag, int level) {
  std::string line;
  for (int i = 1; i < level; ++i) line += "...";
  char head[32];
  // The signed cast prints an undefined length, 0xFFFFFFFF, as -1.
  std::snprintf(head, sizeof head, "(%04X,%04X), %2d", tag.group, tag.element,
                static_cast<int32_t>(tag.length));
  return line + head + ", " + tag.vr + ", " + tag.LookupName() + ": " + DumpValueText(tag);
}

void FormatDumpRow(const DcmTag& tag, StringGrid& grid, int index) {
  int row = index + 1;
  grid.SetCell(0, row, Hex4(tag.group));
  grid.SetCell(1, row, Hex4(tag.element));
  grid.SetCell(2, row, std::to_string(tag.length));
  grid.SetCell(3, row, tag.vr);
  grid.SetCell(4, row, tag.LookupName());
  grid.SetCell(5, row, DumpValueText(tag));
}

void DcmObj::Dump(std::vector<std::string>& lines, int level) {
  SetCommandVRs(*this);
  for (const auto& entry : tags) lines.push_back(FormatDumpLine(*entry, level));
}

void DcmObj::DumpToGrid(StringGrid& grid) {
  SetCommandVRs(*this);
  for (int row = 1; row < grid.RowCount(); ++row)
    for (int column = 0; column < grid.ColumnCount(); ++column) grid.SetCell(column, row, "");
  // The count grows before each write, so three elements fill rows 1 to 3 of five.
  grid.SetRowCount(2);
  for (size_t i = 0; i < tags.size(); ++i) {
    grid.SetRowCount(grid.RowCount() + 1);
    FormatDumpRow(*tags[i], grid, static_cast<int>(i));
  }
}

}  // namespace vrk
