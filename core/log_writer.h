#pragma once
// The one log writer of the program, callable from every thread. Each call appends
// one line "hh:nn:ss, <message>\n" to the current log file and mirrors the bare
// message to the log monitor. Which file and which monitor is set by the main window.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace vrk {

// The process-wide log level: 0 errors and warnings, 1 adds information lines, 2
// protocol detail, above 2 hex dumps of the network traffic. Callers test it before
// they build a message; the writer never does.
extern std::atomic<int32_t> LogLevel;

// Each non-empty text replaces the matching setting; empty texts leave theirs alone.
void SetLogTarget(const std::string& fileName, const std::string& windowName,
                  const std::string& windowClass);

// Appends one stamped line to the log file and mirrors the message. Never fails
// visibly. A line written before the first SetLogTarget or after CloseLog is dropped.
void WriteLog(std::string_view message);

// Appends the bytes unchanged to the current log file. The caller holds the writer's
// lock (LockLog), as WriteLog and the network hex dump do.
void AppendLogLine(std::string_view text);

// The monotonic clock (CLOCK_MONOTONIC) in milliseconds, "12345.678": debug lines carry
// it so that a tool outside the program can time them against its own clock.
std::string MonotonicMilliseconds();

// Unsets the file and the monitor: later lines are dropped.
void CloseLog();

// Sends a text record (tag 50) to the in-process window of that class; its reply, or
// -1 when the class is empty or no such window exists.
int32_t SendCopyData(const std::string& windowClass, const std::string& text);

// The writer's lock (LogBusy), for writers of multi-line blocks that must not
// interleave with log lines. Not re-entrant: nothing may log while holding it.
std::unique_lock<std::mutex> LockLog();

}  // namespace vrk
