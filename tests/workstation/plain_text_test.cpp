/*
 * Checks the conversions between the bytes of DICOM and setting texts and the QString the windows
 * show. DICOM texts are tried in both directions, setting texts only on the way in.
 */
#include "workstation/plain_text.h"

#include <gtest/gtest.h>

namespace vrk {
namespace {

TEST(PlainTextTest, DicomTextsAreWindows1252WithControlsAsBlanks) {
  EXPECT_EQ(DicomText("Doe^John"), QString("Doe^John"));
  EXPECT_EQ(DicomText("M\xFCller\x80"), QString::fromUtf8("Müller€"));
  // Each control becomes one blank, and so does the unassigned 0x81. Without its ESC the colour
  // sequence is just "[31m".
  EXPECT_EQ(DicomText("a\nb\rc\td\x1B[31m\x7F\x81"), QString("a b c d [31m  "));
  // The explicit length keeps the NUL inside the text.
  EXPECT_EQ(DicomText(std::string("x\0y", 3)), QString("x y"));
  // Markup stays text: the windows never interpret it.
  EXPECT_EQ(DicomText("<b>Doe</b>&amp;"), QString("<b>Doe</b>&amp;"));
}

TEST(PlainTextTest, TypedTextsBecomeWindows1252) {
  EXPECT_EQ(DicomBytes(QString::fromUtf8("Müller € ok")), "M\xFCller \x80 ok");
  EXPECT_EQ(DicomBytes(QString::fromUtf8("Ωmega")), "?mega");
  for (int code = 0x20; code < 0x100; ++code) {
    // Skipped because controls and unassigned codes do not come back; four assigned ones follow
    // below.
    if (code >= 0x7F && code < 0xA0) continue;
    const std::string byte(1, static_cast<char>(code));
    EXPECT_EQ(DicomBytes(DicomText(byte)), byte) << code;
  }
  for (int code : {0x80, 0x8A, 0x99, 0x9F}) {
    const std::string byte(1, static_cast<char>(code));
    EXPECT_EQ(DicomBytes(DicomText(byte)), byte) << code;
  }
}

TEST(PlainTextTest, SettingTextsAreUtf8) {
  EXPECT_EQ(SettingText("Suchen – jetzt"), QString::fromUtf8("Suchen – jetzt"));
  EXPECT_EQ(SettingText("a\tb"), QString("a b"));
}

}  // namespace
}  // namespace vrk
