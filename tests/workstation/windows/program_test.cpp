// The vrkstation program itself, started as a user starts it, in a temporary program
// folder on the offscreen platform.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "net/service_user.h"
#include "net/socket.h"
#include "platform/process.h"
#include "window_fixture.h"

// POSIX leaves it to the program to declare this variable. Child reads it to hand the test's own
// environment on to the process it starts.
extern char** environ;

namespace vrk::test {
namespace {

using namespace std::chrono_literals;

// A child process whose standard output and error go to one file.
class Child {
 public:
  // posix_spawn does not search PATH, so argv must not be empty and its first entry must be the
  // path of the executable, as in "/bin/bash".
  Child(const std::vector<std::string>& argv, const std::string& output,
        const std::vector<std::string>& environment = {}) {
    // The variables given by the caller go before the inherited ones. A name that is in both lists
    // is passed twice, not replaced.
    std::vector<std::string> variables = environment;
    for (char** variable = environ; *variable != nullptr; ++variable) variables.emplace_back(*variable);
    // Both arrays hold pointers into the strings of variables and copy. Those vectors are
    // therefore filled before the first pointer is taken, since a later growth would move the
    // strings, and they live until posix_spawn has returned.
    std::vector<char*> envp, args;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<std::string> copy = argv;
    for (std::string& arg : copy) args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens the file as descriptor 1 and then duplicates it to 2. In this order both
    // share one file offset, so output and errors follow each other instead of overwriting one
    // another.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // With the attribute's default group of 0 the child's pid becomes its group id. The destructor
    // relies on that when it signals -pid_ to reach the child together with what the child
    // started, such as a build under the run script.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // its own group
    // posix_spawn returns its error, and pid_ has no dependable value after a failure. Setting it
    // to -1 makes Started() false and keeps the destructor from signalling.
    if (posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  // A failed ASSERT returns from the test at once, so this is where a child still running is ended
  // and reaped. After Running() has reaped it, nothing is signalled, because the system may have
  // given the pid to another process.
  ~Child() {
    if (pid_ > 0 && !exited_) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool Started() const { return pid_ > 0; }
  // A child can be reaped once, so the status from that one successful waitpid is kept for Wait()
  // and later calls answer from exited_. With WNOHANG the call returns 0 while the child runs.
  bool Running() {
    if (exited_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    exited_ = true;
    status_ = status;
    return false;
  }
  // This reaches the process alone and not its group, so the program has to end whatever it
  // started by itself.
  void Signal(int signal) { kill(pid_, signal); }
  // The exit code once it ended within the time; -1 otherwise.
  int Wait(std::chrono::milliseconds limit) {
    // The process is polled before the clock is read, so one that has already ended gives its code
    // even with a limit of zero.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (Running()) {
      if (std::chrono::steady_clock::now() > end) return -1;
      std::this_thread::sleep_for(20ms);
    }
    // Death by a signal gives -1 just as a timeout does. An expected 0 after Signal() therefore
    // shows that the program caught the signal and ended in order.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
};

// The folder must end with a slash, because the name is appended as it is. The date is the local
// one: on 5 March 2024 the result ends in "logs/20240305_vrk.log".
std::string DayLog(const std::string& folder) {
  std::tm today{};
  const std::time_t now = std::time(nullptr);
  localtime_r(&now, &today);
  char name[32];
  std::strftime(name, sizeof name, "logs/%Y%m%d_vrk.log", &today);
  return folder + name;
}

// The condition is tested before the clock, so one that already holds returns without a sleep. The
// limit does not interrupt a condition that is itself slow; it is looked at between two tests.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// The file is read afresh at each poll, as the program goes on writing it. The path is fixed when
// the call is made.
bool WaitForText(const std::string& path, const std::string& text, std::chrono::seconds limit) {
  return WaitUntil([&] { return ReadTextFile(path).find(text) != std::string::npos; }, limit);
}

// The newline followed by the end of the text makes this the last line of the log, so anything
// logged after the closing line fails the match.
const std::regex kClosingLineAtEnd(", INFO, \\*\\*\\*\\* VRK V[0-9.]+ is finishing \\*\\*\\*\\*\n$");

TEST(ProgramTest, StartsOnceInItsFolderAndClosesOnTermination) {
  TempDir dir;
  const std::string program = dir.file("vrkstation");
  // The copy makes the temporary folder the program's own, and the folders checked below are
  // expected beside it.
  std::filesystem::copy_file(VRK_WORKSTATION_EXE, program);
  WriteTextFile(dir.file("vrkstation.ini"), "");

  Child first({program}, dir.file("first.out"));
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(WaitForText(DayLog(dir.folder()), "INFO, VRK V", 30s)) << ReadTextFile(dir.file("first.out"));
  // The image folder is made last, with the listener.
  EXPECT_TRUE(WaitUntil([&dir] { return std::filesystem::is_directory(dir.file("imagebox")); }, 10s));
  for (const char* folder : {"logs", "work", "database"})
    EXPECT_TRUE(std::filesystem::is_directory(dir.file(folder))) << folder;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("database/zelvanipacs.db")));
  // With the default port 104, which only a privileged process may listen on and which
  // another program may hold: the listener answers echoscu when it could start.
  const auto listenerLine = [&dir] {
    const std::string log = ReadTextFile(DayLog(dir.folder()));
    // The result is 1 for a listener that started, -1 for one that could not, and 0 while the log
    // tells neither. The wait below ends on either outcome, but the echo is tried just for 1.
    if (log.find(", Initialize port: 104\n") != std::string::npos) return 1;
    return log.find("ERROR, couldn't start server\n") != std::string::npos ? -1 : 0;
  };
  ASSERT_TRUE(WaitUntil([&listenerLine] { return listenerLine() != 0; }, 30s)) << ReadTextFile(DayLog(dir.folder()));
  if (listenerLine() == 1) {
    EXPECT_EQ(platform::RunProcess({"echoscu", "-to", "10", "-aec", "VRK", "127.0.0.1", "104"}, 30s).exitStatus, 0);
  }

  Child second({program}, dir.file("second.out"));
  // No signal is sent here: the second program has to end by itself with code 0, and the first
  // must still run afterwards.
  EXPECT_EQ(second.Wait(30s), 0);
  EXPECT_NE(ReadTextFile(dir.file("second.out")).find("Application is already Running"),
            std::string::npos);
  EXPECT_TRUE(first.Running());

  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(15s), 0);
  EXPECT_TRUE(std::regex_search(ReadTextFile(DayLog(dir.folder())), kClosingLineAtEnd))
      << ReadTextFile(DayLog(dir.folder()));
  // The instance is gone: the next start is the one instance again.
  Child third({program}, dir.file("third.out"));
  // The first run wrote this line before it ended, so one second is enough. It shows that the
  // third start has not emptied the day's log.
  ASSERT_TRUE(WaitForText(DayLog(dir.folder()), "is finishing ****\n", 1s));
  const auto startLines = [&dir] {
    const std::string log = ReadTextFile(DayLog(dir.folder()));
    const std::regex startLine("INFO, VRK V");
    return std::distance(std::sregex_iterator(log.begin(), log.end(), startLine),
                         std::sregex_iterator());
  };
  // The first and the third run log one start line each. The exact count of 2 also shows that the
  // refused second program logged none, which would have made it 3.
  EXPECT_TRUE(WaitUntil([&startLines] { return startLines() == 2; }, 30s))
      << ReadTextFile(dir.file("third.out"));
  third.Signal(SIGINT);
  EXPECT_EQ(third.Wait(15s), 0);
}

TEST(ProgramTest, TheRunScriptBuildsInstallsAndStartsTheProgram) {
  TempDir dir;
  const std::string folder = dir.folder() + "program/";
  std::filesystem::create_directories(folder);
  std::string port;
  {
    Socket probe;  // a port that nothing listens on once the probe is gone
    ASSERT_TRUE(probe.ListenEphemeral("127.0.0.1"));
    port = std::to_string(probe.LocalPort());
  }
  WriteTextFile(folder + "vrkstation.ini", "[SCPCfg]\nAET=RUNTEST\nPort=" + port + "\n");
  // The two variables point the script at the temporary program folder and at the build directory
  // the tests were configured with.
  Child script({"/bin/bash", std::string(VRK_SOURCE_DIR) + "/scripts/run.sh"}, dir.file("run.out"),
               {"VRK_PROGRAM_FOLDER=" + folder, "VRK_BUILD_DIR=" + std::string(VRK_BUILD_DIR)});
  ASSERT_TRUE(script.Started());
  // The limit is long because the script builds the program before it starts it, and the log
  // appears after that.
  ASSERT_TRUE(WaitForText(DayLog(folder), "INFO, VRK V", 300s)) << ReadTextFile(dir.file("run.out"));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder + "vrkstation"));

  // Its listener answers dcmtk's echoscu on the port of its settings file.
  ASSERT_TRUE(WaitUntil([&dir] { return std::filesystem::is_directory(dir.folder() + "program/imagebox"); }, 30s));
  // One failed echo is no failure of the test: the call is repeated until one succeeds or the 30
  // seconds below have passed.
  const auto answered = [&port] {
    return platform::RunProcess({"echoscu", "-to", "5", "-aec", "RUNTEST", "127.0.0.1", port}, 20s).exitStatus == 0;
  };
  EXPECT_TRUE(WaitUntil(answered, 30s)) << ReadTextFile(DayLog(folder));

  // Terminated while an association is open, it still ends within the bound.
  PDU_Service association;
  EXPECT_TRUE(OpenAssociationImplicit(&association, "SCU", "RUNTEST", "127.0.0.1", port, kVerificationUID, 30));
  script.Signal(SIGTERM);  // the script became the program
  // The program took over the script's process, so the pid is unchanged and this is the exit code
  // of the program itself.
  EXPECT_EQ(script.Wait(15s), 0) << ReadTextFile(dir.file("run.out"));
  EXPECT_TRUE(std::regex_search(ReadTextFile(DayLog(folder)), kClosingLineAtEnd));
}

}  // namespace
}  // namespace vrk::test
