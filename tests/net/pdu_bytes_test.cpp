// The PDUs we write, byte for byte, and what our readers make of them.
#include <gtest/gtest.h>

#include "core/log_writer.h"
#include "net/pdata_tf.h"
#include "net/pdu_association.h"
#include "net/pdu_release.h"
#include "support/log_capture.h"

namespace vrk {
namespace {

using Bytes = std::vector<uint8_t>;
using test::LogCapture;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// High byte first, as PDU headers are big endian whatever the transfer syntax: U16(46) gives 00
// 2E.
Bytes U16(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
Bytes U32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}
// The length counts the text alone, not the four header bytes, so an item takes 4 + text.size()
// bytes. It must fit 16 bits, or the cast drops its upper part.
Bytes Item(uint8_t type, const std::string& text) {
  return Cat({{type, 0}, U16(static_cast<uint16_t>(text.size())), Text(text)});
}
// Fills with zero bytes, not spaces, and would cut a text longer than `width`.
Bytes Fixed(const std::string& text, size_t width) {
  Bytes out = Text(text);
  out.resize(width, 0);
  return out;
}

// The Buffer owns the channel, and `input` is what reads from the link will deliver.
Buffer MemoryLink(Bytes input = {}) { return Buffer(std::make_unique<MemoryChannel>(std::move(input))); }
// The cast holds only for links made with a MemoryChannel. The reference points into that channel,
// so it must not outlive `link`.
const Bytes& SentBy(Buffer& link) { return static_cast<MemoryChannel*>(link.Channel())->Sent(); }

// The Verification request of the examples: one context, implicit VR little endian.
AAssociateRQ VerificationRequest() {
  AAssociateRQ rq;
  // Both titles are already 16 characters long, so the bytes expected from this request do not
  // depend on how Write fills a shorter title.
  rq.calledApTitle = "VRK             ";
  rq.callingApTitle = "TESTSCU         ";
  PresentationContext context;
  context.presentationContextID = 1;
  context.SetAbstractSyntax("1.2.840.10008.1.1");
  context.AddTransferSyntax("1.2.840.10008.1.2");
  rq.AddPresentationContext(context);
  rq.userInformation.SetMaximumLength(16384);
  rq.userInformation.SetImpClass("1.2.3.999");
  rq.userInformation.SetImpVersion("ZelvaniSoft");
  return rq;
}

// The parts are 8 for the maximum length (4 header, 4 value), 13 for the class UID (4 + 9) and 15
// for the version name (4 + 11). They make 36, and with the item's own header the callers count
// 40.
Bytes UserInformationBytes() {
  return Cat({{0x50, 0}, U16(8 + 13 + 15), {0x51, 0, 0, 4}, U32(16384), Item(0x52, "1.2.3.999"),
              Item(0x55, "ZelvaniSoft")});
}

TEST(PDUBytes, AssociateRequestForVerification) {
  AAssociateRQ rq = VerificationRequest();
  const Bytes applicationContext = Item(0x10, "1.2.840.10008.3.1.1.1");
  // 46 is 4 bytes of context ID and reserved bytes plus two syntax items of 4 + 17 each; the
  // header brings the whole item to 50.
  const Bytes context = Cat({{0x20, 0}, U16(46), {1, 0, 0, 0}, Item(0x30, "1.2.840.10008.1.1"),
                             Item(0x40, "1.2.840.10008.1.2")});
  EXPECT_EQ(applicationContext.size(), 25u);
  EXPECT_EQ(context.size(), 50u);
  // The 68 fixed bytes are version and reserved field (2 + 2), two titles of 16 and 32 reserved
  // bytes. The PDU length leaves out the six bytes of type, reserved byte and the length itself.
  const Bytes expected = Cat({{0x01, 0}, U32(68 + 25 + 50 + 40), U16(1), U16(0), Text("VRK             "),
                              Text("TESTSCU         "), Fixed("", 32), applicationContext, context,
                              UserInformationBytes()});
  Buffer link = MemoryLink();
  ASSERT_TRUE(rq.Write(link));
  EXPECT_EQ(SentBy(link), expected);
  EXPECT_EQ(static_cast<MemoryChannel*>(link.Channel())->Sends(), 1u);  // one send per PDU

  // Read back from its body.
  AAssociateRQ again;
  // Parse takes the body only, so the six header bytes are skipped and the size passed equals the
  // declared PDU length.
  const Bytes body(expected.begin() + 6, expected.end());
  ASSERT_TRUE(again.Parse(static_cast<uint32_t>(body.size()), body, nullptr));
  EXPECT_EQ(again.calledApTitle, "VRK             ");
  ASSERT_EQ(again.presentationContexts.size(), 1u);
  EXPECT_EQ(again.presentationContexts[0].abstractSyntax.uid, "1.2.840.10008.1.1");
  EXPECT_EQ(again.userInformation.maxSubLength.maximumLength, 16384u);
  EXPECT_EQ(again.userInformation.impVersion.uid, "ZelvaniSoft");
}

TEST(PDUBytes, OddLengthUIDsAreWrittenWithoutPadding) {
  PresentationContext context;
  context.presentationContextID = 3;
  context.SetAbstractSyntax("1.2.840.10008.5.1.4.1.1.2");  // 25 characters
  context.AddTransferSyntax("1.2.840.10008.1.2.1");        // 19 characters
  Bytes out;
  EXPECT_TRUE(context.Write(out));
  // 8 is the ID block (4) plus the abstract syntax header (4), 25 its text, and 23 the transfer
  // syntax item (4 + 19). A pad byte after either odd UID would change both the bytes and this
  // length.
  EXPECT_EQ(out, Cat({{0x20, 0}, U16(8 + 25 + 23), {3, 0, 0, 0}, Item(0x30, "1.2.840.10008.5.1.4.1.1.2"),
                      Item(0x40, "1.2.840.10008.1.2.1")}));
}

TEST(PDUBytes, AContextWithoutTransferSyntaxIsWrittenAndReported) {
  LogCapture log;
  PresentationContext context;
  context.SetAbstractSyntax("1.2.840.10008.1.1");
  Bytes out;
  // False reports the missing transfer syntax, but the bytes are still appended: item header, ID
  // block, abstract syntax header and 17 characters, 29 in all.
  EXPECT_FALSE(context.Write(out));
  EXPECT_EQ(out.size(), 4u + 4 + 4 + 17);
  EXPECT_TRUE(log.Contains("ERROR, PresentationContext::Write"));
}

TEST(PDUBytes, AssociateAcceptWithAcceptedAndRefusedContexts) {
  AAssociateAC ac;
  ac.calledApTitle = "VRK";
  ac.callingApTitle = "TESTSCU";
  PresentationContextAccept accepted, refused;
  accepted.presentationContextID = 1;
  accepted.result = 0;
  accepted.SetTransferSyntax("1.2.840.10008.1.2");
  refused.presentationContextID = 3;
  // A non-zero result refuses the context. No transfer syntax is set for it, and it is still
  // written with an empty 0x40 item.
  refused.result = 4;
  ac.AddPresentationContextAccept(accepted);
  ac.AddPresentationContextAccept(refused);
  ac.userInformation.SetMaximumLength(16384);
  ac.userInformation.SetImpClass("1.2.3.999");
  ac.userInformation.SetImpVersion("ZelvaniSoft");
  // The accepted context takes 4 + 4 + 21 = 29 bytes, the refused one 4 + 4 + 4 = 12. The result
  // is the third byte of the ID block, hence {3, 0, 4, 0}. Short titles are filled with zero bytes
  // to 16.
  const Bytes expected = Cat({{0x02, 0}, U32(68 + 25 + 29 + 12 + 40), U16(1), U16(0), Fixed("VRK", 16),
                              Fixed("TESTSCU", 16), Fixed("", 32), Item(0x10, "1.2.840.10008.3.1.1.1"),
                              {0x21, 0}, U16(25), {1, 0, 0, 0}, Item(0x40, "1.2.840.10008.1.2"),
                              {0x21, 0}, U16(8), {3, 0, 4, 0}, {0x40, 0, 0, 0}, UserInformationBytes()});
  Buffer link = MemoryLink();
  ASSERT_TRUE(ac.Write(link));
  EXPECT_EQ(SentBy(link), expected);

  AAssociateAC again;
  const Bytes body(expected.begin() + 6, expected.end());
  ASSERT_EQ(again.Parse(static_cast<uint32_t>(body.size()), body, nullptr), AssociateACRead::Ok);
  ASSERT_EQ(again.presentationContextAccepts.size(), 2u);
  EXPECT_EQ(again.presentationContextAccepts[1].result, 4);
  EXPECT_EQ(again.presentationContextAccepts[1].transferSyntax.uid, "");
  // The zero filling is gone after parsing, whereas the spaces in the request's titles are kept.
  EXPECT_EQ(again.callingApTitle, "TESTSCU");
}

TEST(PDUBytes, UserIdentityIsWrittenOnlyWithAUserName) {
  UserInformation info;
  info.SetMaximumLength(16384);
  info.SetImpClass("1.2");
  info.SetImpVersion("V");
  info.SetUserIdentity("alice", "secret");
  Bytes out;
  SecretRanges secrets;
  info.Write(out, &secrets);
  // 17 is type and response flag (2), then each field behind its own two-byte length: 2 + 5 and 2
  // + 6. With the header the sub-item takes 21 bytes, and it comes last in the output.
  const Bytes identity = Cat({{0x58, 0}, U16(17), {2, 1}, U16(5), Text("alice"), U16(6), Text("secret")});
  EXPECT_EQ(Bytes(out.end() - 21, out.end()), identity);
  // Bytes 2 and 3 hold the length of the whole user information item, which must include the
  // identity and leave out the item's own header.
  EXPECT_EQ(U16(static_cast<uint16_t>(out.size() - 4)), Bytes(out.begin() + 2, out.begin() + 4));
  ASSERT_EQ(secrets.size(), 1u);
  // A range is a begin and an exclusive end, as offsets into `out`. It starts behind the sub-item
  // header, so it covers the user name as well as the password: the last 17 bytes.
  EXPECT_EQ(secrets[0].second, out.size());
  EXPECT_EQ(secrets[0].first, out.size() - 17);
}

TEST(PDUBytes, ReleaseAndAbortPDUs) {
  Buffer link = MemoryLink();
  AReleaseRQ().Write(link);
  AReleaseRP().Write(link);
  AAbortRQ abort;
  abort.source = kAbortServiceProvider;
  abort.reason = kAbortUnexpectedPDU;
  abort.Write(link);
  // The channel collects the three writes in order, ten bytes each. In the abort, source and
  // reason are the last two bytes, both 2 here.
  EXPECT_EQ(SentBy(link), (Bytes{5, 0, 0, 0, 0, 4, 0, 0, 0, 0,  //
                                 6, 0, 0, 0, 0, 4, 0, 0, 0, 0,  //
                                 7, 0, 0, 0, 0, 4, 0, 0, 2, 2}));
}

TEST(PDUBytes, AMessageIsCutIntoValuesOfTheDataSizeOnlyTheLastMarkedLast) {
  struct Case {
    size_t message, perValue;
    std::vector<size_t> values;
    uint8_t mode;
  };
  // Full values come first and the remainder last: 40000 - 2 * 16378 = 7244. A data size of 0
  // falls back to 4096, so 5000 becomes 4096 and 904.
  const Case cases[] = {{40000, 16378, {16378, 16378, 7244}, 0},
                        {10000, 4090, {4090, 4090, 1820}, 0},
                        {100, 16378, {100}, 1},
                        {5000, 0, {4096, 904}, 1}};
  for (const auto& c : cases) {
    PDataTF pdata;
    pdata.presentationContextID = 5;
    pdata.messageControlHeader = c.mode;
    pdata.dataSizePerValue = static_cast<uint32_t>(c.perValue);
    pdata.valueBuffer.AppendOutgoing(Bytes(c.message, 0xEE));
    Buffer link = MemoryLink();
    ASSERT_TRUE(pdata.Write(link));
    const Bytes& sent = SentBy(link);
    size_t at = 0;
    for (size_t i = 0; i < c.values.size(); ++i) {
      const size_t n = c.values[i];
      const bool last = i + 1 == c.values.size();
      // Each value travels in a PDU of its own with a 12-byte header. The value length adds the
      // context ID and control byte (n + 2), the PDU length also the value's length field (n + 6),
      // so 16378 fills a PDU of 16384. In the control byte, 1 marks a command and 2 the last
      // fragment.
      EXPECT_EQ(Bytes(sent.begin() + at, sent.begin() + at + 12),
                Cat({{4, 0}, U32(static_cast<uint32_t>(n + 6)), U32(static_cast<uint32_t>(n + 2)),
                     {5, static_cast<uint8_t>(c.mode | (last ? 2 : 0))}}))
          << c.message << " value " << i;
      at += 12 + n;
    }
    // Nothing may follow the last value, and the channel must have seen one send per value.
    EXPECT_EQ(at, sent.size());
    EXPECT_EQ(static_cast<MemoryChannel*>(link.Channel())->Sends(), c.values.size());
  }
}

TEST(PDUBytes, AnEmptyMessageSendsNothing) {
  PDataTF pdata;
  pdata.presentationContextID = 1;
  Buffer link = MemoryLink();
  EXPECT_TRUE(pdata.Write(link));
  EXPECT_TRUE(SentBy(link).empty());
}

TEST(PDataRead, ACommandAndADataSetInOnePDUAreTwoMessages) {
  // The first value is a complete command (control byte 3), the second an unfinished data set (0).
  // Their lengths, 5 and 4, include the two bytes of context ID and control byte, and the PDU
  // length is 9 + 8 = 17.
  const Bytes pdu = Cat({{4, 0}, U32(6 + 3 + 6 + 2), U32(5), {1, 3}, {'a', 'b', 'c'}, U32(4), {1, 0}, {'d', 'e'}});
  Bytes input = Bytes(pdu.begin() + 1, pdu.end());  // the type byte is the caller's
  // Only the first type byte is left out. The second PDU keeps its own, which the test takes off
  // the link between reads.
  input.insert(input.end(), {4, 0});
  const Bytes tail = Cat({U32(7), U32(3), {1, 2}, {'f'}});
  input.insert(input.end(), tail.begin(), tail.end());
  Buffer link = MemoryLink(input);
  PDataTF pdata;
  ASSERT_TRUE(pdata.ReadDynamic(link));
  EXPECT_TRUE(pdata.messageComplete);
  EXPECT_TRUE(pdata.MessageIsCommand());
  EXPECT_EQ(pdata.valueBuffer.TakeIncoming(), Text("abc"));
  // Reading stops at the end of the command, even inside a PDU. The data set's 8 bytes remain, so
  // the next call must continue there and not expect a new header.
  EXPECT_GT(pdata.bytesLeft, 0u);
  ASSERT_TRUE(pdata.ReadDynamic(link));  // the rest of the same PDU
  // The PDU is used up but the data set has no last fragment yet, so the call succeeds with an
  // incomplete message. "de" stays in the buffer until "f" arrives.
  EXPECT_FALSE(pdata.messageComplete);
  EXPECT_EQ(pdata.bytesLeft, 0u);
  uint8_t type = 0;
  ASSERT_TRUE(link.GetByte(type));
  ASSERT_TRUE(pdata.ReadDynamic(link));
  EXPECT_TRUE(pdata.messageComplete);
  EXPECT_FALSE(pdata.MessageIsCommand());
  EXPECT_EQ(pdata.presentationContextID, 1);
  EXPECT_EQ(pdata.valueBuffer.TakeIncoming(), Text("def"));
}

TEST(HexDumpOfPDUs, NeverShowsAUserIdentity) {
  LogCapture log;
  // The level is shared by the whole program, so the old value is kept to be stored back after the
  // read.
  const int level = LogLevel.exchange(3);
  AAssociateRQ rq = VerificationRequest();
  rq.userInformation.SetUserIdentity("alice", "s3cr3tpass");
  Buffer link = MemoryLink();
  ASSERT_TRUE(rq.Write(link));
  // Our reader gets the same request and dumps what it received.
  Bytes input(SentBy(link).begin() + 1, SentBy(link).end());
  Buffer in = MemoryLink(input);
  AAssociateRQ read;
  ASSERT_TRUE(read.Read(in));
  LogLevel.store(level);
  // Only the dump hides the identity; the parsed request still carries the password.
  EXPECT_EQ(read.userInformation.userIdentity.secondaryField, "s3cr3tpass");
  int dumps = 0;
  for (const auto& line : log.Messages()) {
    EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
    // The hex column has to be searched too: these are the bytes of "s3cr".
    EXPECT_EQ(line.find("73 33 63 72"), std::string::npos) << line;
    EXPECT_EQ(line.find("alice"), std::string::npos) << line;
    if (line.rfind("01 00 00 00 ", 0) == 0) ++dumps;  // the stamp-less dump lines, cut by 10
  }
  // One dump comes from Write and one from Read. The second also has to start with type 01,
  // although that byte was not in the reader's input.
  EXPECT_EQ(dumps, 2);
}

}  // namespace
}  // namespace vrk
