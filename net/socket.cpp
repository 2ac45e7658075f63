// The plain TCP side of Socket: names, listening, accepting, connecting, sending and
// receiving. The TLS side is in socket_tls.cpp.
#include "net/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "core/log_writer.h"

namespace vrk {

namespace {

std::atomic<int> socketUsers{0};

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

void SetOption(int fd, int level, int name, int value) {
  setsockopt(fd, level, name, &value, sizeof value);
}

// A close discards unsent data and resets the connection, so closing never waits.
void SetZeroLinger(int fd) {
  linger option{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

// Accept errors after which the listener can go on: the connection went away, the
// call was interrupted, or a resource ran out for a moment.
bool TransientAcceptError(int error) {
  switch (error) {
    case EINTR: case EAGAIN: case ECONNABORTED: case EPROTO: case EPERM: case ENETDOWN:
    case ENOPROTOOPT: case EHOSTDOWN: case ENONET: case EHOSTUNREACH: case EOPNOTSUPP:
    case ENETUNREACH: case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM:
      return true;
    default:
      return false;
  }
}

// An address as text; an IPv4 address mapped into IPv6 as the IPv4 one.
std::string AddressText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, text, sizeof text);
  } else if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
      inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text);
    else
      inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
  }
  return text;
}

bool ResourceError(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

struct AddressList {
  addrinfo* first = nullptr;
  int error = 0;
  ~AddressList() {
    if (first) freeaddrinfo(first);
  }
};

void Lookup(AddressList& list, const char* host, const std::string& port, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags | AI_NUMERICSERV;
  list.error = getaddrinfo(host, port.c_str(), &hints, &list.first);
}

}  // namespace

bool ResolvePort(const std::string& text, uint16_t& port) {
  if (AllDigits(text)) {
    if (text.size() > 5) return false;
    const int value = std::stoi(text);
    if (value < 1 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
  }
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(nullptr, text.c_str(), &hints, &found) != 0 || found == nullptr) return false;
  const sockaddr* address = found->ai_addr;
  port = ntohs(address->sa_family == AF_INET6
                   ? reinterpret_cast<const sockaddr_in6*>(address)->sin6_port
                   : reinterpret_cast<const sockaddr_in*>(address)->sin_port);
  freeaddrinfo(found);
  return port != 0;
}

Socket::Socket() { ++socketUsers; }

Socket::~Socket() {
  CloseAll();
  --socketUsers;
}

int Socket::UserCount() { return socketUsers.load(); }

bool Socket::Listen(const std::string& port, const std::string& localAddress) {
  return BindAndListen(port, localAddress, false);
}

bool Socket::ListenEphemeral(const std::string& localAddress) {
  return BindAndListen("0", localAddress, true);
}

bool Socket::BindAndListen(const std::string& portText, const std::string& localAddress,
                           bool ephemeral) {
  CloseAll();
  uint16_t port = 0;
  if (!ephemeral && !ResolvePort(portText, port)) {
    WriteLog("ERROR, could not resolve port");
    return false;
  }
  // Every local address: IPv6 and IPv4 on one dual-stack socket where the system has
  // IPv6, so that a wake-up connection to "localhost" reaches us by either family.
  AddressList list;
  Lookup(list, localAddress.empty() ? nullptr : localAddress.c_str(), std::to_string(port),
         AI_PASSIVE | (localAddress.empty() ? 0 : AI_NUMERICHOST));
  if (list.error != 0 || list.first == nullptr) {
    WriteLog("ERROR, could not resolve port");
    return false;
  }
  std::vector<addrinfo*> candidates;
  for (addrinfo* a = list.first; a; a = a->ai_next)
    if (a->ai_family == AF_INET6) candidates.push_back(a);
  for (addrinfo* a = list.first; a; a = a->ai_next)
    if (a->ai_family != AF_INET6) candidates.push_back(a);
  bool created = false;
  for (addrinfo* a : candidates) {
    const int fd = socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    created = true;
    SetOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    if (a->ai_family == AF_INET6) SetOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 0);
    SetZeroLinger(fd);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0) {
      lastError_ = errno;
      close(fd);
      continue;
    }
    if (listen(fd, 10) != 0) {
      close(fd);
      WriteLog("ERROR, listening to socket");
      return false;
    }
    socklen_t length = sizeof address_;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address_), &length);
    listening_handle_ = fd;
    listening_ = true;
    return true;
  }
  WriteLog(created ? "ERROR, could not bind socket" : "ERROR, could not create socket");
  return false;
}

uint16_t Socket::LocalPort() const {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  const int fd = listening_handle_ >= 0 ? listening_handle_ : connection_;
  if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  if (local.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
}

bool Socket::Accept() {
  if (!listening_) {
    WriteLog("ERROR Socket:Accept not Listened");
    return false;
  }
  if (listening_handle_ < 0) {
    WriteLog("ERROR Socket:Accept not ListenedSocketfd");
    return false;
  }
  for (;;) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(listening_handle_, reinterpret_cast<sockaddr*>(&peer), &length,
                           SOCK_CLOEXEC);
    if (fd >= 0) {
      InstallConnection(fd);
      WriteLog("INFO, Socket::Accept, remote IP: " + PeerAddress());
      return true;
    }
    const int error = errno;
    if (!TransientAcceptError(error)) break;
    if (ResourceError(error)) {
      WriteLog(std::string("WARNING, Socket::Accept, ") + std::strerror(error) + ", retrying");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  lastError_ = errno;
  if (listening_handle_ >= 0) close(listening_handle_);
  listening_handle_ = -1;
  listening_ = false;
  {
    const std::lock_guard<std::mutex> guard(handleLock_);
    if (connection_ >= 0) close(connection_);
    connection_ = -1;
  }
  connected_ = false;
  WriteLog("ERROR Socket:Accept not Socketfd");
  return false;
}

bool Socket::Open(const std::string& host, const std::string& port) {
  if (connection_ >= 0) CloseAll();
  connected_ = false;
  uint16_t portNumber = 0;
  if (!ResolvePort(port, portNumber)) {
    WriteLog("ERROR, could not resolve host port");
    return false;
  }
  AddressList list;
  Lookup(list, host.c_str(), std::to_string(portNumber), 0);
  if (list.error != 0 || list.first == nullptr) {
    WriteLog("ERROR, Connecting to Socket: " + host + ":" + port + ", " +
             std::to_string(list.error));
    return false;
  }
  int error = 0;
  for (addrinfo* a = list.first; a; a = a->ai_next) {
    const int fd = socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      WriteLog("ERROR, could not create socket");
      return false;
    }
    SetZeroLinger(fd);
    int on = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
      close(fd);
      WriteLog("ERROR, set socket option");
      return false;
    }
    {
      // Known while it connects, so that Interrupt can end a connect that hangs.
      const std::lock_guard<std::mutex> guard(handleLock_);
      if (interrupted_) {
        // The stop came before there was a connection to shut down.
        close(fd);
        lastError_ = ECONNABORTED;
        WriteLog("ERROR, Connecting to Socket: " + host + ":" + port + ", interrupted");
        return false;
      }
      connection_ = fd;
    }
    int result = connect(fd, a->ai_addr, a->ai_addrlen);
    if (result != 0 && errno == EINTR) {
      // The connection goes on in the background: wait for its outcome.
      pollfd p{fd, POLLOUT, 0};
      while (poll(&p, 1, -1) < 0 && errno == EINTR) {
      }
      socklen_t size = sizeof error;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
      result = error == 0 ? 0 : -1;
      errno = error;
    }
    if (result == 0) {
      lastError_ = 0;
      host_ = host;
      InstallConnection(fd);
      return true;
    }
    error = errno;
    const std::lock_guard<std::mutex> guard(handleLock_);
    close(fd);
    connection_ = -1;
  }
  lastError_ = error;
  WriteLog("ERROR, Connecting to Socket: " + host + ":" + port + ", " + std::to_string(error));
  return false;
}

void Socket::InstallConnection(int handle) {
  if (connection_ >= 0 && connection_ != handle) EndTLS();
  {
    const std::lock_guard<std::mutex> guard(handleLock_);
    if (connection_ >= 0 && connection_ != handle) close(connection_);
    connection_ = handle;
    if (interrupted_ && handle >= 0) shutdown(handle, SHUT_RDWR);
  }
  connected_ = handle >= 0;
  if (!connected_) return;
  // Accepted connections too: with Nagle's algorithm on, each small response waits
  // for the peer's delayed acknowledgement.
  SetOption(handle, IPPROTO_TCP, TCP_NODELAY, 1);
  SetZeroLinger(handle);
  socklen_t length = sizeof address_;
  getpeername(handle, reinterpret_cast<sockaddr*>(&address_), &length);
  ApplyTimeOuts();
}

int Socket::ReleaseConnection() {
  const std::lock_guard<std::mutex> guard(handleLock_);
  const int handle = connection_;
  connection_ = -1;
  connected_ = false;
  return handle;
}

std::string Socket::PeerAddress() const { return AddressText(address_); }

std::string PeerAddressOf(int handle) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getpeername(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "";
  return AddressText(address);
}

bool Socket::SetTimeOut(int32_t seconds) {
  timeOut_ = seconds;
  ApplyTimeOuts();
  return true;
}

// The kernel's own time-outs back the poll() of a receive: a TLS record that stops
// halfway, or a peer that no longer reads what we send, cannot hold a thread forever.
void Socket::ApplyTimeOuts() {
  if (connection_ < 0 || timeOut_ <= 0) return;
  timeval limit{timeOut_, 0};
  setsockopt(connection_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(connection_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool Socket::WaitReadable(int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    pollfd p{connection_, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const int result = poll(&p, 1, std::max<int>(0, static_cast<int>(left.count())));
    if (result > 0) return true;
    if (result == 0) return false;
    if (errno != EINTR) return false;
  }
}

int32_t Socket::ReadBinary(uint8_t* buffer, size_t capacity) {
  if (!connected_) return -1;
  if (tlsFlag_) {
    if (!tls_) {
      WriteLog("WARNING, Socket::ReadBinary, sslobj is NULL");
      return -1;
    }
    return ReadTLS(buffer, capacity);
  }
  return ReadPlain(buffer, capacity);
}

int32_t Socket::ReceiveNow(uint8_t* buffer, size_t capacity) {
  const size_t wanted = std::min<size_t>(capacity, INT32_MAX);
  for (;;) {
    const ssize_t received = recv(connection_, buffer, wanted, MSG_DONTWAIT);
    if (received > 0) return static_cast<int32_t>(received);
    if (received < 0 && errno == EINTR) continue;
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    lastError_ = received == 0 ? 0 : errno;
    CloseAll();  // the peer closed, reset the connection or stopped sending
    return -1;
  }
}

int32_t Socket::ReadPlain(uint8_t* buffer, size_t capacity) {
  for (;;) {
    // What has arrived is taken at once: a read that finds bytes (nearly every read of
    // a data set) costs one call, with no wait and no option set around it.
    const int32_t received = ReceiveNow(buffer, capacity);
    if (received != 0) return received;
    // Nothing there: we are about to wait. Acknowledge what came at once: a sender that
    // keeps Nagle's algorithm on holds its next small segment until our
    // acknowledgement, which Linux otherwise delays by up to 40 ms.
    SetOption(connection_, IPPROTO_TCP, TCP_QUICKACK, 1);
    if (WaitReadable(timeOut_ * 1000)) continue;
    CloseAll();
    if (timeOut_ == 0) return 0;
    lastError_ = ETIMEDOUT;
    WriteLog("ERROR, Socket::ReadBinary, Timed out");
    return -1;
  }
}

int32_t Socket::ReadNow(uint8_t* buffer, size_t capacity) {
  if (!connected_) return -1;
  if (!tlsFlag_) return ReceiveNow(buffer, capacity);
  // A TLS record may be half there: only what the session holds decrypted is taken.
  return TLSPending() ? ReadBinary(buffer, capacity) : 0;
}

bool Socket::AwaitData(int milliseconds) {
  if (!connected_ || (tlsFlag_ && TLSPending())) return true;
  return WaitReadable(milliseconds);
}

bool Socket::SendBlocks(std::span<const std::span<const uint8_t>> blocks) {
  if (!connected_) return false;
  return tlsFlag_ ? SendTLS(blocks) : SendPlain(blocks);
}

bool Socket::SendPlain(std::span<const std::span<const uint8_t>> blocks) {
  std::vector<iovec> pieces;
  pieces.reserve(blocks.size());
  for (const auto& block : blocks)
    if (!block.empty())
      pieces.push_back({const_cast<uint8_t*>(block.data()), block.size()});
  size_t first = 0;
  while (first < pieces.size()) {
    msghdr message{};
    message.msg_iov = pieces.data() + first;
    message.msg_iovlen = std::min<size_t>(pieces.size() - first, IOV_MAX);
    const ssize_t sent = sendmsg(connection_, &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      lastError_ = errno;
      WriteLog("ERROR, Socket::SendBinary, couldn't send: " + std::to_string(errno));
      return false;
    }
    // Step past what left; a partial send continues inside the piece it stopped in.
    size_t left = static_cast<size_t>(sent);
    while (first < pieces.size() && left >= pieces[first].iov_len) left -= pieces[first++].iov_len;
    if (first < pieces.size()) {
      pieces[first].iov_base = static_cast<uint8_t*>(pieces[first].iov_base) + left;
      pieces[first].iov_len -= left;
    }
  }
  return true;
}

void Socket::Interrupt() {
  const std::lock_guard<std::mutex> guard(handleLock_);
  interrupted_ = true;
  if (connection_ >= 0) shutdown(connection_, SHUT_RDWR);
}

bool Socket::CloseAll() {
  EndTLS();
  {
    const std::lock_guard<std::mutex> guard(handleLock_);
    if (connection_ >= 0) close(connection_);
    connection_ = -1;
  }
  if (listening_handle_ >= 0) close(listening_handle_);
  listening_handle_ = -1;
  connected_ = false;
  listening_ = false;
  return true;
}

void Socket::CloseAfterSending(int waitMilliseconds) {
  if (connection_ < 0) return;
  EndTLS();
  linger graceful{0, 0};
  setsockopt(connection_, SOL_SOCKET, SO_LINGER, &graceful, sizeof graceful);
  shutdown(connection_, SHUT_WR);
  // Read what the peer still sends until it closes: a socket closed with unread bytes
  // resets the connection, and the reset could overtake our last PDU.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
  uint8_t scratch[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{connection_, POLLIN, 0};
    const int ready = poll(&p, 1, std::max<int>(1, static_cast<int>(left.count())));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t received = recv(connection_, scratch, sizeof scratch, MSG_DONTWAIT);
    if (received == 0 || (received < 0 && errno != EINTR && errno != EAGAIN)) break;
  }
  const std::lock_guard<std::mutex> guard(handleLock_);
  close(connection_);
  connection_ = -1;
  connected_ = false;
}

}  // namespace vrk
