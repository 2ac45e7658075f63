#pragma once
// Readable listings of a data set, one element at a time: lines for the log, rows of
// a six-column grid (group, element, length, VR, name, value) for the header window.
#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "core/string_grid.h"

namespace vrk {

// The value as the listings show it: numbers for the binary number VRs, the text up
// to its first NUL otherwise, a UID's name after it; empty for sequences, values of
// 255 bytes or more and elements without a value.
std::string DumpValueText(const DcmTag& tag);

// "(GGGG,EEEE), len, VR, name: value", with "..." for each nesting level above 1.
std::string FormatDumpLine(const DcmTag& tag, int level);

// Fills the six cells of row index + 1.
void FormatDumpRow(const DcmTag& tag, StringGrid& grid, int index);

}  // namespace vrk
