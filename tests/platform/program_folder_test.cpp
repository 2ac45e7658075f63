/*
 * Checks the one program folder that the whole process shares: its default, the slash at its end,
 * and reads while another thread changes it. Since the value outlives a test, the fixture sets it
 * to an empty string afterwards, which brings the executable's folder back.
 */
#include "platform/program_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace vrk::platform {
namespace {

class ProgramFolderTest : public ::testing::Test {
 protected:
  void TearDown() override { SetProgramFolder(""); }
};

TEST_F(ProgramFolderTest, DefaultsToTheExecutablesFolder) {
  const auto executable = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(ExecutablePath(), executable.string());
  EXPECT_EQ(ProgramFolder(), executable.parent_path().string() + "/");
}

TEST_F(ProgramFolderTest, SetterAddsTheTrailingSlashOnce) {
  // Read before the first change, while the default still holds. The empty case comes last in the
  // table, so it must drop a folder set earlier.
  const std::string executableFolder = ProgramFolder();
  struct Case {
    std::string given;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{{"/tmp/vrk", "/tmp/vrk/"},
                                         {"/tmp/vrk/", "/tmp/vrk/"},
                                         {"relative", "relative/"},
                                         {"", executableFolder}}) {
    SetProgramFolder(c.given);
    EXPECT_EQ(ProgramFolder(), c.expected) << "given \"" << c.given << "\"";
  }
}

TEST_F(ProgramFolderTest, ReadersSeeWholeValuesWhileItChanges) {
  // The two values differ in length, 206 and 306 characters, and in their letters, so a mixture of
  // both equals neither and is counted.
  const std::string first = "/tmp/" + std::string(200, 'a') + "/";
  const std::string second = "/var/" + std::string(300, 'b') + "/";
  // Must come before the readers start, or they would see the default folder and count it as torn.
  SetProgramFolder(first);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 8; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        const std::string seen = ProgramFolder();
        if (seen != first && seen != second) ++torn;
      }
    });
  }
  for (int i = 0; i < 2000; ++i) SetProgramFolder(i % 2 ? first : second);
  stop = true;
  // The readers use the locals of this test by reference, so they must have ended before the count
  // is judged and the locals go.
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace vrk::platform
