#include "discviewer/browser/disc_viewers.h"

#include <cstdlib>
#include <filesystem>

#include "workstation/modal_window.h"
#include "workstation/monitor_placement.h"
#include "workstation/monitors.h"

namespace vrk::disc {

namespace {

// A private folder for the viewers' copy of the settings; empty when none can be made.
std::string PrivateFolder() {
  std::error_code error;
  std::string pattern = (std::filesystem::temp_directory_path(error) / "vrkdisc-XXXXXX").string();
  if (error || ::mkdtemp(pattern.data()) == nullptr) return "";
  return pattern + "/";
}

}  // namespace

DiscViewers::DiscViewers(const std::string& settingsFile, Prompt* prompt, TDICOMHeader* header)
    : privateFolder_(PrivateFolder()), prompt_(prompt), header_(header) {
  // Without a private folder the viewers read no settings file: every setting its default.
  privateSettings_ = privateFolder_.empty() ? "/dev/null/vrkdisc.INI" : privateFolder_ + "vrkdisc.INI";
  std::error_code error;
  if (!privateFolder_.empty() && std::filesystem::exists(settingsFile, error))
    std::filesystem::copy_file(settingsFile, privateSettings_, error);
  for (int index = 0; index < 2; ++index)
    viewers_[static_cast<size_t>(index)] = std::make_unique<TViewerFrm>(privateSettings_, index);
}

DiscViewers::~DiscViewers() {
  for (auto& viewer : viewers_) viewer.reset();
  if (privateFolder_.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(privateFolder_, error);
}

void DiscViewers::HandOver(StudyNodes studies, QWidget& owner) {
  // The viewer window's own opening takes over here once it shows studies (with the
  // prompt and header window given to it at creation):
  //   viewer.OpenStudy(std::move(studies), monitor, &owner);
  // until then the list is held beside the viewer for as long as it is shown.
  TViewerFrm& viewer = Viewer(0);
  if (!shown_.empty()) {
    viewer.close();
    shown_.clear();
  }
  if (studies.empty()) return;
  shown_ = std::move(studies);
  viewer.setWindowTitle("DICOM Viewer");
  if (MonitorRects().size() <= 1) {
    ShowModal(viewer, owner);
    return;
  }
  const int monitor = SingleViewerMonitor(static_cast<int>(MonitorRects().size()), MonitorOfWindow(owner), 0);
  viewer.move(MonitorRects()[static_cast<size_t>(monitor)].left, MonitorRects()[static_cast<size_t>(monitor)].top);
  viewer.show();
}

}  // namespace vrk::disc
