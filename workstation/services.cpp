#include "workstation/services.h"

#include "core/log_writer.h"
#include "core/settings_file.h"

namespace vrk {

Services ProgramServices(Prompt& prompt) {
  Services services;
  services.settingsFile = SettingsFilePath();
  services.prompt = &prompt;
  services.echo = [](const std::string&, const std::string&, const std::string&,
                     const std::string&, int) {
    WriteLog("ERROR, EchoSCU, this build has no DICOM network services");
    return false;
  };
  services.createListener = CreateLocalListener;
  return services;
}

}  // namespace vrk
