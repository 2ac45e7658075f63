/*
 * Builds the whole dump as one string first, then takes the log lock just for appending it, so
 * formatting holds up no other writer.
 */
#include "net/hex_dump.h"

#include <algorithm>
#include <cstdio>

#include "core/log_writer.h"

namespace vrk {

std::string FormatHexDump(const uint8_t* bytes, size_t length, DumpDirection direction) {
  constexpr size_t kShown = 256;
  const size_t shown = std::min(length, kShown);
  const char* more = length > kShown ? " [MORE DATA...]" : "";
  char header[32];
  std::snprintf(header, sizeof header, direction == DumpDirection::Sent ? "%6zu >> " : "%6zu << ",
                length);
  std::string out = header;
  // Each byte takes three characters in hex and one as text; 48 covers both line ends and both "
  // [MORE DATA...]" marks, 36 characters together.
  out.reserve(out.size() + shown * 4 + 48);
  for (size_t i = 0; i < shown; ++i) {
    // Two digits, the space and the terminating zero.
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X ", bytes[i]);
    out += hex;
  }
  out.append(more).append("\r\n");
  for (size_t i = 0; i < shown; ++i)
    out.push_back(bytes[i] >= 32 && bytes[i] <= 122 ? static_cast<char>(bytes[i]) : '.');
  out.append(more).append("\r\n\r\n");
  return out;
}

void LogHexDump(const uint8_t* bytes, size_t length, DumpDirection direction) {
  const std::string text = FormatHexDump(bytes, length, direction);
  const auto lock = LockLog();
  AppendLogLine(text);
}

}  // namespace vrk
