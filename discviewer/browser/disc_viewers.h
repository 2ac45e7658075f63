#pragma once
// The disc viewer's two viewer windows and the hand-over of studies to the first. This
// is the one place where the browser meets the workstation's viewer window: the
// browser gives the studies it copied, and the viewer owns and frees them.
#include <QWidget>
#include <array>
#include <memory>
#include <string>

#include "studydb/study_tree.h"
#include "workstation/viewer/header_form.h"
#include "workstation/viewer/prompt.h"
#include "workstation/viewer/viewer_form.h"

namespace vrk::disc {

class DiscViewers {
 public:
  // Makes ViewerFrm 0 and 1 in the disc viewer's mode on the settings of
  // `settingsFile` (section ViewerFrm, the image order among it), with the program's
  // prompt and header window. The viewers read a private copy of it, removed at the
  // end: the medium's file is only ever read.
  // Installs the program's drawers of reports (the disc viewer's variant) and ECGs.
  DiscViewers(const std::string& settingsFile, Prompt* prompt, TDICOMHeader* header);
  ~DiscViewers();
  DiscViewers(const DiscViewers&) = delete;
  DiscViewers& operator=(const DiscViewers&) = delete;

  TViewerFrm& Viewer(int index) { return *viewers_[static_cast<size_t>(index)]; }
  const std::string& ViewerSettingsFile() const { return privateSettings_; }

  // Hands the studies to viewer 0, which closes first when it holds studies, then
  // shows them: modally over `owner` on a desktop of one monitor (returning when the
  // viewer closes), modeless on the monitor the browser is not on otherwise. An empty
  // list only closes the viewer.
  void HandOver(StudyNodes studies, QWidget& owner);

 private:
  std::string privateFolder_;
  std::string privateSettings_;
  std::array<std::unique_ptr<TViewerFrm>, 2> viewers_;
};

}  // namespace vrk::disc
