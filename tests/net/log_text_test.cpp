/*
 * Checks that EscapeForLog turns the tested control bytes, NUL and 0x7F included, into \x and two
 * uppercase hex digits, while spaces, backslashes and UTF-8 bytes pass unchanged.
 */
#include "net/log_text.h"

#include <gtest/gtest.h>

namespace vrk {
namespace {

TEST(EscapeForLog, OnlyControlCharactersAreEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"VRK             ", "VRK             "},
      {"EVIL\r\nINFO, forged", "EVIL\\x0D\\x0AINFO, forged"},
      {std::string("A\0B", 3), "A\\x00B"},
      {"ORIGINAL\\PRIMARY", "ORIGINAL\\PRIMARY"},
      {"\x7F", "\\x7F"},
      {"M\xC3\xBCller", "M\xC3\xBCller"},
  };
  for (const auto& [text, logged] : cases) EXPECT_EQ(EscapeForLog(text), logged);
}

}  // namespace
}  // namespace vrk
