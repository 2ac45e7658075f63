/*
 * Keeps the two settings records in function-local statics behind one mutex. Readers get copies
 * made under the lock, so a reference to shared state never leaves these functions. The DICOM
 * service record stays empty until it is first set, and the print record starts from its member
 * defaults.
 */
#include "core/scp_setup.h"

#include <mutex>
#include <optional>

#include "core/setting_lists.h"
#include "platform/program_folder.h"

namespace vrk {

namespace {

// One lock for both records: the setup dialog replaces them together.
std::mutex settingsLock;

// Empty until the settings are read, so that the defaults follow the program folder
// until then.
std::optional<ScpSetup>& ScpSettings() {
  static std::optional<ScpSetup> settings;
  return settings;
}

struct PrintSettings {
  PrintSetup setup;
  PrintValues values;
};

PrintSettings& PrintSettingsRecord() {
  static PrintSettings settings;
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
    // The inner block releases the lock before the defaults are built, so the program folder is
    // looked up without holding it.
    std::lock_guard<std::mutex> lock(settingsLock);
    if (ScpSettings()) return *ScpSettings();
  }
  return DefaultScpSetup();
}

void SetScpSetup(const ScpSetup& setup) {
  std::lock_guard<std::mutex> lock(settingsLock);
  ScpSettings() = setup;
}

PrintSetup CurrentPrintSetup() {
  std::lock_guard<std::mutex> lock(settingsLock);
  return PrintSettingsRecord().setup;
}

PrintValues CurrentPrintValues() {
  std::lock_guard<std::mutex> lock(settingsLock);
  return PrintSettingsRecord().values;
}

void SetPrintSetup(const PrintSetup& setup) {
  // Both numbers are worked out before locking, then stored together with the setup in one hold.
  // PrintCalibration is left as it was.
  const float gamma = GammaValue(setup.gamma);
  const int32_t contrast = ContrastValue(setup.contrast);
  std::lock_guard<std::mutex> lock(settingsLock);
  PrintSettingsRecord().setup = setup;
  PrintSettingsRecord().values.PrintGammaValue = gamma;
  PrintSettingsRecord().values.PrintContrastValue = contrast;
}

void SetPrintCalibration(bool calibration) {
  std::lock_guard<std::mutex> lock(settingsLock);
  PrintSettingsRecord().values.PrintCalibration = calibration;
}

}  // namespace vrk
