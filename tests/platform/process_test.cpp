/*
 * Starts real children, mostly small shell scripts, and checks how they ended, what they inherited
 * and whether they were reaped. RunProcess must have collected its child by the time it returns,
 * while a child of StartDetached stays until ReapDetachedChildren or a later start collects it.
 * The helpers look into /proc to see a zombie without collecting it, and use waitpid to find out
 * that it is gone. The lookup tests put scripts into a temporary program folder, and the command
 * line test compares text without starting anything.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/program_folder.h"
#include "support/temp_dir.h"

namespace vrk::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A file that cannot be opened gives an empty string, which ProcessState takes to mean that the
// process is gone.
std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteScript(const std::string& path, const std::string& body, mode_t mode = 0700) {
  // The temporary stream closes at the end of this statement. Linux refuses to execute a file that
  // is still open for writing, so the script must be closed before a test runs it.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  chmod(path.c_str(), mode);
}

// The state letter of /proc/<pid>/stat ('Z' for a zombie); 0 when there is no such
// process.
char ProcessState(pid_t pid) {
  const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may itself hold spaces or ')', so the search runs
  // from the end. In "12 (a) b) S 1" the last ')' is the one after "b", and the state letter
  // follows two places on.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  return stat[close + 2];
}

// True when the pid is no child of ours any more: it was reaped.
bool Reaped(pid_t pid) {
  int status = 0;
  // Asking has a side effect: if the child is still a zombie, this waitpid collects it and the
  // answer is false, but a second call would then say true. Ask once per pid, after the code under
  // test had its chance to reap.
  return waitpid(pid, &status, WNOHANG) == -1 && errno == ECHILD;
}

// Waits (bounded) until a process is a zombie or gone.
bool WaitUntilDead(pid_t pid) {
  // 500 rounds of 10 ms make about five seconds. Reading /proc instead of calling waitpid leaves
  // the zombie for the code under test to reap.
  for (int i = 0; i < 500; ++i) {
    const char state = ProcessState(pid);
    if (state == 0 || state == 'Z') return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class ProgramFolderFixture : public ::testing::Test {
 protected:
  // The temporary folder is a member, so it exists before SetUp and is removed only after TearDown
  // has stopped using it as the program folder.
  void SetUp() override { SetProgramFolder(temp_.folder()); }
  void TearDown() override { SetProgramFolder(""); }
  test::TempDir temp_;
};

using FindProgramTest = ProgramFolderFixture;

TEST_F(FindProgramTest, ProgramFolderComesBeforePath) {
  // The system has its own sh on PATH, so finding this one shows which place is searched first.
  WriteScript(temp_.file("sh"), "exit 0");
  EXPECT_EQ(FindProgram("sh").path, temp_.file("sh"));
  // A bare name that is not in the program folder comes from PATH.
  const ProgramLookup ls = FindProgram("ls");
  ASSERT_FALSE(ls.path.empty());
  EXPECT_EQ(ls.path.front(), '/');
  // Where ls lives differs between systems, so only an absolute path ending in "/ls" is asked for.
  EXPECT_EQ(ls.path.substr(ls.path.rfind('/')), "/ls");
}

TEST_F(FindProgramTest, RunsTheProgramFoldersCopy) {
  // The usual true exits with 0, so a status of 7 can only come from this copy.
  WriteScript(temp_.file("true"), "exit 7");
  const ProcessResult result = RunProcess({"true"}, 10s);
  EXPECT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 7);
}

TEST_F(FindProgramTest, NamesWithASlashAndFailures) {
  ASSERT_EQ(mkdir(temp_.file("bin").c_str(), 0700), 0);
  WriteScript(temp_.file("bin/tool"), "exit 0");
  WriteScript(temp_.file("notes"), "exit 0", 0600);
  // Not executable, for the checks after the loop: the lookup must pass over it and go on to PATH.
  // "notes" has the same mode but no namesake on PATH, so there the lookup reports EACCES.
  WriteScript(temp_.file("ls"), "exit 0", 0600);
  struct Case {
    std::string name;
    std::string path;
    int error;
  };
  for (const Case& c : std::vector<Case>{
           {"bin/tool", temp_.file("bin/tool"), 0},  // relative: under the program folder
           {temp_.file("bin/tool"), temp_.file("bin/tool"), 0},
           {"bin/missing", "", ENOENT},
           {"vrk-no-such-program", "", ENOENT},
           {"", "", ENOENT},
           {"notes", "", EACCES},  // only a candidate that may not run
           {"bin", "", EACCES},    // a folder is no program
       }) {
    const ProgramLookup found = FindProgram(c.name);
    EXPECT_EQ(found.path, c.path) << c.name;
    EXPECT_EQ(found.error, c.error) << c.name;
  }
  // A program folder copy that may not run does not hide the one on PATH.
  EXPECT_NE(FindProgram("ls").path, temp_.file("ls"));
  EXPECT_FALSE(FindProgram("ls").path.empty());
}

TEST(RunProcessTest, ReportsHowTheChildEnded) {
  struct Case {
    std::vector<std::string> argv;
    int exitStatus;
    int signal;
  };
  // A child ended by a signal has no exit status and reports -1 with the signal number; one that
  // exits reports signal 0. In the last script "$$" is the shell's own pid, so it kills itself.
  for (const Case& c : std::vector<Case>{
           {{"/bin/sh", "-c", "exit 0"}, 0, 0},
           {{"/bin/sh", "-c", "exit 3"}, 3, 0},
           {{"/bin/sh", "-c", "kill -9 $$"}, -1, SIGKILL},
       }) {
    const ProcessResult result = RunProcess(c.argv, 10s);
    EXPECT_TRUE(result.started) << c.argv[2];
    EXPECT_TRUE(result.finished) << c.argv[2];
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.argv[2];
    EXPECT_EQ(result.signal, c.signal) << c.argv[2];
    EXPECT_TRUE(Reaped(result.pid)) << c.argv[2];
  }
}

TEST(RunProcessTest, MissingProgramFailsAtOnce) {
  const ProcessResult result = RunProcess({"/nonexistent/vrk-tool", "x"}, 10s);
  EXPECT_FALSE(result.started);
  EXPECT_FALSE(result.finished);
  // The reason must come back as an errno value with started false, not as the exit status of a
  // child that could not run the program.
  EXPECT_EQ(result.startError, ENOENT);
  EXPECT_EQ(RunProcess({}, 10s).startError, EINVAL);
}

TEST(RunProcessTest, ArgumentsReachTheChildUnchanged) {
  test::TempDir temp;
  const std::string out = temp.file("out");
  // Holds what a shell would split, expand or run. The argument after the script becomes $0, so
  // this text is $1 and the output file $2. The script uses "$1" in double quotes, which the shell
  // does not interpret again, so a difference in the file would come from the way the arguments
  // were passed.
  const std::string tricky = "a b \"c\" $HOME `id` ; | * \\";
  const ProcessResult result =
      RunProcess({"/bin/sh", "-c", "printf '%s' \"$1\" > \"$2\"", "sh", tricky, out}, 10s);
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(ReadText(out), tricky);
}

TEST(RunProcessTest, TimeOutKillsTheChildAndWhatItStartedAndReapsIt) {
  test::TempDir temp;
  const std::string pidFile = temp.file("pid");
  const auto timeout = 300ms;
  const auto begin = Clock::now();
  // The shell starts sleep in the background, notes its pid from $! and then waits, so a child and
  // a grandchild are both alive when the time runs out.
  const ProcessResult result = RunProcess(
      {"/bin/sh", "-c", "sleep 30 & echo $! > \"$1\"; wait", "sh", pidFile}, timeout);
  EXPECT_GE(Clock::now() - begin, timeout);
  EXPECT_TRUE(result.started);
  EXPECT_FALSE(result.finished);
  EXPECT_TRUE(Reaped(result.pid));
  // A zombie would still show 'Z' here; 0 means that the entry in /proc has gone too.
  EXPECT_EQ(ProcessState(result.pid), 0);
  // The grandchild died with its group (another reaper collects it).
  const pid_t grandchild = std::atoi(ReadText(pidFile).c_str());
  // atoi gives 0 for an empty file, and /proc/0 does not exist, so without this check the wait
  // below would succeed without having looked at a real process.
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(WaitUntilDead(grandchild));
}

TEST(RunProcessTest, ChildInheritsOnlyTheStandardDescriptors) {
  test::TempDir temp;
  // Descriptors of ours without close-on-exec: a plain file and a listener.
  const int plain = open("/dev/null", O_RDONLY);
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(plain, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at 0, so the kernel picks a free one and the test cannot collide with another
  // server.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);

  const std::string listing = temp.file("fds");
  const std::string input = temp.file("stdin");
  // The first command records where stdin leads. exec then replaces the shell with ls, so the
  // listing shows the descriptors of the started process itself and not those of a further child.
  const ProcessResult result = RunProcess(
      {"/bin/sh", "-c", "readlink /proc/self/fd/0 > \"$2\"; exec ls /proc/self/fd > \"$1\"", "sh",
       listing, input},
      10s);
  // Closed only after the run: both must be open in this process while the child starts, or there
  // would be nothing to inherit.
  close(plain);
  close(listener);
  ASSERT_TRUE(result.finished);
  std::set<int> seen;
  std::istringstream names(ReadText(listing));
  for (int fd; names >> fd;) seen.insert(fd);
  // 0, 1, 2 and the descriptor ls reads /proc/self/fd through, which takes the lowest.
  EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3}));
  EXPECT_EQ(ReadText(input), "/dev/null\n");
}

// A tool's messages taken instead of going to the terminal: stdout and stderr in the
// order written, far more than a pipe holds without the child ever waiting on it, and
// no more than the limit kept; the child's descriptors as with any start.
TEST(RunProcessTest, CapturesWhatTheChildWritesUpToTheLimit) {
  struct Case {
    std::string script;
    size_t limit;
    std::string start;  // what the text starts with
    size_t size;
    bool truncated;
    int exitStatus;
  };
  // The first size is 7 + 7 + 6 = 20 bytes. In the next two cases 3000000 bytes exceed the limits
  // of 1048576 and 100, yet the script must still exit with 0. So the surplus has to be read and
  // dropped: if reading stopped, the child would block on a full pipe, and if the pipe were
  // closed, tr would die of SIGPIPE.
  const Case cases[] = {
      {"echo 'E: one'; echo 'W: two' >&2; echo three; exit 2", 1 << 20, "E: one\nW: two\nthree\n", 20, false, 2},
      {"head -c 3000000 /dev/zero | tr '\\0' x", 1 << 20, "xxxx", 1 << 20, true, 0},
      {"head -c 3000000 /dev/zero | tr '\\0' x >&2", 100, "xxxx", 100, true, 0},
      {"exit 0", 1 << 20, "", 0, false, 0},
  };
  for (const Case& c : cases) {
    CapturedOutput output;
    // Old text must be replaced, not added to; the last case, which writes nothing, expects size
    // 0.
    output.text = "left from before";
    const ProcessResult result = RunProcess({"/bin/sh", "-c", c.script}, 30s, output, c.limit);
    EXPECT_TRUE(result.finished) << c.script;
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.script;
    EXPECT_TRUE(Reaped(result.pid)) << c.script;
    EXPECT_EQ(output.text.substr(0, c.start.size()), c.start) << c.script;
    EXPECT_EQ(output.text.size(), c.size) << c.script;
    EXPECT_EQ(output.truncated, c.truncated) << c.script;
  }
  test::TempDir temp;
  CapturedOutput output;
  const ProcessResult listed = RunProcess({"/bin/sh", "-c", "exec ls /proc/self/fd"}, 10s, output);
  ASSERT_TRUE(listed.finished);
  // The pipe stands in for stdout and stderr, and no extra descriptor for it may be left in the
  // child. Number 3 is the one ls itself opens.
  EXPECT_EQ(output.text, "0\n1\n2\n3\n");
}

TEST(RunProcessTest, CapturingChildrenAreKilledAtTheirTimeOutAndMissingOnesFail) {
  CapturedOutput output;
  const auto begin = Clock::now();
  const ProcessResult result = RunProcess({"/bin/sh", "-c", "echo started; sleep 30"}, 300ms, output);
  EXPECT_GE(Clock::now() - begin, 300ms);
  EXPECT_TRUE(result.started);
  EXPECT_FALSE(result.finished);
  EXPECT_TRUE(Reaped(result.pid));
  // What was written before the time-out is kept although the run did not finish.
  EXPECT_EQ(output.text, "started\n");
  // Reuses the output that still holds "started\n", to show that a start that fails empties it as
  // well.
  const ProcessResult missing = RunProcess({"/nonexistent/vrk-tool"}, 10s, output);
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.startError, ENOENT);
  EXPECT_TRUE(output.text.empty());
}

// A signal handler installed without SA_RESTART, fired every few milliseconds.
class InterruptingTimer {
 public:
  // The flags stay zero, so a blocking system call that the signal interrupts returns EINTR
  // instead of being resumed. The timer fires first after 5000 microseconds and then at the same
  // interval.
  InterruptingTimer() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &old_);
    const itimerval every{{0, 5000}, {0, 5000}};
    setitimer(ITIMER_REAL, &every, nullptr);
  }
  // The timer stops before the old action returns. In the other order a late SIGALRM could meet
  // the default action, which ends the process.
  ~InterruptingTimer() {
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old_, nullptr);
  }

 private:
  struct sigaction old_ {};
};

TEST(RunProcessTest, SignalsDuringTheWaitDoNotEndIt) {
  const InterruptingTimer timer;
  // The 0.3 seconds leave room for some sixty signals during the wait. A forked child does not
  // inherit interval timers, so only the waiting side is disturbed.
  const ProcessResult result = RunProcess({"/bin/sh", "-c", "sleep 0.3; exit 5"}, 10s);
  EXPECT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 5);
}

TEST(StartDetachedTest, AnEndedChildIsReaped) {
  const DetachedStart started = StartDetached({"/bin/sh", "-c", "exit 0"});
  ASSERT_GT(started.pid, 0);
  ASSERT_TRUE(WaitUntilDead(started.pid));
  // The result counts the detached children still running, so 0 means that none is left. The child
  // is known to be dead by now, which makes one call enough.
  EXPECT_EQ(ReapDetachedChildren(), 0u);
  EXPECT_TRUE(Reaped(started.pid));
}

TEST(StartDetachedTest, TheNextStartReapsEarlierChildren) {
  const DetachedStart started = StartDetached({"/bin/sh", "-c", "exit 0"});
  ASSERT_GT(started.pid, 0);
  ASSERT_TRUE(WaitUntilDead(started.pid));
  // An ordinary RunProcess must collect earlier detached children too, so zombies do not pile up
  // while nobody calls ReapDetachedChildren.
  RunProcess({"/bin/sh", "-c", "exit 0"}, 10s);
  EXPECT_TRUE(Reaped(started.pid));
}

TEST(StartDetachedTest, RunsInASessionOfItsOwnUntilItEnds) {
  const DetachedStart started = StartDetached({"/bin/sleep", "30"});
  ASSERT_GT(started.pid, 0);
  // A process whose session id equals its own pid leads that session. The check follows the start
  // directly, so the session must exist by the time StartDetached returns.
  EXPECT_EQ(getsid(started.pid), started.pid);
  EXPECT_EQ(ReapDetachedChildren(), 1u);
  // Ends the sleep early, so it does not outlive the test and the count can drop from 1 to 0.
  kill(started.pid, SIGKILL);
  ASSERT_TRUE(WaitUntilDead(started.pid));
  EXPECT_EQ(ReapDetachedChildren(), 0u);
  EXPECT_TRUE(Reaped(started.pid));
}

TEST(StartDetachedTest, MissingProgramFails) {
  const DetachedStart started = StartDetached({"/nonexistent/vrk-viewer"});
  EXPECT_EQ(started.pid, -1);
  EXPECT_EQ(started.error, ENOENT);
}

TEST(JoinCommandLineTest, QuotesWhatWouldBeAmbiguous) {
  struct Case {
    std::vector<std::string> argv;
    std::string expected;
  };
  // A space, a double quote or an empty argument brings quotes around the argument. Backslashes
  // are doubled only inside quotes: c:\dir stays as it is. Control characters become \x and two
  // hex digits, with or without quotes, so a newline in an argument cannot begin a second line of
  // output.
  for (const Case& c : std::vector<Case>{
           {{}, ""},
           {{"dcmmkdir"}, "dcmmkdir"},
           {{"ffmpeg", "-i", "in.wav"}, "ffmpeg -i in.wav"},
           {{"tool", "/tmp/a b/c.dcm"}, "tool \"/tmp/a b/c.dcm\""},
           {{"tool", ""}, "tool \"\""},
           {{"tool", "say \"hi\" c:\\x"}, "tool \"say \\\"hi\\\" c:\\\\x\""},
           {{"tool", "c:\\dir"}, "tool c:\\dir"},
           {{"tool", "line\nINFO, forged"}, "tool \"line\\x0AINFO, forged\""},
           {{"tool", "tab\there"}, "tool tab\\x09here"},
       }) {
    EXPECT_EQ(JoinCommandLine(c.argv), c.expected);
  }
}

}  // namespace
}  // namespace vrk::platform
