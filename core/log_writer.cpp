#include "log_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/window_messages.h"

namespace vrk {

std::atomic<int32_t> LogLevel{0};

namespace {

constexpr uintptr_t kTextRecordTag = 50;
constexpr std::chrono::milliseconds kMirrorTimeout{500};

// The writer's targets; an empty text is an unset one. Guarded by LogBusy.
std::mutex LogBusy;
std::string LogFileName;
std::string LogWindowName;
std::string LogWindowClass;

// Set while this thread is inside the writer (and so holds LogBusy): a mirror handler
// of this process that logs must not wait for its own caller.
thread_local bool insideWriter = false;

class InsideWriter {
 public:
  InsideWriter() { insideWriter = true; }
  ~InsideWriter() { insideWriter = false; }
  InsideWriter(const InsideWriter&) = delete;
  InsideWriter& operator=(const InsideWriter&) = delete;
};

// The lock, unless this thread already holds it further up its stack.
std::unique_lock<std::mutex> TakeLogBusy() {
  if (insideWriter) return std::unique_lock(LogBusy, std::defer_lock);
  return std::unique_lock(LogBusy);
}

std::string TimeOfDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[16] = "00:00:00";
  if (localtime_r(&now, &local) != nullptr) std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<size_t>(written));
  }
}

void Mirror(std::string_view message) {
  platform::CopyDataRecord record;
  record.tag = kTextRecordTag;
  record.bytes.assign(message);
  record.bytes.push_back('\0');
  // Copies: a handler of this process may change the targets while it runs.
  const std::string windowClass = LogWindowClass;
  const std::string windowName = LogWindowName;
  platform::DeliverCopyData(windowClass, windowName, record, kMirrorTimeout);
}

}  // namespace

void SetLogTarget(const std::string& fileName, const std::string& windowName,
                  const std::string& windowClass) {
  const auto lock = TakeLogBusy();
  if (!fileName.empty()) LogFileName = fileName;
  if (!windowName.empty()) LogWindowName = windowName;
  if (!windowClass.empty()) LogWindowClass = windowClass;
}

void CloseLog() {
  const auto lock = TakeLogBusy();
  LogFileName.clear();
  LogWindowName.clear();
  LogWindowClass.clear();
}

void WriteLog(std::string_view message) {
  if (insideWriter) return;  // a line logged from inside the writer is dropped
  try {
    const InsideWriter inside;
    const std::lock_guard lock(LogBusy);
    const bool mirror = !LogWindowName.empty() || !LogWindowClass.empty();
    if (LogFileName.empty() && !mirror) return;
    // The stamp is read under the lock, so lines reach the file in time order.
    std::string line = TimeOfDay();
    line.reserve(line.size() + message.size() + 3);
    line.append(", ").append(message).push_back('\n');
    AppendLogLine(line);
    if (mirror) Mirror(message);
  } catch (...) {
    // The writer never fails visibly: the line, or its mirror, is lost.
  }
}

void AppendLogLine(std::string_view text) {
  if (LogFileName.empty()) return;
  const int fd = open(LogFileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  WriteAll(fd, text);
  close(fd);
}

int32_t SendCopyData(const std::string& windowClass, const std::string& text) {
  if (windowClass.empty()) return -1;
  try {
    platform::CopyDataRecord record;
    record.tag = kTextRecordTag;
    record.bytes = text;
    record.bytes.push_back('\0');
    return platform::DeliverCopyData(windowClass, "", record, kMirrorTimeout).value_or(-1);
  } catch (...) {
    return -1;
  }
}

std::unique_lock<std::mutex> LockLog() { return TakeLogBusy(); }

std::string MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03ld", static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000,
                (now.tv_nsec / 1000) % 1000);
  return text;
}

}  // namespace vrk
