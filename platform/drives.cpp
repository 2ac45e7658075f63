#include "platform/drives.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string_view>

namespace vrk::platform {
namespace {

// File systems that hold files a user keeps: disks, sticks, discs and shares.
// Pseudo file systems (proc, sysfs, cgroup, tmpfs, overlay layers…) are no drives.
bool IsStorageFileSystem(std::string_view type) {
  static const std::set<std::string_view> kTypes = {
      "ext2",  "ext3", "ext4",  "xfs",     "btrfs", "f2fs", "jfs",  "reiserfs", "vfat",
      "msdos", "exfat", "ntfs", "ntfs3",   "fuseblk", "hfs", "hfsplus", "iso9660", "udf",
      "nfs",   "nfs4", "cifs",  "smb3",    "9p",    "zfs"};
  return kTypes.count(type) != 0;
}

bool UnderFolder(const std::string& path, std::string_view folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

bool IsMediaMountPoint(const std::string& path) {
  return UnderFolder(path, "/media") || UnderFolder(path, "/run/media") ||
         UnderFolder(path, "/mnt");
}

}  // namespace

std::vector<Drive> DrivesOfMounts(const std::vector<MountEntry>& mounts) {
  // The last mount on a point is the one that shows there.
  std::vector<std::string> points;
  for (const MountEntry& mount : mounts) {
    if (!IsMediaMountPoint(mount.mountPoint)) continue;
    auto same = std::find(points.begin(), points.end(), mount.mountPoint);
    if (same != points.end()) points.erase(same);
    if (IsStorageFileSystem(mount.fileSystem)) points.push_back(mount.mountPoint);
  }
  std::sort(points.begin(), points.end());

  std::vector<Drive> drives = {{'C', "/"}};
  char letter = 'D';
  for (const std::string& point : points) {
    if (letter > 'Z') break;
    drives.push_back({letter++, point});
  }
  return drives;
}

std::vector<Drive> ListDrives() {
  const auto mounts = CurrentMounts();
  return DrivesOfMounts(mounts ? *mounts : std::vector<MountEntry>{});
}

std::string DriveRoot(char letter) {
  const char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A')
                                                      : letter;
  for (const Drive& drive : ListDrives())
    if (drive.letter == upper) return drive.root;
  return {};
}

bool SameDevice(const std::string& first, const std::string& second) {
  struct stat a {}, b {};
  if (stat(first.c_str(), &a) != 0 || stat(second.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev;
}

}  // namespace vrk::platform
