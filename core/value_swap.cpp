#include "core/value_swap.h"

#include <algorithm>

#include "core/buf_data.h"
#include "core/dictionary.h"
#include "core/log_writer.h"

namespace vrk {

namespace {

// Nested sequences deeper than this are taken as hostile.
constexpr int kMaxNesting = 64;

bool HoldsEncodedDataSet(const DcmTag& tag, bool rawValue) {
  if (rawValue) return false;
  return tag.vr == "SQ" || tag.Is(0xFFFE, 0xE000);
}

bool ReencodeNested(const DcmTag& tag, bool targetBigEndian, bool explicitVR, int depth,
                    std::vector<uint8_t>& encoded) {
  if (depth >= kMaxNesting) return false;
  DcmObj nested;
  nested.explicitVR = explicitVR;
  if (!DcmObj::ParseItem(tag, nested)) return false;
  BufData buffer(targetBigEndian);
  if (!WriteElementsInOrder(buffer, nested, explicitVR, depth + 1)) return false;
  encoded = std::move(buffer.ms.bytes);
  return encoded.size() == tag.length;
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

bool WriteValueInOrder(BufData& out, const DcmTag& tag, bool explicitVR, bool rawValue,
                       int depth) {
  if (tag.bigEndian == out.bigEndian || !tag.HasValue() || rawValue) {
    out.WriteTag(tag.group, tag.element, tag.length, tag.data.data(), tag.vr, explicitVR);
    return true;
  }
  std::vector<uint8_t> value;
  if (HoldsEncodedDataSet(tag, rawValue)) {
    if (!ReencodeNested(tag, out.bigEndian, explicitVR, depth, value)) return false;
  } else {
    std::string vr = tag.vr;
    if (vr.empty()) GetVR(tag.group, tag.element, vr);
    value = tag.data;
    if (!SwapUnits(value, SwapUnitOf(vr))) return false;
  }
  out.WriteTag(tag.group, tag.element, tag.length, value.data(), tag.vr, explicitVR);
  return true;
}

bool WriteElementsInOrder(BufData& out, const DcmObj& dataSet, bool explicitVR, int depth) {
  bool inPixelData = false;
  for (const auto& entry : dataSet.tags) {
    const DcmTag& tag = *entry;
    bool fragment = inPixelData && tag.Is(0xFFFE, 0xE000);
    if (!WriteValueInOrder(out, tag, explicitVR, fragment, depth)) {
      WriteLog("ERROR, BufData::WriteDataSet, cannot change the byte order of (" +
               Hex4(tag.group) + "," + Hex4(tag.element) + ")");
      return false;
    }
    if (tag.Is(0x7FE0, 0x0010) && tag.IsUndefinedLength()) inPixelData = true;
    if (tag.Is(0xFFFE, 0xE0DD)) inPixelData = false;
  }
  return true;
}

}  // namespace vrk
