#pragma once
// For tests that must let other threads reach a lock or a wait before they go on: the
// kernel's view of this process's threads (/proc/self/task), polled within a bound. A
// fixed sleep only guesses how long the other thread takes to get there, and on a
// loaded machine the guess is wrong and the test checks nothing.
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace vrk::test {

// The kernel's id of the calling thread, for another thread to wait on.
inline pid_t ThisThreadId() { return static_cast<pid_t>(gettid()); }

// Every thread of this process now.
inline std::vector<pid_t> ThreadsOfThisProcess() {
  std::vector<pid_t> threads;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error))
    threads.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
  std::sort(threads.begin(), threads.end());
  return threads;
}

// The threads of this process that `before` did not list.
inline std::vector<pid_t> ThreadsStartedSince(const std::vector<pid_t>& before) {
  std::vector<pid_t> started;
  for (pid_t thread : ThreadsOfThisProcess())
    if (!std::binary_search(before.begin(), before.end(), thread)) started.push_back(thread);
  return started;
}

// True when the thread sleeps in the kernel (state S) inside one of `calls` (system call
// numbers: SYS_futex for a lock, a condition or a future, SYS_accept4 for an accept, ...);
// in any call when `calls` is empty.
inline bool SleepsIn(pid_t thread, const std::vector<long>& calls) {
  const std::string task = "/proc/self/task/" + std::to_string(thread);
  std::ifstream stat(task + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t name = line.rfind(')');  // the state follows the name, which may hold blanks
  if (name == std::string::npos || name + 2 >= line.size() || line[name + 2] != 'S') return false;
  if (calls.empty()) return true;
  std::ifstream syscall(task + "/syscall");
  long number = -1;
  if (!(syscall >> number)) return false;  // "running"
  return std::find(calls.begin(), calls.end(), number) != calls.end();
}

// Waits until every one of `threads` sleeps in one of `calls` at the same moment; false
// when that did not happen within `bound`.
inline bool WaitUntilAllSleepIn(const std::vector<pid_t>& threads, const std::vector<long>& calls,
                                std::chrono::milliseconds bound = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (std::all_of(threads.begin(), threads.end(), [&](pid_t t) { return SleepsIn(t, calls); })) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

inline bool WaitUntilSleepsIn(pid_t thread, const std::vector<long>& calls,
                              std::chrono::milliseconds bound = std::chrono::seconds(20)) {
  return WaitUntilAllSleepIn({thread}, calls, bound);
}

}  // namespace vrk::test
