/*
 * Converts report text between Windows-1252 bytes, UTF-8 and QString, one character at a time
 * through its code point. CodePointOf widens a byte and ByteOf searches the same table backwards,
 * so a byte sent out by either route comes back unchanged. The UTF-8 reader first lets DecodeAt
 * validate each sequence and falls back to copying single bytes, which lets it accept mixed input.
 */
#include "reports/text_encoding.h"

#include <QList>
#include <array>
#include <cstdint>

namespace vrk {

namespace {

// The code points of the bytes 0x80 to 0x9F; the undefined ones keep their number.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t CodePointOf(unsigned char byte) {
  return byte >= 0x80 && byte <= 0x9F ? kHighControls[byte - 0x80] : char32_t{byte};
}

// The Windows-1252 byte of a code point, or '?' when it has none.
char ByteOf(char32_t codePoint) {
  // U+0080 to U+009F are left to the table: U+0081 is found there and keeps its number, while
  // U+0080 is not and becomes '?'.
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return static_cast<char>(codePoint);
  for (size_t i = 0; i < kHighControls.size(); ++i)
    if (kHighControls[i] == codePoint) return static_cast<char>(0x80 + i);
  return '?';
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Three bytes are enough here, because no value CodePointOf returns exceeds 0x2122.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The length of the valid UTF-8 sequence at `at` and its code point; 0 when the bytes
// there are no valid sequence (overlong forms and surrogates included).
size_t DecodeAt(std::string_view text, size_t at, char32_t& codePoint) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, codePoint = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, codePoint = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, codePoint = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid, which also keeps the loop below
  // in bounds.
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC, which
    // ByteOf turns into 0x80.
    codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
  }
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    return 0;
  return length;
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) AppendUtf8(out, CodePointOf(static_cast<unsigned char>(c)));
  return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    char32_t codePoint = 0;
    const size_t length = lead < 0x80 ? 0 : DecodeAt(utf8, i, codePoint);
    if (length == 0) {
      // ASCII and invalid bytes both land here; stepping by one byte lets a valid sequence
      // starting at the next byte still be recognised.
      out += utf8[i++];
      continue;
    }
    out += ByteOf(codePoint);
    i += length;
  }
  return out;
}

QString Cp1252ToQString(std::string_view bytes) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  // One UTF-16 unit per byte, so string positions equal byte offsets; DrawWrappedText depends on
  // this.
  for (char c : bytes) out += QChar(static_cast<char16_t>(CodePointOf(static_cast<unsigned char>(c))));
  return out;
}

std::string QStringToCp1252(const QString& text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  // toUcs4 joins surrogate pairs, so such a character yields one '?' and not two.
  for (char32_t c : text.toUcs4()) out += ByteOf(c);
  return out;
}

}  // namespace vrk
