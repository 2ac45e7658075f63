// Hostile and broken PDUs: every reader refuses them with a log line, allocates nothing
// that a length merely declares, and tells a broken link from a broken PDU.
#include <gtest/gtest.h>

#include <functional>

#include "net/pdata_tf.h"
#include "net/pdu_association.h"
#include "net/pdu_release.h"
#include "support/log_capture.h"

namespace vrk {
namespace {

using Bytes = std::vector<uint8_t>;
using test::LogCapture;

Bytes U16(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
Bytes U32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Item(uint8_t type, const std::string& text) {
  return Cat({{type, 0}, U16(static_cast<uint16_t>(text.size())), Bytes(text.begin(), text.end())});
}

// The fixed part of an A-ASSOCIATE PDU after its type byte, for a body of `items`
// bytes, with the items appended; `declared` replaces the PDU length.
Bytes Associate(const Bytes& items, int64_t declared = -1) {
  // 68 is version and reserved field (2 + 2), the two titles (32) and the reserved block (32). Any
  // negative `declared` means the true length; the 64-bit parameter leaves room for every 32-bit
  // length beside that marker.
  const uint32_t length = declared < 0 ? static_cast<uint32_t>(68 + items.size()) : static_cast<uint32_t>(declared);
  return Cat({{0}, U32(length), U16(1), U16(0), Bytes(32, ' '), Bytes(32, 0), items});
}

// `n` must not exceed the size, or the subtraction wraps to a huge value. The length fields inside
// stay as they were, so the result promises more than it holds.
Bytes WithoutLast(Bytes bytes, size_t n) {
  bytes.resize(bytes.size() - n);
  return bytes;
}

// A well-formed context item of 50 bytes: 46 is the ID block (4) and two syntax items of 21.
Bytes GoodContext() {
  return Cat({{0x20, 0}, U16(46), {1, 0, 0, 0}, Item(0x30, "1.2.840.10008.1.1"), Item(0x40, "1.2.840.10008.1.2")});
}

enum class Reader { RQ, AC, PData, ReleaseRQ, ReleaseRP, Abort, RJ };

// True means the reader accepted the input. Every case uses a fresh PDU object, so nothing carries
// over from one call to the next.
bool ReadWith(Reader reader, Buffer& link) {
  switch (reader) {
    case Reader::RQ: return AAssociateRQ().Read(link);
    // An accept with an unknown item is not a failure here; only Failed counts as a refusal.
    case Reader::AC: return AAssociateAC().Read(link) != AssociateACRead::Failed;
    case Reader::PData: {
      PDataTF pdata;
      // Both calls share one PDataTF, so a fault that only shows after the first message or PDU
      // part is still met. The second call is skipped when the first one fails.
      return pdata.ReadDynamic(link) && pdata.ReadDynamic(link);
    }
    case Reader::ReleaseRQ: return AReleaseRQ().ReadDynamic(link);
    // This reader takes the type byte off the link itself, so its input in the table begins with
    // 6; the other readers start at the reserved byte.
    case Reader::ReleaseRP: return AReleaseRP().Read(link);
    case Reader::Abort: return AAbortRQ().ReadDynamic(link);
    case Reader::RJ: return AAssociateRJ().ReadDynamic(link);
  }
  return false;
}

struct Case {
  const char* name;
  Reader reader;
  Bytes input;      // what follows the PDU type byte
  // When false, the link must still count as working after the refusal, since the fault lies in
  // the PDU.
  bool linkFailure;  // the bytes end early (a closed or timed-out peer)
  const char* logged;
};

TEST(HostilePDUs, AreRefusedCleanly) {
  // DICOM allows a UID 64 characters, so 70 is too long although every length around it is
  // consistent.
  const std::string longUID(70, '1');
  // Most rows break one length and keep the others right. In the sub-item row, 12 is correct for
  // the context (4 + 4 + 4), but the 0x30 item claims 40 bytes where 4 follow. In the user
  // identity row, 12 and 8 are correct, but the name claims 200 bytes. In the row with a value
  // header past its PDU, the first value uses 8 of 10 bytes, and the 2 left cannot hold the 6
  // bytes of another header.
  const Case cases[] = {
      {"request of 0xFFFFFFFF bytes", Reader::RQ, Cat({{0}, U32(0xFFFFFFFF)}), false,
       "ERROR, AAssociateRQ::Read, PDU type 0x01 declares a length of 4294967295 bytes, above the limit of 1048576"},
      {"request shorter than its fixed part", Reader::RQ, Cat({{0}, U32(10), Bytes(10, 0)}), false,
       "ERROR, AAssociateRQ::Read, PDU length 10 is shorter than its fixed part of 68 bytes"},
      {"request cut short", Reader::RQ, WithoutLast(Associate(GoodContext()), 5),
       true, "ERROR, Buffer::Read, failed ReadBlock"},
      {"item running past its PDU", Reader::RQ, Associate(Cat({{0x20, 0}, U16(500), {1, 0, 0, 0}})), false,
       "runs past its PDU"},
      {"sub-item running past its item", Reader::RQ,
       Associate(Cat({{0x20, 0}, U16(12), {1, 0, 0, 0}, {0x30, 0}, U16(40), {'1', '.', '2', '.'}})), false,
       "WARNING, PresentationContext::Read Count="},
      {"UID longer than its field", Reader::RQ,
       Associate(Cat({{0x20, 0}, U16(static_cast<uint16_t>(8 + 70)), {1, 0, 0, 0}, Item(0x30, longUID)})), false,
       "UID of 70 characters in item 0x30 is longer than its field"},
      {"implementation version name longer than its field", Reader::RQ,
       Associate(Cat({{0x50, 0}, U16(74), Item(0x55, longUID)})), false, "is longer than its field"},
      {"user identity longer than its sub-item", Reader::RQ,
       Associate(Cat({{0x50, 0}, U16(12), {0x58, 0}, U16(8), {2, 1}, U16(200), {'a', 'b', 'c', 'd'}})), false,
       "sub-item 0x58 of length 8 does not hold its fields"},
      {"unknown item type", Reader::RQ, Associate(Item(0x77, "x")), false, "WARNING, AAssociateRQ::Read Unknown Packet"},
      {"accept of 0xFFFFFFFF bytes", Reader::AC, Cat({{0}, U32(0xFFFFFFFF)}), false, "above the limit of 1048576"},
      {"accept item past its PDU", Reader::AC, Associate(Cat({{0x21, 0}, U16(300)})), false, "runs past its PDU"},
      {"P-DATA of 0xFFFFFFFF bytes", Reader::PData, Cat({{0}, U32(0xFFFFFFFF)}), false,
       "ERROR, PDataTF::ReadDynamic, PDU type 0x04 declares a length of 4294967295 bytes, above the limit of 16384"},
      {"P-DATA above the negotiated maximum", Reader::PData, Cat({{0}, U32(16385)}), false, "above the limit of 16384"},
      {"P-DATA without a value", Reader::PData, Cat({{0}, U32(3), {1, 2, 3}}), false,
       "holds no presentation data value"},
      {"value length below 2", Reader::PData, Cat({{0}, U32(6), U32(1), {1, 3}}), false,
       "presentation data value length 1 is below 2"},
      {"value length 0", Reader::PData, Cat({{0}, U32(6), U32(0), {1, 3}}), false, "is below 2"},
      {"value past its PDU", Reader::PData, Cat({{0}, U32(8), U32(0xFFFFFFFF), {1, 3}, {0, 0}}), false,
       "presentation data value of 4294967295 bytes runs past its PDU"},
      {"value header past its PDU", Reader::PData, Cat({{0}, U32(10), U32(4), {1, 0}, {0, 0}, {0, 0}}), false,
       "too few for a presentation data value"},
      {"P-DATA cut short", Reader::PData, Cat({{0}, U32(100), U32(96), {1, 3}, Bytes(10, 0)}), true,
       "ERROR, Buffer::Read, failed ReadBlock"},
      {"command fragment in a data set", Reader::PData,
       Cat({{0}, U32(16), U32(4), {1, 0}, {0, 0}, U32(4), {1, 1}, {0, 0}}), false, "inside a message on context 1"},
      {"fragment on another context", Reader::PData,
       Cat({{0}, U32(16), U32(4), {1, 1}, {0, 0}, U32(4), {3, 3}, {0, 0}}), false, "inside a message on context 1"},
      {"release request of 0xFFFFFFFF bytes", Reader::ReleaseRQ, Cat({{0}, U32(0xFFFFFFFF)}), false,
       "declares a length of 4294967295 bytes, not 4"},
      {"release answer of 5 bytes", Reader::ReleaseRP, Cat({{6, 0}, U32(5)}), false, "not 4"},
      {"abort of 0 bytes", Reader::Abort, Cat({{0}, U32(0)}), false, "not 4"},
      {"reject of 0xFFFFFFFF bytes", Reader::RJ, Cat({{0}, U32(0xFFFFFFFF)}), false, "not 4"},
      {"reject cut short", Reader::RJ, Cat({{0}, U32(4), {1}}), true, "ERROR, Buffer::Read, failed ReadBlock"},
  };
  for (const auto& c : cases) {
    // A new capture for each case, so that a line logged by an earlier one cannot satisfy the
    // check below.
    LogCapture log;
    Buffer link(std::make_unique<MemoryChannel>(c.input, 3));
    EXPECT_FALSE(ReadWith(c.reader, link)) << c.name;
    // The rows declaring 4294967295 bytes supply no body and still expect a working link. The
    // reader therefore has to refuse on the length alone: trying to fetch the body first would run
    // into the end of the input and report a broken link instead. The rows cut short have
    // acceptable lengths, so there only the missing bytes stop the reader.
    EXPECT_EQ(link.ChannelFailed(), c.linkFailure) << c.name;
    EXPECT_TRUE(log.Contains(c.logged)) << c.name;
  }
}

TEST(HostilePDUs, AnUnknownUserInformationSubItemDropsTheRestButNotThePDU) {
  LogCapture log;
  // The sub-items take 8, 5 and 8 bytes, and 0x56 in the middle is the unknown one. The second
  // maximum length, 8192, differs from the first to show whether anything after the unknown
  // sub-item is still read.
  const Bytes info = Cat({{0x50, 0}, U16(8 + 5 + 8), {0x51, 0, 0, 4}, U32(4096), Item(0x56, "x"), {0x51, 0, 0, 4},
                          U32(8192)});
  Buffer link(std::make_unique<MemoryChannel>(Associate(Cat({GoodContext(), info}))));
  AAssociateRQ rq;
  // The request as a whole is accepted, unlike one with an unknown item at the top level, which
  // the table above expects to be refused.
  ASSERT_TRUE(rq.Read(link));
  // The value read before the unknown sub-item stays, and the later 8192 does not replace it.
  EXPECT_EQ(rq.userInformation.maxSubLength.maximumLength, 4096u);
  EXPECT_TRUE(log.Contains("WARNING, UserInformation::Read Unknown Packet"));
  EXPECT_TRUE(log.Contains("WARNING, UserInformation::Read Count=-1"));
}

TEST(HostilePDUs, AnAcceptWithAnUnknownItemKeepsWhatCameBefore) {
  // 25 is the ID block (4) and the transfer syntax item (4 + 17).
  const Bytes accept = Cat({{0x21, 0}, U16(25), {1, 0, 0, 0}, Item(0x40, "1.2.840.10008.1.2")});
  // The same accepted context stands before and after the unknown item, so the count shows where
  // reading ended.
  Buffer link(std::make_unique<MemoryChannel>(Associate(Cat({accept, Item(0x77, "zz"), accept}))));
  AAssociateAC ac;
  // The accept reader has a result of its own for this, so a caller can tell it from Failed and
  // still use the contexts already read.
  EXPECT_EQ(ac.Read(link), AssociateACRead::UnknownItem);
  // One context, not two: the item behind the unknown one is not read.
  EXPECT_EQ(ac.presentationContextAccepts.size(), 1u);
}

}  // namespace
}  // namespace vrk
