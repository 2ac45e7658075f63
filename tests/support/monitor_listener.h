/*
 * Binds a Unix datagram socket at a path and hands queued datagrams to a test one at a time,
 * without blocking. Each is split into an 8-byte tag, a 4-byte count and the remaining bytes. The
 * destructor closes the socket and removes its file.
 */
#pragma once
// A log monitor for tests: a datagram socket bound at a path with a chosen mode.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

namespace vrk::test {

struct MonitorDatagram {
  uint64_t tag = 0;
  uint32_t count = 0;
  std::string bytes;
  size_t size = 0;  // the whole datagram
};

class MonitorListener {
 public:
  MonitorListener(const std::string& path, mode_t mode) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The strict bound leaves a zero byte after the path in the zeroed address, so the name stays
    // terminated.
    if (fd_ < 0 || path.size() >= sizeof address.sun_path) throw std::runtime_error("socket");
    std::memcpy(address.sun_path, path.data(), path.size());
    // The umask can narrow the mode bind gives the file, so chmod sets it exactly.
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        chmod(path.c_str(), mode) != 0) {
      close(fd_);
      throw std::runtime_error("bind " + path);
    }
  }
  ~MonitorListener() {
    close(fd_);
    unlink(path_.c_str());
  }
  MonitorListener(const MonitorListener&) = delete;
  MonitorListener& operator=(const MonitorListener&) = delete;

  const std::string& path() const { return path_; }

  // The next datagram already queued; nothing when none is waiting.
  std::optional<MonitorDatagram> Receive() const {
    std::string buffer(1 << 16, '\0');
    const ssize_t got = recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got < 0) return std::nullopt;
    MonitorDatagram datagram;
    datagram.size = static_cast<size_t>(got);
    // Shorter than the header: only the size is filled in, which still differs from nothing
    // queued.
    if (got < 12) return datagram;
    // Least significant byte first: 01 02 and six zeros give 513. The uint8_t cast stops bytes
    // from 0x80 up from sign-extending.
    for (int i = 0; i < 8; ++i) datagram.tag |= uint64_t(uint8_t(buffer[i])) << (8 * i);
    for (int i = 0; i < 4; ++i) datagram.count |= uint32_t(uint8_t(buffer[8 + i])) << (8 * i);
    datagram.bytes = buffer.substr(12, static_cast<size_t>(got) - 12);
    return datagram;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace vrk::test
