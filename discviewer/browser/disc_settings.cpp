/*
 * Finds the settings file and reads the study browser's texts. DiscSettingsPath tries its
 * candidates in a fixed order and returns the first that fits, touching the disk only to look.
 * ReadBrowserTexts takes an IniFile that is already set up and fills a BrowserTexts from it. The
 * two share no state: making the IniFile from the path is left to the caller.
 */
#include "discviewer/browser/disc_settings.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace vrk::disc {

std::string DiscSettingsPath(const std::string& executablePath) {
  namespace fs = std::filesystem;
  const fs::path own = fs::path(executablePath).replace_extension(".INI");
  std::error_code error;
  // The existence test comes before the write test, so a file supplied on a read-only medium wins
  // over the user's folder.
  if (fs::exists(own, error)) return own.string();
  const std::string folder = own.parent_path().string();
  // A bare program name has no parent folder and goes on to the user's folder, even where the
  // current folder is writable.
  if (!folder.empty() && ::access(folder.c_str(), W_OK) == 0) return own.string();
  std::string configHome;
  // A relative value is passed over, since its meaning would change with the current folder.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    configHome = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    configHome = std::string(home) + "/.config";
  } else {
    return own.string();
  }
  return configHome + "/vrkdisc/vrkdisc.INI";
}

BrowserTexts ReadBrowserTexts(platform::IniFile& file) {
  BrowserTexts texts;
  const char* studyGrid = "TFindForm_StringGrid1";
  const char* seriesGrid = "TFindForm_StringGrid2";
  texts.studyHeaders[0] = "ID";
  texts.studyHeaders[1] = file.ReadString(studyGrid, "PatientName", "Name");
  texts.studyHeaders[2] = file.ReadString(studyGrid, "StudyDate", "Date");
  texts.studyHeaders[3] = file.ReadString(studyGrid, "StudyDescription", "Description");
  texts.studyHeaders[4] = file.ReadString(studyGrid, "AccessionNumber", "Acc. Number");
  texts.seriesHeaders[0] = file.ReadString(seriesGrid, "SeriesNumber", "Series Number");
  texts.seriesHeaders[1] = file.ReadString(seriesGrid, "Modality", "Modality");
  texts.seriesHeaders[2] = file.ReadString(seriesGrid, "SeriesDescription", "Series Description");
  texts.seriesHeaders[3] = file.ReadString(seriesGrid, "Images", "Images");
  texts.viewHint = file.ReadString("TFindForm", "ViewBtn", "View");
  texts.helpHint = file.ReadString("TFindForm", "HelpBtn", "Help");
  texts.aboutHint = file.ReadString("TFindForm", "AboutBtn", "About");
  texts.endHint = file.ReadString("TFindForm", "EndBtn", "Exit");
  texts.webAddress = file.ReadString("TFindForm", "WebAddress", "");
  return texts;
}

}  // namespace vrk::disc
