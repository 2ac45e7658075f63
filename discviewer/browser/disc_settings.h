#pragma once
// The disc viewer's settings file and what the study browser reads from it. The
// program runs from a medium, which must stay as it was written: the file is only
// read, and the browser never writes it.
#include <string>

#include "platform/ini_file.h"

namespace vrk::disc {

// The settings file: the executable's path with its extension replaced by ".INI"
// when that file exists or the program's folder is writable (a folder copied to a
// hard disk); otherwise (the program on a read-only medium without one) "vrkdisc.INI"
// in the user's configuration folder: $XDG_CONFIG_HOME/vrkdisc, or
// $HOME/.config/vrkdisc. Nothing is created.
std::string DiscSettingsPath(const std::string& executablePath);

// The texts of the study browser, each a setting with its English default.
struct BrowserTexts {
  std::string studyHeaders[5];   // "ID" (fixed), Name, Date, Description, Acc. Number
  std::string seriesHeaders[4];  // Series Number, Modality, Series Description, Images
  std::string viewHint, helpHint, aboutHint, endHint;
  // Opened by a click on the logo; empty: the logo opens nothing.
  std::string webAddress;
};

BrowserTexts ReadBrowserTexts(platform::IniFile& file);

// Fixed column widths of the study and the series grid, in pixels.
inline constexpr int kStudyColumnWidths[5] = {100, 180, 80, 180, 100};
inline constexpr int kSeriesColumnWidths[4] = {80, 80, 200, 80};

}  // namespace vrk::disc
