#pragma once
// Drive letters on Linux. The settings keep the output drive as a letter, as the
// Windows program did; here a letter names a mounted volume by a fixed rule: "C" is
// the root file system, and the storage volumes mounted under /media, /run/media and
// /mnt (disks, sticks, optical discs, network shares) follow as "D", "E", … in the
// order of their mount points. The optical drives whose disc is not mounted there
// (a blank disc is never mounted) follow by device number under their block device,
// so that a recorder can be chosen as the output drive. A letter thus stays with a
// volume or drive for as long as the same set of volumes is mounted.
#include <string>
#include <vector>

#include "platform/system_info.h"

namespace vrk::platform {

struct Drive {
  char letter = 0;   // upper case
  std::string root;  // the mount point, without a trailing "/" except for "/"; for an
                     // optical drive without a mounted disc its block device ("/dev/sr0")
};

// An optical drive of the machine: its block device and device number.
struct OpticalDrive {
  std::string device;
  unsigned major = 0;
  unsigned minor = 0;
};

// The optical drives that have a block device now (/sys/class/block/sr*, /dev/srN).
std::vector<OpticalDrive> CurrentOpticalDrives();

// The drives of a mount list (ParseMountInfo) and of the optical drives: "C" for "/"
// always, then at most 23 more up to "Z". A mount point hidden by a later mount on
// the same point counts as the later one. An optical drive whose disc has a letter
// keeps that one letter.
std::vector<Drive> DrivesOfMounts(const std::vector<MountEntry>& mounts,
                                  const std::vector<OpticalDrive>& optical = {});

// The drives mounted now and the optical drives; only "C" and the optical drives
// when the mount list cannot be read.
std::vector<Drive> ListDrives();

// The root of a letter (either case) among the drives now; empty when no drive has
// it.
std::string DriveRoot(char letter);

// True when both paths exist and lie on the same device (file system). A block
// device node holds no volume of its own, so it shares a device with nothing.
bool SameDevice(const std::string& first, const std::string& second);

}  // namespace vrk::platform
