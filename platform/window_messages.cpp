#include "window_messages.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "program_folder.h"

namespace vrk::platform {
namespace {

struct Window {
  uint64_t id = 0;
  std::string windowClass;
  std::string title;
  CopyDataHandler handler;
  int activeCalls = 0;  // guarded by the registry's mutex
};

struct Registry {
  std::mutex mutex;
  std::condition_variable callEnded;
  std::vector<std::shared_ptr<Window>> windows;  // in order of registration
  uint64_t nextId = 1;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// The windows whose handler runs further up this thread's stack: a handler may end
// its own registration without waiting for itself.
thread_local std::vector<uint64_t> handlingOnThisThread;

bool Matches(const Window& window, const std::string& windowClass, const std::string& title) {
  return (windowClass.empty() || window.windowClass == windowClass) &&
         (title.empty() || window.title == title);
}

// Ends one handler call that DeliverCopyData counted under the registry's lock, so
// that its registration is not ended under it.
class ActiveCall {
 public:
  explicit ActiveCall(std::shared_ptr<Window> window) : window_(std::move(window)) {}
  ~ActiveCall() {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    --window_->activeCalls;
    registry.callEnded.notify_all();
  }
  ActiveCall(const ActiveCall&) = delete;
  ActiveCall& operator=(const ActiveCall&) = delete;

 private:
  std::shared_ptr<Window> window_;
};

class HandlingMark {
 public:
  explicit HandlingMark(uint64_t id) { handlingOnThisThread.push_back(id); }
  ~HandlingMark() { handlingOnThisThread.pop_back(); }
  HandlingMark(const HandlingMark&) = delete;
  HandlingMark& operator=(const HandlingMark&) = delete;
};

void Unregister(uint64_t id) {
  if (id == 0) return;
  Registry& registry = TheRegistry();
  std::unique_lock lock(registry.mutex);
  const auto found = std::find_if(registry.windows.begin(), registry.windows.end(),
                                  [id](const auto& window) { return window->id == id; });
  if (found == registry.windows.end()) return;
  const std::shared_ptr<Window> window = *found;
  registry.windows.erase(found);
  // Once unregistered, the handler and what it refers to may go away: wait for calls
  // that other threads are still making into it.
  if (std::find(handlingOnThisThread.begin(), handlingOnThisThread.end(), id) !=
      handlingOnThisThread.end()) {
    return;
  }
  registry.callEnded.wait(lock, [&window] { return window->activeCalls == 0; });
}

// Only a socket of our own that nobody else may write to or read from receives the
// mirror: log lines carry patient data.
bool IsPrivateSocket(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return false;
  return S_ISSOCK(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

void AppendLittleEndian(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

class SocketHandle {
 public:
  SocketHandle() : fd_(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~SocketHandle() {
    if (fd_ >= 0) close(fd_);
  }
  SocketHandle(const SocketHandle&) = delete;
  SocketHandle& operator=(const SocketHandle&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// One datagram: the tag (u64), the byte count (u32), both little endian, the bytes.
// Never blocks; a monitor that is gone or too slow misses the record.
std::optional<int32_t> SendToMonitor(const std::string& title, const CopyDataRecord& record) {
  // The title names a file in the program folder, never a path elsewhere.
  if (title.find('/') != std::string::npos || title.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  const std::string path = MonitorSocketPath(title);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.data(), path.size());
  if (record.bytes.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  if (!IsPrivateSocket(path)) return std::nullopt;

  std::string datagram;
  datagram.reserve(12 + record.bytes.size());
  AppendLittleEndian(datagram, record.tag, 8);
  AppendLittleEndian(datagram, record.bytes.size(), 4);
  datagram.append(record.bytes);

  const SocketHandle socketHandle;
  if (socketHandle.fd() < 0) return std::nullopt;
  ssize_t sent;
  do {
    sent = sendto(socketHandle.fd(), datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(datagram.size())) return std::nullopt;
  return 0;
}

}  // namespace

WindowRegistration::~WindowRegistration() { Unregister(id_); }

WindowRegistration::WindowRegistration(WindowRegistration&& other) noexcept
    : id_(std::exchange(other.id_, 0)) {}

WindowRegistration& WindowRegistration::operator=(WindowRegistration&& other) noexcept {
  if (this != &other) {
    Unregister(id_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

WindowRegistration RegisterWindow(const std::string& windowClass, const std::string& title,
                                  CopyDataHandler handler) {
  auto window = std::make_shared<Window>();
  window->windowClass = windowClass;
  window->title = title;
  window->handler = std::move(handler);
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  window->id = registry.nextId++;
  registry.windows.push_back(window);
  return WindowRegistration(window->id);
}

std::optional<int32_t> DeliverCopyData(const std::string& windowClass, const std::string& title,
                                       const CopyDataRecord& record,
                                       std::chrono::milliseconds timeout) {
  std::shared_ptr<Window> target;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (const auto& window : registry.windows) {
      if (window->handler && Matches(*window, windowClass, title)) {
        target = window;
        ++target->activeCalls;
        break;
      }
    }
  }
  if (target) {
    // Outside the lock: the handler may register, unregister or deliver itself.
    const ActiveCall call(target);
    const HandlingMark mark(target->id);
    return target->handler(record, timeout);
  }
  if (title.empty()) return std::nullopt;
  return SendToMonitor(title, record);
}

std::string MonitorSocketPath(const std::string& title) {
  return ProgramFolder() + title + ".sock";
}

}  // namespace vrk::platform
