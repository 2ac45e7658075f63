#pragma once
// Window messages of the Windows program, replaced: the WM_COPYDATA record that
// carries log lines and status texts, delivered to in-process receivers registered
// by class and title (the main window), or to an outside log monitor that listens on
// an owner-only Unix-domain socket in the program folder.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vrk::platform {

// The record: its tag (dwData) and its bytes (lpData, cbData bytes, the text with
// its terminating zero byte).
struct CopyDataRecord {
  uintptr_t tag = 0;
  std::string bytes;
};

// A receiver's reply. The handler runs on the sender's thread; a receiver that hands
// the record to another thread bounds its own wait by the time-out it is given.
using CopyDataHandler =
    std::function<int32_t(const CopyDataRecord& record, std::chrono::milliseconds timeout)>;

// Keeps a receiver registered for as long as it lives.
class WindowRegistration {
 public:
  WindowRegistration() = default;
  ~WindowRegistration();
  WindowRegistration(WindowRegistration&& other) noexcept;
  WindowRegistration& operator=(WindowRegistration&& other) noexcept;
  WindowRegistration(const WindowRegistration&) = delete;
  WindowRegistration& operator=(const WindowRegistration&) = delete;

 private:
  friend WindowRegistration RegisterWindow(const std::string&, const std::string&,
                                           CopyDataHandler);
  explicit WindowRegistration(uint64_t id) : id_(id) {}
  uint64_t id_ = 0;
};

// Registers an in-process top-level window with a class name and a title.
WindowRegistration RegisterWindow(const std::string& windowClass, const std::string& title,
                                  CopyDataHandler handler);

// Sends the record to the first in-process window whose class and title match (an
// empty class or title matches any); when none matches and a title is given, to the
// outside monitor listening on ProgramFolder() + title + ".sock" (only when that
// socket belongs to this user and is closed to others). The reply of an in-process
// window; 0 for a record handed to the monitor; nothing when no receiver was found.
std::optional<int32_t> DeliverCopyData(const std::string& windowClass, const std::string& title,
                                       const CopyDataRecord& record,
                                       std::chrono::milliseconds timeout);

// The socket path of the outside monitor for a window title.
std::string MonitorSocketPath(const std::string& title);

}  // namespace vrk::platform
