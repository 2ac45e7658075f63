// The requests, P-DATA-TF and release PDUs that dcmtk's echoscu, storescu and getscu
// send, read by our PDU readers on a loopback socket. A small hand-made acceptor answers
// them, so that each tool runs its association to the end.
#include <gtest/gtest.h>

#include "core/buf_data.h"
#include "core/dcm_obj.h"
#include "net/pdata_tf.h"
#include "net/pdu_association.h"
#include "net/pdu_release.h"
#include "net_fixture.h"
#include "support/log_capture.h"

namespace vrk {
namespace {

using Bytes = std::vector<uint8_t>;

// Plays the acceptor in the test's own thread while the tool runs beside it. AcceptRequest must
// come first, because it creates `link_`, which the other helpers that read or send use unchecked;
// then come Accept, ReadMessage, Respond and AnswerRelease, in the order of the association.
class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveProgram("echoscu")) GTEST_SKIP() << "dcmtk is not installed";
    // Listens before a test starts its tool, so the tool's first connection attempt finds the port
    // open.
    listener_ = test::LoopbackListener();
    ASSERT_TRUE(listener_);
    port_ = std::to_string(listener_->LocalPort());
  }

  // Accepts the tool's connection and reads its A-ASSOCIATE-RQ.
  bool AcceptRequest(AAssociateRQ& rq) {
    if (!listener_->Accept()) return false;
    auto socket = std::make_unique<Socket>();
    socket->InstallConnection(listener_->ReleaseConnection());
    socket->SetTimeOut(20);
    link_ = std::make_unique<Buffer>(std::move(socket));
    uint8_t type = 0;
    // The type byte is consumed here, and `rq.Read` continues behind it; 0x01 is the
    // A-ASSOCIATE-RQ.
    return link_->GetByte(type) && type == 0x01 && rq.Read(*link_);
  }

  bool Accept(const AAssociateRQ& rq, uint8_t id, const std::string& transferSyntax) {
    AAssociateAC ac;
    ac.calledApTitle = rq.calledApTitle;
    ac.callingApTitle = rq.callingApTitle;
    for (const auto& context : rq.presentationContexts) {
      PresentationContextAccept item;
      item.presentationContextID = context.presentationContextID;
      // Every proposed context gets an answer: 0 accepts the one with `id`, 4 refuses the others
      // for their transfer syntaxes. Of 128 contexts, 127 are refused, which leaves the tool just
      // one to use.
      item.result = context.presentationContextID == id ? 0 : 4;
      if (item.result == 0) item.SetTransferSyntax(transferSyntax);
      ac.AddPresentationContextAccept(item);
    }
    ac.userInformation.SetMaximumLength(16384);
    ac.userInformation.SetImpClass("1.2.3.999");
    ac.userInformation.SetImpVersion("TEST");
    return ac.Write(*link_);
  }

  // The next whole message: its bytes, whether it is a command, its context.
  bool ReadMessage(Bytes& message, bool& command, uint8_t& context) {
    // A message may span several PDUs, and a PDU may hold several values. A type byte is therefore
    // read only when the current PDU is used up; otherwise it would be taken from the next value.
    // Any PDU but P-DATA-TF (0x04), a release for instance, ends the call with false, its type
    // byte already consumed.
    do {
      if (pdata_.bytesLeft == 0) {
        uint8_t type = 0;
        if (!link_->GetByte(type) || type != 0x04) return false;
      }
      if (!pdata_.ReadDynamic(*link_)) return false;
    } while (!pdata_.messageComplete);
    message = pdata_.valueBuffer.TakeIncoming();
    command = pdata_.MessageIsCommand();
    context = pdata_.presentationContextID;
    return true;
  }

  // `explicitVR` stays at its default here because command sets are implicit VR little endian
  // under any transfer syntax.
  static DcmObj Decode(const Bytes& bytes) {
    DcmObj command;
    BufData in;
    in.ms.bytes = bytes;
    in.ReadDataSet(command);
    return command;
  }

  bool SendCommand(uint8_t context, DcmObj& command) {
    BufData out;
    out.WriteDataSet(command);
    PDataTF pdata;
    pdata.presentationContextID = context;
    pdata.messageControlHeader = 1;
    // With the 4 length bytes, the context ID and the control header in front of the value, this
    // makes 16384 bytes of PDU content.
    pdata.dataSizePerValue = 16378;
    pdata.valueBuffer.AppendOutgoing(std::move(out.ms.bytes));
    return pdata.Write(*link_);
  }

  // The response to a request: group length left out, as dcmtk does not need it.
  bool Respond(uint8_t context, const DcmObj& request, uint16_t field) {
    // Message ID (0000,0110) comes back as (0000,0120), by which the tool matches the answer to
    // its request. `field` is the request's command field plus 0x8000, so 0x0030 is answered with
    // 0x8030. 0x0101 says that no data set follows, and status 0 is success.
    DcmObj response;
    response.Append(DcmTag(0x0000, 0x0002, request.GetString(0x0000, 0x0002)));
    response.Append(DcmTag::FromUS(0x0000, 0x0100, field));
    response.Append(DcmTag::FromUS(0x0000, 0x0120, request.GetUS(0x0000, 0x0110)));
    response.Append(DcmTag::FromUS(0x0000, 0x0800, 0x0101));
    response.Append(DcmTag::FromUS(0x0000, 0x0900, 0));
    // A C-STORE names an instance, which the response repeats; a C-ECHO has none.
    if (request.FindTag(0x0000, 0x1000))
      response.Append(DcmTag(0x0000, 0x1000, request.GetString(0x0000, 0x1000)));
    return SendCommand(context, response);
  }

  bool AnswerRelease() {
    uint8_t type = 0;
    // The chain sends the A-RELEASE-RP only after a complete A-RELEASE-RQ (0x05) was read.
    return link_->GetByte(type) && type == 0x05 && AReleaseRQ().ReadDynamic(*link_) &&
           AReleaseRP().Write(*link_);
  }

  std::unique_ptr<Socket> listener_;
  std::unique_ptr<Buffer> link_;
  std::string port_;
  // Kept between calls of ReadMessage, since a PDU can hold values beyond the message just
  // returned.
  PDataTF pdata_;
};

TEST_F(Capture, EchoWithAHundredAndTwentyEightContextsOfThirtyEightTransferSyntaxes) {
  auto peer = test::StartPeer({"echoscu", "-to", "20", "-aet", "ECHOSCU", "-aec", "VRK", "-ppc", "128", "-pts",
                               "38", "127.0.0.1", port_});
  AAssociateRQ rq;
  ASSERT_TRUE(AcceptRequest(rq));
  EXPECT_EQ(rq.callingApTitle, "ECHOSCU         ");
  EXPECT_EQ(rq.calledApTitle, "VRK             ");
  EXPECT_EQ(rq.applicationContext.uid, "1.2.840.10008.3.1.1.1");
  // The most an association can carry, as context IDs are the odd numbers from 1 to 255.
  ASSERT_EQ(rq.presentationContexts.size(), 128u);
  for (const auto& context : rq.presentationContexts) {
    EXPECT_EQ(context.abstractSyntax.uid, "1.2.840.10008.1.1");
    EXPECT_EQ(context.transferSyntaxes.size(), 38u);
    EXPECT_EQ(context.presentationContextID % 2, 1);
  }
  // 128 times 38 makes 4864 transfer syntax items. Each takes 4 header bytes and a UID of at least
  // 17 characters, so they alone fill 102144 bytes, more than a 16-bit length could express.
  EXPECT_GT(rq.length, 100000u);
  EXPECT_EQ(rq.userInformation.maxSubLength.maximumLength, 16384u);
  EXPECT_FALSE(rq.userInformation.impClass.uid.empty());
  ASSERT_TRUE(Accept(rq, rq.presentationContexts[0].presentationContextID, "1.2.840.10008.1.2"));

  Bytes message;
  bool command = false;
  uint8_t context = 0;
  ASSERT_TRUE(ReadMessage(message, command, context));
  EXPECT_TRUE(command);
  EXPECT_EQ(context, rq.presentationContexts[0].presentationContextID);
  const DcmObj request = Decode(message);
  EXPECT_EQ(request.GetUS(0x0000, 0x0100), 0x0030);
  ASSERT_TRUE(Respond(context, request, 0x8030));
  EXPECT_TRUE(AnswerRelease());
  // Waits for the tool to end, so it has to follow the release; before it, the tool would still be
  // waiting for our answers.
  const auto result = peer.get();
  EXPECT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 0);
}

TEST_F(Capture, StoreOfOneObjectInSmallPDUs) {
  const std::string file = std::string(VRK_PYDICOM_CORPUS) + "/CT_small.dcm";
  // The 4096-byte limit makes the tool split a larger data set over several PDUs, which
  // ReadMessage has to join.
  auto peer = test::StartPeer({"storescu", "-to", "20", "-aec", "VRK", "--max-send-pdu", "4096", "-xe",
                               "127.0.0.1", port_, file});
  AAssociateRQ rq;
  ASSERT_TRUE(AcceptRequest(rq));
  // 0 can stand for "not found" because valid context IDs are odd. If several contexts match, the
  // last one is used.
  uint8_t ct = 0;
  for (const auto& context : rq.presentationContexts)
    if (context.abstractSyntax.uid == "1.2.840.10008.5.1.4.1.1.2" && context.Proposes("1.2.840.10008.1.2.1"))
      ct = context.presentationContextID;
  ASSERT_NE(ct, 0);
  ASSERT_TRUE(Accept(rq, ct, "1.2.840.10008.1.2.1"));

  Bytes message;
  bool command = false;
  uint8_t context = 0;
  ASSERT_TRUE(ReadMessage(message, command, context));
  ASSERT_TRUE(command);
  const DcmObj request = Decode(message);
  EXPECT_EQ(request.GetUS(0x0000, 0x0100), 0x0001);
  Bytes dataSet;
  // The data set is a message of its own after the command, and the response is due only once both
  // were read.
  ASSERT_TRUE(ReadMessage(dataSet, command, context));
  EXPECT_FALSE(command);
  EXPECT_EQ(context, ct);
  DcmObj object;
  // Must be set before reading: the context was accepted with explicit VR little endian.
  object.explicitVR = true;
  BufData in;
  in.ms.bytes = dataSet;
  ASSERT_TRUE(in.ReadDataSet(object));
  EXPECT_EQ(object.GetString(0x0008, 0x0018), request.GetString(0x0000, 0x1000));
  EXPECT_NE(object.FindTag(0x7FE0, 0x0010), nullptr);
  ASSERT_TRUE(Respond(context, request, 0x8001));
  EXPECT_TRUE(AnswerRelease());
  const auto result = peer.get();
  EXPECT_EQ(result.exitStatus, 0);
}

TEST_F(Capture, TheLargeRequestOfGetscu) {
  auto peer = test::StartPeer({"getscu", "-to", "10", "-S", "-aec", "VRK", "-k", "QueryRetrieveLevel=STUDY",
                               "-k", "StudyInstanceUID=1.2.3", "127.0.0.1", port_});
  AAssociateRQ rq;
  ASSERT_TRUE(AcceptRequest(rq));
  EXPECT_GT(rq.length, 16384u);  // above any P-DATA maximum: association PDUs have their own
  EXPECT_GT(rq.presentationContexts.size(), 100u);
  EXPECT_EQ(rq.presentationContexts[0].abstractSyntax.uid, "1.2.840.10008.5.1.4.1.2.2.3");
  // Only the request matters here, so the association is aborted instead of accepted. The tool's
  // exit status is not checked, as its retrieval never takes place.
  AAbortRQ abort;
  abort.Write(*link_);
  link_->Channel()->CloseAfterSending(1000);
  peer.get();
}

}  // namespace
}  // namespace vrk
