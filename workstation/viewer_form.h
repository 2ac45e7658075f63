#pragma once
// The viewer window: two for the whole run, made by the main window's start-up with
// their indexes 0 and 1. Making one loads the viewer settings (`displaysetup`) from
// the settings file; its cells, tools and timers come with the viewer's own work.
#include <QWidget>
#include <string>

namespace vrk {

class TViewerFrm : public QWidget {
 public:
  TViewerFrm(const std::string& settingsFile, int index);
  int Index() const { return index_; }

 private:
  int index_;
};

}  // namespace vrk
