#include "studydb/owner_only.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace vrk {

namespace {

constexpr mode_t kGroupAndOthers = 077;

}  // namespace

bool PrepareOwnerOnlyFolder(const std::string& folder) {
  if (!platform::MakeDirectories(folder)) return false;
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  if (info.st_uid == geteuid() && (info.st_mode & kGroupAndOthers) != 0)
    chmod(folder.c_str(), info.st_mode & 07700);
  return true;
}

bool CreateOwnerOnlyFile(const std::string& path) {
  const platform::UniqueFd created(
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (created.valid()) return true;
  if (errno != EEXIST) return false;
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void RestrictToOwner(const std::string& path) {
  // Opened without following a link, then changed through the descriptor: what is
  // changed is what was checked.
  const platform::UniqueFd file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return;
  struct stat info {};
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  if (info.st_uid == geteuid() && (info.st_mode & kGroupAndOthers) != 0)
    fchmod(file.get(), info.st_mode & 07700);
}

}  // namespace vrk
