#pragma once
// Drive letters on Linux. The settings keep the output drive as a letter, as the
// Windows program did; here a letter names a mounted volume by a fixed rule: "C" is
// the root file system, and the storage volumes mounted under /media, /run/media and
// /mnt (disks, sticks, optical discs, network shares) follow as "D", "E", … in the
// order of their mount points. A letter thus stays with a volume for as long as the
// same set of volumes is mounted.
#include <string>
#include <vector>

#include "platform/system_info.h"

namespace vrk::platform {

struct Drive {
  char letter = 0;   // upper case
  std::string root;  // the mount point, without a trailing "/" except for "/"
};

// The drives of a mount list (ParseMountInfo): "C" for "/" always, then at most 23
// more up to "Z". A mount point hidden by a later mount on the same point counts as
// the later one.
std::vector<Drive> DrivesOfMounts(const std::vector<MountEntry>& mounts);

// The drives mounted now; only "C" when the mount list cannot be read.
std::vector<Drive> ListDrives();

// The mount point of a letter (either case) among the drives mounted now; empty when
// no drive has it.
std::string DriveRoot(char letter);

// True when both paths exist and lie on the same device (file system).
bool SameDevice(const std::string& first, const std::string& second);

}  // namespace vrk::platform
