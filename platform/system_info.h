#pragma once
// What the helpers need to know about the system: this process's memory, the space
// and kind of the volume that holds a path, and a way for long folder walks on the
// GUI thread to keep the windows alive.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vrk::platform {

// Resident memory of this process in bytes (/proc/self/statm); 0 when unknown.
uint64_t ResidentMemoryBytes();

// The machine's physical memory in bytes; 0 when unknown.
uint64_t PhysicalMemoryBytes();

struct DiskSpace {
  uint64_t totalBytes = 0;
  uint64_t freeBytes = 0;  // all free bytes, including those reserved for root
};

// The volume that holds the path; nothing when it cannot be queried.
std::optional<DiskSpace> QueryDiskSpace(const std::string& path);

// The drive type codes of the Windows program, which callers and settings still use.
enum DriveTypeCode : uint32_t {
  kDriveUnknown = 0,
  kDriveNoRoot = 1,  // the path does not exist
  kDriveRemovable = 2,
  kDriveFixed = 3,
  kDriveRemote = 4,
  kDriveCdRom = 5,
  kDriveRamDisk = 6,
};

// One line of /proc/self/mountinfo, the parts that decide a drive type.
struct MountEntry {
  std::string mountPoint;  // unescaped
  std::string fileSystem;
  unsigned major = 0;
  unsigned minor = 0;
};

// The mounts of a mountinfo text in its order; malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// The mounts of this process now (/proc/self/mountinfo); nothing when they cannot be
// read.
std::optional<std::vector<MountEntry>> CurrentMounts();

// The mount that holds an absolute path without links: the deepest mount point that
// is the path or a folder above it, the last mounted one where several share it.
// Nothing when no mount point fits.
const MountEntry* MountHolding(const std::vector<MountEntry>& mounts, const std::string& path);

// The type of a mount by its file system: CD/DVD (iso9660, udf), network (nfs, cifs,
// smb, sshfs), RAM disk (tmpfs, ramfs), else removable or fixed as the block device
// says.
DriveTypeCode DriveTypeOfMount(const MountEntry& mount, bool removableDevice);

// The block device number of the SCSI CD-ROM driver (sr), which serves the optical
// drives: /dev/sr0, /dev/sr1, …
inline constexpr unsigned kOpticalDriveMajor = 11;

// Linux has no drive letters, so the type is asked for the volume that holds a path:
// kDriveNoRoot for a path that does not exist, kDriveUnknown when the mounts cannot
// be read. The block device of an optical drive (or a link to it) is kDriveCdRom.
DriveTypeCode DriveTypeOf(const std::string& path);

// Lets the user interface handle its pending events; the folder walks call it after
// each entry. It does nothing until the window layer sets a handler, which must
// itself do nothing when it is called on another thread than its own. An empty
// handler removes it.
void SetPendingEventsHandler(std::function<void()> handler);
void ProcessPendingEvents();

}  // namespace vrk::platform
