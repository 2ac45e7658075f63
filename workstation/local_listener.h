#pragma once
// The local DICOM service provider's listener, as the main window starts it at
// start-up and stops it when it closes.
#include <memory>
#include <string>

namespace vrk {

class LocalListener {
 public:
  virtual ~LocalListener() = default;
  // Listens for associations to `aet` on `port`; false, with the reason in `error`,
  // when it cannot (the port taken, or below 1024 without the privilege).
  virtual bool Start(const std::string& aet, const std::string& port, std::string& error) = 0;
  // Stops listening, ends the associations being served and waits, within a bound, for
  // the listener and its workers; true when none of them runs any more.
  virtual bool Stop() = 0;
};

// The listener of this build.
std::unique_ptr<LocalListener> CreateLocalListener();

}  // namespace vrk
