#include "platform/drives.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/temp_dir.h"

namespace vrk::platform {
namespace {

TEST(DrivesTest, RootIsCAndMediaVolumesFollowByMountPoint) {
  const std::vector<MountEntry> mounts = ParseMountInfo(
      "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
      "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
      "29 28 0:26 / /dev/shm rw - tmpfs tmpfs rw\n"
      "31 28 8:17 / /media/usb\\040stick rw - vfat /dev/sdb1 rw\n"
      "30 28 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
      "32 28 0:40 / /mnt/share rw - nfs4 server:/export rw\n"
      "33 28 8:33 / /home rw - ext4 /dev/sdc1 rw\n"           // not a media folder
      "34 28 0:44 / /mnt/scratch rw - tmpfs tmpfs rw\n"        // no storage
      "35 28 8:49 / /run/media/ann/BACKUP rw - exfat /dev/sdd1 rw\n"
      "36 28 0:45 / /mediaX/y rw - ext4 /dev/sde1 rw\n");      // a prefix only
  const std::vector<Drive> drives = DrivesOfMounts(mounts);
  ASSERT_EQ(drives.size(), 5u);
  const std::vector<std::pair<char, std::string>> expected = {
      {'C', "/"},
      {'D', "/media/cdrom"},
      {'E', "/media/usb stick"},
      {'F', "/mnt/share"},
      {'G', "/run/media/ann/BACKUP"}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(drives[i].letter, expected[i].first);
    EXPECT_EQ(drives[i].root, expected[i].second);
  }
}

TEST(DrivesTest, AMountHiddenByAnotherOnTheSamePointCountsAsTheLatest) {
  const std::vector<Drive> drives = DrivesOfMounts(ParseMountInfo(
      "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "2 1 8:17 / /media/a rw - vfat /dev/sdb1 rw\n"
      "3 1 8:18 / /media/a rw - ext4 /dev/sdb2 rw\n"     // over the first: one drive
      "4 1 8:19 / /media/b rw - ext4 /dev/sdb3 rw\n"
      "5 1 0:50 / /media/b rw - tmpfs tmpfs rw\n"));     // hides b: no drive
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[1].letter, 'D');
  EXPECT_EQ(drives[1].root, "/media/a");
}

TEST(DrivesTest, LettersEndAtZ) {
  std::string text = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
  for (int i = 0; i < 40; ++i)
    text += "2 1 8:2 / /mnt/d" + std::to_string(100 + i) + " rw - ext4 /dev/x rw\n";
  const std::vector<Drive> drives = DrivesOfMounts(ParseMountInfo(text));
  ASSERT_EQ(drives.size(), 24u);
  EXPECT_EQ(drives.back().letter, 'Z');
  ASSERT_EQ(DrivesOfMounts({}).size(), 1u);
  EXPECT_EQ(DrivesOfMounts({})[0].root, "/");
}

TEST(DrivesTest, TheRootDriveIsAlwaysListedAndSameDeviceComparesFileSystems) {
  EXPECT_EQ(DriveRoot('c'), "/");
  EXPECT_EQ(DriveRoot('C'), "/");
  EXPECT_EQ(DriveRoot(0), "");
  test::TempDir dir;
  EXPECT_TRUE(SameDevice(dir.folder(), dir.file(".")));
  EXPECT_FALSE(SameDevice(dir.folder(), "/proc"));
  EXPECT_FALSE(SameDevice(dir.file("missing"), dir.folder()));
}

}  // namespace
}  // namespace vrk::platform
