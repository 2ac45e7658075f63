#include "discviewer/browser/disc_viewers.h"

#include <cstdlib>
#include <filesystem>

#include "reports/sr_image.h"
#include "workstation/viewer/monitor_placement.h"
#include "workstation/viewer/monitors.h"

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
    : privateFolder_(PrivateFolder()) {
  // Before any study is read: reports and ECGs drawn, reports with the disc viewer's
  // labels and signature rule.
  InstallReportDrawers(ReportImageVariant::kDiscViewer);
  // Without a private folder the viewers read no settings file: every setting its default.
  privateSettings_ = privateFolder_.empty() ? "/dev/null/vrkdisc.INI" : privateFolder_ + "vrkdisc.INI";
  std::error_code error;
  if (!privateFolder_.empty() && std::filesystem::exists(settingsFile, error))
    std::filesystem::copy_file(settingsFile, privateSettings_, error);
  for (int index = 0; index < 2; ++index) {
    auto viewer = std::make_unique<TViewerFrm>(privateSettings_, index, ViewerMode::Disc);
    viewer->SetPrompt(prompt);
    viewer->SetHeaderWindow(header);
    viewers_[static_cast<size_t>(index)] = std::move(viewer);
  }
  viewers_[0]->SetOtherViewer(viewers_[1].get());
  viewers_[1]->SetOtherViewer(viewers_[0].get());
}

DiscViewers::~DiscViewers() {
  for (auto& viewer : viewers_) viewer->SetOtherViewer(nullptr);
  for (auto& viewer : viewers_) viewer.reset();
  if (privateFolder_.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(privateFolder_, error);
}

void DiscViewers::HandOver(StudyNodes studies, QWidget& owner) {
  TViewerFrm& viewer = Viewer(0);
  const int monitor =
      SingleViewerMonitor(static_cast<int>(MonitorRects().size()), MonitorOfWindow(owner), viewer.monitorNumber);
  viewer.OpenStudy(std::move(studies), monitor, &owner);
}

}  // namespace vrk::disc
