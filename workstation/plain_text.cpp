/*
 * Converts character by character between the program's bytes and Qt's UTF-16, using one table for
 * both directions. The way back is not exact: a byte shown as a blank returns as a blank, not as
 * the original byte.
 */
#include "workstation/plain_text.h"

#include <array>

namespace vrk {
namespace {

// Windows-1252 at 0x80-0x9F; 0 where the code page defines no character.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

}  // namespace

QString DicomText(std::string_view bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (const char byte : bytes) {
    const auto code = static_cast<unsigned char>(byte);
    char16_t c = code;
    // Byte 0x80 becomes U+20AC, while 0x81 finds 0 in the table and ends as a blank.
    if (code >= 0x80 && code < 0xA0) c = kHighControls[code - 0x80];
    text.append(c == 0 || IsControl(c) ? QChar(u' ') : QChar(c));
  }
  return text;
}

std::string DicomBytes(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(text.size()));
  for (const QChar qc : text) {
    const char16_t c = qc.unicode();
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      bytes.push_back(static_cast<char>(c));
      continue;
    }
    // U+20AC sits at index 0 and gives 0x80; a character that the table lacks keeps the question
    // mark.
    char mapped = '?';
    for (size_t i = 0; i < kHighControls.size(); ++i)
      if (kHighControls[i] == c && c != 0) mapped = static_cast<char>(0x80 + i);
    bytes.push_back(mapped);
  }
  return bytes;
}

QString SettingText(std::string_view utf8) {
  QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  for (QChar& c : text)
    if (IsControl(c.unicode())) c = u' ';
  return text;
}

}  // namespace vrk
