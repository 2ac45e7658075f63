#pragma once
// The local clock as the report objects write it.
#include <string>

namespace vrk {

// The local time "hhnnss" (hours 00 to 23, no fraction).
std::string LocalTimeText();

}  // namespace vrk
