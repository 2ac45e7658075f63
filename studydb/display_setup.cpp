/*
 * Keeps the single settings record behind one mutex and passes it in and out only as whole copies.
 */
#include "studydb/display_setup.h"

#include <mutex>

namespace vrk {

namespace {

std::mutex settingsLock;

DisplaySetup& Settings() {
  static DisplaySetup settings;
  return settings;
}

}  // namespace

DisplaySetup CurrentDisplaySetup() {
  const std::lock_guard<std::mutex> lock(settingsLock);
  // The copy is made before the lock is released.
  return Settings();
}

void SetDisplaySetup(const DisplaySetup& setup) {
  const std::lock_guard<std::mutex> lock(settingsLock);
  Settings() = setup;
}

}  // namespace vrk
