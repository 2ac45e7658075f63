/*
 * Checks parsing and classification on fixed input, and the live queries against what the kernel
 * or the standard library says. The mount table text goes through ParseMountInfo and the result
 * through MountHolding, and DriveTypeOfMount gets made-up entries, so those results do not depend
 * on the machine. The tests of paths, memory and disk space read the running system and leave room
 * for what differs or changes there.
 */
#include "platform/system_info.h"

#include <linux/magic.h>
#include <sys/statfs.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "support/temp_dir.h"

namespace vrk::platform {
namespace {

// The third field is the device as major:minor and the fifth the mount point; the file system type
// follows the lone "-", after any optional fields. Of the ten lines, the one without fields and
// the one with a relative mount point must be skipped, which leaves 8. /mnt/share appears twice,
// so the order of lines matters.
constexpr const char* kMountInfo =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "29 28 0:26 / /dev/shm rw - tmpfs tmpfs rw\n"
    "30 28 11:0 / /media/cdrom ro master:3 - iso9660 /dev/sr0 ro\n"
    "31 28 8:17 / /media/my\\040stick rw - vfat /dev/sdb1 rw\n"
    "32 28 0:40 / /mnt/share rw - nfs4 server:/export rw\n"
    "33 32 0:41 / /mnt/share/inner rw - cifs //host/x rw\n"
    "this line is not a mount\n"
    "34 28 0:42 / relative rw - ext4 /dev/x rw\n"
    "35 28 0:43 / /mnt/share rw - ramfs none rw\n";

TEST(MountInfoTest, ParsesFieldsUnescapesAndSkipsMalformedLines) {
  const std::vector<MountEntry> mounts = ParseMountInfo(kMountInfo);
  ASSERT_EQ(mounts.size(), 8u);
  EXPECT_EQ(mounts[1].mountPoint, "/");
  EXPECT_EQ(mounts[1].fileSystem, "ext4");  // past the optional "shared:1"
  EXPECT_EQ(mounts[1].major, 254u);
  EXPECT_EQ(mounts[3].fileSystem, "iso9660");
  // The kernel writes a space in a mount point as the octal escape \040, which must be turned back
  // before paths can be compared.
  EXPECT_EQ(mounts[4].mountPoint, "/media/my stick");
  EXPECT_EQ(mounts[4].major, 8u);
  EXPECT_EQ(mounts[4].minor, 17u);
  EXPECT_TRUE(ParseMountInfo("").empty());
  // The first line has a device that is not a number, the second lacks the "-" before the type.
  EXPECT_TRUE(ParseMountInfo("1 2 x:y / /a rw - ext4 s rw\n1 2 3:4 / /a rw ext4\n").empty());
}

TEST(MountInfoTest, TheDeepestAndLatestMountHoldsAPath) {
  const std::vector<MountEntry> mounts = ParseMountInfo(kMountInfo);
  struct Case {
    std::string path;
    std::string mountPoint;
    std::string fileSystem;
  };
  // The longest mount point that is the path itself or a parent folder of it wins, and the later
  // entry wins between equal ones. /dev/shmem shares only letters with /dev/shm, so it falls back
  // to "/".
  for (const Case& c : std::vector<Case>{
           {"/", "/", "ext4"},
           {"/home/user", "/", "ext4"},
           {"/dev/shm/x", "/dev/shm", "tmpfs"},
           {"/dev/shmem", "/", "ext4"},  // a prefix is not a parent folder
           {"/media/my stick/a.dcm", "/media/my stick", "vfat"},
           {"/mnt/share", "/mnt/share", "ramfs"},  // mounted over the nfs share
           {"/mnt/share/inner/b", "/mnt/share/inner", "cifs"},
       }) {
    const MountEntry* mount = MountHolding(mounts, c.path);
    ASSERT_NE(mount, nullptr) << c.path;
    EXPECT_EQ(mount->mountPoint, c.mountPoint) << c.path;
    EXPECT_EQ(mount->fileSystem, c.fileSystem) << c.path;
  }
  // A relative path lies under no mount point, not even "/", and an empty table holds nothing.
  EXPECT_EQ(MountHolding(mounts, "relative/path"), nullptr);
  EXPECT_EQ(MountHolding({}, "/"), nullptr);
}

TEST(DriveTypeTest, FileSystemsAndDevicesMapToTheCodes) {
  struct Case {
    std::string fileSystem;
    bool removable;
    DriveTypeCode expected;
  };
  // The file system type is judged before the removable flag: udf is a CD-ROM even when removable.
  // The flag decides only for ordinary disk file systems, so ext4 appears with both values.
  for (const Case& c : std::vector<Case>{
           {"iso9660", false, kDriveCdRom},  {"udf", true, kDriveCdRom},
           {"nfs", false, kDriveRemote},     {"nfs4", false, kDriveRemote},
           {"cifs", false, kDriveRemote},    {"smb3", false, kDriveRemote},
           {"fuse.sshfs", false, kDriveRemote}, {"tmpfs", false, kDriveRamDisk},
           {"ramfs", false, kDriveRamDisk},  {"vfat", true, kDriveRemovable},
           {"ext4", true, kDriveRemovable},  {"ext4", false, kDriveFixed},
           {"btrfs", false, kDriveFixed},
       }) {
    const MountEntry mount{"/m", c.fileSystem, 8, 0};
    EXPECT_EQ(DriveTypeOfMount(mount, c.removable), c.expected)
        << c.fileSystem << (c.removable ? " removable" : "");
  }
}

TEST(DriveTypeTest, PathsOfThisSystem) {
  test::TempDir temp;
  const std::string file = temp.file("f");
  std::filesystem::create_directory(file);
  // A missing path must not take the type of the mount that holds its parent folder.
  EXPECT_EQ(DriveTypeOf(temp.file("missing")), kDriveNoRoot);
  EXPECT_EQ(DriveTypeOf(temp.file("missing/deeper")), kDriveNoRoot);
  EXPECT_EQ(DriveTypeOf(""), kDriveNoRoot);
  // The kernel's own word on the file system type, where it is decisive.
  struct statfs volume {};
  ASSERT_EQ(statfs(temp.path().c_str(), &volume), 0);
  const DriveTypeCode type = DriveTypeOf(temp.path().string());
  if (volume.f_type == TMPFS_MAGIC) {
    EXPECT_EQ(type, kDriveRamDisk);
  } else {
    // The temporary folder may lie on a local disk, a removable one or a network share, so only
    // the types that cannot be right are ruled out.
    EXPECT_TRUE(type == kDriveFixed || type == kDriveRemovable || type == kDriveRemote) << type;
  }
  if (statfs("/dev/shm", &volume) == 0 && volume.f_type == TMPFS_MAGIC) {
    EXPECT_EQ(DriveTypeOf("/dev/shm"), kDriveRamDisk);
    // The dots must be resolved before the comparison with mount points, which is made on the text
    // of the path.
    EXPECT_EQ(DriveTypeOf("/dev/shm/../shm/."), kDriveRamDisk);
  }
}

TEST(ResidentMemoryTest, GrowsWithTouchedMemory) {
  const uint64_t before = ResidentMemoryBytes();
  EXPECT_GT(before, 0u);
  constexpr size_t kSize = 64 * 1000 * 1000;
  std::vector<char> block(kSize);
  // Writing to the whole block makes its pages resident. The growth asked for is only three
  // quarters, 48 of 64 million bytes, because other memory of the process may shrink meanwhile.
  std::memset(block.data(), 1, block.size());
  const uint64_t after = ResidentMemoryBytes();
  EXPECT_GE(after, before + kSize * 3 / 4);
  // Reading a byte back keeps the block in use, so the writes to it cannot be dropped as having no
  // effect.
  EXPECT_EQ(block[kSize / 2], 1);
}

TEST(PhysicalMemoryTest, HoldsThisProcessAndAgreesWithProcMeminfo) {
  const uint64_t physical = PhysicalMemoryBytes();
  EXPECT_GT(physical, ResidentMemoryBytes());
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kilobytes = 0;
  ASSERT_TRUE(meminfo >> key >> kilobytes);
  EXPECT_EQ(key, "MemTotal:");
  // One side counts bytes and the other kibibytes; both are cut down to whole mebibytes before
  // they are compared.
  EXPECT_EQ(physical / 1024 / 1024, kilobytes / 1024);  // the same, to the mebibyte
}

TEST(DiskSpaceTest, AgreesWithTheLibrarysView) {
  test::TempDir temp;
  const auto space = QueryDiskSpace(temp.path().string());
  ASSERT_TRUE(space.has_value());
  const auto library = std::filesystem::space(temp.path());
  EXPECT_EQ(space->totalBytes, library.capacity);
  // Other programs may write to the disk between the two queries, so the free space is only held
  // against the total and not against the library's figure.
  EXPECT_LE(space->freeBytes, space->totalBytes);
  EXPECT_FALSE(QueryDiskSpace(temp.file("missing/x")).has_value());
}

TEST(PendingEventsTest, CallsTheHandlerWhileOneIsSet) {
  ProcessPendingEvents();  // no handler: nothing happens
  int calls = 0;
  SetPendingEventsHandler([&calls] { ++calls; });
  ProcessPendingEvents();
  ProcessPendingEvents();
  // The handler refers to a local of this test, so it must be removed before the test ends. The
  // call after this must not count, which leaves 2.
  SetPendingEventsHandler(nullptr);
  ProcessPendingEvents();
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace vrk::platform
