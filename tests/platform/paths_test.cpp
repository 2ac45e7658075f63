/*
 * Checks path joining, folder creation, daily log names and the country taken from the locale,
 * mostly by tables of inputs and expected results. The folder tests create real folders in a
 * temporary place and read the permission bits back with stat, so the umask in force is part of
 * what they test. The umask and the program folder belong to the whole process, so the tests that
 * change them set them back before they end.
 */
#include "platform/paths.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "platform/program_folder.h"
#include "support/scoped_locale_env.h"
#include "support/temp_dir.h"

namespace vrk::platform {
namespace {

// Returns 0 when stat fails, so a missing folder fails the comparison with 0700 or 0755. The mask
// drops the file type but keeps the setuid, setgid and sticky bits, so one of those set by mistake
// shows up too.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// Runs one test under a known umask.
class ScopedUmask {
 public:
  // umask() returns the previous mask while it sets the new one, so one call both saves and
  // changes it.
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }

 private:
  mode_t old_;
};

TEST(JoinPathTest, ExactlyOneSlashBetweenFolderAndName) {
  struct Case {
    std::string folder, name, expected;
  };
  // Only slashes at the join are merged: "a//" and "//b" give "a/b", while the final slash of
  // "logs/" stays. An empty folder adds no slash, and an empty name leaves the folder with one.
  for (const Case& c : std::vector<Case>{
           {"a", "b", "a/b"},
           {"a/", "b", "a/b"},
           {"a", "/b", "a/b"},
           {"a//", "//b", "a/b"},
           {"/", "b", "/b"},
           {"/tmp/vrk/", "logs/", "/tmp/vrk/logs/"},
           {"/tmp/vrk", "", "/tmp/vrk/"},
           {"", "b", "b"},
           {"", "/b", "/b"},
           {"", "", ""},
       }) {
    EXPECT_EQ(JoinPath(c.folder, c.name), c.expected) << c.folder << " + " << c.name;
  }
}

TEST(MakeDirectoriesTest, CreatesMissingFoldersOwnerOnly) {
  test::TempDir temp;
  // With nothing masked out, the 0700 expected below must come from MakeDirectories itself.
  const ScopedUmask mask(0);
  const std::string leaf = temp.file("a/b/c");
  ASSERT_TRUE(MakeDirectories(leaf));
  for (const char* folder : {"a", "a/b", "a/b/c"}) {
    EXPECT_EQ(ModeOf(temp.file(folder)), 0700u) << folder;
  }
  EXPECT_TRUE(MakeDirectories(leaf)) << "an existing folder";
  EXPECT_TRUE(MakeDirectories(temp.file("a/b/d/"))) << "a trailing slash";
  EXPECT_EQ(ModeOf(temp.file("a/b/d")), 0700u);
}

// A medium's folders are for everyone, whatever the umask takes away.
TEST(MakeDirectoriesTest, MakesFoldersWithTheModeAsked) {
  test::TempDir temp;
  // This mask alone would cut 0755 down to 0700, so the check passes only if the mode asked for is
  // applied in spite of it, to parents as well as to the leaf.
  const ScopedUmask mask(077);
  ASSERT_TRUE(MakeDirectories(temp.file("medium/a/b"), 0755));
  for (const char* folder : {"medium", "medium/a", "medium/a/b"})
    EXPECT_EQ(ModeOf(temp.file(folder)), 0755u) << folder;
}

TEST(MakeDirectoriesTest, LeavesTheModeOfExistingFoldersAlone) {
  test::TempDir temp;
  ASSERT_EQ(mkdir(temp.file("shared").c_str(), 0755), 0);
  // mkdir is subject to the umask of whoever runs the tests and chmod is not, so the folder surely
  // starts at 0755.
  ASSERT_EQ(chmod(temp.file("shared").c_str(), 0755), 0);
  ASSERT_TRUE(MakeDirectories(temp.file("shared/private")));
  EXPECT_EQ(ModeOf(temp.file("shared")), 0755u);
  EXPECT_EQ(ModeOf(temp.file("shared/private")), 0700u);
}

TEST(MakeDirectoriesTest, FailsWhenAFileIsInTheWay) {
  test::TempDir temp;
  std::ofstream(temp.file("file")) << "x";
  EXPECT_FALSE(MakeDirectories(temp.file("file")));
  EXPECT_FALSE(MakeDirectories(temp.file("file/below")));
  EXPECT_FALSE(MakeDirectories(""));
}

TEST(DailyLogFileNameTest, IsTheDaysFileInTheLogsFolder) {
  test::TempDir temp;
  SetProgramFolder(temp.folder());
  std::tm date{};
  date.tm_year = 2024 - 1900;
  // tm_mon counts from 0 and tm_year from 1900, so 0 is January here and 11 is December below. The
  // day 5 must be padded to "05".
  date.tm_mon = 0;
  date.tm_mday = 31;
  EXPECT_EQ(DailyLogFileName(date), temp.folder() + "logs/20240131_vrk.log");
  date.tm_year = 1999 - 1900;
  date.tm_mon = 11;
  date.tm_mday = 5;
  EXPECT_EQ(DailyLogFileName(date), temp.folder() + "logs/19991205_vrk.log");
  SetProgramFolder("");
}

TEST(LocaleCountryNameTest, TakesTheTerritoryOfTheDecidingVariable) {
  struct Case {
    const char* lcAll;
    const char* lcTime;
    const char* lang;
    std::string expected;
  };
  // The first non-empty one of LC_ALL, LC_TIME and LANG decides, even if it has no territory. The
  // territory is what follows '_' up to '.' or '@', in either case of letters; malformed ones such
  // as "U$" give an empty name.
  for (const Case& c : std::vector<Case>{
           {"en_US.UTF-8", nullptr, nullptr, "United States"},
           {nullptr, nullptr, "en_US", "United States"},
           {nullptr, "de_DE.UTF-8", "en_US.UTF-8", "Germany"},
           {nullptr, nullptr, "en_GB.UTF-8", "United Kingdom"},
           {"", "", "es_MX.UTF-8", "Mexico"},           // empty variables do not count
           {"C", nullptr, "en_US.UTF-8", ""},            // LC_ALL decides, and has no territory
           {"C.UTF-8", nullptr, nullptr, ""},
           {"POSIX", nullptr, nullptr, ""},
           {"en_us.utf8", nullptr, nullptr, "United States"},
           {"sr_RS@latin", nullptr, nullptr, "RS"},     // no English name known: the code
           {"es_419.UTF-8", nullptr, nullptr, "419"},
           {"en_", nullptr, nullptr, ""},
           {"xx_TOOLONG", nullptr, nullptr, ""},
           {"en_U$", nullptr, nullptr, ""},
           {nullptr, nullptr, nullptr, ""},
       }) {
    const test::ScopedLocaleEnv env(c.lcAll, c.lcTime, c.lang);
    EXPECT_EQ(LocaleCountryName(), c.expected)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcTime ? c.lcTime : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace vrk::platform
