#include "core/file_helpers.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/log_writer.h"
#include "platform/program_folder.h"
#include "platform/system_info.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A file of `size` bytes (sparse past its text), with its missing folders; a path
// ending in "/" is a folder.
void Make(const fs::path& path, uintmax_t size = 0, const std::string& text = {}) {
  const std::string name = path.string();
  if (name.back() == '/') {
    fs::create_directories(path);
    return;
  }
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  if (size > text.size()) fs::resize_file(path, size);
}

// The tree as relative paths: folders end in "/", links show "->", files their bytes.
std::map<std::string, std::string> Listing(const fs::path& root) {
  std::map<std::string, std::string> listing;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = entry.path().lexically_relative(root).string();
    if (entry.is_symlink()) {
      listing[relative] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      listing[relative + "/"] = "";
    } else {
      listing[relative] = entry.is_regular_file() ? ReadText(entry.path()) : "special";
    }
  }
  return listing;
}

std::vector<std::string> Paths(const fs::path& root) {
  std::vector<std::string> paths;
  for (const auto& [path, content] : Listing(root)) paths.push_back(path);
  return paths;
}

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Counts the calls of the pending-events hook while it lives.
class EventCounter {
 public:
  explicit EventCounter(std::function<void()> action = nullptr) {
    platform::SetPendingEventsHandler([this, action] {
      ++calls_;
      if (action) action();
    });
  }
  ~EventCounter() { platform::SetPendingEventsHandler(nullptr); }
  int calls() const { return calls_; }

 private:
  int calls_ = 0;
};

class FileHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override { LogLevel = 0; }
  std::string Path(const std::string& relative) const { return temp_.file(relative); }

  test::TempDir temp_;
  test::LogCapture log_;
};

// --- CommandExec -----------------------------------------------------------------

using CommandExecTest = FileHelpersTest;

TEST_F(CommandExecTest, LogsTheCommandAtEveryLevelAndIgnoresTheExitCode) {
  EXPECT_TRUE(CommandExec({"/bin/sh", "-c", "exit 4"}));
  EXPECT_THAT(log_.Messages(), ElementsAre("INFO, Processing command: /bin/sh -c \"exit 4\""));
}

TEST_F(CommandExecTest, AMissingProgramLogsItsErrno) {
  EXPECT_FALSE(CommandExec({"vrk-no-such-tool", "a b"}));
  EXPECT_THAT(log_.Messages(), ElementsAre("INFO, Processing command: vrk-no-such-tool \"a b\"",
                                           "ERROR, CommandExec: 2"));
}

TEST_F(CommandExecTest, LooksInTheProgramFolderFirst) {
  platform::SetProgramFolder(temp_.folder());
  std::ofstream(Path("vrk-helper")) << "#!/bin/sh\necho ran > \"$1\"\n";
  chmod(Path("vrk-helper").c_str(), 0700);
  const bool done = CommandExec({"vrk-helper", Path("out")});
  platform::SetProgramFolder("");
  EXPECT_TRUE(done);
  EXPECT_EQ(ReadText(Path("out")), "ran\n");
}

TEST_F(CommandExecTest, AProgramOutlivingTheTimeOutIsKilledAndReaped) {
  const auto timeout = 300ms;
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(detail::CommandExec(
      {"/bin/sh", "-c", "echo $$ > \"$1\"; exec sleep 30", "sh", Path("pid")}, timeout));
  EXPECT_GE(std::chrono::steady_clock::now() - begin, timeout);
  EXPECT_EQ(log_.Messages().back(), "ERROR, CommandExec: " + std::to_string(kCommandTimeOutCode));
  const pid_t pid = std::atoi(ReadText(Path("pid")).c_str());
  ASSERT_GT(pid, 0);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
}

// --- Versions, memory, drives and disks ----------------------------------------------

TEST(ThreeNumberVersionTest, ShowsMajorMinorRelease) {
  struct Case {
    std::string version, expected;
  };
  for (const Case& c : std::vector<Case>{{"2.5.3.1234", "2.5.3"},
                                         {"0.1.0", "0.1.0"},
                                         {"1.2", "1.2.0"},
                                         {"7", "7.0.0"},
                                         {"", "0.0.0"},
                                         {"10.20.30-rc1", "10.20.30"}}) {
    EXPECT_EQ(detail::ThreeNumberVersion(c.version), c.expected) << c.version;
  }
}

TEST_F(FileHelpersTest, OnlyOurExecutableHasAFileVersion) {
  const std::string version = detail::ThreeNumberVersion(VRK_VERSION);
  int major = -1, minor = -1, release = -1;
  char rest = 0;
  EXPECT_EQ(std::sscanf(version.c_str(), "%d.%d.%d%c", &major, &minor, &release, &rest), 3)
      << version;
  EXPECT_EQ(version, std::string(VRK_VERSION).substr(0, version.size()));
  fs::create_symlink(platform::ExecutablePath(), Path("link"));
  Make(Path("other"), 10);
  struct Case {
    std::string path, expected;
  };
  for (const Case& c : std::vector<Case>{{platform::ExecutablePath(), version},
                                         {"/proc/self/exe", version},
                                         {Path("link"), version},
                                         {Path("other"), ""},
                                         {Path("missing"), ""},
                                         {"", ""}}) {
    EXPECT_EQ(GetFileVersion(c.path), c.expected) << c.path;
  }
}

TEST_F(FileHelpersTest, MemoryUsageIsInWholeMegabytes) {
  const uint64_t bytes = platform::ResidentMemoryBytes();
  const uint32_t usage = GetMemoryUsage();
  EXPECT_GT(usage, 0u);
  EXPECT_NEAR(static_cast<double>(usage), static_cast<double>(bytes / 1000000), 2.0);
}

TEST_F(FileHelpersTest, DiskSpaceInWholeMegabytes) {
  uint32_t total = 5;
  uint32_t free = 5;
  GetDiskSpace(Path("missing/x"), total, free);
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(free, 0u);
  GetDiskSpace(temp_.path().string(), total, free);
  EXPECT_EQ(total, fs::space(temp_.path()).capacity / 1000000);
  EXPECT_GT(total, 0u);
  EXPECT_LE(free, total);
}

TEST_F(FileHelpersTest, DriveTypeOfAPath) {
  EXPECT_EQ(DriveType(Path("missing")), platform::kDriveNoRoot);
  const uint32_t type = DriveType(temp_.path().string());
  EXPECT_GE(type, platform::kDriveRemovable);
  EXPECT_LE(type, platform::kDriveRamDisk);
}

// --- DeleteDirectory -----------------------------------------------------------------

TEST_F(FileHelpersTest, DeleteMatchesTheExtensionExactly) {
  struct Case {
    std::string filter;
    bool removeFolder;
    bool folderRemains;
    std::vector<std::string> remaining;
  };
  const std::vector<std::string> all{"a.dcm", "b.DCM", "c.dcm.bak", "d",      "e.",
                                     "only/", "only/h.dcm", "sub/", "sub/f.dcm", "sub/g.txt"};
  for (const Case& c : std::vector<Case>{
           {".dcm", true, true, {"b.DCM", "c.dcm.bak", "d", "e.", "sub/", "sub/g.txt"}},
           {".DCM", false, true, {"a.dcm", "c.dcm.bak", "d", "e.", "only/", "only/h.dcm", "sub/",
                                  "sub/f.dcm", "sub/g.txt"}},
           {"", true, true, {"a.dcm", "b.DCM", "c.dcm.bak", "e.", "only/", "only/h.dcm", "sub/",
                             "sub/f.dcm", "sub/g.txt"}},
           {".", true, true, {"a.dcm", "b.DCM", "c.dcm.bak", "d", "only/", "only/h.dcm", "sub/",
                              "sub/f.dcm", "sub/g.txt"}},
           {"*", false, true, {}},
           {"*", true, false, {}},
       }) {
    const fs::path root = temp_.path() / "tree";
    for (const std::string& name : all) Make(root / name, 10);
    DeleteDirectory(root.string(), c.filter, c.removeFolder);
    ASSERT_EQ(fs::exists(root), c.folderRemains) << "filter \"" << c.filter << "\"";
    if (c.folderRemains) {
      EXPECT_EQ(Paths(root), c.remaining) << "filter \"" << c.filter << "\"";
    }
    fs::remove_all(root);
  }
  EXPECT_TRUE(log_.Empty());
}

TEST_F(FileHelpersTest, DeleteRemovesLinksButNeverWhatTheyPointTo) {
  const fs::path outside = temp_.path() / "outside";
  const fs::path tree = temp_.path() / "tree";
  Make(outside / "keep.dcm", 10);
  Make(outside / "folder/x.dcm", 10);
  Make(tree / "own.dcm", 10);
  fs::create_symlink(outside / "keep.dcm", tree / "link.dcm");
  fs::create_symlink(outside / "folder", tree / "linked-folder");
  fs::create_symlink(outside / "folder", tree / "linked-folder.dcm");

  DeleteDirectory(tree.string(), ".dcm", true);
  EXPECT_THAT(Paths(tree), ElementsAre("linked-folder"));
  DeleteDirectory(tree.string(), "*", true);
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_THAT(Paths(outside), ElementsAre("folder/", "folder/x.dcm", "keep.dcm"));
}

TEST_F(FileHelpersTest, DeleteOfALinkedFolderLeavesItsTarget) {
  Make(Path("target/a.dcm"), 10);
  fs::create_directory_symlink(Path("target"), Path("link"));
  DeleteDirectory(Path("link"), "*", true);
  DeleteDirectory(Path("link/"), "*", true);
  EXPECT_TRUE(fs::is_symlink(Path("link")));
  EXPECT_THAT(Paths(Path("target")), ElementsAre("a.dcm"));
}

TEST_F(FileHelpersTest, DeleteOfAnEmptyFolderTextDoesNothing) {
  Make(Path("keep"), 1);
  const fs::path before = fs::current_path();
  fs::current_path(temp_.path());
  DeleteDirectory("", "*", true);
  fs::current_path(before);
  EXPECT_TRUE(fs::exists(Path("keep")));
}

// A file that unlink refuses even to root: immutable where the file system allows it,
// else (for other users) in a folder without write permission. Undone on destruction.
class UndeletableFile {
 public:
  explicit UndeletableFile(const std::string& path) : path_(path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      if (ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) expectedError_ = EPERM;
    }
    if (fd >= 0) close(fd);
    if (expectedError_ == 0 && geteuid() != 0) {
      folder_ = fs::path(path).parent_path();
      chmod(folder_.c_str(), 0500);
      expectedError_ = EACCES;
    }
  }
  ~UndeletableFile() {
    if (!folder_.empty()) chmod(folder_.c_str(), 0700);
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) close(fd);
  }
  int expectedError() const { return expectedError_; }

 private:
  std::string path_;
  fs::path folder_;
  int expectedError_ = 0;
};

TEST_F(FileHelpersTest, AFileThatCannotBeDeletedIsLoggedAndTheWalkGoesOn) {
  Make(Path("tree/sub/stuck.dcm"), 10);
  Make(Path("tree/sub/other.dcm"), 10);
  Make(Path("tree/top.dcm"), 10);
  const UndeletableFile stuck(Path("tree/sub/stuck.dcm"));
  if (stuck.expectedError() == 0) GTEST_SKIP() << "cannot make an undeletable file here";
  DeleteDirectory(Path("tree"), ".dcm", true);
  char code[16];
  std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(stuck.expectedError()));
  EXPECT_THAT(log_.Messages(), ElementsAre("Error deleting: stuck.dcm, " + std::string(code)));
  EXPECT_FALSE(fs::exists(Path("tree/top.dcm")));
  if (stuck.expectedError() == EPERM) {  // the folder itself stayed writable
    EXPECT_FALSE(fs::exists(Path("tree/sub/other.dcm")));
  }
  EXPECT_THAT(Paths(Path("tree")), ::testing::Contains("sub/stuck.dcm"));
}

// --- DirectorySize and CountFiles ------------------------------------------------------

TEST_F(FileHelpersTest, SizesAreThousandsPerFileRoundedDown) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, uintmax_t>> files;
    int32_t size;
    int32_t count;
  };
  std::vector<std::pair<std::string, uintmax_t>> small;
  for (int i = 0; i < 999; ++i) small.emplace_back("f" + std::to_string(i), 999);
  for (const Case& c : std::vector<Case>{
           {"empty", {}, 0, 0},
           {"999 x 999 bytes", small, 0, 999},
           {"one of 1,999,999", {{"big", 1999999}}, 1999, 1},
           {"nested", {{"a/x", 1500}, {"a/b/y", 2500}, {"z", 999}}, 3, 3},
           {"folders only", {{"a/b/c/", 0}, {"d/", 0}}, 0, 0},
       }) {
    const fs::path root = temp_.path() / "tree";
    fs::create_directory(root);
    for (const auto& [name, size] : c.files) Make(root / name, size);
    int32_t total = -1;
    EXPECT_EQ(DirectorySize(root.string()), c.size) << c.name;
    EXPECT_EQ(CountFiles(root.string(), total), c.count) << c.name;
    EXPECT_EQ(total, c.size) << c.name;
    fs::remove_all(root);
  }
}

TEST_F(FileHelpersTest, AMissingFolderHasNoSizeAndNoFiles) {
  int32_t total = 77;
  EXPECT_EQ(DirectorySize(Path("missing")), 0);
  EXPECT_EQ(CountFiles(Path("missing"), total), 0);
  EXPECT_EQ(total, 0);
}

TEST_F(FileHelpersTest, SizesDoNotCountWhatLinksPointTo) {
  Make(Path("outside/big"), 5000);
  Make(Path("outside/folder/bigger"), 9000);
  Make(Path("tree/own"), 2000);
  fs::create_symlink(Path("outside/big"), Path("tree/link"));
  fs::create_symlink(Path("outside/folder"), Path("tree/linked-folder"));
  fs::create_symlink(Path("tree"), Path("tree/loop"));
  int32_t total = 0;
  EXPECT_EQ(DirectorySize(Path("tree")), 2);
  EXPECT_EQ(CountFiles(Path("tree"), total), 1);
  EXPECT_EQ(total, 2);
  EXPECT_EQ(DirectorySize(Path("tree/linked-folder")), 0);  // the walk starts at no link either
}

TEST_F(FileHelpersTest, WalksLetTheWindowsRunAfterEachEntry) {
  Make(Path("tree/a/x"), 1);
  Make(Path("tree/a/b/y"), 1);
  Make(Path("tree/z"), 1);
  const EventCounter events;
  DirectorySize(Path("tree"));
  EXPECT_EQ(events.calls(), 5);  // a, a/x, a/b, a/b/y, z
}

TEST_F(FileHelpersTest, HugeTreesAreClampedToTheResultsRange) {
  Make(Path("tree/huge"), 1);
  std::error_code error;
  fs::resize_file(Path("tree/huge"), uintmax_t{3} << 40, error);  // 3 TiB, sparse
  if (error) GTEST_SKIP() << "no sparse file of 3 TiB here: " << error.message();
  int32_t total = 0;
  EXPECT_EQ(DirectorySize(Path("tree")), INT32_MAX);
  EXPECT_EQ(CountFiles(Path("tree"), total), 1);
  EXPECT_EQ(total, INT32_MAX);
}

TEST_F(FileHelpersTest, WalksStopAtTheDepthLimit) {
  fs::path deepest = temp_.path() / "tree";
  fs::path shallow;
  for (int level = 1; level <= kMaxFolderDepth + 10; ++level) {
    deepest /= "d";
    if (level == 10) shallow = deepest;
  }
  Make(shallow / "f", 1000);
  Make(deepest / "f", 1000);
  int32_t total = 0;
  EXPECT_EQ(DirectorySize(Path("tree")), 1);
  EXPECT_EQ(CountFiles(Path("tree"), total), 1);
  EXPECT_FALSE(CopyDirectory(Path("tree"), Path("copy")));
  EXPECT_EQ(log_.Messages().size(), 1u);
  EXPECT_TRUE(log_.Contains("ERROR, CopyDirectory, Source="));
  DeleteDirectory(Path("tree"), "*", true);
  EXPECT_FALSE(fs::exists(shallow / "f"));
  EXPECT_TRUE(fs::exists(deepest / "f"));
}

// --- CopyDirectory ---------------------------------------------------------------------

class CopyDirectoryTest : public FileHelpersTest {
 protected:
  void SetUp() override {
    FileHelpersTest::SetUp();
    Make(Path("src/a.dcm"), 1500, "first bytes");
    Make(Path("src/sub/b.txt"), 0, "hello");
    Make(Path("src/sub/deeper/c"), 0);
    Make(Path("src/empty/"));
  }

  std::vector<std::string> CreateDirLines() const {
    std::vector<std::string> lines;
    for (const auto& message : log_.Messages()) {
      if (message.starts_with("ERROR, CopyDirectory, CreateDir=")) lines.push_back(message);
    }
    return lines;
  }
};

TEST_F(CopyDirectoryTest, CopiesTheTreeOwnerOnly) {
  const std::string destination = Path("out/nested/dst");
  const auto stamp = fs::last_write_time(Path("src/a.dcm")) - std::chrono::hours(3);
  fs::last_write_time(Path("src/a.dcm"), stamp);
  ASSERT_TRUE(CopyDirectory(Path("src"), destination));
  EXPECT_EQ(Listing(destination), Listing(Path("src")));
  EXPECT_EQ(fs::last_write_time(destination + "/a.dcm"), stamp);
  for (const char* folder : {"", "/sub", "/sub/deeper", "/empty"}) {
    EXPECT_EQ(ModeOf(destination + folder), 0700u) << folder;
  }
  for (const char* file : {"/a.dcm", "/sub/b.txt", "/sub/deeper/c"}) {
    EXPECT_EQ(ModeOf(destination + file), 0600u) << file;
  }
  EXPECT_TRUE(log_.Empty());
}

// The disc viewer's folder copied onto a medium: folders and files for everyone to
// read, what its owner may execute in the source (the program, its libraries)
// executable for everyone, whatever the umask; an existing destination keeps its mode.
TEST_F(CopyDirectoryTest, CopiesOntoAMediumForEveryoneToRead) {
  Make(Path("src/sub/program"), 0, "#!/bin/sh\n");
  chmod(Path("src/sub/program").c_str(), 0700);
  chmod(Path("src/a.dcm").c_str(), 0600);
  Make(Path("drive/"));
  chmod(Path("drive").c_str(), 0750);
  const mode_t oldMask = umask(077);
  const bool copied = CopyDirectory(Path("src"), Path("drive"), platform::kMediumModes);
  umask(oldMask);
  ASSERT_TRUE(copied);
  EXPECT_EQ(ModeOf(Path("drive")), 0750u);
  for (const char* folder : {"/sub", "/sub/deeper", "/empty"}) EXPECT_EQ(ModeOf(Path("drive") + folder), 0755u) << folder;
  for (const char* file : {"/a.dcm", "/sub/b.txt", "/sub/deeper/c"}) EXPECT_EQ(ModeOf(Path("drive") + file), 0644u) << file;
  EXPECT_EQ(ModeOf(Path("drive/sub/program")), 0755u);
  EXPECT_TRUE(log_.Empty());
}

TEST_F(CopyDirectoryTest, ReplacesFilesOfTheDestinationsTopLevel) {
  Make(Path("dst/a.dcm"), 0, "old");
  Make(Path("dst/mine"), 0, "stays");
  ASSERT_TRUE(CopyDirectory(Path("src"), Path("dst")));
  EXPECT_EQ(ReadText(Path("dst/a.dcm")), ReadText(Path("src/a.dcm")));
  EXPECT_EQ(ReadText(Path("dst/mine")), "stays");
}

TEST_F(CopyDirectoryTest, LinksAndSpecialFilesStayBehind) {
  Make(Path("outside/secret"), 0, "secret");
  Make(Path("outside/folder/more"), 0, "more");
  fs::create_symlink(Path("outside/secret"), Path("src/link"));
  fs::create_symlink(Path("outside/folder"), Path("src/sub/linked-folder"));
  ASSERT_EQ(mkfifo(Path("src/pipe").c_str(), 0600), 0);
  ASSERT_TRUE(CopyDirectory(Path("src"), Path("dst")));
  EXPECT_THAT(Paths(Path("dst")), ElementsAre("a.dcm", "empty/", "sub/", "sub/b.txt",
                                              "sub/deeper/", "sub/deeper/c"));
  EXPECT_THAT(Paths(Path("outside")), ElementsAre("folder/", "folder/more", "secret"));
}

TEST_F(CopyDirectoryTest, AMissingOrLinkedSourceFails) {
  fs::create_directory_symlink(Path("src"), Path("link"));
  for (const std::string& source : {Path("missing"), Path("link")}) {
    EXPECT_FALSE(CopyDirectory(source, Path("dst"))) << source;
    EXPECT_TRUE(log_.Contains("ERROR, CopyDirectory, Source=" + source)) << source;
  }
  EXPECT_THAT(Paths(Path("dst")), IsEmpty());
}

TEST_F(CopyDirectoryTest, AnExistingSubfolderFailsTheCopyThere) {
  Make(Path("dst/sub/deeper/"));
  EXPECT_FALSE(CopyDirectory(Path("src"), Path("dst")));
  EXPECT_THAT(CreateDirLines(), ElementsAre("ERROR, CopyDirectory, CreateDir=" + Path("dst/sub")));
}

TEST_F(CopyDirectoryTest, ADeeperSubfolderThatExistsFailsTheWholeCopy) {
  // Two sibling folders: whichever comes second finds its copy made already, as if
  // someone made it while the walk let the windows run.
  Make(Path("src/sub/twin/"));
  const EventCounter events([this] {
    if (fs::exists(Path("dst/sub"))) {
      for (const char* name : {"deeper", "twin"}) fs::create_directory(Path("dst/sub/") + name);
    }
  });
  EXPECT_FALSE(CopyDirectory(Path("src"), Path("dst")));
  const auto lines = CreateDirLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], ::testing::StartsWith("ERROR, CopyDirectory, CreateDir=" + Path("dst/sub/")));
}

TEST_F(CopyDirectoryTest, AFileThatCannotBeWrittenFailsTheCopy) {
  Make(Path("dst/a.dcm/"));  // a folder where the file should go
  EXPECT_FALSE(CopyDirectory(Path("src"), Path("dst")));
  EXPECT_THAT(log_.Messages(), ElementsAre("ERROR, CopyDirectory, File=" + Path("dst/a.dcm")));
  EXPECT_THAT(Paths(Path("dst")), ::testing::Contains("a.dcm/"));
}

TEST_F(CopyDirectoryTest, ADestinationInsideTheSourceIsNotCopiedIntoItself) {
  const auto before = Listing(Path("src"));
  ASSERT_TRUE(CopyDirectory(Path("src"), Path("src/backup")));
  EXPECT_EQ(Listing(Path("src/backup")), before);
}

// --- FileSizeOf ---------------------------------------------------------------------------

TEST_F(FileHelpersTest, FileSizeInBytes) {
  Make(Path("empty"));
  Make(Path("some"), 1234);
  Make(Path("folder/"));
  Make(Path("largest"), INT32_MAX);
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  struct Case {
    std::string name;
    int32_t size;
  };
  for (const Case& c : std::vector<Case>{{"missing", 0},
                                         {"empty", 0},
                                         {"some", 1234},
                                         {"folder", 0},
                                         {"pipe", 0},
                                         {"largest", INT32_MAX}}) {
    EXPECT_EQ(FileSizeOf(Path(c.name)), c.size) << c.name;
  }
  std::error_code error;
  Make(Path("over"));
  fs::resize_file(Path("over"), uintmax_t{3} << 30, error);  // 3 GiB, sparse
  if (!error) {
    EXPECT_EQ(FileSizeOf(Path("over")), INT32_MAX);
  }
}

}  // namespace
}  // namespace vrk
