/*
 * Turns a double into text, either by a pattern or in a short general form. For a pattern, the
 * value's section is parsed into digit counts and literal text, and the magnitude is rounded as a
 * string of decimal digits, not by binary arithmetic. Whether that result is zero is settled
 * before rendering, because it decides both the section and the sign. NaN and infinities return
 * early from both functions, since they have no digits to work on.
 */
#include "display/format_float.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace vrk {

namespace {

struct Section {
  std::string prefix, suffix;
  int forcedInteger = 0;   // digits written before the point even when zero
  int forcedFraction = 0;  // digits after the point always written
  int fraction = 0;        // digits after the point at most
  bool thousands = false;
};

bool IsPlaceholder(char c) { return c == '0' || c == '#' || c == '.' || c == ','; }

// Text before the first and after the last placeholder is literal; with no placeholder at all, the
// whole text becomes the prefix. "#,##0.0# kg" gives forcedInteger 1, fraction 2, forcedFraction
// 1, thousands set and the suffix " kg".
Section ParseSection(std::string_view text) {
  Section section;
  size_t first = 0;
  while (first < text.size() && !IsPlaceholder(text[first])) ++first;
  size_t last = text.size();
  while (last > first && !IsPlaceholder(text[last - 1])) --last;
  section.prefix = std::string(text.substr(0, first));
  section.suffix = std::string(text.substr(last));
  std::string_view digits = text.substr(first, last - first);
  size_t point = digits.find('.');
  std::string_view integer = digits.substr(0, point);
  // From the first "0" on, a "#" counts as forced too: "0##" forces three digits, "##0" only one.
  size_t firstZero = integer.find('0');
  if (firstZero != std::string_view::npos)
    for (size_t i = firstZero; i < integer.size(); ++i) section.forcedInteger += integer[i] == '0' || integer[i] == '#';
  section.thousands = integer.find(',') != std::string_view::npos;
  if (point != std::string_view::npos) {
    std::string_view fraction = digits.substr(point + 1);
    for (size_t i = 0; i < fraction.size(); ++i) {
      if (fraction[i] == '0' || fraction[i] == '#') ++section.fraction;
      // Taking the running count makes a "0" force the places before it as well, so ".#0" always
      // writes two.
      if (fraction[i] == '0') section.forcedFraction = section.fraction;
    }
  }
  return section;
}

// The digits of |value| rounded half away from zero to `decimals` places: integer digits
// (without leading zeros) and exactly `decimals` fraction digits.
void RoundedDigits(double magnitude, int decimals, std::string& integer, std::string& fraction) {
  std::vector<char> buffer(400);
  int n = std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals + 20, magnitude);
  std::string exact(buffer.data(), static_cast<size_t>(std::max(n, 0)));
  size_t point = exact.find('.');
  std::string whole = exact.substr(0, point) + exact.substr(point + 1, static_cast<size_t>(decimals));
  // The first dropped digit decides: 0.125 at two places gives 0.13, but 2.675, stored slightly
  // below that, gives 2.67.
  bool up = exact[point + 1 + static_cast<size_t>(decimals)] >= '5';
  for (size_t i = whole.size(); up && i-- > 0;) {
    if (whole[i] == '9') {
      whole[i] = '0';
    } else {
      ++whole[i];
      up = false;
    }
  }
  // The carry ran through every digit: 9.96 at one place turns "99" into "00", then "100", split
  // into "10" and "0".
  if (up) whole.insert(whole.begin(), '1');
  integer = whole.substr(0, whole.size() - static_cast<size_t>(decimals));
  fraction = whole.substr(whole.size() - static_cast<size_t>(decimals));
  size_t significant = integer.find_first_not_of('0');
  integer = significant == std::string::npos ? "" : integer.substr(significant);
}

std::string Render(const Section& section, double magnitude, bool minus) {
  std::string integer, fraction;
  RoundedDigits(magnitude, section.fraction, integer, fraction);
  while (static_cast<int>(integer.size()) < section.forcedInteger) integer.insert(integer.begin(), '0');
  while (static_cast<int>(fraction.size()) > section.forcedFraction && !fraction.empty() && fraction.back() == '0')
    fraction.pop_back();
  // Inserting from the right keeps the remaining positions valid. Padding zeros are grouped too: 5
  // under "0,000" reads "0,005".
  if (section.thousands)
    for (int i = static_cast<int>(integer.size()) - 3; i > 0; i -= 3) integer.insert(static_cast<size_t>(i), ",");
  std::string out = (minus ? "-" : "") + section.prefix + integer;
  if (!fraction.empty()) out += "." + fraction;
  return out + section.suffix;
}

bool RoundsToZero(const Section& section, double magnitude) {
  std::string integer, fraction;
  RoundedDigits(magnitude, section.fraction, integer, fraction);
  return integer.empty() && fraction.find_first_not_of('0') == std::string::npos;
}

}  // namespace

std::string FormatFloat(std::string_view pattern, double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  std::vector<std::string_view> sections;
  for (size_t start = 0;;) {
    size_t end = pattern.find(';', start);
    sections.push_back(pattern.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos || sections.size() == 3) break;
    start = end + 1;
  }
  const double magnitude = std::fabs(value);
  const bool negative = value < 0;
  Section chosen = ParseSection(negative && sections.size() > 1 ? sections[1] : sections[0]);
  if (RoundsToZero(chosen, magnitude)) {
    // -0.04 under "0.0;(0.0)" ends here and, lacking a third section, reads "0.0".
    Section zero = ParseSection(sections.size() > 2 ? sections[2] : sections[0]);
    return Render(zero, 0.0, false);
  }
  // With a negative section the pattern shows the sign itself: -2.5 under "0.0;(0.0)" reads
  // "(2.5)".
  return Render(chosen, magnitude, negative && sections.size() == 1);
}

std::string FloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15G", value);
  std::string text(buffer);
  size_t e = text.find('E');
  if (e == std::string::npos) return text;
  // "1.5E-05" and "1E+20" in the class library's form "1.5E-5" and "1E20".
  std::string mantissa = text.substr(0, e);
  // stoi accepts the sign and leading zeros, so "-05" becomes -5 and "+20" becomes 20.
  int exponent = std::stoi(text.substr(e + 1));
  return mantissa + "E" + std::to_string(exponent);
}

}  // namespace vrk
