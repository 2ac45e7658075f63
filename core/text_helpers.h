#pragma once
// Text and date helpers over 8-bit texts. Positions count from 1.
#include <cstdint>
#include <string>
#include <string_view>

namespace vrk {

// Every occurrence of `search` replaced, left to right, never inside inserted text.
std::string ReplaceAll(std::string_view text, std::string_view search,
                       std::string_view replacement);

// The n-th field (from 1) of `text` split at `delimiter`; the last field runs to the
// end of the text; an empty text when there are fewer fields or n < 1.
std::string GetToken(int32_t n, std::string_view delimiter, std::string_view text);

// The text without the blanks and control characters (codes 0 to 32) at both ends.
std::string Trim(std::string_view text);

// yyyymmdd as mm/dd/yyyy under a United States locale, dd/mm/yyyy otherwise.
std::string DisplayDate(std::string_view date);
// The same with the country given (the locale's country name).
std::string DisplayDateFor(std::string_view date, std::string_view countryName);

// hhmmss[.ffffff] as hh:mm.
std::string DisplayTime(std::string_view time);

// True when the file holds "DICM" at offset 128.
bool IsDICOMFile(const std::string& path);

}  // namespace vrk
