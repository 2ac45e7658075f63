#pragma once
// The program's one way to start other programs. A program is started from an
// argument vector, never through a shell, so that blanks, quotes or other shell
// characters in file names are plain text. The child gets stdin from /dev/null, keeps
// our stdout and stderr (or hands its output to us, CapturedOutput), and inherits no
// other descriptor of ours (a listener socket or the database must never live on in a
// helper).
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace vrk::platform {

// Where a program name leads. A name with a "/" is a path: an absolute one is taken
// as it is, a relative one is taken under ProgramFolder(). A bare name is looked up in
// ProgramFolder() first, then in the absolute folders of PATH (relative and empty PATH
// entries, which mean the current folder, are skipped).
struct ProgramLookup {
  std::string path;  // empty when nothing executable was found
  int error = 0;     // ENOENT, or EACCES when only non-executable candidates exist
};
ProgramLookup FindProgram(const std::string& name);

struct ProcessResult {
  bool started = false;   // the program was found and is running or has run
  bool finished = false;  // it ended on its own within the time-out
  int exitStatus = -1;    // its exit code when it exited; -1 otherwise
  int signal = 0;         // the signal that ended it, 0 when none did
  int startError = 0;     // the errno of a failed start
  pid_t pid = -1;         // already reaped when the call returns
};

// Runs argv[0] with the arguments and waits at most `timeout`. A child still
// running then is killed with its process group (SIGKILL) and reaped; its result
// has started and not finished. Safe to call from any thread.
ProcessResult RunProcess(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

// What a child wrote to its stdout and stderr, in the order it wrote it.
struct CapturedOutput {
  std::string text;        // at most the limit given
  bool truncated = false;  // it wrote more, which was read and dropped
};

// The same with the child's stdout and stderr taken into `output` instead of ours (a
// tool whose messages belong in the log, not on the terminal): read while it runs, so
// that it never waits on a full pipe, and kept up to `limit` bytes.
ProcessResult RunProcess(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         CapturedOutput& output, size_t limit = size_t{1} << 20);

struct DetachedStart {
  pid_t pid = -1;  // -1 when the start failed
  int error = 0;   // the errno of a failed start
};

// Starts argv[0] in a session of its own and does not wait for it. The child is
// remembered and reaped by ReapDetachedChildren, which every start of this launcher
// also calls, so an ended child does not stay a zombie for long; children still
// running when the program ends are reaped by init.
DetachedStart StartDetached(const std::vector<std::string>& argv);

// Opens a file or URL with the desktop's handler (xdg-open), detached.
DetachedStart OpenWithShell(const std::string& target);

// Reaps the detached children that have ended, without blocking; the number of those
// still running. A periodic timer of the window layer may call it too.
size_t ReapDetachedChildren();

// The argument vector as one line for logs and messages: arguments joined by blanks,
// an argument that is empty or holds blanks or quotes is put in double quotes (with
// its quotes and backslashes escaped), and control characters show as \xHH so that
// an argument can never break a log line.
std::string JoinCommandLine(const std::vector<std::string>& argv);

}  // namespace vrk::platform
