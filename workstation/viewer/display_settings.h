#pragma once
// `displaysetup` (studydb/display_setup.h) in the settings file, section "ViewerFrm".
#include <string>

#include "platform/ini_file.h"
#include "studydb/display_setup.h"

namespace vrk {

inline constexpr const char* kViewerSection = "ViewerFrm";

// Every field with its default: a missing key or an empty file gives the defaults.
DisplaySetup ReadDisplaySetup(platform::IniFile& file);

// What the setup dialog stores: ImageSortOrder, ROIType, MultipleOperations,
// DoubleMonitors, SinglePort, then the four presets (WN1, WL1, WW1 … WW4), in this
// order. Part of the caller's batch when it holds one.
void WriteDisplaySetup(platform::IniFile& file, const DisplaySetup& setup);

// A preset from the setup dialog's edits: the name as typed; a level or width that is
// no whole number gives that preset's default (preset 0 to 3).
WindowPreset PresetFromEdits(int preset, const std::string& name, const std::string& level,
                             const std::string& width);

// The setup dialog's "Default" button: "Body" 80/300, "Head" 35/150, "Lung" -600/1000,
// "Bone" 1000/4000.
const std::array<WindowPreset, 4>& DefaultButtonPresets();

}  // namespace vrk
