/*
 * Formats the current local time as six digits; the zeros remain if localtime_r fails.
 */
#include "reports/clock_text.h"

#include <ctime>

namespace vrk {

std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[16] = "000000";
  if (localtime_r(&now, &local) != nullptr) std::strftime(text, sizeof text, "%H%M%S", &local);
  return text;
}

}  // namespace vrk
