#include "core/scp_setup.h"

#include <mutex>
#include <optional>

#include "platform/program_folder.h"

namespace vrk {

namespace {

std::mutex settingsLock;

// Empty until the window layer sets them, so that the defaults follow the program
// folder until then.
std::optional<ScpSetup>& Settings() {
  static std::optional<ScpSetup> settings;
  return settings;
}

}  // namespace

ScpSetup DefaultScpSetup() {
  ScpSetup setup;
  setup.Imagebox = platform::ProgramFolder() + "imagebox";
  return setup;
}

ScpSetup CurrentScpSetup() {
  {
    std::lock_guard<std::mutex> lock(settingsLock);
    if (Settings()) return *Settings();
  }
  return DefaultScpSetup();
}

void SetScpSetup(const ScpSetup& setup) {
  std::lock_guard<std::mutex> lock(settingsLock);
  Settings() = setup;
}

}  // namespace vrk
