#pragma once
// The one TCP endpoint class of the system: the connection of one association, or the
// listener's listening socket. All I/O blocks; receives wait at most the time-out.
// Sends never raise SIGPIPE, retry partial sends and EINTR, and waits use poll().
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "net/byte_channel.h"

namespace vrk {

class Socket : public ByteChannel {
 public:
  Socket();
  ~Socket() override;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Listens on a port (a number from 1 to 65535, or a service name) on every local
  // address, or on `localAddress` when one is given.
  bool Listen(const std::string& port, const std::string& localAddress = "");
  // Listens on a port the system chooses (tests); LocalPort() tells which.
  bool ListenEphemeral(const std::string& localAddress);
  uint16_t LocalPort() const;
  // Waits for one connection. Transient errors (an interrupted wait, a connection the
  // peer aborted, no descriptor left) are retried; only a broken listening socket
  // ends listening.
  bool Accept();
  // Connects to a remote host (a name, a dotted IPv4 or an IPv6 address).
  bool Open(const std::string& host, const std::string& port);

  // TLS 1.2 or later. The acceptor presents its certificate; the requestor verifies the
  // peer's certificate chain and host name against the trusted certificates (the
  // system's store unless SetTrustedCertificates named a file).
  bool SSLAccept(const std::string& certificateFile, const std::string& keyFile);
  bool SSLConnect(const std::string& certificateFile, const std::string& keyFile);
  void SetTrustedCertificates(const std::string& file) { trustedCertificates_ = file; }
  void SetTLS(bool on) { tlsFlag_ = on; }
  bool TLS() const { return tlsFlag_; }

  bool IsConnected() const override { return connected_; }
  bool IsListening() const { return listening_; }
  bool SendBlocks(std::span<const std::span<const uint8_t>> blocks) override;
  int32_t ReadBinary(uint8_t* buffer, size_t capacity) override;
  int32_t ReadNow(uint8_t* buffer, size_t capacity) override;
  bool AwaitData(int milliseconds) override;
  // Always true: closes both handles (a connection with a reset, discarding what is
  // unsent), clears both flags, ends the TLS session.
  bool CloseAll();
  void Close() override { CloseAll(); }
  void CloseAfterSending(int waitMilliseconds) override;
  // Receive (and send) time-out in seconds; 0 makes a receive a poll.
  bool SetTimeOut(int32_t seconds);
  int32_t TimeOut() const { return timeOut_; }

  // Ends what the connection's owner is waiting for (a receive, a send, a connect in
  // progress) by shutting the connection down, from another thread: how a shutdown
  // stops the workers. Safe while the owner uses or closes the socket. It lasts: a
  // connection opened or installed afterwards is shut down at once, so that a stop
  // that comes just before the connect still ends the owner's work.
  void Interrupt();

  // The listener hands each accepted connection to a worker: it takes the handle away
  // (this socket no longer closes it), and the worker's socket installs it.
  int ReleaseConnection();
  void InstallConnection(int handle);
  int ConnectionHandle() const { return connection_; }
  int ListeningHandle() const { return listening_handle_; }

  // The peer's address as text (after Accept, Open or InstallConnection).
  std::string PeerAddress() const;
  int LastError() const { return lastError_; }

  // Live Socket objects in the process.
  static int UserCount();

 private:
  struct TlsState;
  struct TlsStateDeleter {
    void operator()(TlsState* state) const;
  };

  bool BindAndListen(const std::string& port, const std::string& localAddress, bool ephemeral);
  bool WaitReadable(int milliseconds);
  // Decrypted bytes of the TLS session that wait to be read.
  bool TLSPending() const;
  int32_t ReadPlain(uint8_t* buffer, size_t capacity);
  // One receive that does not wait: the count, 0 when nothing has arrived, -1 when the
  // connection ended (then closed).
  int32_t ReceiveNow(uint8_t* buffer, size_t capacity);
  int32_t ReadTLS(uint8_t* buffer, size_t capacity);
  bool SendPlain(std::span<const std::span<const uint8_t>> blocks);
  bool SendTLS(std::span<const std::span<const uint8_t>> blocks);
  void EndTLS();
  void ApplyTimeOuts();

  int lastError_ = 0;
  int connection_ = -1;
  int listening_handle_ = -1;
  bool connected_ = false;
  bool listening_ = false;
  bool interrupted_ = false;  // under handleLock_
  int32_t timeOut_ = 300;
  bool tlsFlag_ = false;
  std::unique_ptr<TlsState, TlsStateDeleter> tls_;
  // Held where the connection handle is closed or replaced, and by Interrupt, so that
  // an interrupt never reaches a handle number that another connection has taken.
  std::mutex handleLock_;
  std::string trustedCertificates_;
  std::string host_;  // the host named to Open, for the TLS host-name check
  sockaddr_storage address_{};
};

// The address of the peer of a connected socket handle as text ("" when unknown); an
// IPv4 peer of a dual-stack socket as its IPv4 address.
std::string PeerAddressOf(int handle);

// True when the text is a port number from 1 to 65535 or a known service name; the
// port in host order.
bool ResolvePort(const std::string& text, uint16_t& port);

}  // namespace vrk
