// HtmlToText: the characters outside the tags of an HTML or XML page, line by line.
#include <string>
#include <string_view>
#include <vector>

#include "core/text_helpers.h"
#include "reports/sr_text.h"
#include "reports/text_lines.h"
#include "reports/text_encoding.h"

namespace vrk {

namespace {

enum class Scan { BeforeFirstTag, InTag, InText };

// Lead bytes of two-byte UTF-8 sequences and the Latin-1 letters (0xA0 to 0xDF): a page
// that holds them without declaring its encoding is taken to be UTF-8.
bool LooksLikeUtf8(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0xA0 && byte <= 0xDF) return true;
  }
  return false;
}

}  // namespace

std::string HtmlToText(std::string_view text) {
  std::string result;
  Scan mode = Scan::BeforeFirstTag;
  bool utf8 = false;
  for (std::string_view raw : SplitLines(text)) {
    const std::string line = Trim(raw);
    if (!utf8 && line.find("encoding") != std::string::npos)
      utf8 = line.find("utf-8") != std::string::npos;
    std::string collected;
    for (char c : line) {
      switch (mode) {
        case Scan::BeforeFirstTag:
          if (c == '<' && line.size() > 1) mode = Scan::InTag;
          break;
        case Scan::InTag:
          if (c == '>') mode = Scan::InText;
          break;
        case Scan::InText:
          if (c == '<') mode = Scan::InTag;
          else collected += c;
          break;
      }
    }
    if (collected.empty()) continue;
    // The reports hold 8-bit text: UTF-8 is turned into it here, at the edge.
    result += (utf8 || LooksLikeUtf8(collected)) ? Utf8ToCp1252(collected) : collected;
    result += "\r\n";
  }
  return result;
}

}  // namespace vrk
