/*
 * Keeps an open descriptor with an exclusive flock on it as the sign of the running instance.
 * Acquire first drops a lock held earlier, and only a successful lock moves the new descriptor
 * into the member.
 */
#include "workstation/single_instance.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>

#include "platform/paths.h"
#include "platform/program_folder.h"

namespace vrk {

std::string InstanceLockPath() {
  return platform::JoinPath(platform::ProgramFolder(), "ZELVANI_WORKSTATION.lock");
}

SingleInstanceLock::Result SingleInstanceLock::Acquire(const std::string& path,
                                                       std::string& error) {
  Release();
  platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) {
    error = std::strerror(errno);
    return Result::kFailed;
  }
  // LOCK_NB makes a lock held elsewhere answer at once with EWOULDBLOCK; a call interrupted by a
  // signal is tried again.
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return Result::kAlreadyRunning;
    error = std::strerror(errno);
    return Result::kFailed;
  }
  fd_ = std::move(fd);
  return Result::kAcquired;
}

void SingleInstanceLock::Release() { fd_.reset(); }

}  // namespace vrk
