/*
 * Fills the record with the real functions, wrapping the echo and the film printing in lambdas
 * that fix their remaining arguments. The media settings are read once here, so a later change of
 * the settings file does not reach this copy.
 */
#include "workstation/services.h"

#include <QPrintDialog>

#include "core/settings_file.h"
#include "net/service_user.h"
#include "print/print_pdf.h"

namespace vrk {

Services ProgramServices(Prompt& prompt) {
  Services services;
  services.settingsFile = SettingsFilePath();
  services.prompt = &prompt;
  services.echo = [](const std::string& callingAET, const std::string& calledAET,
                     const std::string& host, const std::string& port, int timeoutSeconds) {
    return EchoSCU(callingAET, calledAET, host, port, timeoutSeconds, false);
  };
  services.createListener = CreateLocalListener;
  // Before the main window's start-up builds the medium jobs on it.
  services.media = ReadMediaSettings(services.settingsFile);
  services.printPDF = [](const std::string& path, bool paper) {
    return PrintPDF(path, paper, [](QPrinter& printer) {
      // The dialog writes the user's choices into the printer it is given; cancelling it returns
      // false.
      QPrintDialog dialog(&printer);
      return dialog.exec() == QDialog::Accepted;
    });
  };
  return services;
}

}  // namespace vrk
