#pragma once
// The archive window (copy, move, import and re-index of studies). The program makes
// it once at start-up; its pages come with the media layer's windows.
#include <QDialog>

namespace vrk {

class TArchiveForm : public QDialog {
 public:
  TArchiveForm() { setWindowTitle("Archive"); }
};

}  // namespace vrk
