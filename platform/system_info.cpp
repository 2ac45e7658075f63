/*
 * Reports memory use, disk space and the kind of drive a path lies on, from /proc, /sys and system
 * calls. The drive answer runs in stages: the path is resolved, the mount table is read and
 * parsed, the mount holding the path is picked, and its file system type, then its disk's
 * removable flag, decide the code. Failed queries come back as 0, an empty optional or
 * kDriveUnknown. The one piece of shared state is the pending-events handler, which any thread may
 * replace or run.
 */
#include "platform/system_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace vrk::platform {
namespace {

// Far more than the mount table of a crowded container; a larger text is refused.
constexpr size_t kMaxProcFileSize = 16 * 1024 * 1024;

// The pending-events handler; copied out under the lock, called outside it.
std::mutex pendingEventsMutex;
// Shared ownership keeps a handler alive for a call in progress after another thread has replaced
// it. Null means that none is set.
std::shared_ptr<const std::function<void()>> pendingEventsHandler;

// Files under /proc and /sys report no size, so they are read to their end.
std::optional<std::string> ReadSystemFile(const std::string& path, size_t limit) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    // End of file, a read error and an exceeded limit all leave here, so the descriptor is closed
    // in one place. Testing got <= 0 first keeps a negative count out of the cast. A text of
    // exactly `limit` bytes is still accepted.
    if (got <= 0 || text.size() + static_cast<size_t>(got) > limit) {
      close(fd);
      if (got == 0) return text;
      return std::nullopt;
    }
    text.append(buffer.data(), static_cast<size_t>(got));
  }
}

// Saturates at UINT64_MAX, since a wrapped product would look like a small, plausible size.
uint64_t CheckedProduct(uint64_t a, uint64_t b) {
  uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return UINT64_MAX;
  return product;
}

// The fields are views into `line`, whose text must outlive them. Runs of blanks yield no empty
// fields, and only the space character separates.
std::vector<std::string_view> SplitOnBlanks(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t begin = 0;
  while (begin < line.size()) {
    size_t end = line.find(' ', begin);
    if (end == std::string_view::npos) end = line.size();
    if (end > begin) fields.push_back(line.substr(begin, end - begin));
    begin = end + 1;
  }
  return fields;
}

// The kernel writes blanks, tabs, newlines and backslashes of a mount point as \ooo.
std::string UnescapeMountField(std::string_view field) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    // The length test comes first so that a backslash near the end is never read past. A first
    // digit of at most 3 keeps the value within a byte: \040 gives 0 * 64 + 4 * 8 + 0 = 32, a
    // blank.
    const bool octal = field[i] == '\\' && field.size() - i >= 4 && field[i + 1] >= '0' &&
                       field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
                       field[i + 3] >= '0' && field[i + 3] <= '7';
    if (!octal) {
      text.push_back(field[i]);
      continue;
    }
    text.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0')));
    i += 3;
  }
  return text;
}

bool ParseDevice(std::string_view text, unsigned& major, unsigned& minor) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const char* end = text.data() + text.size();
  const auto first = std::from_chars(text.data(), text.data() + colon, major);
  const auto second = std::from_chars(text.data() + colon + 1, end, minor);
  // Comparing the end pointers demands that each number fills its whole part: "8:1" passes, "8:1x"
  // does not. After a false return the outputs may already have been changed.
  return first.ec == std::errc() && first.ptr == text.data() + colon &&
         second.ec == std::errc() && second.ptr == end;
}

// Fields: id, parent, major:minor, root, mount point, options, optional fields ending
// with "-", file system type, source, super options.
std::optional<MountEntry> ParseMountLine(std::string_view line) {
  const std::vector<std::string_view> fields = SplitOnBlanks(line);
  if (fields.size() < 9) return std::nullopt;
  // The number of optional fields varies and may be zero, so the type is found relative to the
  // "-". In "25 1 8:1 / /data rw shared:1 - ext4 /dev/sda1 rw" the separator is field 7 and the
  // type field 8.
  size_t separator = 6;
  while (separator < fields.size() && fields[separator] != "-") ++separator;
  if (separator + 1 >= fields.size()) return std::nullopt;
  MountEntry entry;
  if (!ParseDevice(fields[2], entry.major, entry.minor)) return std::nullopt;
  // Unescaped only after the split, as a decoded blank would otherwise cut the mount point in two.
  entry.mountPoint = UnescapeMountField(fields[4]);
  entry.fileSystem = std::string(fields[separator + 1]);
  if (entry.mountPoint.empty() || entry.mountPoint.front() != '/') return std::nullopt;
  return entry;
}

// A match must end at a path component: "/data2" is not under "/data". The root needs its own case
// because its slash is already the last character compared.
bool IsAtOrUnder(const std::string& path, const std::string& mountPoint) {
  if (mountPoint == "/") return !path.empty() && path.front() == '/';
  if (!path.starts_with(mountPoint)) return false;
  return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

// A partition has no "removable" of its own; its disk, one folder up, has.
bool IsRemovableDevice(unsigned major, unsigned minor) {
  if (major == 0) return false;  // no block device behind the file system
  const std::string device =
      "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor) + "/";
  for (const char* name : {"removable", "../removable"}) {
    const auto text = ReadSystemFile(device + name, 64);
    // The first file that can be read decides, even when it says 0.
    if (text) return text->starts_with('1');
  }
  return false;
}

bool OneOf(const std::string& text, std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names) {
    if (text == name) return true;
  }
  return false;
}

}  // namespace

uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf reports failure as -1, which the casts below would turn into a huge number.
  if (pages <= 0 || pageSize <= 0) return 0;
  return CheckedProduct(static_cast<uint64_t>(pages), static_cast<uint64_t>(pageSize));
}

uint64_t ResidentMemoryBytes() {
  // "size resident shared text lib data dt", in pages.
  const auto text = ReadSystemFile("/proc/self/statm", 4096);
  if (!text) return 0;
  const std::vector<std::string_view> fields = SplitOnBlanks(*text);
  if (fields.size() < 2) return 0;
  uint64_t pages = 0;
  // Field 1 is the resident count: 2560 pages of 4096 bytes give 10485760.
  const auto parsed = std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), pages);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (parsed.ec != std::errc() || pageSize <= 0) return 0;
  return CheckedProduct(pages, static_cast<uint64_t>(pageSize));
}

std::optional<DiskSpace> QueryDiskSpace(const std::string& path) {
  struct statvfs volume {};
  int result = 0;
  do {
    result = statvfs(path.c_str(), &volume);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return std::nullopt;
  // Both block counts are in units of f_frsize, not f_bsize.
  return DiskSpace{CheckedProduct(volume.f_blocks, volume.f_frsize),
                   CheckedProduct(volume.f_bfree, volume.f_frsize)};
}

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> mounts;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    // Lines that do not parse are skipped, and the table's order is kept because MountHolding
    // depends on it.
    if (auto entry = ParseMountLine(text.substr(begin, end - begin))) {
      mounts.push_back(std::move(*entry));
    }
    begin = end + 1;
  }
  return mounts;
}

const MountEntry* MountHolding(const std::vector<MountEntry>& mounts, const std::string& path) {
  const MountEntry* holder = nullptr;
  for (const MountEntry& mount : mounts) {
    if (!IsAtOrUnder(path, mount.mountPoint)) continue;
    // The longest mount point is the closest one. On equal length the later entry wins, since a
    // later mount on the same folder covers the earlier. The result points into `mounts` and is
    // null when nothing matches.
    if (holder == nullptr || mount.mountPoint.size() >= holder->mountPoint.size()) holder = &mount;
  }
  return holder;
}

DriveTypeCode DriveTypeOfMount(const MountEntry& mount, bool removableDevice) {
  const std::string& type = mount.fileSystem;
  if (OneOf(type, {"iso9660", "udf"})) return kDriveCdRom;
  if (OneOf(type, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs"})) {
    return kDriveRemote;
  }
  if (OneOf(type, {"tmpfs", "ramfs"})) return kDriveRamDisk;
  return removableDevice ? kDriveRemovable : kDriveFixed;
}

std::optional<std::vector<MountEntry>> CurrentMounts() {
  const auto text = ReadSystemFile("/proc/self/mountinfo", kMaxProcFileSize);
  if (!text) return std::nullopt;
  return ParseMountInfo(*text);
}

DriveTypeCode DriveTypeOf(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                              &std::free);
  // Only a path that does not exist counts as having no root; other failures, such as a denied
  // folder, stay unknown.
  if (!resolved) return errno == ENOENT || errno == ENOTDIR ? kDriveNoRoot : kDriveUnknown;
  // An optical drive without a mounted disc is named by its block device, and is a
  // CD/DVD drive whether or not it holds a medium.
  struct stat node {};
  // Tested before the mount lookup, which would describe the file system holding the device node
  // instead of the drive.
  if (stat(resolved.get(), &node) == 0 && S_ISBLK(node.st_mode) &&
      major(node.st_rdev) == kOpticalDriveMajor)
    return kDriveCdRom;
  const auto mounts = CurrentMounts();
  if (!mounts) return kDriveUnknown;
  const MountEntry* mount = MountHolding(*mounts, resolved.get());
  if (mount == nullptr) return kDriveUnknown;
  return DriveTypeOfMount(*mount, IsRemovableDevice(mount->major, mount->minor));
}

void SetPendingEventsHandler(std::function<void()> handler) {
  std::shared_ptr<const std::function<void()>> shared;
  // An empty function is stored as null, so ProcessPendingEvents skips it instead of throwing
  // std::bad_function_call.
  if (handler) shared = std::make_shared<const std::function<void()>>(std::move(handler));
  const std::lock_guard lock(pendingEventsMutex);
  pendingEventsHandler = std::move(shared);
}

void ProcessPendingEvents() {
  std::shared_ptr<const std::function<void()>> handler;
  {
    const std::lock_guard lock(pendingEventsMutex);
    handler = pendingEventsHandler;
  }
  // With the lock released, the handler may itself call SetPendingEventsHandler without deadlock.
  // Calls from several threads are not serialized here.
  if (handler) (*handler)();
}

}  // namespace vrk::platform
