#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace vrk::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A killed child normally dies at once; one stuck in the kernel (a dead network
// mount) is left to the detached reaper after this long rather than blocking us.
constexpr std::chrono::seconds kKillGrace{5};
// The polling step when the kernel gives us no process descriptor to wait on.
constexpr milliseconds kPollStep{10};
// Longer time-outs are taken as this one, so that the deadline cannot overflow.
constexpr std::chrono::hours kLongestTimeout{24 * 365};
// Searched when PATH is not set at all.
constexpr std::string_view kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

// The children started detached and not yet reaped.
std::mutex detachedMutex;
std::vector<pid_t> detachedChildren;

// 0 when the path is a regular file that we may execute; else why not.
int ExecutableError(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return errno == EACCES ? EACCES : ENOENT;
  if (!S_ISREG(info.st_mode)) return EACCES;
  return access(path.c_str(), X_OK) == 0 ? 0 : EACCES;
}

// The file actions and attributes of every start: stdin from /dev/null, nothing
// inherited above stderr, default signal handling and an empty signal mask, and a
// process group (or a whole session, for detached children) of the child's own so
// that a time-out can kill what the child started too.
class SpawnSettings {
 public:
  // `output`: a descriptor that takes the child's stdout and stderr; -1 keeps ours.
  explicit SpawnSettings(bool ownSession, int output = -1) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    const short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                        (ownSession ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP);
    Check(posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0));
    if (output >= 0) {
      Check(posix_spawn_file_actions_adddup2(&actions_, output, STDOUT_FILENO));
      Check(posix_spawn_file_actions_adddup2(&actions_, output, STDERR_FILENO));
    }
    Check(posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1));
    Check(posix_spawnattr_setsigmask(&attributes_, &none));
    Check(posix_spawnattr_setsigdefault(&attributes_, &all));
    Check(posix_spawnattr_setpgroup(&attributes_, 0));
    Check(posix_spawnattr_setflags(&attributes_, flags));
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  int error() const { return error_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  void Check(int result) {
    if (error_ == 0) error_ = result;
  }
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  int error_ = 0;
};

struct Spawned {
  pid_t pid = -1;
  int error = 0;
};

Spawned Spawn(const std::vector<std::string>& argv, bool ownSession, int output = -1) {
  if (argv.empty()) return {-1, EINVAL};
  const ProgramLookup program = FindProgram(argv[0]);
  if (program.path.empty()) return {-1, program.error};
  const SpawnSettings settings(ownSession, output);
  if (settings.error() != 0) return {-1, settings.error()};
  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 1);
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  pid_t pid = -1;
  // glibc reports a failed exec here too, after reaping the failed child.
  const int error = posix_spawn(&pid, program.path.c_str(), settings.actions(),
                                settings.attributes(), arguments.data(), environ);
  if (error != 0) return {-1, error};
  return {pid, 0};
}

enum class ReapState { Running, Reaped, Gone };

// Gone: someone else reaped the child (SIGCHLD ignored makes the kernel do it).
ReapState TryReap(pid_t pid, int& status) {
  for (;;) {
    const pid_t reaped = waitpid(pid, &status, WNOHANG);
    if (reaped == pid) return ReapState::Reaped;
    if (reaped == 0) return ReapState::Running;
    if (errno != EINTR) return ReapState::Gone;
  }
}

struct Ending {
  bool ended = false;
  bool statusKnown = false;
  int status = 0;
};

// Sleeps until the child may have changed state or the time is up. Signals only
// shorten the sleep; the caller looks again either way.
void SleepForChange(UniqueFd& pidfd, Clock::duration left) {
  const auto step = std::chrono::ceil<milliseconds>(left);
  if (pidfd.valid()) {
    pollfd watch{pidfd.get(), POLLIN, 0};
    const auto wait = static_cast<int>(std::min<milliseconds::rep>(step.count(), INT_MAX));
    if (poll(&watch, 1, wait) >= 0 || errno == EINTR) return;
    pidfd.reset();  // poll itself failed: step from here on
  }
  std::this_thread::sleep_for(std::min<Clock::duration>(left, kPollStep));
}

// A descriptor that becomes readable when the child ends (close-on-exec, as the
// kernel always makes it); -1 where the kernel has none. Called directly: this C
// library's header declares it without C linkage.
int OpenProcessDescriptor(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Reaps the child if it ends before the deadline.
Ending WaitForEnd(pid_t pid, Clock::time_point deadline) {
  UniqueFd pidfd(OpenProcessDescriptor(pid));
  for (;;) {
    int status = 0;
    switch (TryReap(pid, status)) {
      case ReapState::Reaped:
        return {true, true, status};
      case ReapState::Gone:
        return {true, false, 0};
      case ReapState::Running:
        break;
    }
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return {};
    SleepForChange(pidfd, left);
  }
}

// The child's output as it comes: kept up to the limit, the rest read and dropped, so
// that a talkative child never blocks on a full pipe nor fills our memory.
class OutputReader {
 public:
  OutputReader(UniqueFd pipe, CapturedOutput& output, size_t limit)
      : pipe_(std::move(pipe)), output_(output), limit_(limit) {}

  int fd() const { return pipe_.get(); }
  // Reads what is there, at most a round's worth (a writer that never pauses cannot
  // hold us here); closes the pipe at the end of the output.
  void ReadAvailable() {
    char buffer[16384];
    for (size_t round = 0; round < limit_ + sizeof buffer;) {
      const ssize_t n = ::read(pipe_.get(), buffer, sizeof buffer);
      if (n > 0) {
        const size_t room = limit_ - std::min(limit_, output_.text.size());
        output_.text.append(buffer, std::min(room, static_cast<size_t>(n)));
        if (static_cast<size_t>(n) > room) output_.truncated = true;
        round += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      pipe_.reset();
      return;
    }
  }

 private:
  UniqueFd pipe_;
  CapturedOutput& output_;
  size_t limit_;
};

// WaitForEnd while the child's output is read; what is left in the pipe when the child
// has ended is read too (a grandchild that keeps the pipe open is not waited for).
Ending WaitForEndReading(pid_t pid, Clock::time_point deadline, OutputReader& reader) {
  UniqueFd pidfd(OpenProcessDescriptor(pid));
  for (;;) {
    int status = 0;
    const ReapState state = TryReap(pid, status);
    if (state != ReapState::Running) {
      if (reader.fd() >= 0) reader.ReadAvailable();
      return {true, state == ReapState::Reaped, status};
    }
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return {};
    // Output or the child's end wakes us; without a process descriptor, a short step.
    std::vector<pollfd> watch;
    if (reader.fd() >= 0) watch.push_back({reader.fd(), POLLIN, 0});
    if (pidfd.valid()) watch.push_back({pidfd.get(), POLLIN, 0});
    auto step = std::chrono::ceil<milliseconds>(left);
    if (!pidfd.valid()) step = std::min<milliseconds>(step, kPollStep);
    const int wait = static_cast<int>(std::min<milliseconds::rep>(step.count(), INT_MAX));
    const int ready = watch.empty() ? 0 : poll(watch.data(), watch.size(), wait);
    if (watch.empty() || (ready < 0 && errno != EINTR)) {
      pidfd.reset();  // poll itself failed: step from here on
      std::this_thread::sleep_for(std::min<Clock::duration>(left, kPollStep));
      continue;
    }
    if (ready > 0 && reader.fd() >= 0 && watch[0].revents != 0) reader.ReadAvailable();
  }
}

void TrackDetached(pid_t pid) {
  const std::lock_guard lock(detachedMutex);
  detachedChildren.push_back(pid);
}

void KillAndReap(pid_t pid) {
  // While the child is unreaped its pid cannot be reused, so its group is still ours.
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  if (!WaitForEnd(pid, Clock::now() + kKillGrace).ended) TrackDetached(pid);
}

void AppendArgument(std::string& line, const std::string& argument) {
  const bool quote = argument.empty() || argument.find_first_of(" \"") != std::string::npos;
  if (quote) line.push_back('"');
  for (const char c : argument) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      line.append(escaped);
      continue;
    }
    if (quote && (c == '"' || c == '\\')) line.push_back('\\');
    line.push_back(c);
  }
  if (quote) line.push_back('"');
}

}  // namespace

ProgramLookup FindProgram(const std::string& name) {
  if (name.empty()) return {{}, ENOENT};
  if (name.find('/') != std::string::npos) {
    const std::string path = name.front() == '/' ? name : JoinPath(ProgramFolder(), name);
    const int error = ExecutableError(path);
    if (error != 0) return {{}, error};
    return {path, 0};
  }
  int error = ENOENT;
  auto usable = [&error](const std::string& path) {
    const int reason = ExecutableError(path);
    if (reason == EACCES) error = EACCES;
    return reason == 0;
  };
  const std::string inProgramFolder = JoinPath(ProgramFolder(), name);
  if (usable(inProgramFolder)) return {inProgramFolder, 0};
  const char* variable = std::getenv("PATH");
  const std::string_view searchPath = variable != nullptr ? variable : kDefaultSearchPath;
  size_t begin = 0;
  while (begin <= searchPath.size()) {
    size_t end = searchPath.find(':', begin);
    if (end == std::string_view::npos) end = searchPath.size();
    const std::string_view folder = searchPath.substr(begin, end - begin);
    begin = end + 1;
    if (folder.empty() || folder.front() != '/') continue;
    std::string candidate = JoinPath(folder, name);
    if (usable(candidate)) return {std::move(candidate), 0};
  }
  return {{}, error};
}

ProcessResult RunProcess(const std::vector<std::string>& argv, milliseconds timeout) {
  ReapDetachedChildren();
  timeout = std::clamp<milliseconds>(timeout, milliseconds::zero(), kLongestTimeout);
  ProcessResult result;
  const Spawned child = Spawn(argv, false);
  if (child.pid < 0) {
    result.startError = child.error;
    return result;
  }
  result.started = true;
  result.pid = child.pid;
  const Ending ending = WaitForEnd(child.pid, Clock::now() + timeout);
  if (!ending.ended) {
    KillAndReap(child.pid);
    return result;
  }
  result.finished = true;
  if (ending.statusKnown && WIFEXITED(ending.status)) result.exitStatus = WEXITSTATUS(ending.status);
  if (ending.statusKnown && WIFSIGNALED(ending.status)) result.signal = WTERMSIG(ending.status);
  return result;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, milliseconds timeout, CapturedOutput& output,
                         size_t limit) {
  ReapDetachedChildren();
  timeout = std::clamp<milliseconds>(timeout, milliseconds::zero(), kLongestTimeout);
  output = {};
  ProcessResult result;
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    result.startError = errno;
    return result;
  }
  UniqueFd readEnd(ends[0]);
  const Spawned child = [&] {
    UniqueFd writeEnd(ends[1]);  // the child's copies only, once it runs
    return Spawn(argv, false, writeEnd.get());
  }();
  if (child.pid < 0) {
    result.startError = child.error;
    return result;
  }
  ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
  OutputReader reader(std::move(readEnd), output, limit);
  result.started = true;
  result.pid = child.pid;
  const Ending ending = WaitForEndReading(child.pid, Clock::now() + timeout, reader);
  if (!ending.ended) {
    KillAndReap(child.pid);
    if (reader.fd() >= 0) reader.ReadAvailable();
    return result;
  }
  result.finished = true;
  if (ending.statusKnown && WIFEXITED(ending.status)) result.exitStatus = WEXITSTATUS(ending.status);
  if (ending.statusKnown && WIFSIGNALED(ending.status)) result.signal = WTERMSIG(ending.status);
  return result;
}

DetachedStart StartDetached(const std::vector<std::string>& argv) {
  ReapDetachedChildren();
  const Spawned child = Spawn(argv, true);
  if (child.pid < 0) return {-1, child.error};
  TrackDetached(child.pid);
  return {child.pid, 0};
}

DetachedStart OpenWithShell(const std::string& target) {
  // xdg-open would take a leading "-" as an option and knows no "--".
  return StartDetached({"xdg-open", target.starts_with('-') ? "./" + target : target});
}

size_t ReapDetachedChildren() {
  const std::lock_guard lock(detachedMutex);
  std::erase_if(detachedChildren, [](pid_t pid) {
    int status = 0;
    return TryReap(pid, status) != ReapState::Running;
  });
  return detachedChildren.size();
}

std::string JoinCommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) line.push_back(' ');
    AppendArgument(line, argv[i]);
  }
  return line;
}

}  // namespace vrk::platform
