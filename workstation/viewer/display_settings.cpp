/*
 * Moves the viewer's display settings between the settings file and a DisplaySetup, and turns the
 * setup dialog's typed presets into values. Reading and writing use the same section and key
 * names, so a key renamed in one must be renamed in the other. SecondLevelText, Invert and
 * CobbAngle are read but not written here.
 */
#include "workstation/viewer/display_settings.h"

#include <charconv>

namespace vrk {
namespace {

// Keys count from 1 while the array counts from 0: "WL" with index 0 gives "WL1".
std::string PresetKey(const char* prefix, size_t index) {
  return prefix + std::to_string(index + 1);
}

// A whole decimal number, sign allowed, nothing else.
bool ParseWholeNumber(const std::string& text, int32_t& value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // std::from_chars takes a minus sign but no plus sign, so a plus is stepped over first.
  if (begin != end && *begin == '+') ++begin;
  const auto [stop, fault] = std::from_chars(begin, end, value);
  return begin != end && fault == std::errc() && stop == end;
}

}  // namespace

DisplaySetup ReadDisplaySetup(platform::IniFile& file) {
  const DisplaySetup defaults;
  DisplaySetup setup;
  setup.ImageSortOrder = file.ReadInteger(kViewerSection, "ImageSortOrder", defaults.ImageSortOrder);
  setup.ROIType = file.ReadBool(kViewerSection, "ROIType", defaults.ROIType);
  setup.MultipleOperations =
      file.ReadBool(kViewerSection, "MultipleOperations", defaults.MultipleOperations);
  setup.DoubleMonitors = file.ReadBool(kViewerSection, "DoubleMonitors", defaults.DoubleMonitors);
  setup.SinglePort = file.ReadBool(kViewerSection, "SinglePort", defaults.SinglePort);
  setup.SecondLevelText =
      file.ReadBool(kViewerSection, "SecondLevelText", defaults.SecondLevelText);
  // Read as an integer, so any value but 0 counts as true; a missing key gives 1, hence true.
  setup.Invert = file.ReadInteger(kViewerSection, "Invert", 1) != 0;
  setup.CobbAngle = file.ReadInteger(kViewerSection, "CobbAngle", 0) != 0;
  for (size_t i = 0; i < setup.Presets.size(); ++i) {
    const WindowPreset& preset = defaults.Presets[i];
    setup.Presets[i].Name = file.ReadString(kViewerSection, PresetKey("WN", i), preset.Name);
    setup.Presets[i].Level = file.ReadInteger(kViewerSection, PresetKey("WL", i), preset.Level);
    setup.Presets[i].Width = file.ReadInteger(kViewerSection, PresetKey("WW", i), preset.Width);
  }
  return setup;
}

void WriteDisplaySetup(platform::IniFile& file, const DisplaySetup& setup) {
  platform::IniFile::Batch batch(file);
  file.WriteInteger(kViewerSection, "ImageSortOrder", setup.ImageSortOrder);
  file.WriteBool(kViewerSection, "ROIType", setup.ROIType);
  file.WriteBool(kViewerSection, "MultipleOperations", setup.MultipleOperations);
  file.WriteBool(kViewerSection, "DoubleMonitors", setup.DoubleMonitors);
  file.WriteBool(kViewerSection, "SinglePort", setup.SinglePort);
  for (size_t i = 0; i < setup.Presets.size(); ++i) {
    file.WriteString(kViewerSection, PresetKey("WN", i), setup.Presets[i].Name);
    file.WriteInteger(kViewerSection, PresetKey("WL", i), setup.Presets[i].Level);
    file.WriteInteger(kViewerSection, PresetKey("WW", i), setup.Presets[i].Width);
  }
}

WindowPreset PresetFromEdits(int preset, const std::string& name, const std::string& level,
                             const std::string& width) {
  // at() throws std::out_of_range for a preset outside the array; a negative number becomes a huge
  // index and throws too.
  const WindowPreset defaults = DisplaySetup().Presets.at(static_cast<size_t>(preset));
  WindowPreset result{name, defaults.Level, defaults.Width};
  // The reset is needed because a failed parse may already have stored a number: "40x" puts 40 in
  // Level before the trailing x is rejected.
  if (!ParseWholeNumber(level, result.Level)) result.Level = defaults.Level;
  if (!ParseWholeNumber(width, result.Width)) result.Width = defaults.Width;
  return result;
}

const std::array<WindowPreset, 4>& DefaultButtonPresets() {
  static const std::array<WindowPreset, 4> presets = {
      {{"Body", 80, 300}, {"Head", 35, 150}, {"Lung", -600, 1000}, {"Bone", 1000, 4000}}};
  return presets;
}

}  // namespace vrk
