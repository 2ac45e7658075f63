#pragma once
// Numbers as texts in the class library's forms, with "." as the decimal point and ","
// as the thousands separator whatever the locale.
#include <string>
#include <string_view>

namespace vrk {

// A number by a format pattern: "0" a digit always written, "#" a digit written when
// significant, "." the decimal point (left out when no decimal follows), "," anywhere
// in the integer part turns on thousands separators; other characters before and after
// the digits are copied. Up to three sections split by ";": positive, negative (written
// without a sign of its own) and zero; a value that rounds to zero takes the zero section
// and never a minus sign. Rounding is half away from zero on the exact decimal value.
// FormatFloat("##0.0", -45.26) is "-45.3"; FormatFloat("##", 0) is "".
std::string FormatFloat(std::string_view pattern, double value);

// The general text of a number: up to 15 significant digits, no trailing zeros, an
// exponent ("1.5E-5", "1E20") only where the plain form would be too long.
std::string FloatToStr(double value);

}  // namespace vrk
