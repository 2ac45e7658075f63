/*
 * Checks the conversions between Windows-1252, UTF-8 and QString. One table is run in both
 * directions, so its Windows text must survive the round trip, undefined bytes included; the other
 * tests cover input that has no exact counterpart.
 */
#include <gtest/gtest.h>

#include <string>

#include "reports/text_encoding.h"

namespace vrk {
namespace {

TEST(TextEncodingTest, WindowsTextAndUtf8TurnIntoEachOther) {
  const struct {
    std::string cp1252;
    std::string utf8;
  } cases[] = {
      {"plain", "plain"},
      {"\xe9t\xe9", "\xc3\xa9t\xc3\xa9"},
      {"\x80 \x8a \x9f", "\xe2\x82\xac \xc5\xa0 \xc5\xb8"},   // euro, S caron, Y diaeresis
      {"\x81\x8d\x8f\x90\x9d", "\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d"},  // undefined: C1 controls
      {"\xff\xa0", "\xc3\xbf\xc2\xa0"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8);
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252);
    EXPECT_EQ(QStringToCp1252(Cp1252ToQString(c.cp1252)), c.cp1252);
    EXPECT_EQ(Cp1252ToQString(c.cp1252), QString::fromUtf8(c.utf8.c_str()));
  }
}

TEST(TextEncodingTest, WhatWindowsTextCannotHoldBecomesAQuestionMark) {
  // One question mark stands for a whole character, not for a byte: three bytes and four bytes
  // each become one.
  EXPECT_EQ(Utf8ToCp1252("\xe4\xb8\xad \xf0\x9f\x98\x80"), "? ?");
  EXPECT_EQ(QStringToCp1252(QString::fromUtf8("\xe4\xb8\xad")), "?");
}

TEST(TextEncodingTest, BytesThatAreNoUtf8StayAsTheyAre) {
  // In order: stray single bytes, a sequence cut short, an overlong form, a surrogate half and a
  // value above U+10FFFF.
  const std::string cases[] = {"\xe9t\xe9", "\xc3", "\xc0\x80", "\xed\xa0\x80", "\xf5\x80\x80\x80"};
  for (const auto& text : cases) EXPECT_EQ(Utf8ToCp1252(text), text);
}

}  // namespace
}  // namespace vrk
