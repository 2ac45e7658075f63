#pragma once
// The disc viewer's two viewer windows and the hand-over of studies to the first. This
// is the one place where the browser meets the workstation's viewer window: the
// browser gives the studies it copied, and the viewer owns and frees them.
#include <QWidget>
#include <array>
#include <memory>
#include <string>

#include "studydb/study_tree.h"
#include "workstation/viewer_form.h"

namespace vrk::disc {

class DiscViewers {
 public:
  // Makes ViewerFrm 0 and 1; their making reads the section ViewerFrm of the settings
  // file (the image order among it), and they write nothing back.
  explicit DiscViewers(const std::string& settingsFile);
  ~DiscViewers();

  TViewerFrm& Viewer(int index) { return *viewers_[static_cast<size_t>(index)]; }

  // Hands the studies to viewer 0: a viewer that holds studies is closed first (its
  // studies freed), then it takes the new list and is shown, modally over `owner` on
  // a desktop of one monitor and modeless on more. An empty list opens nothing.
  void HandOver(StudyNodes studies, QWidget& owner);

  // The studies viewer 0 shows now.
  const StudyNodes& Shown() const { return shown_; }

 private:
  std::array<std::unique_ptr<TViewerFrm>, 2> viewers_;
  StudyNodes shown_;
};

}  // namespace vrk::disc
