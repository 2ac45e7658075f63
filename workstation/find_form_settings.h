#pragma once
// The main window's sections of the settings file: "FindForm" (captions and hints,
// the configuration password, the deletion of old studies, the modality filter) and
// the header rows of its two grids, "FindForm_StringGrid1" and "FindForm_StringGrid2".
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/ini_file.h"

namespace vrk {

inline constexpr const char* kFindFormSection = "FindForm";

struct FindFormSettings {
  // The caption and hint texts by control name, in the section's key order.
  std::vector<std::pair<std::string, std::string>> Texts;
  bool ConfigPass = false;
  std::string ConfigPassword = "pqd5812";
  bool DeleteOlder = false;
  int32_t QueryModality = 0;
  std::array<std::string, 7> StudyHeaders;
  std::array<std::string, 4> SeriesHeaders;

  // The text for a control; empty when the section has no such key.
  std::string Text(const std::string& control) const;
};

// The text keys of section "FindForm" with their defaults, in file order.
const std::vector<std::pair<std::string, std::string>>& FindFormTextKeys();

// Reads every key with its default.
FindFormSettings ReadFindFormSettings(platform::IniFile& file);

// The one key of the section that the program writes.
bool WriteQueryModality(platform::IniFile& file, int32_t index);

}  // namespace vrk
