// The TLS mode of Socket on OpenSSL 3: TLS 1.2 or later in both roles; the requestor
// verifies the peer's certificate chain and host name.
#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <signal.h>

#include <ctime>

#include "core/log_writer.h"
#include "net/socket.h"

namespace vrk {

// Socket owns this through tls_. SSLAccept and SSLConnect build it from scratch and drop it on
// every failure, so outside those two a non-null tls_ means a completed handshake and a non-null
// session. ReadTLS, SendTLS and TLSPending dereference the session on that rule.
struct Socket::TlsState {
  SSL_CTX* context = nullptr;
  SSL* session = nullptr;
  // Either pointer may still be null here, because a handshake can give up before SSL_new or even
  // before the context exists.
  ~TlsState() {
    if (session) SSL_free(session);
    if (context) SSL_CTX_free(context);
  }
};

// Defined where TlsState is complete, so that code which sees only the forward declaration in the
// header can still destroy tls_.
void Socket::TlsStateDeleter::operator()(TlsState* state) const { delete state; }

namespace {

// OpenSSL writes to the socket with write(), which raises SIGPIPE on a reset
// connection. The signal is held back on this thread while OpenSSL writes, and one that
// the write raised is taken away again, so no other thread or handler sees it.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipeOnly_);
    sigaddset(&pipeOnly_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE already pending before the guard is not ours: the destructor must leave it for its
    // owner.
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeOnly_, &previous_);
  }
  ~SigpipeGuard() {
    sigset_t pending;
    sigpending(&pending);
    if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
      // A zero time-out makes this a poll. It has to run before the old mask returns, since
      // unblocking with the signal still pending would deliver it.
      const timespec none{0, 0};
      sigtimedwait(&pipeOnly_, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t pipeOnly_;
  sigset_t previous_;
  bool wasPending_ = false;
};

bool IsAddressLiteral(const std::string& host) {
  // Sixteen bytes, enough for the result of either family; only the success of the parse matters.
  in6_addr scratch;
  return inet_pton(AF_INET, host.c_str(), &scratch) == 1 ||
         inet_pton(AF_INET6, host.c_str(), &scratch) == 1;
}

std::string ConnectFailureText(int code) {
  switch (code) {
    case SSL_ERROR_SSL: return "ERROR, SSL connect: Protocol Error.";
    case SSL_ERROR_WANT_READ: return "ERROR, SSL connect: Read Error";
    case SSL_ERROR_WANT_WRITE: return "ERROR, SSL connect: Write Error";
    case SSL_ERROR_WANT_X509_LOOKUP: return "ERROR, SSL connect error: X509 lookup";
    case SSL_ERROR_SYSCALL: return "ERROR, SSL connect: Error in system call";
    case SSL_ERROR_ZERO_RETURN: return "ERROR, SSL connect returned 0";
    case SSL_ERROR_WANT_CONNECT: return "ERROR, SSL connect: Error connect";
    case SSL_ERROR_WANT_ACCEPT: return "ERROR, SSL connect: Error accept";
    default: return "ERROR, Failed SSL connect.";
  }
}

// The caller owns the result. Both callers store it in tls_->context at once, so tls_.reset()
// frees it on every later failure.
SSL_CTX* NewContext(const SSL_METHOD* method) {
  OPENSSL_init_ssl(0, nullptr);
  SSL_CTX* context = SSL_CTX_new(method);
  if (context == nullptr) {
    WriteLog("ERROR, Socket, couldn't create SSL_CTX");
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  return context;
}

// The file is PEM with the endpoint's own certificate first, followed by any intermediates to send
// along.
bool LoadCertificate(SSL_CTX* context, const std::string& file) {
  if (SSL_CTX_use_certificate_chain_file(context, file.c_str()) == 1) return true;
  WriteLog("ERROR, Socket, couldn't load SSL Certificate");
  return false;
}

bool LoadKey(SSL_CTX* context, const std::string& file) {
  if (SSL_CTX_use_PrivateKey_file(context, file.c_str(), SSL_FILETYPE_PEM) == 1) return true;
  WriteLog("ERROR, Socket, couldn't load SSL Key");
  return false;
}

bool KeyMatches(SSL_CTX* context) {
  if (SSL_CTX_check_private_key(context) == 1) return true;
  WriteLog("ERROR, Socket, private key does not verify");
  return false;
}

}  // namespace

// Needs an installed connection. A failure drops the TLS state but leaves connection_ open and
// tlsFlag_ as it was, so closing is up to the caller.
bool Socket::SSLAccept(const std::string& certificateFile, const std::string& keyFile) {
  EndTLS();
  tls_.reset(new TlsState);
  tls_->context = NewContext(TLS_server_method());
  if (tls_->context == nullptr || !LoadCertificate(tls_->context, certificateFile) ||
      !LoadKey(tls_->context, keyFile) || !KeyMatches(tls_->context)) {
    tls_.reset();
    return false;
  }
  tls_->session = SSL_new(tls_->context);
  if (tls_->session == nullptr) {
    WriteLog("ERROR, Socket, couldn't create SSL_new");
    tls_.reset();
    return false;
  }
  // The session borrows the handle: SSL_free does not close it, and Socket remains the one that
  // does.
  SSL_set_fd(tls_->session, connection_);
  const SigpipeGuard guard;
  const int result = SSL_accept(tls_->session);
  if (result != 1) {
    // SSL_get_error consults this thread's error queue, so it must come before ERR_clear_error.
    // Clearing then keeps stale entries from distorting the next call's result.
    WriteLog("ERROR, Socket, SSL_accept: " + std::to_string(SSL_get_error(tls_->session, result)));
    ERR_clear_error();
    tls_.reset();
    return false;
  }
  tlsFlag_ = true;
  return true;
}

// Open must have run first, as it stores the host_ checked here. The client certificate and key
// are optional: an empty name skips its load, and the match is checked only when both are given.
bool Socket::SSLConnect(const std::string& certificateFile, const std::string& keyFile) {
  EndTLS();
  tls_.reset(new TlsState);
  SSL_CTX* context = tls_->context = NewContext(TLS_client_method());
  if (context == nullptr || (!certificateFile.empty() && !LoadCertificate(context, certificateFile)) ||
      (!keyFile.empty() && !LoadKey(context, keyFile)) ||
      (!certificateFile.empty() && !keyFile.empty() && !KeyMatches(context))) {
    tls_.reset();
    return false;
  }
  const bool trusted = trustedCertificates_.empty()
                           ? SSL_CTX_set_default_verify_paths(context) == 1
                           : SSL_CTX_load_verify_locations(context, trustedCertificates_.c_str(),
                                                           nullptr) == 1;
  if (!trusted) {
    WriteLog("ERROR, Socket, couldn't load trusted certificates");
    tls_.reset();
    return false;
  }
  // Must precede SSL_new, which copies the context's verify settings into the session. With
  // SSL_VERIFY_PEER a client handshake fails when the chain or the host does not verify.
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  SSL* session = tls_->session = SSL_new(context);
  if (session == nullptr) {
    WriteLog("ERROR, Socket, couldn't create SSL_new");
    tls_.reset();
    return false;
  }
  SSL_set_fd(session, connection_);
  // An address is matched against the certificate's IP entries, a name against its DNS names. Only
  // a name is also sent as SNI, which does not allow address literals.
  if (IsAddressLiteral(host_)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session), host_.c_str());
  } else {
    SSL_set1_host(session, host_.c_str());
    SSL_set_tlsext_host_name(session, host_.c_str());
  }
  const SigpipeGuard guard;
  const int result = SSL_connect(session);
  if (result == 1) {
    tlsFlag_ = true;
    return true;
  }
  const int code = SSL_get_error(session, result);
  if (code != SSL_ERROR_NONE) WriteLog(ConnectFailureText(code));
  // A rejected certificate shows up above only as a general protocol error; this gives the actual
  // reason. It must be read before tls_.reset() frees the session.
  const long verification = SSL_get_verify_result(session);
  if (verification != X509_V_OK)
    WriteLog(std::string("ERROR, Socket, certificate verification failed: ") +
             X509_verify_cert_error_string(verification));
  ERR_clear_error();
  tls_.reset();
  return false;
}

bool Socket::TLSPending() const { return tls_ && SSL_pending(tls_->session) > 0; }

int32_t Socket::ReadTLS(uint8_t* buffer, size_t capacity) {
  // Bytes already decrypted inside the session no longer make the handle readable, so polling
  // first could time out with data at hand. With timeOut_ 0 the wait is a single poll, and finding
  // nothing closes the socket and returns 0.
  if (SSL_pending(tls_->session) == 0 && !WaitReadable(timeOut_ * 1000)) {
    CloseAll();
    if (timeOut_ == 0) return 0;
    lastError_ = ETIMEDOUT;
    WriteLog("ERROR, Socket::ReadBinary, Timed out");
    return -1;
  }
  const int wanted = static_cast<int>(std::min<size_t>(capacity, INT32_MAX));
  const int received = SSL_read(tls_->session, buffer, wanted);
  if (received > 0) return received;
  switch (SSL_get_error(tls_->session, received)) {
    // On this blocking handle, typically the kernel time-out from ApplyTimeOuts expiring in the
    // middle of a record. It ends the connection like the other errors.
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      WriteLog("ERROR, Socket::ReadBinary, the operation did not complete");
      break;
    case SSL_ERROR_SYSCALL:
      WriteLog("ERROR, Socket::ReadBinary, I/O error occured");
      break;
    case SSL_ERROR_ZERO_RETURN:
      break;  // the peer closed the session
    default:
      WriteLog("ERROR, Socket::ReadBinary, unknown error.");
      break;
  }
  ERR_clear_error();
  CloseAll();
  return -1;
}

// Blocks go out in order, each with its own SSL_write calls. On false the connection stays open,
// and earlier blocks may already have been sent.
bool Socket::SendTLS(std::span<const std::span<const uint8_t>> blocks) {
  if (!tls_) return false;
  const SigpipeGuard guard;
  for (const auto& block : blocks) {
    size_t done = 0;
    while (done < block.size()) {
      // SSL_write takes an int length. A block of 3,000,000,000 bytes goes as 2,147,483,647 and
      // then 852,516,353; an empty block never enters the loop.
      const int piece = static_cast<int>(std::min<size_t>(block.size() - done, INT32_MAX));
      const int written = SSL_write(tls_->session, block.data() + done, piece);
      if (written <= 0) {
        WriteLog("ERROR, Socket::SSL_write, couldn't send: " +
                 std::to_string(SSL_get_error(tls_->session, written)));
        ERR_clear_error();
        return false;
      }
      done += static_cast<size_t>(written);
    }
  }
  return true;
}

// Call this before connection_ is closed or replaced, because the shutdown still writes to it. A
// second call does nothing. tlsFlag_ is left alone, so a socket in TLS mode does not fall back to
// plain sends.
void Socket::EndTLS() {
  if (!tls_) return;
  if (tls_->session && connection_ >= 0) {
    const SigpipeGuard guard;
    SSL_shutdown(tls_->session);  // our close_notify; the peer's is not waited for
  }
  ERR_clear_error();
  tls_.reset();
}

}  // namespace vrk
