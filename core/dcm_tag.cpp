/*
 * Builds a data element's value and reads it back as numbers or text. The constructors settle the
 * VR first and store the bytes second, because the VR decides the padding byte; SetValue takes its
 * bytes as they come. The value bytes, `length` and `bigEndian` belong together: the integer
 * getters check the length and assemble the bytes by the flag, while the text and float getters
 * work on the characters and give an empty text or 0 when there is no value. The VR predicates
 * also serve the code that sizes element headers.
 */
#include "core/dcm_tag.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/dictionary.h"
#include "core/text_helpers.h"

namespace vrk {

namespace {

// Binary VRs are padded with a zero byte, as are UIDs; texts with a space.
bool PadsWithZero(std::string_view vr) {
  static constexpr std::array<std::string_view, 11> kZeroPadded = {
      "UI", "OB", "OD", "OF", "OL", "OV", "OW", "UN", "DL", "SV", "UV"};
  for (auto v : kZeroPadded)
    if (v == vr) return true;
  return false;
}

// The value bytes up to the first NUL.
std::string_view ValueText(const DcmTag& tag) {
  if (!tag.HasValue()) return {};
  const char* p = reinterpret_cast<const char*>(tag.data.data());
  // The value has no terminator of its own, so the search is bounded by its size.
  const void* nul = std::memchr(p, 0, tag.data.size());
  size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - p) : tag.data.size();
  return std::string_view(p, n);
}

// A decimal number read from the start of the text, leading white space skipped,
// reading stopping at the first character that cannot continue it; 0 without one.
float ParseLeadingFloat(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  // from_chars does not accept a leading plus sign, which decimal texts may carry.
  if (i < text.size() && text[i] == '+') ++i;
  double value = 0;
  // Independent of the locale, so the decimal separator is a point. In "40\80" reading stops at
  // the backslash and gives 40.
  auto result = std::from_chars(text.data() + i, text.data() + text.size(), value,
                                std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone on overflow; saturate as strtod would.
    return text.substr(i).starts_with('-') ? -HUGE_VALF : HUGE_VALF;
  }
  if (result.ec != std::errc()) return 0.0f;
  return static_cast<float>(value);
}

}  // namespace

std::string Hex4(uint16_t value) {
  // Four digits and the terminator; a 16-bit value cannot need more.
  char buf[5];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(value));
  return buf;
}

std::string ElementKey(uint16_t group, uint16_t element) {
  return "(" + Hex4(group) + "," + Hex4(element) + ")";
}

namespace {

// A VR's two letters as one number: every element read asks these questions, and
// comparing numbers is much cheaper than comparing strings.
constexpr uint16_t VRCode(std::string_view vr) {
  // The first letter goes into the high byte: "OB" becomes 0x4F42. The text must have at least two
  // characters, which IsOneOf checks first.
  return static_cast<uint16_t>(static_cast<uint8_t>(vr[0]) << 8 | static_cast<uint8_t>(vr[1]));
}

template <size_t N>
bool IsOneOf(std::string_view vr, const std::array<std::string_view, N>& vrs) {
  // Also covers the empty VR of items, which would otherwise be indexed past its end.
  if (vr.size() != 2) return false;
  const uint16_t code = VRCode(vr);
  for (auto v : vrs)
    if (VRCode(v) == code) return true;
  return false;
}

}  // namespace

bool HasLongLengthForm(std::string_view vr) {
  static constexpr std::array<std::string_view, 13> kLong = {
      "OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
  return IsOneOf(vr, kLong);
}

bool IsKnownVR(std::string_view vr) {
  static constexpr std::array<std::string_view, 34> kKnown = {
      "AE", "AS", "AT", "CS", "DA", "DS", "DT", "FD", "FL", "IS", "LO", "LT",
      "OB", "OD", "OF", "OL", "OV", "OW", "PN", "SH", "SL", "SQ", "SS", "ST",
      "SV", "TM", "UC", "UI", "UL", "UN", "UR", "US", "UT", "UV"};
  return IsOneOf(vr, kKnown);
}

DcmTag::DcmTag(uint16_t g, uint16_t e, uint32_t len, const uint8_t* bytes, OptionalVR givenVR)
    : group(g), element(e) {
  // Set ahead of ResolveVR, which looks at the length to tell a sequence from an unknown element;
  // StoreValue then needs the resolved VR to choose the padding.
  length = len;
  ResolveVR(givenVR);
  StoreValue(len, bytes);
}

DcmTag::DcmTag(uint16_t g, uint16_t e, std::string_view text, OptionalVR givenVR)
    : group(g), element(e) {
  auto len = static_cast<uint32_t>(text.size());
  length = len;
  ResolveVR(givenVR);
  StoreValue(len, reinterpret_cast<const uint8_t*>(text.data()));
}

DcmTag DcmTag::FromUS(uint16_t g, uint16_t e, uint16_t value, OptionalVR givenVR) {
  // Low byte first, to match the default `bigEndian` of false: 0x0102 is stored as 02 01.
  const uint8_t bytes[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
  return DcmTag(g, e, 2, bytes, givenVR);
}

DcmTag DcmTag::FromUL(uint16_t g, uint16_t e, uint32_t value, OptionalVR givenVR) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return DcmTag(g, e, 4, bytes, givenVR);
}

void DcmTag::ResolveVR(OptionalVR given) {
  // A given VR is taken as it stands, so an explicit "UN" of undefined length stays "UN"; the
  // change to "SQ" below applies to the dictionary's answer alone.
  if (given) {
    vr = std::string(*given);
    return;
  }
  LookupVR();
  if (vr == "UN" && length == kUndefinedLength) vr = "SQ";
}

void DcmTag::StoreValue(uint32_t givenLength, const uint8_t* bytes) {
  data.clear();
  // Neither length has bytes to copy, so `bytes` is not touched and may be null.
  if (givenLength == 0 || givenLength == kUndefinedLength) {
    length = givenLength;
    return;
  }
  data.assign(bytes, bytes + givenLength);
  // Values are kept at even length: a 3-byte text gets a space, a 3-byte UID a zero byte, and the
  // length becomes 4.
  if (givenLength % 2 != 0) data.push_back(PadsWithZero(vr) ? 0x00 : 0x20);
  length = static_cast<uint32_t>(data.size());
}

// Adds no padding and leaves the VR and `bigEndian` alone, so the caller supplies bytes of even
// length in this element's byte order. `bytes` must not point into this element's own data, which
// is cleared before the copy.
void DcmTag::SetValue(uint32_t newLength, const uint8_t* bytes) {
  length = newLength;
  data.clear();
  if (newLength != 0 && newLength != kUndefinedLength) data.assign(bytes, bytes + newLength);
}

uint16_t DcmTag::GetUS() const {
  // Exactly one value is expected: a missing value and one with several numbers both give 0, which
  // callers cannot tell from a stored 0.
  if (length != 2 || data.size() < 2) return 0;
  return bigEndian ? static_cast<uint16_t>(data[0] << 8 | data[1])
                   : static_cast<uint16_t>(data[1] << 8 | data[0]);
}

uint32_t DcmTag::GetUL() const {
  // Exactly four bytes, or 0, as in GetUS.
  if (length != 4 || data.size() < 4) return 0;
  if (bigEndian)
    return uint32_t{data[0]} << 24 | uint32_t{data[1]} << 16 | uint32_t{data[2]} << 8 | data[3];
  return uint32_t{data[3]} << 24 | uint32_t{data[2]} << 16 | uint32_t{data[1]} << 8 | data[0];
}

std::string DcmTag::GetString() const { return Trim(ValueText(*this)); }

std::string DcmTag::GetWholeString() const {
  if (!HasValue()) return {};
  return Trim(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

float DcmTag::GetFloat() const { return ParseLeadingFloat(ValueText(*this)); }

float DcmTag::GetFloatN(int n) const {
  if (!HasValue()) return 0.0f;
  // `n` counts from 0, whereas the token number passed on is one higher. The text is already cut
  // at the first NUL.
  return ParseLeadingFloat(GetToken(n + 1, "\\", ValueText(*this)));
}

void DcmTag::LookupVR() { GetVR(group, element, vr); }

std::string DcmTag::LookupName() const { return DictionaryName(group, element); }

}  // namespace vrk
