/*
 * Checks how mounted volumes and optical drives are given drive letters. Mount table text goes
 * through ParseMountInfo into DrivesOfMounts, which puts the root at C, then the media volumes by
 * mount point, then the optical drives whose disc has no letter yet. Since the table is plain
 * text, these tests need no real mounts. SameDevice and DriveTypeOf look at real paths instead, so
 * their tests use a temporary folder and device nodes made in it.
 */
#include "platform/drives.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace vrk::platform {
namespace {

TEST(DrivesTest, RootIsCAndMediaVolumesFollowByMountPoint) {
  // The lines stand out of order on purpose: the stick comes before the disc, yet /media/cdrom
  // sorts first and gets D. A space in a mount point is written as the octal escape \040, which
  // must be undone for the root to be usable as a path. The root's line also has an optional
  // field, shared:1, so the file system type can't be found by counting fields from the left; it
  // follows the lone dash.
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
  // Ten mounts less /proc, /dev/shm, /home, /mnt/scratch and /mediaX/y. The count is asserted
  // because the loop below indexes drives by the expected list.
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

// The last line for a mount point is the one in force, and it is chosen before unsuitable file
// systems are dropped. Done the other way round, /media/b would fall back to the hidden ext4
// volume and get a letter.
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
  // Numbers from 100 keep the names equally long, so text order is also number order. All 40
  // volumes share device 8:2 and still count separately, as mounts are told apart by mount point.
  for (int i = 0; i < 40; ++i)
    text += "2 1 8:2 / /mnt/d" + std::to_string(100 + i) + " rw - ext4 /dev/x rw\n";
  const std::vector<Drive> drives = DrivesOfMounts(ParseMountInfo(text));
  // C to Z makes 24 letters: the root and the first 23 volumes, the rest going without.
  ASSERT_EQ(drives.size(), 24u);
  EXPECT_EQ(drives.back().letter, 'Z');
  // With an empty mount table the root is still listed.
  ASSERT_EQ(DrivesOfMounts({}).size(), 1u);
  EXPECT_EQ(DrivesOfMounts({})[0].root, "/");
}

TEST(DrivesTest, TheRootDriveIsAlwaysListedAndSameDeviceComparesFileSystems) {
  EXPECT_EQ(DriveRoot('c'), "/");
  EXPECT_EQ(DriveRoot('C'), "/");
  // A character that is no letter gives an empty root, not "/".
  EXPECT_EQ(DriveRoot(0), "");
  test::TempDir dir;
  EXPECT_TRUE(SameDevice(dir.folder(), dir.file(".")));
  // /proc is a file system of its own, so it differs from the temporary folder wherever that lies.
  EXPECT_FALSE(SameDevice(dir.folder(), "/proc"));
  // A path that can't be examined is on the same device as nothing, so the answer is false.
  EXPECT_FALSE(SameDevice(dir.file("missing"), dir.folder()));
}

using Letters = std::vector<std::pair<char, std::string>>;

// Pairs let a whole list be compared at once, so a wrong count, order, letter or root shows up in
// one failure.
Letters LettersOf(const std::vector<Drive>& drives) {
  Letters letters;
  for (const Drive& drive : drives) letters.emplace_back(drive.letter, drive.root);
  return letters;
}

TEST(DrivesTest, OpticalDrivesWithoutAMountedDiscFollowTheVolumesByTheirDevice) {
  const std::string root = "1 0 254:0 / / rw - ext4 /dev/vda rw\n";
  const std::string stick = "2 1 8:17 / /media/usb rw - vfat /dev/sdb1 rw\n";
  // Minor number 10 tells number order from name order: as text, /dev/sr10 would come before
  // /dev/sr2.
  const OpticalDrive sr0{"/dev/sr0", 11, 0}, sr1{"/dev/sr1", 11, 1}, sr2{"/dev/sr2", 11, 2},
      sr10{"/dev/sr10", 11, 10};
  struct Case {
    const char* name;
    std::string mounts;
    std::vector<OpticalDrive> optical;
    Letters expected;
  };
  // A mounted disc is matched to its drive by device number, not by path. In the case of two
  // drives, 11:1 is mounted and takes D, so sr1 is done and only sr0 is added, as E.
  const std::vector<Case> cases = {
      {"no optical drive", root + stick, {}, {{'C', "/"}, {'D', "/media/usb"}}},
      {"one drive with a blank disc", root, {sr0}, {{'C', "/"}, {'D', "/dev/sr0"}}},
      {"one drive whose disc is mounted keeps that one letter",
       root + "3 1 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n", {sr0},
       {{'C', "/"}, {'D', "/media/cdrom"}}},
      {"two drives, the second's disc mounted",
       root + "3 1 11:1 / /media/cdrom1 ro - udf /dev/sr1 ro\n", {sr1, sr0},
       {{'C', "/"}, {'D', "/media/cdrom1"}, {'E', "/dev/sr0"}}},
      {"a stick and a drive", root + stick, {sr0}, {{'C', "/"}, {'D', "/media/usb"}, {'E', "/dev/sr0"}}},
      {"drives in device number order, whatever order they were found in", root, {sr10, sr2},
       {{'C', "/"}, {'D', "/dev/sr2"}, {'E', "/dev/sr10"}}},
      // Only a disc that has a letter counts as the drive's letter.
      {"a disc mounted outside the media folders", root + "3 1 11:0 / /srv/disc ro - iso9660 /dev/sr0 ro\n",
       {sr0}, {{'C', "/"}, {'D', "/dev/sr0"}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LettersOf(DrivesOfMounts(ParseMountInfo(c.mounts), c.optical)), c.expected) << c.name;
}

TEST(DrivesTest, OpticalDrivesTakeNoLetterPastZ) {
  std::string text = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
  // The root and 22 volumes take C to Y, which leaves Z for the first optical drive and nothing
  // for the second.
  for (int i = 0; i < 22; ++i)
    text += "2 1 8:2 / /mnt/d" + std::to_string(100 + i) + " rw - ext4 /dev/x rw\n";
  const std::vector<Drive> drives =
      DrivesOfMounts(ParseMountInfo(text), {{"/dev/sr0", 11, 0}, {"/dev/sr1", 11, 1}});
  ASSERT_EQ(drives.size(), 24u);
  EXPECT_EQ(drives.back().letter, 'Z');
  EXPECT_EQ(drives.back().root, "/dev/sr0");
}

// A device node made for the test stands for a recorder: the burn button records a
// disc when the type of its output drive's root is CD-ROM (5), and refuses the
// output drive when its root lies on the program's own disk.
TEST(DrivesTest, TheDeviceOfAnOpticalDriveIsACdRomDriveOnNoProgramDisk) {
  test::TempDir dir;
  const std::string recorder = dir.file("sr0");
  // Making a device node needs a privilege the test may lack, so the first failure skips the test.
  // Once one node could be made, the next ones are asserted.
  if (mknod(recorder.c_str(), S_IFBLK | 0600, makedev(kOpticalDriveMajor, 0)) != 0)
    GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
  // Each of these two nodes misses one condition: loop0 is a block device with another major
  // number, and char has the optical major number but is a character device.
  ASSERT_EQ(mknod(dir.file("loop0").c_str(), S_IFBLK | 0600, makedev(7, 0)), 0);
  ASSERT_EQ(mknod(dir.file("char").c_str(), S_IFCHR | 0600, makedev(kOpticalDriveMajor, 0)), 0);
  ASSERT_EQ(symlink(recorder.c_str(), dir.file("cdrom").c_str()), 0);

  const std::vector<Drive> drives = DrivesOfMounts(
      ParseMountInfo("1 0 254:0 / / rw - ext4 /dev/vda rw\n"), {{recorder, kOpticalDriveMajor, 0}});
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[1].root, recorder);
  EXPECT_EQ(DriveTypeOf(drives[1].root), kDriveCdRom);
  // A link to the drive is followed to the node, so it has the same type.
  EXPECT_EQ(DriveTypeOf(dir.file("cdrom")), kDriveCdRom);
  EXPECT_NE(DriveTypeOf(dir.file("loop0")), kDriveCdRom);
  EXPECT_NE(DriveTypeOf(dir.file("char")), kDriveCdRom);

  // A block node counts as the device it stands for, not as a file in the folder that holds it;
  // that is why the recorder differs from its own folder while the character node does not. The
  // link to the recorder is followed here too.
  EXPECT_TRUE(SameDevice(dir.file("char"), dir.folder()));
  EXPECT_FALSE(SameDevice(recorder, dir.folder()));
  EXPECT_FALSE(SameDevice(dir.folder(), dir.file("cdrom")));
}

}  // namespace
}  // namespace vrk::platform
