/*
 * Checks number-to-text conversion by exact string comparison, through FormatFloat with a pattern
 * and FloatToStr without one.
 */
#include "display/format_float.h"

#include <gtest/gtest.h>

namespace vrk {
namespace {

// The patterns that the overlays, measurements and waveforms use.
TEST(FormatFloat, PatternsOfTheDisplay) {
  // Exact ties round away from zero: 0.125 gives 0.13 and -2.5 gives -3. The doubles nearest 2.675
  // and 1.005 lie slightly below those decimals, so they round down. A value that rounds to zero
  // loses its minus sign, and a pattern of # alone turns it into an empty string.
  struct Case {
    const char* pattern;
    double value;
    const char* text;
  } const cases[] = {
      {"##0.0", -45.26, "-45.3"},     {"##0.0", 358.4, "358.4"},      {"##0.0", 0, "0.0"},
      {"##0.0", -0.04, "0.0"},        {"#0.00", 0.5, "0.50"},         {"#0.00", 2.0, "2.00"},
      {"#0.00", 0.125, "0.13"},       {"#0.00", 2.675, "2.67"},       {"#0.00", 1.005, "1.00"},
      {"+#0.0;-#0.0;0.0", 0, "0.0"},  {"+#0.0;-#0.0;0.0", 5, "+5.0"}, {"+#0.0;-#0.0;0.0", -12.34, "-12.3"},
      {"+#0.0;-#0.0;0.0", -0.01, "0.0"},
      {"###", 250, "250"},            {"###", 0, ""},                 {"###", 0.4, ""},
      {"#0", 3.5, "4"},               {"#0", 0, "0"},                 {"#0", -2.5, "-3"},
      {"##", 99.9998, "100"},         {"##", 89.9998, "90"},          {"##", 0, ""},
      {"##", 200, "200"},             {"##.#", 25.0, "25"},           {"##.#", 0.5, ".5"},
      {"##.#", 12.34, "12.3"},        {"##.00", 25, "25.00"},         {"##.00", 0.25, ".25"},
      {"#,##0.00", 1234.5, "1,234.50"}, {"#,##0.00", 100, "100.00"}, {"#,##0.00", -1234567.891, "-1,234,567.89"},
      {"#,##0.00", 0, "0.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.pattern, c.value), c.text) << c.pattern << " " << c.value;
}

TEST(FormatFloat, GeneralForm) {
  EXPECT_EQ(FloatToStr(120), "120");
  EXPECT_EQ(FloatToStr(0.1), "0.1");
  // Widening 0.15f to double exposes the float's error, 0.15000000596046448, which appears here
  // rounded to 15 significant digits.
  EXPECT_EQ(FloatToStr(static_cast<double>(0.15f)), "0.150000005960464");
  EXPECT_EQ(FloatToStr(-2.5), "-2.5");
  // The exponent is written without a plus sign or leading zeros.
  EXPECT_EQ(FloatToStr(0.00001), "1E-5");
  EXPECT_EQ(FloatToStr(1.5e20), "1.5E20");
  EXPECT_EQ(FloatToStr(0), "0");
}

}  // namespace
}  // namespace vrk
