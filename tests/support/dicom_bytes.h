/*
 * Builds DICOM byte streams from the bottom up: the Put functions append numbers, the element
 * functions return a complete element, and Cat joins such pieces into data sets. The bigEndian
 * flag affects only tags and lengths; value bytes are copied as given, so the caller encodes them
 * in the matching order. Nothing is validated, which lets a test write a length that disagrees
 * with its value.
 */
#pragma once
// Byte-level fixtures: encoded elements, data sets and Part 10 files built by hand,
// so that the parser tests read exactly the bytes the standard describes.
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vrk::test {

using Bytes = std::vector<uint8_t>;

// For example, 0x0010 becomes 10 00, or 00 10 when bigEndian is set.
inline void Put16(Bytes& out, uint16_t v, bool bigEndian = false) {
  if (bigEndian) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  } else {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
}

inline void Put32(Bytes& out, uint32_t v, bool bigEndian = false) {
  // The shifts run 24, 16, 8, 0 for big endian and 0, 8, 16, 24 for little; the cast keeps the
  // lowest byte.
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(v >> (bigEndian ? 24 - 8 * i : 8 * i)));
}

inline Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Implicit VR: tag, u32 length, value.
inline Bytes Implicit(uint16_t g, uint16_t e, const Bytes& value,
                      uint32_t length = UINT32_MAX - 1, bool bigEndian = false) {
  Bytes out;
  Put16(out, g, bigEndian);
  Put16(out, e, bigEndian);
  // UINT32_MAX - 1 stands for "use the size of the value". UINT32_MAX itself can't serve, because
  // it is the undefined length that ItemStart writes.
  Put32(out, length == UINT32_MAX - 1 ? static_cast<uint32_t>(value.size()) : length, bigEndian);
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

// Explicit VR, short form: tag, VR, u16 length, value.
inline Bytes ExplicitShort(uint16_t g, uint16_t e, std::string_view vr, const Bytes& value,
                           bool bigEndian = false) {
  Bytes out;
  Put16(out, g, bigEndian);
  Put16(out, e, bigEndian);
  // vr must hold at least two characters; the index isn't checked.
  out.push_back(static_cast<uint8_t>(vr[0]));
  out.push_back(static_cast<uint8_t>(vr[1]));
  // The length field has 16 bits, so values above 65535 bytes need ExplicitLong.
  Put16(out, static_cast<uint16_t>(value.size()), bigEndian);
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

// Explicit VR, long form: tag, VR, 2 reserved bytes, u32 length, value.
inline Bytes ExplicitLong(uint16_t g, uint16_t e, std::string_view vr, const Bytes& value,
                          uint32_t length = UINT32_MAX - 1, bool bigEndian = false) {
  Bytes out;
  Put16(out, g, bigEndian);
  Put16(out, e, bigEndian);
  out.push_back(static_cast<uint8_t>(vr[0]));
  out.push_back(static_cast<uint8_t>(vr[1]));
  Put16(out, 0, bigEndian);
  Put32(out, length == UINT32_MAX - 1 ? static_cast<uint32_t>(value.size()) : length, bigEndian);
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

// Items and delimiters carry no VR even in explicit data sets, so the implicit form serves both.
// With the default undefined length the item has to be closed by ItemEnd.
inline Bytes ItemStart(uint32_t length = 0xFFFFFFFF, bool bigEndian = false) {
  return Implicit(0xFFFE, 0xE000, {}, length, bigEndian);
}
inline Bytes ItemEnd(bool bigEndian = false) { return Implicit(0xFFFE, 0xE00D, {}, 0, bigEndian); }
inline Bytes SequenceEnd(bool bigEndian = false) {
  return Implicit(0xFFFE, 0xE0DD, {}, 0, bigEndian);
}

// A UI value padded with one NUL to even length.
inline Bytes UIValue(std::string_view uid) {
  Bytes out = Text(uid);
  if (out.size() % 2) out.push_back(0);
  return out;
}

// Preamble, "DICM" and a meta group naming the transfer syntax (none when empty).
inline Bytes Part10Header(std::string_view transferSyntax) {
  Bytes body = ExplicitLong(0x0002, 0x0001, "OB", {0x00, 0x01});
  body = Cat({body, ExplicitShort(0x0002, 0x0002, "UI", UIValue("1.2.840.10008.5.1.4.1.1.7"))});
  body = Cat({body, ExplicitShort(0x0002, 0x0003, "UI", UIValue("1.2.3.4"))});
  if (!transferSyntax.empty())
    body = Cat({body, ExplicitShort(0x0002, 0x0010, "UI", UIValue(transferSyntax))});
  Bytes groupLength;
  // The group length counts the bytes after its own element, so the body must be complete first.
  Put32(groupLength, static_cast<uint32_t>(body.size()));
  Bytes out(128, 0);
  for (char c : std::string_view("DICM")) out.push_back(static_cast<uint8_t>(c));
  return Cat({out, ExplicitShort(0x0002, 0x0000, "UL", groupLength), body});
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that can't be opened gives an empty result, just like an empty file.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vrk::test
