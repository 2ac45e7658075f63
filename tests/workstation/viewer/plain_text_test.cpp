/*
 * Checks that setting texts decode as UTF-8, that tabs and line breaks become blanks, and that
 * markup stays literal.
 */
#include "workstation/viewer/plain_text.h"

#include <gtest/gtest.h>

namespace vrk {
namespace {

TEST(PlainTextTest, SettingTextsAreUtf8WithControlsAsBlanks) {
  EXPECT_EQ(SettingText("Suchen – jetzt"), QString::fromUtf8("Suchen – jetzt"));
  EXPECT_EQ(SettingText("a\tb\nc"), QString("a b c"));
  EXPECT_EQ(SettingText("<b>bold</b>"), QString("<b>bold</b>"));
}

}  // namespace
}  // namespace vrk
