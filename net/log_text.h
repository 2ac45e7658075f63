#pragma once
// Texts that come from a peer (AE titles, UIDs, names) as they may enter a log line:
// control characters and bytes above 126 are written as \xHH, so that no peer can
// break a line or forge one.
#include <cstdint>
#include <string>
#include <string_view>

namespace vrk {

std::string EscapeForLog(std::string_view text);

// Two upper-case hexadecimal digits.
std::string Hex2(uint8_t value);

}  // namespace vrk
