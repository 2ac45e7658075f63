#pragma once
// Texts that come from a peer (AE titles, UIDs, names) as they may enter a log line:
// control characters (0 to 31 and 127) are written as \xHH, so that no peer can break a
// line or forge one. Other bytes, multi-value backslashes included, stay as they are.
#include <cstdint>
#include <string>
#include <string_view>

namespace vrk {

std::string EscapeForLog(std::string_view text);

// Two upper-case hexadecimal digits.
std::string Hex2(uint8_t value);

}  // namespace vrk
