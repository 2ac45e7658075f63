/*
 * Makes bytes printable for the log; a line feed, for example, becomes the four characters \x0A.
 */
#include "net/log_text.h"

#include <cstdio>

namespace vrk {

std::string EscapeForLog(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, bytes from 128 up would be negative and fail the test against 32.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte != 127) {
      out.push_back(c);
      continue;
    }
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    out.append(escaped);
  }
  return out;
}

std::string Hex2(uint8_t value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

}  // namespace vrk
