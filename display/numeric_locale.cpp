/*
 * Sets the C library's LC_NUMERIC category to "C" for the whole process.
 */
#include "display/numeric_locale.h"

#include <clocale>

namespace vrk {

void KeepNumbersInTheCLocale() { std::setlocale(LC_NUMERIC, "C"); }

}  // namespace vrk
