#pragma once
// `displaysetup`: the viewer's settings, one record for the whole program. The window
// layer loads it from the settings file (section "ViewerFrm") and hands it over here;
// the study tree reads the image order, the viewers and the print window the rest.
// Every thread reads a copy.
#include <array>
#include <cstdint>
#include <string>

namespace vrk {

// A named window/level of the viewer's preset menu.
struct WindowPreset {
  std::string Name;
  int32_t Level = 0;
  int32_t Width = 0;
};

struct DisplaySetup {
  // The order of a series' images: 0 none, 1 acquisition order, 2 image number,
  // 3 ascending slice position, 4 descending slice position, 5 acquisition time.
  int32_t ImageSortOrder = 1;
  // The ellipse was the checked measurement item when a viewer last closed.
  bool ROIType = false;
  bool MultipleOperations = true;
  bool DoubleMonitors = false;
  // Single-cell browsing: one cell, stepping on past a series' ends into the next.
  bool SinglePort = false;
  // Given to every cell for its overlay texts, and read by the print window.
  bool SecondLevelText = true;
  bool Invert = true;
  // The Cobb angle was the checked measurement item when a viewer last closed.
  bool CobbAngle = false;
  std::array<WindowPreset, 4> Presets = {{{"Thorax", 80, 300},
                                          {"Head", 35, 150},
                                          {"Lung", -600, 1000},
                                          {"Bone", 1000, 4000}}};
};

// A copy of the settings in force: the last ones set, or the defaults.
DisplaySetup CurrentDisplaySetup();

void SetDisplaySetup(const DisplaySetup& setup);

}  // namespace vrk
