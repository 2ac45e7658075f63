#pragma once
// Report texts split into lines the way a list control splits them: at CR LF, LF or CR,
// a closing line break adding no empty line.
#include <string_view>
#include <vector>

namespace vrk {

std::vector<std::string_view> SplitLines(std::string_view text);

}  // namespace vrk
