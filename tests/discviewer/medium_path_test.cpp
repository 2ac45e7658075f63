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
