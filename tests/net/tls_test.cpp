// The socket's TLS mode on loopback, with certificates made for the test by openssl.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "net_fixture.h"
#include "platform/process.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

using test::LogCapture;

// The certificates are made once for the suite, and Handshake then plays both ends in one process:
// an acceptor on a second thread shows one of them, and a requestor on the test's own thread
// checks it against ca.pem. Each test asserts made_ first, as a refusal proves nothing without the
// files.
class TLS : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    // Leaf hands name + ".ext" to openssl, so both files must exist before it runs. Each stream is
    // a temporary that closes at the end of its statement, which writes the text out in time.
    std::ofstream(dir_->file("server.ext")) << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
    std::ofstream(dir_->file("other.ext")) << "subjectAltName=DNS:other.example\n";
    const std::string ec = "ec_paramgen_curve:P-256";
    made_ = Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", File("ca.key"),
                 "-out", File("ca.pem"), "-days", "2", "-subj", "/CN=Test CA"}) &&
            Leaf("server", "ca") && Leaf("other", "ca") &&
            Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", File("rogue.key"),
                 "-out", File("rogue.pem"), "-days", "2", "-subj", "/CN=localhost", "-addext",
                 "subjectAltName=IP:127.0.0.1"});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string File(const std::string& name) { return dir_->file(name); }
  static bool Run(const std::vector<std::string>& argv) {
    const auto result = platform::RunProcess(argv, std::chrono::seconds(30));
    return result.finished && result.exitStatus == 0;
  }
  // Makes a key and a request, then has the CA sign the request; the host names are added at
  // signing, from the extension file.
  static bool Leaf(const std::string& name, const std::string& ca) {
    return Run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                File(name + ".key"), "-out", File(name + ".csr"), "-subj", "/CN=" + name}) &&
           Run({"openssl", "x509", "-req", "-in", File(name + ".csr"), "-CA", File(ca + ".pem"), "-CAkey",
                File(ca + ".key"), "-CAcreateserial", "-out", File(name + ".pem"), "-days", "2", "-extfile",
                File(name + ".ext")});
  }

  // Our acceptor with `certificate`, our requestor trusting the test CA; the
  // requestor's handshake result.
  bool Handshake(const std::string& certificate, const std::string& host = "127.0.0.1") {
    // Listening starts before either end runs, so the requestor finds the port open even if the
    // acceptor's thread is late.
    auto listener = test::LoopbackListener();
    auto accepted = std::async(std::launch::async, [&] {
      if (!listener->Accept()) return false;
      Socket server;
      server.InstallConnection(listener->ReleaseConnection());
      server.SetTimeOut(5);
      if (!server.SSLAccept(File(certificate + ".pem"), File(certificate + ".key"))) return false;
      uint8_t bytes[5];
      return server.ReadBinary(bytes, 5) == 5 && server.SendBinary(bytes, 5);
    });
    Socket client;
    client.SetTimeOut(5);
    client.SetTrustedCertificates(File("ca.pem"));
    bool ok = client.Open(host, std::to_string(listener->LocalPort())) && client.SSLConnect("", "");
    if (ok) {
      const uint8_t hello[5] = {'h', 'e', 'l', 'l', 'o'};
      uint8_t echo[5];
      ok = client.SendBinary(hello, 5) && client.ReadBinary(echo, 5) == 5 && echo[4] == 'o';
    }
    // Closing comes before the wait for the other thread: after a refusal the acceptor may still
    // be in its handshake or its read, and a closed connection ends that sooner than the
    // five-second time-out.
    client.CloseAll();
    const bool serverOk = accepted.get();
    return ok && serverOk;
  }

  static test::TempDir* dir_;
  static bool made_;
};

test::TempDir* TLS::dir_ = nullptr;
bool TLS::made_ = false;

TEST_F(TLS, RequestorAndAcceptorCompleteAHandshakeAndTalk) {
  ASSERT_TRUE(made_);
  LogCapture log;
  EXPECT_TRUE(Handshake("server"));
  // The name given to Open is the one checked; server.ext lists both the address and localhost.
  EXPECT_TRUE(Handshake("server", "localhost"));
}

TEST_F(TLS, ACertificateThatDoesNotVerifyIsRefused) {
  ASSERT_TRUE(made_);
  LogCapture log;
  EXPECT_FALSE(Handshake("rogue"));  // signed by no one we trust
  EXPECT_TRUE(log.Contains("ERROR, SSL connect: Protocol Error."));
  EXPECT_TRUE(log.Contains("ERROR, Socket, certificate verification failed: "));
}

TEST_F(TLS, ACertificateForAnotherHostIsRefused) {
  ASSERT_TRUE(made_);
  LogCapture log;
  // Signed by the trusted CA, but its only name is other.example while the requestor opens
  // 127.0.0.1.
  EXPECT_FALSE(Handshake("other"));
  EXPECT_TRUE(log.Contains("ERROR, Socket, certificate verification failed: "));
}

TEST_F(TLS, AcceptorSetUpFailuresAreLogged) {
  ASSERT_TRUE(made_);
  LogCapture log;
  test::LoopbackPair pair;
  ASSERT_TRUE(pair.Connected());
  // The key exists here, so only the certificate can fail; the next call turns this round.
  EXPECT_FALSE(pair.server->SSLAccept(File("missing.pem"), File("server.key")));
  EXPECT_TRUE(log.Contains("ERROR, Socket, couldn't load SSL Certificate"));
  EXPECT_FALSE(pair.server->SSLAccept(File("server.pem"), File("missing.key")));
  EXPECT_TRUE(log.Contains("ERROR, Socket, couldn't load SSL Key"));
  EXPECT_FALSE(pair.server->SSLAccept(File("server.pem"), File("other.key")));  // not its key
}

}  // namespace
}  // namespace vrk
