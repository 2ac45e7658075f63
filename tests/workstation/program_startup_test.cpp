/*
 * Runs the program's start and end steps in a temporary program folder: making the folders,
 * opening the day log, creating the database and writing the closing line. The results are then
 * read back from disk, as folder permissions, log lines and file contents. Tests of the image
 * folder and of the two log lines' wording complete it.
 */
#include "workstation/program_startup.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "core/log_writer.h"
#include "platform/program_folder.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace vrk {
namespace {

bool IsOwnerOnlyFolder(const std::string& path) {
  struct stat info {};
  // The mask 077 covers the rights of group and others, so 0700 passes and 0750 does not. A
  // missing path or a plain file gives false as well.
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 077) == 0;
}

class ProgramStartupTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetProgramFolder(dir_.folder()); }
  // Runs before dir_ is destroyed, so the log is closed while its folder still exists, even when a
  // test stopped early.
  void TearDown() override { CloseLog(); }
  test::TempDir dir_;
};

TEST_F(ProgramStartupTest, AnEmptyProgramFolderGetsItsFoldersDatabaseAndDayLog) {
  EXPECT_EQ(CreateProgramFolders(), dir_.folder() + "work/");
  EXPECT_TRUE(IsOwnerOnlyFolder(dir_.file("logs")));
  EXPECT_TRUE(IsOwnerOnlyFolder(dir_.file("work")));

  std::tm day{};
  // std::tm counts years from 1900 and months from 0, so month 1 is February and the file read
  // below is 20260203_vrk.log.
  day.tm_year = 2026 - 1900;
  day.tm_mon = 1;
  day.tm_mday = 3;
  SetDayLogTarget(day);
  WriteLog(StartLine(ProgramVersion()));
  EXPECT_TRUE(CreateDatabaseWhenMissing());
  WriteLog(ClosingLine(ProgramVersion()));
  // Closed before the file is read, so that the lines written are in it.
  CloseLog();
  EXPECT_TRUE(IsOwnerOnlyFolder(dir_.file("database")));

  const std::string log = test::ReadTextFile(dir_.file("logs/20260203_vrk.log"));
  const std::string version = VRK_VERSION;
  EXPECT_TRUE(std::regex_search(
      log, std::regex("^\\d\\d:\\d\\d:\\d\\d, INFO, VRK V" + version + "\n")))
      << log;
  EXPECT_NE(log.find("INFO, Study Table created."), std::string::npos);
  EXPECT_TRUE(std::regex_search(
      log, std::regex(", INFO, \\*\\*\\*\\* VRK V" + version + " is finishing \\*\\*\\*\\*\n$")))
      << log;
}

TEST_F(ProgramStartupTest, AnExistingDatabaseFileIsNeverTouched) {
  ASSERT_TRUE(CreateImageFolder(dir_.file("database")));
  // These bytes are no database, so an attempt to open or recreate the file would fail or change
  // them.
  std::ofstream(dir_.file("database/zelvanipacs.db")) << "not a database";
  EXPECT_FALSE(CreateDatabaseWhenMissing());
  EXPECT_EQ(test::ReadTextFile(dir_.file("database/zelvanipacs.db")), "not a database");
}

TEST_F(ProgramStartupTest, TheImageFolderIsMadeWithItsParents) {
  EXPECT_TRUE(CreateImageFolder(dir_.file("store/deep/imagebox")));
  EXPECT_TRUE(IsOwnerOnlyFolder(dir_.file("store/deep/imagebox")));
  EXPECT_TRUE(CreateImageFolder(dir_.file("store/deep/imagebox")));  // already there
  EXPECT_FALSE(CreateImageFolder(""));
  // A plain file stands where a parent folder is needed, so the path cannot be made.
  std::ofstream(dir_.file("file")) << "x";
  EXPECT_FALSE(CreateImageFolder(dir_.file("file/imagebox")));
}

TEST(ProgramLinesTest, StartAndClosingLines) {
  EXPECT_EQ(StartLine("1.2.3"), "INFO, VRK V1.2.3");
  EXPECT_EQ(ClosingLine("1.2.3"), "INFO, **** VRK V1.2.3 is finishing ****");
  EXPECT_EQ(ProgramVersion(), VRK_VERSION);
}

}  // namespace
}  // namespace vrk
