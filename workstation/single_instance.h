#pragma once
// The single-instance guard of the workstation: an advisory lock on a file in the
// program folder, named after the Windows program's mutex. The kernel drops the lock
// when the process ends, however it ends, so a crash never leaves a stale guard.
#include <string>

#include "platform/unique_fd.h"

namespace vrk {

// ProgramFolder() + "ZELVANI_WORKSTATION.lock".
std::string InstanceLockPath();

class SingleInstanceLock {
 public:
  enum class Result {
    kAcquired,        // this process is the one instance
    kAlreadyRunning,  // another process holds the lock
    kFailed,          // the lock file could not be opened; `error` says why
  };

  SingleInstanceLock() = default;
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  // Opens (creating it owner-only when missing) and locks the file without waiting.
  Result Acquire(const std::string& path, std::string& error);
  // Unlocks; also done when the object goes.
  void Release();

 private:
  platform::UniqueFd fd_;
};

}  // namespace vrk
