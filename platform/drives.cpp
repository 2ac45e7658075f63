/*
 * Works out drive letters from the mounted volumes and the optical drives. ListDrives gathers both
 * and hands them to DrivesOfMounts, which asks the system nothing and so depends on its arguments
 * alone. DriveRoot searches a list made anew for each call, so no result is kept between calls.
 * SameDevice stands apart and compares the device numbers of two paths.
 */
#include "platform/drives.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string_view>
#include <tuple>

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

// Matches whole path components below the folder: "/mnt/usb" is under "/mnt", but "/mnt" itself
// and "/mnt2/usb" are not.
bool UnderFolder(const std::string& path, std::string_view folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

bool IsMediaMountPoint(const std::string& path) {
  return UnderFolder(path, "/media") || UnderFolder(path, "/run/media") ||
         UnderFolder(path, "/mnt");
}

}  // namespace

std::vector<OpticalDrive> CurrentOpticalDrives() {
  std::vector<OpticalDrive> drives;
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/sys/class/block", error), end;
       !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    // Takes "sr" followed by digits only, such as "sr0" or "sr12"; "sr" alone and "sda" are passed
    // over.
    if (name.size() < 3 || name.compare(0, 2, "sr") != 0 ||
        name.find_first_not_of("0123456789", 2) != std::string::npos)
      continue;
    const std::string device = "/dev/" + name;
    struct stat node {};
    if (stat(device.c_str(), &node) != 0 || !S_ISBLK(node.st_mode)) continue;
    drives.push_back({device, major(node.st_rdev), minor(node.st_rdev)});
  }
  return drives;
}

std::vector<Drive> DrivesOfMounts(const std::vector<MountEntry>& mounts,
                                  const std::vector<OpticalDrive>& optical) {
  // The last mount on a point is the one that shows there.
  std::vector<const MountEntry*> shown;
  for (const MountEntry& mount : mounts) {
    if (!IsMediaMountPoint(mount.mountPoint)) continue;
    // Done before the file system is checked: a tmpfs mounted later over a disk hides it, so the
    // point then gets no letter at all.
    std::erase_if(shown, [&](const MountEntry* e) { return e->mountPoint == mount.mountPoint; });
    if (IsStorageFileSystem(mount.fileSystem)) shown.push_back(&mount);
  }
  std::sort(shown.begin(), shown.end(),
            [](const MountEntry* a, const MountEntry* b) { return a->mountPoint < b->mountPoint; });

  std::vector<Drive> drives = {{'C', "/"}};
  char letter = 'D';
  for (const MountEntry* mount : shown) {
    // "D" to "Z" are 23 letters. Once they are used up the optical drives can't get one either.
    if (letter > 'Z') return drives;
    drives.push_back({letter++, mount->mountPoint});
  }

  // A drive whose disc already has a letter gets no second one.
  std::vector<const OpticalDrive*> unmounted;
  for (const OpticalDrive& drive : optical) {
    const bool hasLetter = std::any_of(shown.begin(), shown.end(), [&](const MountEntry* m) {
      return m->major == drive.major && m->minor == drive.minor;
    });
    if (!hasLetter) unmounted.push_back(&drive);
  }
  // Sorted by number, as names would put "/dev/sr10" before "/dev/sr2".
  std::sort(unmounted.begin(), unmounted.end(), [](const OpticalDrive* a, const OpticalDrive* b) {
    return std::tie(a->major, a->minor, a->device) < std::tie(b->major, b->minor, b->device);
  });
  for (const OpticalDrive* drive : unmounted) {
    if (letter > 'Z') break;
    drives.push_back({letter++, drive->device});
  }
  return drives;
}

std::vector<Drive> ListDrives() {
  const auto mounts = CurrentMounts();
  return DrivesOfMounts(mounts ? *mounts : std::vector<MountEntry>{}, CurrentOpticalDrives());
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
  // For a device node st_dev is the file system that holds the node, so "/dev/sr0" and "/dev/sr1"
  // would otherwise seem to share a device.
  if (S_ISBLK(a.st_mode) || S_ISBLK(b.st_mode)) return false;
  return a.st_dev == b.st_dev;
}

}  // namespace vrk::platform
