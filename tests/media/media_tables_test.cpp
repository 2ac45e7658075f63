/*
 * Checks the media lookup functions against fixed tables, then the drive list built from settings.
 * The lookups are plain calls with no shared state. The drive tests turn scanning off, so the
 * result depends on the configured pseudo drives and not on the machine's hardware. A DiscMaster
 * does its listing and choosing while it is constructed, so the log capture has to exist before
 * it, and MediaStatus::Get then queries the finished master.
 */
#include <gtest/gtest.h>

#include "media/disc_master.h"
#include "media/media_tables.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

TEST(MediaTablesTest, TypeNamesCapacitiesAndKinds) {
  const struct {
    int32_t type;
    const char* name;
    int32_t capacity;
    bool dvd;
  } cases[] = {
      {1, "CD-ROM or CD-R/RW media", 650, false}, {2, "CD-R", 650, false},
      {6, "DVD+R", 4400, true},                    {11, "DVD-R Dual Layer", 4400, true},
      {12, "random-access writes", 0, false},      {13, "DVD+RW DL", 0, true},
      {19, "Blu-ray Rewritable media", 0, false},  {0, "Unknown Media Type: 00000000", 0, false},
      {-1, "Unknown Media Type: FFFFFFFF", 0, false}, {20, "Unknown Media Type: 00000014", 0, false},
  };
  for (const auto& c : cases) {
    // Starts at a value found in no row, so a lookup that leaves the out-parameter untouched fails
    // even where 0 is expected.
    int32_t capacity = -5;
    EXPECT_EQ(MediaTypeName(c.type, capacity), c.name);
    EXPECT_EQ(capacity, c.capacity) << c.type;
    EXPECT_EQ(IsDVDMedia(c.type), c.dvd) << c.type;
  }
}

TEST(MediaTablesTest, StateTextsInTheirOrder) {
  EXPECT_EQ(MediaStateText(0), "The interface does not know the media state\r\n");
  EXPECT_EQ(MediaStateText(0x0001),
            "Reports information (but not errors) about the media state\r\n"
            "Write operations can occur on used portions of the disc\r\n"
            "Media is randomly writable. This indicates that a single session can be written to this disc.\r\n");
  // 0x2006 has three bits set (0x2000, 0x0004, 0x0002) but yields five lines, so lines and bits do
  // not pair one to one. Comparing the whole string also fixes the order and the closing line
  // break.
  EXPECT_EQ(MediaStateText(0x2006),
            "Reports information (but not errors) about the media state\r\n"
            "Unsupported media state\r\n"
            "Media has never been used, or has been erased.\r\n"
            "Media is appendable (supports multiple sessions).\r\n"
            "Media or drive is write-protected.\r\n");
}

TEST(MediaTablesTest, ResultCodeTexts) {
  EXPECT_EQ(ImapiErrorText(0xC0AA0202), "There is no media in the device.");
  EXPECT_EQ(ImapiErrorText(0x12345678), "Unknown code");
  EXPECT_NE(ImapiErrorText(0xC0AA0300).find("enabling a \"buffer underrun free\" setting"), std::string::npos);
  // The argument is signed: -2147467259 has the 32-bit pattern 0x80004005.
  EXPECT_EQ(Hex8(-2147467259), "80004005");
}

TEST(MediaTablesTest, ProfilesMapOntoMediaTypes) {
  EXPECT_EQ(MediaTypeOfProfile(0x09), 2);
  EXPECT_EQ(MediaTypeOfProfile(0x1B), 6);
  EXPECT_EQ(MediaTypeOfProfile(0x2A), 13);
  EXPECT_EQ(MediaTypeOfProfile(0xFFFF), 0);
  EXPECT_TRUE(IsOverwriteProfile(0x1A));
  EXPECT_FALSE(IsOverwriteProfile(0x1B));
}

TEST(DiscMasterTest, PseudoDrivesAreListedAndChosen) {
  test::LogCapture log;
  test::TempDir dir;
  DiscSettings settings;
  settings.scanDrives = false;
  // The middle entry has no "stdio:" prefix and is dropped without leaving a gap, so b.iso becomes
  // item 1, not 2.
  settings.pseudoDrives = {"stdio:" + dir.file("a.iso"), "not-a-drive", "stdio:" + dir.file("b.iso")};
  DiscMaster master(settings);
  ASSERT_EQ(master.Count(), 2);
  EXPECT_EQ(master.recorderIndex, 0);  // no "ide#cdrom" id: the first one
  EXPECT_EQ(master.Item(1), "stdio:" + dir.file("b.iso"));
  EXPECT_TRUE(log.Contains("INFO, DiscMaster Device(0) = stdio:"));
  EXPECT_FALSE(log.Contains("ERROR, DiscMaster, there are no IDE#CDROM devices..."));

  // A new image file is a blank medium of the configured type.
  MediaStatus status;
  ASSERT_EQ(MediaStatus::Get(status, master), 0);
  EXPECT_EQ(status.mediaType, 6);
  EXPECT_EQ(status.mediaState, kMediaBlank);
  EXPECT_EQ(status.TypeName(), "DVD+R");
  EXPECT_EQ(status.capacity, 4400);
}

TEST(DiscMasterTest, NoRecorderAtAll) {
  test::LogCapture log;
  DiscSettings settings;
  settings.scanDrives = false;
  DiscMaster master(settings);
  // With nothing listed the index stays at -1, and the status query must report failure with a
  // nonzero result.
  EXPECT_EQ(master.Count(), 0);
  EXPECT_EQ(master.recorderIndex, -1);
  EXPECT_TRUE(log.Contains("ERROR, DiscMaster, There are no Devices!"));
  EXPECT_TRUE(log.Contains("ERROR, DiscMaster, there are no IDE#CDROM devices..."));
  MediaStatus status;
  EXPECT_NE(MediaStatus::Get(status, master), 0);
}

}  // namespace
}  // namespace vrk
