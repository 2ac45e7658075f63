#include "core/value_swap.h"

#include <algorithm>

#include "core/buf_data.h"
#include "core/dictionary.h"
#include "core/log_writer.h"
#include "core/nesting.h"

namespace vrk {

namespace {

struct ElementContext {
  bool pixelFragment = false;  // an item of encapsulated pixel data: raw bytes
  size_t pixelUnit = 2;        // swap unit of native OW pixel data, by Bits Allocated
};

bool HoldsEncodedDataSet(const DcmTag& tag, const ElementContext& context) {
  if (context.pixelFragment) return false;
  return tag.vr == "SQ" || tag.Is(0xFFFE, 0xE000);
}

bool ReencodeNested(const DcmTag& tag, bool targetBigEndian, EncodingChange change, int depth,
                    std::vector<uint8_t>& encoded) {
  DcmObj nested;
  if (!ParseNestedSet(tag, change.sourceExplicit, static_cast<size_t>(depth), nested)) return false;
  BufData buffer(targetBigEndian);
  if (!WriteElementsInOrder(buffer, nested, change, depth + 1)) return false;
  encoded = std::move(buffer.ms.bytes);
  return true;
}

size_t SwapUnitFor(const DcmTag& tag, const ElementContext& context) {
  std::string vr = tag.vr;
  if (vr.empty()) GetVR(tag.group, tag.element, vr);
  if (tag.Is(0x7FE0, 0x0010) && vr == "OW") return context.pixelUnit;
  return SwapUnitOf(vr);
}

// Whether an element's value must change to be written in the target byte order and
// VR encoding.
bool ValueChanges(const DcmTag& tag, bool targetBigEndian, EncodingChange change,
                  const ElementContext& context) {
  if (!tag.HasValue()) return false;
  if (tag.bigEndian != targetBigEndian) return !context.pixelFragment;
  return change.sourceExplicit != change.targetExplicit && HoldsEncodedDataSet(tag, context);
}

// The element's value in the target byte order and VR encoding; false when it cannot
// be converted (a malformed nested encoding, a value that is not whole units).
bool ConvertedValue(const DcmTag& tag, bool targetBigEndian, EncodingChange change,
                    const ElementContext& context, int depth, std::vector<uint8_t>& value) {
  if (HoldsEncodedDataSet(tag, context))
    return ReencodeNested(tag, targetBigEndian, change, depth, value);
  value = tag.data;
  return SwapUnits(value, SwapUnitFor(tag, context));
}

// Writes one element in the buffer's byte order and the target encoding; false, with
// nothing written, when its value cannot be converted.
bool WriteElement(BufData& out, const DcmTag& tag, EncodingChange change,
                  const ElementContext& context, int depth) {
  if (!ValueChanges(tag, out.bigEndian, change, context)) {
    out.WriteTag(tag.group, tag.element, tag.length, tag.data.data(), tag.vr, change.targetExplicit, true);
    return true;
  }
  std::vector<uint8_t> value;
  if (!ConvertedValue(tag, out.bigEndian, change, context, depth, value)) return false;
  out.WriteTag(tag.group, tag.element, static_cast<uint32_t>(value.size()), value.data(), tag.vr,
               change.targetExplicit);
  return true;
}

// Walks a list with the context each element needs: whether it is a fragment of
// encapsulated pixel data, and the swap unit of native pixel data. `nesting` follows
// the walk, for writers that close what the list leaves open.
template <typename List, typename Visit>
bool WalkElements(List& tags, size_t pixelUnit, Nesting& nesting, Visit visit) {
  ElementContext context;
  context.pixelUnit = pixelUnit;
  for (auto& entry : tags) {
    auto& tag = *entry;
    context.pixelFragment = nesting.Step(tag).fragment;
    if (!visit(tag, context)) {
      WriteLog("ERROR, BufData::WriteDataSet, cannot convert the value of (" + Hex4(tag.group) +
               "," + Hex4(tag.element) + ")");
      return false;
    }
  }
  return true;
}

void WriteDelimiter(BufData& out, NestingLevel level) {
  out.WriteTag(0xFFFE, DelimiterOf(level), 0, nullptr, "", false);
}

size_t PixelUnitOf(const DcmObj& dataSet) {
  uint16_t bitsAllocated = dataSet.GetUS(0x0028, 0x0100);
  return bitsAllocated > 16 ? bitsAllocated / 8 : 2;
}

}  // namespace

size_t SwapUnitOf(std::string_view vr) {
  if (vr == "US" || vr == "SS" || vr == "OW" || vr == "AT") return 2;
  if (vr == "UL" || vr == "SL" || vr == "FL" || vr == "OF" || vr == "OL") return 4;
  if (vr == "FD" || vr == "OD" || vr == "SV" || vr == "UV" || vr == "OV") return 8;
  return 0;
}

bool SwapUnits(std::vector<uint8_t>& bytes, size_t unit) {
  if (unit < 2) return true;
  if (bytes.size() % unit != 0) return false;
  for (size_t i = 0; i < bytes.size(); i += unit)
    std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                 bytes.begin() + static_cast<std::ptrdiff_t>(i + unit));
  return true;
}

bool WriteElementsInOrder(BufData& out, const DcmObj& dataSet, EncodingChange change, int depth) {
  // A sequence, item or encapsulated data of undefined length that the list leaves
  // open (a file cut short, a delimiter missing) is closed with its delimiter where
  // the list ends it: what is written is always well formed.
  Nesting nesting;
  bool written = WalkElements(dataSet.tags, PixelUnitOf(dataSet), nesting,
                              [&](const DcmTag& tag, const ElementContext& context) {
                                for (NestingLevel level : nesting.Unended()) WriteDelimiter(out, level);
                                return WriteElement(out, tag, change, context, depth);
                              });
  if (!written) return false;
  const auto& open = nesting.Open();
  for (auto level = open.rbegin(); level != open.rend(); ++level) WriteDelimiter(out, *level);
  return true;
}

bool ConvertByteOrder(DcmObj& dataSet, bool toBigEndian) {
  EncodingChange same{dataSet.explicitVR, dataSet.explicitVR};
  Nesting nesting;
  bool converted = WalkElements(dataSet.tags, PixelUnitOf(dataSet), nesting, [&](DcmTag& tag, const ElementContext& context) {
    if (ValueChanges(tag, toBigEndian, same, context)) {
      std::vector<uint8_t> value;
      if (!ConvertedValue(tag, toBigEndian, same, context, 0, value)) return false;
      tag.data = std::move(value);
    }
    tag.bigEndian = toBigEndian;
    return true;
  });
  if (converted) dataSet.bigEndian = toBigEndian;
  return converted;
}

}  // namespace vrk
