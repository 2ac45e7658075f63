// Where the disc viewer's settings come from, and the texts the browser reads.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "discviewer/browser/disc_settings.h"
#include "support/temp_dir.h"

namespace vrk::disc {
namespace {

class ConfigHome {
 public:
  explicit ConfigHome(const std::string& folder) {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  }
  ~ConfigHome() {
    if (old_.empty()) unsetenv("XDG_CONFIG_HOME");
    else setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
  }

 private:
  std::string old_;
};

TEST(DiscSettingsTest, OwnFileBesideTheProgramElseTheUsersConfigurationOnAReadOnlyMedium) {
  test::TempDir dir;
  ConfigHome config(dir.file("config"));
  const std::string medium = dir.file("medium");
  ASSERT_EQ(mkdir(medium.c_str(), 0755), 0);
  // A writable folder (a copy on a hard disk): the file beside the program.
  EXPECT_EQ(DiscSettingsPath(medium + "/vrkdisc"), medium + "/vrkdisc.INI");
  // A folder the program cannot write in (here one that is gone, since the tests may
  // run as root, who writes in any folder of a writable file system).
  const std::string gone = dir.file("gone");
  EXPECT_EQ(DiscSettingsPath(gone + "/vrkdisc"), dir.file("config") + "/vrkdisc/vrkdisc.INI");
  ASSERT_EQ(chmod(medium.c_str(), 0555), 0);
  if (access(medium.c_str(), W_OK) != 0) {
    EXPECT_EQ(DiscSettingsPath(medium + "/vrkdisc"), dir.file("config") + "/vrkdisc/vrkdisc.INI");
  }
  chmod(medium.c_str(), 0755);
  // The medium's own settings file is read whenever it has one.
  std::ofstream(medium + "/vrkdisc.INI") << "[TFindForm]\n";
  chmod(medium.c_str(), 0555);
  EXPECT_EQ(DiscSettingsPath(medium + "/vrkdisc"), medium + "/vrkdisc.INI");
  chmod(medium.c_str(), 0755);
}

TEST(DiscSettingsTest, TextsComeFromTheirSectionsWithEnglishDefaults) {
  test::TempDir dir;
  std::ofstream(dir.file("vrkdisc.INI")) << "[TFindForm_StringGrid1]\nPatientName=Nombre\n"
                                          << "[TFindForm]\nEndBtn=Salir\n";
  platform::IniFile file(dir.file("vrkdisc.INI"));
  const BrowserTexts texts = ReadBrowserTexts(file);
  EXPECT_EQ(texts.studyHeaders[0], "ID");
  EXPECT_EQ(texts.studyHeaders[1], "Nombre");
  EXPECT_EQ(texts.studyHeaders[4], "Acc. Number");
  EXPECT_EQ(texts.seriesHeaders[2], "Series Description");
  EXPECT_EQ(texts.endHint, "Salir");
  EXPECT_EQ(texts.viewHint, "View");
  EXPECT_EQ(texts.webAddress, "");
}

}  // namespace
}  // namespace vrk::disc
