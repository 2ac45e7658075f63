#include "workstation/single_instance.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/program_folder.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

using Result = SingleInstanceLock::Result;

// Whether a separate process could take the lock (locks are per open file, so a
// second lock in this process would not show what another program sees).
Result AcquireInChild(const std::string& path) {
  const pid_t child = fork();
  if (child == 0) {
    SingleInstanceLock lock;
    std::string error;
    _exit(static_cast<int>(lock.Acquire(path, error)));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return static_cast<Result>(WEXITSTATUS(status));
}

TEST(SingleInstanceTest, OneProcessHoldsTheLockUntilItReleasesIt) {
  test::TempDir dir;
  platform::SetProgramFolder(dir.folder());
  const std::string path = InstanceLockPath();
  EXPECT_EQ(path, dir.file("ZELVANI_WORKSTATION.lock"));

  EXPECT_EQ(AcquireInChild(path), Result::kAcquired);  // the child's lock ended with it
  SingleInstanceLock lock;
  std::string error;
  ASSERT_EQ(lock.Acquire(path, error), Result::kAcquired) << error;
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 077, 0u);
  EXPECT_EQ(AcquireInChild(path), Result::kAlreadyRunning);
  lock.Release();
  EXPECT_EQ(AcquireInChild(path), Result::kAcquired);
}

TEST(SingleInstanceTest, AFolderThatCannotHoldTheLockFileIsReported) {
  test::TempDir dir;
  SingleInstanceLock lock;
  std::string error;
  EXPECT_EQ(lock.Acquire(dir.file("missing/ZELVANI_WORKSTATION.lock"), error), Result::kFailed);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace vrk
