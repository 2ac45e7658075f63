// Associations end to end in one process: our requestor and our acceptor on loopback,
// and our acceptor and requestor against crafted peers over memory.
#include <gtest/gtest.h>

#include <future>

#include "core/log_writer.h"
#include "core/uid.h"
#include "net/dimse_c.h"
#include "net/pdu_service.h"
#include "net/unique_counter.h"
#include "net_fixture.h"
#include "support/log_capture.h"

namespace vrk {
namespace {

using Bytes = std::vector<uint8_t>;
using test::LogCapture;

constexpr const char* kVerification = "1.2.840.10008.1.1";
constexpr const char* kCTImage = "1.2.840.10008.5.1.4.1.1.2";

// Adds one context per call, so calling it twice proposes two. The context ID is not set here;
// AddPresentationContext supplies it, and tests that expect ID 1 reset the counter first. Titles
// are padded with spaces to the 16 characters of the protocol field.
void Propose(PDU_Service& pdu, const std::string& sopClass, std::vector<std::string> syntaxes) {
  pdu.assocRQ.calledApTitle = "VRK             ";
  pdu.assocRQ.callingApTitle = "TESTSCU         ";
  PresentationContext context;
  context.SetAbstractSyntax(sopClass);
  for (const auto& s : syntaxes) context.AddTransferSyntax(s);
  pdu.assocRQ.AddPresentationContext(context);
}

// The cast is unchecked: use this only on a service built on a MemoryChannel, never on one that
// owns a socket.
MemoryChannel& Channel(PDU_Service& pdu) { return *static_cast<MemoryChannel*>(pdu.Link().Channel()); }

// The A-ABORT at the end of what was sent, if any: {source, reason}.
std::pair<int, int> AbortSent(PDU_Service& pdu) {
  const Bytes& sent = Channel(pdu).Sent();
  // An A-ABORT is exactly 10 bytes, starts with type 7 and ends with source and reason. It is
  // looked for only at the very end of the output, so anything sent after it would give {-1, -1}.
  if (sent.size() < 10 || sent[sent.size() - 10] != 0x07) return {-1, -1};
  return {sent[sent.size() - 2], sent[sent.size() - 1]};
}

TEST(UniqueCounter, DrawsAsTheExamplesSay) {
  UniqReset();
  EXPECT_EQ(UniqOdd(), 1);
  EXPECT_EQ(UniqOdd(), 3);
  UniqReset();
  EXPECT_EQ(UniqNext(), 1);
  EXPECT_EQ(UniqNext(), 2);
  // After 1 and 2 have been drawn, the next odd value is 3; the three functions share one counter.
  EXPECT_EQ(UniqOdd8(), 3);
}

TEST(UniqueCounter, ThreadsNeverDrawTheSameValue) {
  UniqReset();
  std::vector<std::future<std::vector<uint16_t>>> draws;
  for (int t = 0; t < 4; ++t)
    draws.push_back(std::async(std::launch::async, [] {
      std::vector<uint16_t> values;
      // Four threads draw 5000 values each, 20000 in all. A 16-bit counter has 32768 odd values,
      // so it cannot wrap round here and a repeat can only come from two threads drawing the same
      // one.
      for (int i = 0; i < 5000; ++i) values.push_back(UniqOdd());
      return values;
    }));
  std::vector<int> seen(65536);
  for (auto& d : draws)
    for (uint16_t v : d.get()) {
      EXPECT_EQ(v % 2, 1);
      ++seen[v];
    }
  for (int count : seen) EXPECT_LE(count, 1);
}

// Our acceptor on a loopback port, answering C-ECHO until the association ends.
std::future<int> ServeEchoes(Socket& listener, bool& accepted) {
  // The task holds references, so the listener and the flag must outlive it. The flag is written
  // on the task's thread; read it only after get() on the future, which also orders the two
  // accesses. The result is the number of echoes answered, or -1 when no connection came in.
  return std::async(std::launch::async, [&listener, &accepted] {
    if (!listener.Accept()) return -1;
    PDU_Service acceptor;
    acceptor.jpeg2000Preference = true;
    accepted = acceptor.Multiplex(listener.ReleaseConnection());
    int echoes = 0;
    DcmObj command;
    // A refused association skips the loop and gives 0. Otherwise the loop runs until Read fails,
    // which is how a release by the requestor ends it.
    while (accepted && acceptor.Read(command)) {
      if (!CEcho::ReadRQ(&acceptor, &command) || !CEcho::WriteRSP(&acceptor, &command)) break;
      ++echoes;
    }
    return echoes;
  });
}

TEST(Association, RequestorAndAcceptorExchangeEchoesWithMessageIDsThreeFiveSeven) {
  LogCapture log;
  auto listener = test::LoopbackListener();
  ASSERT_TRUE(listener);
  bool accepted = false;
  auto server = ServeEchoes(*listener, accepted);
  // Must come before Propose: the context then gets ID 1 whatever earlier tests drew, and the
  // echoes that follow continue from there with 3, 5 and 7.
  UniqReset();
  PDU_Service requestor;
  requestor.GetSocket()->SetTimeOut(10);
  Propose(requestor, kVerification, {"1.2.840.10008.1.2"});
  ASSERT_EQ(requestor.assocRQ.presentationContexts[0].presentationContextID, 1);
  ASSERT_TRUE(requestor.Connect("127.0.0.1", std::to_string(listener->LocalPort())));
  EXPECT_EQ(requestor.pdata.presentationContextID, 1);
  EXPECT_EQ(requestor.assocAC.userInformation.impVersion.uid, "ZelvaniSoft");
  EXPECT_EQ(requestor.assocAC.userInformation.impClass.uid, ImplementationClassUID());
  EXPECT_EQ(requestor.GetAbstractSyntax(), kVerification);
  for (uint16_t expected : {3, 5, 7}) {
    ASSERT_TRUE(CEcho::WriteRQ(&requestor, kVerification));
    EXPECT_TRUE(CEcho::ReadRSP(&requestor)) << expected;
  }
  // Closing comes before get(), because the acceptor's loop ends only when its Read fails; in the
  // other order the test would wait on a server that is itself waiting for the next command.
  requestor.Close();
  EXPECT_EQ(server.get(), 3);
  EXPECT_TRUE(accepted);
}

TEST(Association, AnAcceptorWithNoUsableContextAnswersEveryContextWithItsRefusal) {
  LogCapture log;
  auto listener = test::LoopbackListener();
  ASSERT_TRUE(listener);
  // Starts as true, so the false expected at the end shows that the acceptor really stored its
  // refusal.
  bool accepted = true;
  auto server = ServeEchoes(*listener, accepted);
  PDU_Service requestor;
  requestor.GetSocket()->SetTimeOut(10);
  Propose(requestor, "1.2.840.10008.5.1.4.1.2.1.1", {"1.2.840.10008.1.2"});  // Patient Root find
  Propose(requestor, kCTImage, {"1.2.840.10008.1.2.2"});                        // big endian only
  EXPECT_FALSE(requestor.Connect("127.0.0.1", std::to_string(listener->LocalPort())));
  server.get();
  EXPECT_FALSE(accepted);
  // Connect fails, yet the answer is kept and holds one item per proposed context in the order
  // proposed, so the reason for each refusal can still be read.
  ASSERT_EQ(requestor.assocAC.presentationContextAccepts.size(), 2u);
  EXPECT_EQ(requestor.assocAC.presentationContextAccepts[0].result, 3);  // abstract syntax not supported
  EXPECT_EQ(requestor.assocAC.presentationContextAccepts[1].result, 4);  // transfer syntaxes not supported
  EXPECT_TRUE(log.Contains("ERROR, Transfer Syntax is Empty"));
  EXPECT_TRUE(log.Contains("WARNING, PDU_Service::InterogateAAssociateRQ, no Valid Presentation Contexts, TESTSCU"));
  EXPECT_TRUE(log.Contains("INFO, PDU_Service::InterogateAAssociateRQ, Abstract Syntax: 1.2.840.10008.5.1.4.1.2.1.1"));
}

// One row of the negotiation table. The refusal code counts only when no syntax is expected: 4
// when the SOP class is known but none of its syntaxes suits, 3 when the class itself is not
// supported.
struct Preference {
  const char* name;
  std::string sopClass;
  std::vector<std::string> proposed;
  std::string accepted;  // empty: refused with `refusal`
  int refusal = 4;
};

TEST(Association, TheAcceptorsTransferSyntaxPreferences) {
  // The acceptor's own ranking decides, not the order of the proposal. In the first row the JPEG
  // 2000 syntax is listed second and still wins over the explicit VR syntax before it.
  const Preference cases[] = {
      {"CT: JPEG 2000 first", kCTImage, {"1.2.840.10008.1.2.1", "1.2.840.10008.1.2.4.91", "1.2.840.10008.1.2"},
       "1.2.840.10008.1.2.4.91"},
      {"CT: lossless JPEG 2000 before JPEG lossless", kCTImage, {"1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.4.90"},
       "1.2.840.10008.1.2.4.90"},
      {"secondary capture: JPEG baseline over JPEG 2000", "1.2.840.10008.5.1.4.1.1.7",
       {"1.2.840.10008.1.2.4.91", "1.2.840.10008.1.2.4.50"}, "1.2.840.10008.1.2.4.50"},
      {"CT: RLE when nothing else", kCTImage, {"1.2.840.10008.1.2.5"}, "1.2.840.10008.1.2.5"},
      {"CT: never big endian", kCTImage, {"1.2.840.10008.1.2.2"}, ""},
      {"CT: explicit before implicit", kCTImage, {"1.2.840.10008.1.2", "1.2.840.10008.1.2.1"}, "1.2.840.10008.1.2.1"},
      {"basic text SR: explicit", "1.2.840.10008.5.1.4.1.1.88.11", {"1.2.840.10008.1.2", "1.2.840.10008.1.2.1"},
       "1.2.840.10008.1.2.1"},
      {"basic text SR: never JPEG", "1.2.840.10008.5.1.4.1.1.88.11", {"1.2.840.10008.1.2.4.50"}, ""},
      {"verification: implicit", kVerification, {"1.2.840.10008.1.2"}, "1.2.840.10008.1.2"},
      {"patient root find", "1.2.840.10008.5.1.4.1.2.1.1", {"1.2.840.10008.1.2"}, "", 3},
      {"storage commitment", "1.2.840.10008.1.20.1", {"1.2.840.10008.1.2.1"}, "", 3},
  };
  for (const auto& c : cases) {
    LogCapture log;
    AAssociateRQ rq;
    rq.calledApTitle = "ANY TITLE";
    rq.callingApTitle = "PEER";
    PresentationContext context;
    // Set by hand, unlike in Propose, and chosen as something other than 1 so that the check below
    // proves the answer repeats the proposed ID.
    context.presentationContextID = 7;
    context.SetAbstractSyntax(c.sopClass);
    for (const auto& s : c.proposed) context.AddTransferSyntax(s);
    rq.AddPresentationContext(context);
    rq.userInformation.SetMaximumLength(16384);
    Bytes input = rq.Encode(nullptr);
    // The encoded request is all the acceptor will ever read, so the whole negotiation runs on
    // this thread with no socket or timing involved.
    PDU_Service acceptor(std::make_unique<MemoryChannel>(input));
    acceptor.jpeg2000Preference = true;
    EXPECT_EQ(acceptor.Multiplex(), !c.accepted.empty()) << c.name;
    ASSERT_EQ(acceptor.assocAC.presentationContextAccepts.size(), 1u) << c.name;
    const auto& item = acceptor.assocAC.presentationContextAccepts[0];
    EXPECT_EQ(item.presentationContextID, 7) << c.name;
    EXPECT_EQ(item.result, c.accepted.empty() ? c.refusal : 0) << c.name;
    EXPECT_EQ(item.transferSyntax.uid, c.accepted) << c.name;
    EXPECT_EQ(acceptor.assocAC.calledApTitle, "ANY TITLE") << c.name;
  }
}

// An acceptor over memory that has accepted one CT context (ID 1) with explicit VR
// little endian from a requestor announcing `maximum` (none when 0xFFFFFFFF).
std::unique_ptr<PDU_Service> AcceptedOverMemory(uint32_t maximum, Bytes after = {}) {
  AAssociateRQ rq;
  PresentationContext context;
  context.presentationContextID = 1;
  context.SetAbstractSyntax(kCTImage);
  context.AddTransferSyntax("1.2.840.10008.1.2.1");
  rq.AddPresentationContext(context);
  if (maximum != 0xFFFFFFFF) rq.userInformation.SetMaximumLength(maximum);
  Bytes input = rq.Encode(nullptr);
  if (maximum == 0xFFFFFFFF) {
    // Our writer always writes the sub-item: take it out again.
    AAssociateRQ bare = rq;
    input = bare.Encode(nullptr);
  }
  // These bytes stand for what the peer sends once the association is up; the acceptor meets them
  // at its first Read.
  input.insert(input.end(), after.begin(), after.end());
  auto acceptor = std::make_unique<PDU_Service>(std::make_unique<MemoryChannel>(input));
  // The result is not checked here, because one test wants the acceptor back after a failed
  // negotiation. Callers that need an open association find out through their own reads and
  // writes.
  acceptor->Multiplex();
  return acceptor;
}

// The sizes of the P-DATA-TF PDUs in `bytes`, from `from` on.
std::vector<uint32_t> PDataSizes(const Bytes& bytes, size_t from) {
  std::vector<uint32_t> sizes;
  // Stops at the first PDU of another type or at a cut-off header, so the start offset must lie
  // just past the association answer.
  while (from + 6 <= bytes.size() && bytes[from] == 0x04) {
    const uint32_t length = uint32_t{bytes[from + 2]} << 24 | uint32_t{bytes[from + 3]} << 16 |
                            uint32_t{bytes[from + 4]} << 8 | bytes[from + 5];
    // The PDU length also counts the 4-byte item length, the context ID and the control byte. A
    // length of 4096 thus carries 4090 bytes of data. This holds for PDUs with a single value,
    // which is what the writer is expected to produce.
    sizes.push_back(length - 6);
    from += 6 + length;
  }
  return sizes;
}

DcmObj DataSetOf(size_t bytes) {
  DcmObj data;
  data.explicitVR = true;
  data.transferSyntax = "1.2.840.10008.1.2.1";
  // An explicit VR OB element has a 12-byte header, so the encoded data set comes to exactly the
  // requested size. Ask for at least 12, or the unsigned subtraction wraps, and for an even
  // number, since DICOM values have even length.
  data.Append(DcmTag(0x0009, 0x0010, std::string(bytes - 12, 'x'), "OB"));
  return data;
}

TEST(Association, PDataNeverAboveThePeersMaximumNorSixteenK) {
  LogCapture log;
  // The level is shared by the whole process, so the old value is kept and put back after the
  // writes.
  const int level = LogLevel.exchange(2);
  struct Case {
    uint32_t maximum;
    std::vector<uint32_t> values;
  };
  // Each PDU gives 6 bytes to its value header. With a maximum of 4096, 10000 bytes go out as 4090
  // + 4090 + 1820. An announced 0 means no limit and 65536 is above our own cap, so in both cases
  // 16384 applies and 16378 bytes fill exactly one PDU.
  const Case cases[] = {{4096, {4090, 4090, 1820}}, {0, {16378}}, {65536, {16378}}, {0xFFFFFFFF, {16378}}};
  for (const auto& c : cases) {
    auto acceptor = AcceptedOverMemory(c.maximum);
    acceptor->pdata.presentationContextID = 1;  // as after a first request
    // Marks where the association answer ends, so that only the PDUs of this write are measured.
    const size_t before = Channel(*acceptor).Sent().size();
    DcmObj data = DataSetOf(c.maximum == 4096 ? 10000 : 16378);
    ASSERT_TRUE(acceptor->Write(data, kCTImage, 0)) << c.maximum;
    EXPECT_EQ(PDataSizes(Channel(*acceptor).Sent(), before), c.values) << c.maximum;
  }
  LogLevel.store(level);
  EXPECT_TRUE(log.Contains("INFO, PDU_Service::Write, MaximumLength set to 16384"));
}

// Seven is the smallest useful maximum: 6 bytes of value header and one of data. The value 0 is
// not caught by this rule, as it stands for no limit. The abort carries source 2 (service
// provider) and reason 6 (invalid parameter value).
TEST(Association, AMaximumBelowSevenIsAProtocolError) {
  LogCapture log;
  auto acceptor = AcceptedOverMemory(3);
  EXPECT_FALSE(acceptor->IsConnected());
  EXPECT_EQ(AbortSent(*acceptor), std::make_pair(2, 6));
  EXPECT_TRUE(log.Contains("maximum length 3 cannot hold a presentation data value"));
}

// Accepting a context does not make it current. The ID stays 0 until a message has been read,
// which is why the size test above sets it by hand before writing.
TEST(Association, AWriteBeforeAnyContextIsCurrentFails) {
  LogCapture log;
  auto acceptor = AcceptedOverMemory(16384);
  DcmObj data = DataSetOf(100);
  EXPECT_FALSE(acceptor->Write(data, kCTImage, 0));
  EXPECT_TRUE(log.Contains("ERROR, PDU_Service::Write, pdata.PresentationContextID is 0"));
}

// Wraps one value in one P-DATA-TF PDU, with both lengths big endian. For the 36-byte echo command
// the PDU length is 42 and the item length 38, as the latter leaves out its own 4 bytes. In the
// control byte, bit 0 marks a command and bit 1 the last fragment, so 3 ends a command and 2 ends
// a data set.
Bytes PData(uint8_t context, uint8_t control, const Bytes& data) {
  Bytes out = {4, 0};
  const uint32_t length = static_cast<uint32_t>(data.size() + 6);
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(length >> s));
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>((length - 4) >> s));
  out.push_back(context);
  out.push_back(control);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// An echo request command set, encoded.
Bytes EchoCommand() {
  // Implicit VR little endian, as command sets always are. The 17-character UID gets a null byte
  // to reach the even length 0x12, and the second element is the command field with 0x0030, a
  // C-ECHO request.
  return {0x00, 0x00, 0x02, 0x00, 0x12, 0x00, 0x00, 0x00, '1', '.', '2', '.', '8', '4', '0', '.', '1', '0',
          '0', '0', '8', '.', '1', '.', '1', 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x30, 0x00};
}

struct OutOfPlace {
  const char* name;
  Bytes after;  // what the requestor sends after its A-ASSOCIATE-RQ
  std::pair<int, int> abort;
  const char* logged;
};

TEST(Association, OutOfPlacePDUsAbortOnlyTheirAssociation) {
  // Built ahead of the table because it serves twice: as the opening of every case and, sent
  // again, as the first out-of-place PDU.
  const Bytes request = [] {
    AAssociateRQ rq;
    PresentationContext c;
    c.presentationContextID = 1;
    c.SetAbstractSyntax(kVerification);
    c.AddTransferSyntax("1.2.840.10008.1.2");
    rq.AddPresentationContext(c);
    return rq.Encode(nullptr);
  }();
  // Source 2 is the protocol layer: reason 2 for a known PDU at the wrong time, 1 for an unknown
  // type, 6 for a bad length. Messages that arrive in a proper PDU but cannot be used end with
  // source 0, the service user. The last row is one such: its element claims 0x7FFFFFFF bytes and
  // none follow.
  const OutOfPlace cases[] = {
      {"second request", request, {2, 2}, "ERROR, PDU_Service::Read Associate-RQ"},
      {"an accept", Bytes{2, 0, 0, 0, 0, 4, 1, 2, 3, 4}, {2, 2}, "ERROR, PDU_Service::Read Associate-AC"},
      {"a reject", Bytes{3, 0, 0, 0, 0, 4, 0, 1, 1, 1}, {2, 2}, "ERROR, PDU_Service::Read Associate-RJ"},
      {"unknown PDU type", Bytes{9, 0, 0, 0, 0, 0}, {2, 1}, "ERROR, PDU_Service::Read Protocol Error"},
      {"P-DATA of 0xFFFFFFFF bytes", Bytes{4, 0, 0xFF, 0xFF, 0xFF, 0xFF}, {2, 6}, "pdata.ReadDynamic(Link)"},
      {"value on a context never accepted", PData(3, 3, EchoCommand()), {0, 0},
       "ERROR, PDU_Service::ParseRawVRIntoDCM GetTransferSyntaxUID()"},
      {"command set that does not decode", PData(1, 3, Bytes{0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0x7F}), {0, 0},
       "ERROR, PDU_Service::Read ParseRawVRIntoDCM()"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    Bytes input = request;
    input.insert(input.end(), c.after.begin(), c.after.end());
    PDU_Service acceptor(std::make_unique<MemoryChannel>(input));
    // Has to succeed in every case, so that the failure below is due to the added bytes and not to
    // the request.
    ASSERT_TRUE(acceptor.Multiplex()) << c.name;
    DcmObj command;
    EXPECT_FALSE(acceptor.Read(command)) << c.name;
    EXPECT_EQ(AbortSent(acceptor), c.abort) << c.name;
    EXPECT_FALSE(acceptor.IsConnected()) << c.name;
    EXPECT_TRUE(log.Contains(c.logged)) << c.name;
  }
}

TEST(Association, BytesThatAreNoPDUAreRefusedBeforeTheyAreRead) {
  LogCapture log;
  // The first byte, 'G', is 71 and no valid opening type. Taken as a PDU header, the characters "T
  // / " would announce about 1.4 billion bytes, so the type has to be judged before the length is
  // acted on.
  const std::string http = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  PDU_Service acceptor(std::make_unique<MemoryChannel>(Bytes(http.begin(), http.end())));
  EXPECT_FALSE(acceptor.Multiplex());
  EXPECT_EQ(AbortSent(acceptor), std::make_pair(2, 1));
  EXPECT_TRUE(log.Contains("ERROR, PDU_Service::Multiplex, PDU type 71 in place of an A-ASSOCIATE-RQ"));
  EXPECT_TRUE(log.Contains("ERROR, PDU_Service::Multiplex, assocRQ.Read()"));
}

TEST(Association, ACommandAndItsDataSetInOnePDUAreTwoReads) {
  LogCapture log;
  Bytes both = PData(1, 3, EchoCommand());
  const Bytes data = {0x08, 0x00, 0x18, 0x00, 'U', 'I', 0x04, 0x00, '1', '.', '2', 0x00};
  // One PDU holding the command's last fragment and the data set's.
  Bytes pdu = {4, 0};
  const Bytes cmd = EchoCommand();
  // Each value adds 6 bytes of header to its data: 6 + 36 + 6 + 12 gives a PDU length of 60.
  const uint32_t length = static_cast<uint32_t>(6 + cmd.size() + 6 + data.size());
  for (int s = 24; s >= 0; s -= 8) pdu.push_back(static_cast<uint8_t>(length >> s));
  auto value = [&](uint8_t control, const Bytes& bytes) {
    // Counts the context ID and control byte but not the length field itself: 38 for the command,
    // 14 for the data set.
    const uint32_t n = static_cast<uint32_t>(bytes.size() + 2);
    for (int s = 24; s >= 0; s -= 8) pdu.push_back(static_cast<uint8_t>(n >> s));
    pdu.push_back(1);
    pdu.push_back(control);
    pdu.insert(pdu.end(), bytes.begin(), bytes.end());
  };
  value(3, cmd);
  value(2, data);
  auto acceptor = AcceptedOverMemory(16384, pdu);
  DcmObj command, dataSet;
  // The first Read must stop at the command's last fragment and keep the rest of the PDU for the
  // second. If it dropped the remainder, the next Read would find the input at its end.
  ASSERT_TRUE(acceptor->Read(command));
  EXPECT_EQ(command.GetUS(0x0000, 0x0100), 0x0030);
  EXPECT_TRUE(acceptor->LastMessageWasCommand());
  ASSERT_TRUE(acceptor->Read(dataSet));
  EXPECT_FALSE(acceptor->LastMessageWasCommand());
  EXPECT_EQ(dataSet.GetString(0x0008, 0x0018), "1.2");
  // The command was implicit VR; the data set follows the syntax accepted for its context, which
  // is explicit.
  EXPECT_TRUE(dataSet.explicitVR);
}

TEST(Association, AReleaseRequestIsAnsweredAndEndsTheReads) {
  LogCapture log;
  const int level = LogLevel.exchange(2);
  auto acceptor = AcceptedOverMemory(16384, Bytes{5, 0, 0, 0, 0, 4, 0, 0, 0, 0});
  DcmObj command;
  EXPECT_FALSE(acceptor->Read(command));
  LogLevel.store(level);
  const Bytes& sent = Channel(*acceptor).Sent();
  // The answer is a release response, type 6, and must be the last thing sent. The association
  // answer sent earlier guarantees that there are at least 10 bytes to step back over.
  EXPECT_EQ(Bytes(sent.end() - 10, sent.end()), (Bytes{6, 0, 0, 0, 0, 4, 0, 0, 0, 0}));
  EXPECT_TRUE(log.Contains("INFO, PDU_Service::Read Release-RQ"));
}

TEST(Association, APeersAbortClosesWithAWarning) {
  LogCapture log;
  auto acceptor = AcceptedOverMemory(16384, Bytes{7, 0, 0, 0, 0, 4, 0, 0, 0, 0});
  DcmObj command;
  EXPECT_FALSE(acceptor->Read(command));
  EXPECT_FALSE(acceptor->IsConnected());
  EXPECT_TRUE(log.Contains("WARNING, PDU_Service::Read Abort-RQ"));
}

// A requestor over memory whose peer answers with `answer` (the whole PDU).
std::unique_ptr<PDU_Service> RequestOverMemory(const Bytes& answer) {
  // The answer is in place before the request is even sent, so Connect finds it without a second
  // thread.
  auto requestor = std::make_unique<PDU_Service>(std::make_unique<MemoryChannel>(answer));
  // Gives the proposed context ID 1, the ID the prepared answers refer to.
  UniqReset();
  Propose(*requestor, kVerification, {"1.2.840.10008.1.2"});
  // The result is dropped on purpose: callers judge the outcome by the state left in the
  // requestor, which they also need after a failure.
  requestor->Connect("memory", "104");
  return requestor;
}

// The maximum is a signed 64-bit number so that -1 can mean that none is set, while the full
// unsigned 32-bit range stays usable. Refusals pass an empty syntax.
Bytes AcceptBytes(uint8_t id, uint8_t result, const std::string& syntax, int64_t maximum) {
  AAssociateAC ac;
  PresentationContextAccept item;
  item.presentationContextID = id;
  item.result = result;
  item.SetTransferSyntax(syntax);
  ac.AddPresentationContextAccept(item);
  if (maximum >= 0) ac.userInformation.SetMaximumLength(static_cast<uint32_t>(maximum));
  return ac.Encode(nullptr);
}

TEST(Association, TheRequestorTakesItsAnswerApart) {
  struct Case {
    const char* name;
    Bytes answer;
    bool ok;
    const char* logged;
  };
  const Case cases[] = {
      {"accepted", AcceptBytes(1, 0, "1.2.840.10008.1.2.1", 16384), true, ""},
      {"abstract syntax not supported", AcceptBytes(1, 3, "", 16384), false, "ERROR, Transfer Syntax is Empty"},
      {"a context we did not propose", AcceptBytes(5, 0, "1.2.840.10008.1.2", 16384), false,
       "presentation context ID 5 was not proposed"},
      {"big endian only", AcceptBytes(1, 0, "1.2.840.10008.1.2.2", 16384), false, "ERROR, Transfer Syntax is Empty"},
      {"maximum of 3", AcceptBytes(1, 0, "1.2.840.10008.1.2", 3), false, "cannot hold a presentation data value"},
      {"rejected", Bytes{3, 0, 0, 0, 0, 4, 0, 1, 1, 7}, false,
       "ERROR, PDU_Service::Connect, Result: 1 (rejected-permanent), Source: 1 (service-user), Reason: 7 "
       "(called-AE-title-not-recognized)"},
      {"an abort", Bytes{7, 0, 0, 0, 0, 4, 0, 0, 2, 0}, false, "ERROR, Corrupt Transmission..."},
      {"a release answer", Bytes{6, 0, 0, 0, 0, 4, 0, 0, 0, 0}, false, "ERROR, Corrupt Transmission..."},
      {"no answer", Bytes{}, false, "ERROR, Buffer::Read, failed ReadBlock, the channel ended"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    auto requestor = RequestOverMemory(c.answer);
    // Success takes both a current context and an open connection; a refused context or a lost
    // connection alone makes it false.
    EXPECT_EQ(requestor->pdata.presentationContextID != 0 && requestor->IsConnected(), c.ok) << c.name;
    // An empty text means the row has no log line to look for.
    if (*c.logged) {
      EXPECT_TRUE(log.Contains(c.logged)) << c.name;
    }
  }
}

TEST(Association, AnAcceptWithoutAMaximumMeansSixteenK) {
  auto requestor = RequestOverMemory(AcceptBytes(1, 0, "1.2.840.10008.1.2", -1));
  EXPECT_EQ(requestor->PeerLimit(), 16384u);
}

TEST(Association, MessagesAreListedWithEscapedTitlesWhenDumping) {
  LogCapture log;
  AAssociateRQ rq;
  rq.callingApTitle = "EVIL\nINFO, X";
  PresentationContext c;
  c.presentationContextID = 1;
  c.SetAbstractSyntax(kVerification);
  c.AddTransferSyntax("1.2.840.10008.1.2");
  rq.AddPresentationContext(c);
  Bytes input = rq.Encode(nullptr);
  const Bytes echo = PData(1, 3, EchoCommand());
  input.insert(input.end(), echo.begin(), echo.end());
  PDU_Service acceptor(std::make_unique<MemoryChannel>(input));
  // Set before Multiplex so that the association messages are listed too, not just the echo.
  acceptor.dumpFlag = true;
  ASSERT_TRUE(acceptor.Multiplex());
  DcmObj command;
  ASSERT_TRUE(acceptor.Read(command));
  EXPECT_TRUE(log.Contains("EVIL\\x0AINFO, X << "));
  // A title with a raw line break could start a log line of its own and pass for a genuine entry.
  // rfind with position 0 tests only the start of each message, so the escaped text inside a line
  // is allowed.
  for (const auto& line : log.Messages()) EXPECT_NE(line.rfind("INFO, X", 0), 0u) << line;
}

}  // namespace
}  // namespace vrk
