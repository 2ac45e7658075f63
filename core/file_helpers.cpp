#include "core/file_helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>
#include <string_view>

#include "core/log_writer.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/program_folder.h"
#include "platform/system_info.h"

namespace vrk {
namespace {

constexpr std::chrono::milliseconds kCommandExecTimeout{10000};
constexpr uint64_t kMegabyte = 1000000;
constexpr int64_t kKilobyte = 1000;

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

uint32_t ClampToUint32(uint64_t value) {
  return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

// One entry of a folder, as lstat sees it: a link is a link, whatever it points to.
struct Entry {
  std::string name;
  struct stat info {};
};

// A folder opened for a walk. It is opened relative to the folder that was walked
// before (or as a path, for the first), never through a link, so that a folder that
// is swapped for a link while we walk cannot lead us out of the tree.
class FolderReader {
 public:
  FolderReader(int parent, const std::string& name) {
    const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    folder_ = fdopendir(fd);
    if (folder_ == nullptr) close(fd);
  }
  ~FolderReader() {
    if (folder_ != nullptr) closedir(folder_);
  }
  FolderReader(const FolderReader&) = delete;
  FolderReader& operator=(const FolderReader&) = delete;

  bool IsOpen() const { return folder_ != nullptr; }
  int fd() const { return dirfd(folder_); }

  // The next entry but "." and ".."; false at the end. An entry that vanished since
  // the folder was read is passed over.
  bool Next(Entry& entry) {
    while (const dirent* found = readdir(folder_)) {
      const std::string_view name = found->d_name;
      if (name == "." || name == "..") continue;
      entry.name.assign(name);
      if (fstatat(fd(), found->d_name, &entry.info, AT_SYMLINK_NOFOLLOW) == 0) return true;
    }
    return false;
  }

 private:
  DIR* folder_ = nullptr;
};

// A trailing "/" would make open follow a link of that name; the walks never do.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool MatchesFilter(std::string_view name, std::string_view filter) {
  if (filter == "*") return true;
  const size_t dot = name.rfind('.');
  return (dot == std::string_view::npos ? std::string_view() : name.substr(dot)) == filter;
}

std::string ErrorCodeHex(int error) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(error));
  return text;
}

void EmptyFolder(FolderReader& folder, std::string_view filter, int depth) {
  Entry entry;
  while (folder.Next(entry)) {
    if (S_ISDIR(entry.info.st_mode)) {
      if (depth < kMaxFolderDepth) {
        FolderReader child(folder.fd(), entry.name);
        if (child.IsOpen()) EmptyFolder(child, filter, depth + 1);
      }
      // Fails, as it should, when the filter left something in it.
      unlinkat(folder.fd(), entry.name.c_str(), AT_REMOVEDIR);
    } else if (MatchesFilter(entry.name, filter)) {
      // A link is removed itself; what it points to is not touched.
      if (unlinkat(folder.fd(), entry.name.c_str(), 0) != 0) {
        WriteLog("Error deleting: " + entry.name + ", " + ErrorCodeHex(errno));
      }
    }
    platform::ProcessPendingEvents();
  }
}

struct Tally {
  int64_t files = 0;
  int64_t thousands = 0;  // each file's size divided by 1,000 before adding
};

void TallyFolder(FolderReader& folder, int depth, Tally& tally) {
  Entry entry;
  while (folder.Next(entry)) {
    if (S_ISREG(entry.info.st_mode)) {
      ++tally.files;
      tally.thousands += entry.info.st_size / kKilobyte;
    } else if (S_ISDIR(entry.info.st_mode) && depth < kMaxFolderDepth) {
      FolderReader child(folder.fd(), entry.name);
      if (child.IsOpen()) TallyFolder(child, depth + 1, tally);
    }
    platform::ProcessPendingEvents();
  }
}

Tally TallyTree(const std::string& folder) {
  Tally tally;
  FolderReader top(AT_FDCWD, WithoutTrailingSlash(folder));
  if (top.IsOpen()) TallyFolder(top, 0, tally);
  return tally;
}

// Where a copy goes and what it makes there.
struct CopyTarget {
  bool known = false;  // the destination folder's identity, so it is not copied into itself
  dev_t device = 0;
  ino_t inode = 0;
  platform::CreationModes modes = platform::kOwnerOnlyModes;
  bool Is(const struct stat& info) const {
    return known && info.st_dev == device && info.st_ino == inode;
  }
};

bool CopyTree(int parent, const std::string& name, const std::string& sourcePath,
              const std::string& destination, int depth, const CopyTarget& target);

bool CopyEntry(FolderReader& source, const Entry& entry, const std::string& sourcePath,
               const std::string& destination, int depth, const CopyTarget& target) {
  const std::string from = platform::JoinPath(sourcePath, entry.name);
  const std::string to = platform::JoinPath(destination, entry.name);
  if (S_ISDIR(entry.info.st_mode)) {
    if (target.Is(entry.info)) return true;
    if (mkdir(to.c_str(), target.modes.folder) != 0) {
      WriteLog("ERROR, CopyDirectory, CreateDir=" + to);
      return false;
    }
    chmod(to.c_str(), target.modes.folder);  // the umask may have taken bits that are wanted
    return CopyTree(source.fd(), entry.name, from, to, depth + 1, target);
  }
  if (!S_ISREG(entry.info.st_mode)) return true;  // links and special files stay behind
  std::string error;
  const mode_t mode = (entry.info.st_mode & S_IXUSR) != 0 ? target.modes.program : target.modes.file;
  if (!platform::CopyFileAtomically(from, to, error, mode)) {
    WriteLog("ERROR, CopyDirectory, File=" + to);
    return false;
  }
  return true;
}

bool CopyTree(int parent, const std::string& name, const std::string& sourcePath,
              const std::string& destination, int depth, const CopyTarget& target) {
  if (depth > kMaxFolderDepth) {
    WriteLog("ERROR, CopyDirectory, Source=" + sourcePath);
    return false;
  }
  FolderReader source(parent, name);
  if (!source.IsOpen()) {
    WriteLog("ERROR, CopyDirectory, Source=" + sourcePath);
    return false;
  }
  Entry entry;
  while (source.Next(entry)) {
    if (!CopyEntry(source, entry, sourcePath, destination, depth, target)) return false;
    platform::ProcessPendingEvents();
  }
  return true;
}

}  // namespace

namespace detail {

bool CommandExec(const std::vector<std::string>& command, std::chrono::milliseconds timeout) {
  WriteLog("INFO, Processing command: " + platform::JoinCommandLine(command));
  const platform::ProcessResult result = platform::RunProcess(command, timeout);
  if (!result.started) {
    WriteLog("ERROR, CommandExec: " + std::to_string(static_cast<uint32_t>(result.startError)));
    return false;
  }
  if (!result.finished) {
    WriteLog("ERROR, CommandExec: " + std::to_string(kCommandTimeOutCode));
    return false;
  }
  return true;
}

std::string ThreeNumberVersion(const std::string& version) {
  int numbers[3] = {0, 0, 0};
  const char* position = version.data();
  const char* const end = version.data() + version.size();
  for (int& number : numbers) {
    const auto parsed = std::from_chars(position, end, number);
    if (parsed.ec != std::errc() || parsed.ptr == end || *parsed.ptr != '.') break;
    position = parsed.ptr + 1;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%d.%d.%d", numbers[0], numbers[1], numbers[2]);
  return text;
}

}  // namespace detail

bool CommandExec(const std::vector<std::string>& command) {
  return detail::CommandExec(command, kCommandExecTimeout);
}

std::string GetFileVersion(const std::string& path) {
  // Only our own executable carries a version we know: the build's.
  struct stat file {};
  struct stat self {};
  if (stat(path.c_str(), &file) != 0 || stat(platform::ExecutablePath().c_str(), &self) != 0) {
    return {};
  }
  if (file.st_dev != self.st_dev || file.st_ino != self.st_ino) return {};
  return detail::ThreeNumberVersion(VRK_VERSION);
}

uint32_t GetMemoryUsage() { return ClampToUint32(platform::ResidentMemoryBytes() / kMegabyte); }

uint32_t DriveType(const std::string& path) { return platform::DriveTypeOf(path); }

void GetDiskSpace(const std::string& path, uint32_t& total, uint32_t& free) {
  const auto space = platform::QueryDiskSpace(path);
  total = space ? ClampToUint32(space->totalBytes / kMegabyte) : 0;
  free = space ? ClampToUint32(space->freeBytes / kMegabyte) : 0;
}

void DeleteDirectory(const std::string& folder, const std::string& filter, bool removeFolder) {
  if (folder.empty()) return;
  const std::string path = WithoutTrailingSlash(folder);
  {
    FolderReader top(AT_FDCWD, path);
    if (top.IsOpen()) EmptyFolder(top, filter, 0);
  }
  if (removeFolder) rmdir(path.c_str());  // not empty, in use, a link or missing: left alone
}

int32_t DirectorySize(const std::string& folder) {
  return ClampToInt32(TallyTree(folder).thousands);
}

int32_t CountFiles(const std::string& folder, int32_t& totalSize) {
  const Tally tally = TallyTree(folder);
  totalSize = ClampToInt32(tally.thousands);
  return ClampToInt32(tally.files);
}

bool CopyDirectory(const std::string& source, const std::string& destination,
                   const platform::CreationModes& modes) {
  platform::MakeDirectories(destination, modes.folder);  // a failure shows as a failed copy
  CopyTarget target;
  target.modes = modes;
  struct stat info {};
  if (stat(destination.c_str(), &info) == 0) {
    // Its own folders are not copied into themselves when it lies inside the source.
    target.known = true;
    target.device = info.st_dev;
    target.inode = info.st_ino;
  }
  const std::string from = WithoutTrailingSlash(source);
  return CopyTree(AT_FDCWD, from, from, destination, 0, target);
}

int32_t FileSizeOf(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat info {};
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  close(fd);
  return regular ? ClampToInt32(info.st_size) : 0;
}

}  // namespace vrk
