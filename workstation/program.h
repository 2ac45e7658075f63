#pragma once
// The workstation program as a whole: its long-lived windows, made in their order,
// and its entry (the single-instance guard, the event loop and the end).
#include <QApplication>
#include <array>
#include <memory>

#include "workstation/archive_form.h"
#include "workstation/destination_form.h"
#include "workstation/find_form.h"
#include "workstation/viewer/header_form.h"
#include "workstation/report_form.h"
#include "workstation/services.h"
#include "workstation/setup_form.h"
#include "workstation/viewer/viewer_form.h"
#include "workstation/voice_form.h"

namespace vrk {

// The windows that live from start-up to the end, destroyed in the reverse order.
struct ProgramWindows {
  std::unique_ptr<TFindForm> FindForm;
  std::unique_ptr<TArchiveForm> ArchiveForm;
  std::unique_ptr<TForm3> Form3;
  std::unique_ptr<TQSsetup> QSsetup;
  std::unique_ptr<TDICOMHeader> DICOMHeader;
  std::unique_ptr<TVoiceFrm> VoiceFrm;
  std::unique_ptr<TReportForm> ReportForm;
  // Made by the main window's start-up.
  std::array<std::unique_ptr<TViewerFrm>, 2> ViewerFrm;
};

// Makes the windows in the program's order: the main window first (its creation runs
// before any other window exists), then the archive window, the destination chooser,
// the setup dialog, the header window, the voice window and the report editor.
void CreateForms(const Services& services, ProgramWindows& windows);

// The program: one instance per program folder ("Application is already Running" and
// exit code 0 for a second), the windows, the event loop until the main window
// closes. SIGTERM, SIGINT and SIGHUP close the main window as the user would. The exit
// code, 0.
int WinMain(int argc, char** argv);

}  // namespace vrk
