// File IDs of a medium resolved to paths under its folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "discviewer/dicomdir_loader.h"
#include "discviewer/medium_path.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

void Touch(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << "x";
}

TEST(MediumPathTest, MatchesNamesAsWindowsMadeDiscsNeed) {
  test::TempDir dir;
  Touch(dir.file("20240101/ab12cd34/IMG0000"));
  Touch(dir.file("20240101/ab12cd34/img0001.;1"));
  Touch(dir.file("20240101/ab12cd34/IMG0002."));
  MediumFolder medium(dir.folder());
  const std::pair<const char*, const char*> cases[] = {
      {"20240101\\AB12CD34\\IMG0000", "20240101/ab12cd34/IMG0000"},
      {"20240101\\AB12CD34\\IMG0000 ", "20240101/ab12cd34/IMG0000"},  // padding blank
      {"20240101\\AB12CD34\\IMG0001", "20240101/ab12cd34/img0001.;1"},
      {"20240101\\AB12CD34\\IMG0002", "20240101/ab12cd34/IMG0002."},
      {"20240101/ab12cd34/IMG0000", "20240101/ab12cd34/IMG0000"},
      // A missing file keeps the given names, under the folder.
      {"20240101\\AB12CD34\\IMG0009", "20240101/ab12cd34/IMG0009"},
      {"NOWHERE\\IMG0000", "NOWHERE/IMG0000"},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(medium.Resolve(id), dir.file(expected)) << id;
}

TEST(MediumPathTest, UnsafeFileIDsGiveNoPath) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.file("medium"));
  Touch(dir.file("secret"));
  ASSERT_EQ(::symlink(dir.folder().c_str(), dir.file("medium/UP").c_str()), 0);
  MediumFolder medium(dir.file("medium"));
  for (const char* id : {"", " ", "..\\secret", "A\\..\\..\\secret", "\\etc\\passwd", "/etc/passwd",
                         "A\\\\B", ".\\A", "A:B", "UP\\secret", "UP\\SECRET"})
    EXPECT_EQ(medium.Resolve(id), "") << id;
}

// Links on a medium (Rock Ridge): one out to /etc, one up to the folder above. Neither
// is listed nor opened through; only the medium's own folder is ever listed. A link
// that stays on the medium is followed, and one that leads nowhere is refused.
TEST(MediumPathTest, EveryStepIsCheckedBeforeAFolderIsListed) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.file("medium/real"));
  Touch(dir.file("medium/real/img0001"));
  Touch(dir.file("secret"));
  ASSERT_EQ(::symlink("/etc", dir.file("medium/link").c_str()), 0);
  ASSERT_EQ(::symlink("..", dir.file("medium/uplink").c_str()), 0);
  ASSERT_EQ(::symlink("real", dir.file("medium/alias").c_str()), 0);
  ASSERT_EQ(::symlink("nothing", dir.file("medium/dangling").c_str()), 0);
  ASSERT_EQ(::symlink("../secret", dir.file("medium/DICOMDIR").c_str()), 0);
  MediumFolder medium(dir.file("medium"));
  for (const char* id : {"LINK\\PASSWD", "link\\passwd", "LINK\\HOSTNAME", "UPLINK\\SECRET",
                         "uplink\\secret", "UPLINK\\MEDIUM\\REAL\\IMG0001", "DANGLING", "DANGLING\\X"})
    EXPECT_EQ(medium.Resolve(id), "") << id;
  EXPECT_EQ(medium.FoldersListed(), 1u);  // the medium's own folder, for the case-blind names
  EXPECT_EQ(medium.Resolve("ALIAS\\IMG0001"), dir.file("medium/alias/img0001"));
  EXPECT_EQ(FindDicomdir(dir.file("medium")), "");
}

// Sixty thousand names that differ from their File IDs in case (a disc read without
// Joliet) were each looked for through the whole listing: the folder is indexed once.
TEST(MediumPathTest, AFolderOfManyNamesIsIndexedOnce) {
  test::TempDir dir;
  constexpr int kFiles = 10000;
  std::filesystem::create_directories(dir.file("S1"));
  for (int i = 0; i < kFiles; ++i) Touch(dir.file("S1/img" + std::to_string(i) + ".;1"));
  MediumFolder medium(dir.folder());
  for (int i = 0; i < kFiles; ++i)
    ASSERT_EQ(medium.Resolve("S1\\IMG" + std::to_string(i)), dir.file("S1/img" + std::to_string(i) + ".;1"));
  EXPECT_EQ(medium.FoldersListed(), 1u);
}

TEST(MediumPathTest, FindsTheDicomdirWhateverItsCase) {
  test::TempDir dir;
  EXPECT_EQ(FindDicomdir(dir.folder()), "");
  Touch(dir.file("dicomdir"));
  EXPECT_EQ(FindDicomdir(dir.folder()), dir.file("dicomdir"));
  test::TempDir upper;
  Touch(upper.file("DICOMDIR"));
  EXPECT_EQ(FindDicomdir(upper.folder()), upper.file("DICOMDIR"));
}

}  // namespace
}  // namespace vrk
