/*
 * Builds a viewer window, keeps its index and hands the display setup read from settings to
 * SetDisplaySetup.
 */
#include "workstation/viewer_form.h"

#include "platform/ini_file.h"
#include "workstation/display_settings.h"

namespace vrk {

TViewerFrm::TViewerFrm(const std::string& settingsFile, int index) : index_(index) {
  setWindowTitle("Viewer");
  platform::IniFile file(settingsFile);
  SetDisplaySetup(ReadDisplaySetup(file));
}

}  // namespace vrk
