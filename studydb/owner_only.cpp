#include "studydb/owner_only.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace vrk {

namespace {

constexpr mode_t kGroupAndOthers = 077;

// A name beside the database that no other creator in this process or another uses.
std::string CreationNameFor(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  return path + ".create-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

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
  // The file is made and closed under a name of its own and only then linked in place:
  // once the database's name exists, a connection (ours or another program's) may hold
  // POSIX locks on it, and any close() of a descriptor we opened on it would drop them.
  const std::string creation = CreationNameFor(path);
  {
    const platform::UniqueFd created(
        open(creation.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!created.valid()) return false;
  }
  const bool linked = link(creation.c_str(), path.c_str()) == 0;
  const int linkError = errno;
  unlink(creation.c_str());
  if (linked) return true;
  if (linkError != EEXIST) return false;
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void RestrictToOwner(const std::string& path) {
  // By name, never through a descriptor: opening and closing a file that SQLite has
  // open releases every lock the process holds on it. The folder is owner-only, so
  // nobody else can swap the file between the check and the change.
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  if (info.st_uid == geteuid() && (info.st_mode & kGroupAndOthers) != 0)
    chmod(path.c_str(), info.st_mode & 07700);
}

}  // namespace vrk
