#pragma once
// The report editor. The program makes one at start-up (each viewer makes its own
// later); editing and signing come with the reports layer's windows.
#include <QDialog>

namespace vrk {

class TReportForm : public QDialog {
 public:
  TReportForm() { setWindowTitle("Report"); }
};

}  // namespace vrk
