#pragma once
// The voice dictation window. The program makes one at start-up (each viewer makes
// its own later); recording and playing come with the reports layer's windows.
#include <QDialog>

namespace vrk {

class TVoiceFrm : public QDialog {
 public:
  TVoiceFrm() { setWindowTitle("Voice"); }
};

}  // namespace vrk
