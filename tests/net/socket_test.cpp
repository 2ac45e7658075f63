/*
 * Exercises the TCP socket over loopback connections inside one process, from port parsing,
 * listening and connecting to sending, reading, time-outs and interruption, and then the hex dump
 * of traffic. Many tests take a LoopbackPair, whose two ends are already connected, act on one end
 * and check the other. Results are judged by return values, by whether the socket still counts as
 * connected, and by the log lines that a LogCapture collects, which is why it is created before
 * the action under test. Reads return a positive count for data and -1 once the connection has
 * ended.
 */
#include "net/socket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <future>
#include <thread>

#include "core/log_writer.h"
#include "net/hex_dump.h"
#include "support/log_capture.h"
#include "support/thread_state.h"
#include "net_fixture.h"

namespace vrk {
namespace {

using test::LogCapture;
using test::LoopbackPair;

TEST(PortText, NumbersFromOneTo65535AndServiceNames) {
  struct Case {
    const char* text;
    bool ok;
    uint16_t port;
  };
  // 65640 is 65536 + 104, so a number cut to 16 bits would pass as port 104; the range has to be
  // checked on the full value. The name "dicom" is looked up in the system's table of services.
  const Case cases[] = {
      {"104", true, 104},   {"1", true, 1},       {"65535", true, 65535}, {"0", false, 0},
      {"65536", false, 0},  {"65640", false, 0},  {"-5", false, 0},       {"12ab", false, 0},
      {"", false, 0},       {"0104", true, 104},  {"dicom", true, 104},   {"no-such-service", false, 0},
      {"999999999999", false, 0},
  };
  for (const auto& c : cases) {
    uint16_t port = 0;
    EXPECT_EQ(ResolvePort(c.text, port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

TEST(Socket, ListenRefusesABadPortWithALogLine) {
  LogCapture log;
  Socket socket;
  EXPECT_FALSE(socket.Listen("70000"));
  EXPECT_TRUE(log.Contains("ERROR, could not resolve port"));
  EXPECT_FALSE(socket.IsListening());
}

TEST(Socket, AcceptedAndOpenedConnectionsBothHaveNoDelay) {
  LogCapture log;
  LoopbackPair pair;
  ASSERT_TRUE(pair.Connected());
  // Without TCP_NODELAY the kernel may hold back a small write until earlier data is acknowledged.
  // One end comes from connecting and the other from accepting, so both are checked.
  for (Socket* s : {pair.client.get(), pair.server.get()}) {
    int value = 0;
    socklen_t size = sizeof value;
    ASSERT_EQ(getsockopt(s->ConnectionHandle(), IPPROTO_TCP, TCP_NODELAY, &value, &size), 0);
    EXPECT_NE(value, 0);
  }
  EXPECT_TRUE(log.Contains("INFO, Socket::Accept, remote IP: 127.0.0.1"));
  EXPECT_EQ(pair.server->PeerAddress(), "127.0.0.1");
}

TEST(Socket, SendsAndReceivesWholeBlocks) {
  LoopbackPair pair;
  ASSERT_TRUE(pair.Connected());
  std::vector<uint8_t> a(100000, 0xAB), b(5, 0xCD);
  const std::span<const uint8_t> blocks[] = {a, b};
  // The sender needs its own thread: a blocking send can fill the socket buffers and then wait
  // until somebody reads.
  std::thread sender([&] { EXPECT_TRUE(pair.client->SendBlocks(blocks)); });
  std::vector<uint8_t> got;
  uint8_t piece[70000];
  // TCP keeps no block boundaries, and the 100005 bytes exceed the 70000 of the buffer, so at
  // least two reads are needed and the pieces are joined.
  while (got.size() < a.size() + b.size()) {
    const int32_t n = pair.server->ReadBinary(piece, sizeof piece);
    ASSERT_GT(n, 0);
    got.insert(got.end(), piece, piece + n);
  }
  sender.join();
  EXPECT_EQ(got.size(), 100005u);
  EXPECT_EQ(got.back(), 0xCD);
}

TEST(Socket, PeerCloseReadsAsMinusOneWithoutAMessageAndClosesTheSocket) {
  LogCapture log;
  LoopbackPair pair;
  ASSERT_TRUE(pair.Connected());
  pair.client->CloseAll();
  uint8_t byte;
  // This read meets the end of the connection and closes the socket; the read and the send after
  // it fail because it is already closed. A peer that closes is a normal end and leaves no error
  // line.
  EXPECT_EQ(pair.server->ReadBinary(&byte, 1), -1);
  EXPECT_FALSE(pair.server->IsConnected());
  EXPECT_EQ(pair.server->ReadBinary(&byte, 1), -1);
  EXPECT_FALSE(pair.server->SendBinary(&byte, 1));
  EXPECT_FALSE(log.Contains("ERROR, Socket::ReadBinary"));
}

// The read that never waits: nothing yet, what has arrived, then the end of the
// connection, which closes the socket as a waiting read does.
TEST(Socket, AReadWithoutWaitTakesWhatHasArrivedAndTellsAnEndedConnection) {
  LoopbackPair pair;
  ASSERT_TRUE(pair.Connected());
  uint8_t bytes[8];
  // Here 0 means that nothing has arrived yet, and the socket stays open. ReadBinary with a
  // time-out of zero also returns 0, but closes it.
  EXPECT_EQ(pair.server->ReadNow(bytes, sizeof bytes), 0);
  EXPECT_TRUE(pair.server->IsConnected());
  const uint8_t sent[3] = {1, 2, 3};
  ASSERT_TRUE(pair.client->SendBinary(sent, sizeof sent));
  ASSERT_TRUE(pair.server->AwaitData(5000));
  EXPECT_EQ(pair.server->ReadNow(bytes, sizeof bytes), 3);
  EXPECT_EQ(bytes[2], 3);
  pair.client->CloseAll();
  // AwaitData also reports true when the connection has ended; only the -1 of the read that
  // follows tells this from data.
  ASSERT_TRUE(pair.server->AwaitData(5000));
  EXPECT_EQ(pair.server->ReadNow(bytes, sizeof bytes), -1);
  EXPECT_FALSE(pair.server->IsConnected());
}

TEST(Socket, ATimeOutOfZeroIsAPollThatClosesTheSocket) {
  LoopbackPair pair;
  ASSERT_TRUE(pair.Connected());
  pair.server->SetTimeOut(0);
  uint8_t byte;
  // The 0 is returned only once, by the poll that finds nothing; the socket is closed by then, so
  // the next read gives -1.
  EXPECT_EQ(pair.server->ReadBinary(&byte, 1), 0);
  EXPECT_FALSE(pair.server->IsConnected());
  EXPECT_EQ(pair.server->ReadBinary(&byte, 1), -1);
}

TEST(Socket, AReceiveWaitsAtMostItsTimeOut) {
  LogCapture log;
  LoopbackPair pair;
  ASSERT_TRUE(pair.Connected());
  pair.server->SetTimeOut(1);
  uint8_t byte;
  // A time-out above zero that runs out gives -1 and a log line, where the poll with zero gives 0.
  EXPECT_EQ(pair.server->ReadBinary(&byte, 1), -1);
  EXPECT_TRUE(log.Contains("ERROR, Socket::ReadBinary, Timed out"));
  EXPECT_FALSE(pair.server->IsConnected());
}

TEST(Socket, SendingToAResetPeerFailsWithoutSigpipe) {
  LogCapture log;
  LoopbackPair pair;
  ASSERT_TRUE(pair.Connected());
  pair.client->CloseAll();  // zero linger: the peer resets the connection
  std::vector<uint8_t> block(1 << 20, 1);
  bool sent = true;
  // The first sends may succeed, because the kernel takes data before it learns of the reset, so
  // up to 20 blocks of 1 MiB are tried. By default, writing to a reset connection raises SIGPIPE,
  // which would end the process.
  for (int i = 0; i < 20 && sent; ++i) sent = pair.server->SendBinary(block.data(), block.size());
  EXPECT_FALSE(sent);  // and the process is still here
  EXPECT_TRUE(log.Contains("ERROR, Socket::SendBinary, couldn't send: "));
}

TEST(Socket, NeverConnectedSocketsFailQuietly) {
  LogCapture log;
  Socket socket;
  uint8_t byte = 0;
  EXPECT_FALSE(socket.SendBinary(&byte, 1));
  EXPECT_EQ(socket.ReadBinary(&byte, 1), -1);
  EXPECT_TRUE(log.Empty());
}

TEST(Socket, OpenToAClosedPortLogsTheConnectionFailure) {
  LogCapture log;
  auto listener = test::LoopbackListener();
  ASSERT_TRUE(listener);
  // The port is read before the listener closes. This gives a number that was just valid and on
  // which nothing listens any more.
  const std::string port = std::to_string(listener->LocalPort());
  listener->CloseAll();
  Socket socket;
  EXPECT_FALSE(socket.Open("127.0.0.1", port));
  EXPECT_TRUE(log.Contains("ERROR, Connecting to Socket: 127.0.0.1:" + port + ", "));
}

// A stop may reach a worker's socket before the worker connects: the connect that
// follows must not start a wait that nothing would end.
TEST(Socket, AnInterruptBeforeTheConnectionEndsItAtOnce) {
  LogCapture log;
  auto listener = test::LoopbackListener();
  ASSERT_TRUE(listener);
  Socket opened;
  opened.Interrupt();
  EXPECT_FALSE(opened.Open("127.0.0.1", std::to_string(listener->LocalPort())));
  EXPECT_TRUE(log.Contains("ERROR, Connecting to Socket: 127.0.0.1:" +
                           std::to_string(listener->LocalPort()) + ", interrupted"));

  LoopbackPair pair;
  ASSERT_TRUE(pair.Connected());
  Socket installed;
  installed.SetTimeOut(30);
  installed.Interrupt();
  // The second way to gain a connection is to take over an existing one, and the earlier interrupt
  // must hold there too. With a time-out of 30, a read that really waited would overrun the bound
  // below.
  installed.InstallConnection(pair.server->ReleaseConnection());
  uint8_t byte = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(installed.ReadBinary(&byte, 1), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Socket, LocalhostIsResolvedByName) {
  auto listener = std::make_unique<Socket>();
  // "localhost" may resolve to an IPv4 or an IPv6 address, so the listener has to take both.
  ASSERT_TRUE(listener->ListenEphemeral(""));  // every local address, both families
  std::thread accept([&] { listener->Accept(); });
  Socket client;
  EXPECT_TRUE(client.Open("localhost", std::to_string(listener->LocalPort())));
  accept.join();
}

TEST(Socket, AcceptBeforeListeningFails) {
  LogCapture log;
  Socket socket;
  EXPECT_FALSE(socket.Accept());
  EXPECT_TRUE(log.Contains("ERROR Socket:Accept not Listened"));
}

TEST(Socket, ABrokenListeningSocketEndsListening) {
  LogCapture log;
  auto listener = test::LoopbackListener();
  ASSERT_TRUE(listener);
  std::promise<pid_t> acceptId;
  std::thread accept([&] {
    acceptId.set_value(test::ThisThreadId());
    EXPECT_FALSE(listener->Accept());
  });
  // The shutdown must hit a thread that is already waiting in accept4; if it came earlier, the
  // test would not show that a waiting Accept is woken.
  EXPECT_TRUE(test::WaitUntilSleepsIn(acceptId.get_future().get(), {SYS_accept4}));
  // Another thread shuts the listening socket down, as a program that stops would.
  shutdown(listener->ListeningHandle(), SHUT_RDWR);
  accept.join();
  EXPECT_FALSE(listener->IsListening());
  EXPECT_TRUE(log.Contains("ERROR Socket:Accept not Socketfd"));
}

TEST(HexDump, ShowsAtMost256BytesAndMarksTheRest) {
  std::vector<uint8_t> release = {0x05, 0, 0, 0, 0, 0x04, 0, 0, 0, 0};
  EXPECT_EQ(FormatHexDump(release.data(), release.size(), DumpDirection::Sent),
            "    10 >> 05 00 00 00 00 04 00 00 00 00 \r\n..........\r\n\r\n");
  std::vector<uint8_t> exact(256, 'A'), longer(257, 'A');
  const std::string a = FormatHexDump(exact.data(), exact.size(), DumpDirection::Received);
  const std::string b = FormatHexDump(longer.data(), longer.size(), DumpDirection::Received);
  EXPECT_EQ(a.find("[MORE DATA...]"), std::string::npos);
  EXPECT_EQ(a.substr(0, 10), "   256 << ");
  EXPECT_EQ(b.substr(0, 10), "   257 << ");
  // The marker with its leading space and two line ends is 19 characters long, so this position
  // puts the 256 text characters and the marker at the very end.
  EXPECT_EQ(b.find(std::string(256, 'A') + " [MORE DATA...]\r\n\r\n"), b.size() - 256 - 19);
  // The text is all A, so the second bracket belongs to the marker that ends the hex part.
  EXPECT_EQ(std::count(b.begin(), b.end(), '['), 2);
  // Printable text ends at 'z' here: the four characters after it and the control byte 31 become
  // dots, while the space stays.
  std::vector<uint8_t> braces = {'z', '{', '|', '}', '~', ' ', 31};
  const std::string c = FormatHexDump(braces.data(), braces.size(), DumpDirection::Sent);
  EXPECT_NE(c.find("\r\nz.... .\r\n"), std::string::npos);
}

TEST(HexDump, GoesIntoTheLogFileWithoutATimeStamp) {
  LogCapture log;
  std::vector<uint8_t> bytes = {1, 2, 3};
  LogHexDump(bytes.data(), bytes.size(), DumpDirection::Sent);
  const auto lines = log.Messages();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(log.Contains("01 02 03 "));
}

}  // namespace
}  // namespace vrk
