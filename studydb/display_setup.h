#pragma once
// The viewer's settings that the study tree reads. The window layer loads them from
// the settings file (section "ViewerFrm") and hands them over here; every thread
// reads a copy.
#include <cstdint>

namespace vrk {

struct DisplaySetup {
  // The order of a series' images: 0 none, 1 acquisition order, 2 image number,
  // 3 ascending slice position, 4 descending slice position, 5 acquisition time.
  int32_t ImageSortOrder = 1;
};

// A copy of the settings in force: the last ones set, or the defaults.
DisplaySetup CurrentDisplaySetup();

void SetDisplaySetup(const DisplaySetup& setup);

}  // namespace vrk
