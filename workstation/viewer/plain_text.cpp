/*
 * Decodes the text, then replaces control characters, tabs and line breaks included, by one blank
 * each.
 */
#include "workstation/viewer/plain_text.h"

namespace vrk {

QString SettingText(std::string_view utf8) {
  QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  for (QChar& c : text) {
    const char16_t code = c.unicode();
    if (code < 0x20 || (code >= 0x7F && code < 0xA0)) c = u' ';
  }
  return text;
}

}  // namespace vrk
