// The DIMSE-C and DIMSE-N command sets we write, as another reader sees them, and
// what our readers make of responses.
#include <gtest/gtest.h>

#include "net/dimse_c.h"
#include "net/dimse_n.h"
#include "net/dimse_status.h"
#include "net/unique_counter.h"
#include "support/log_capture.h"
#include "support/memory_association.h"

namespace vrk {
namespace {

using Bytes = std::vector<uint8_t>;
using test::LogCapture;

// Both UIDs have 27 characters and are padded to 28 in a command set. With the 8-byte element
// header each takes 36 bytes, which the group lengths below count on.
constexpr const char* kStudyFind = "1.2.840.10008.5.1.4.1.2.2.1";
constexpr const char* kStudyMove = "1.2.840.10008.5.1.4.1.2.2.2";

using test::Established;
using test::MessagesSentBy;
using test::Sent;

// Relies on (0000,0000) being the first element of the command set; it does not search for the
// tag.
uint32_t GroupLength(const DcmObj& command) { return command.At(0).GetUL(); }

std::vector<std::string> Keys(const DcmObj& command) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < command.Count(); ++i) keys.push_back(command.Key(i));
  return keys;
}

TEST(CommandSets, GroupLengthsCountEveryElementAfterThem) {
  auto pdu = Established();
  ASSERT_TRUE(CEcho::WriteRQ(pdu.get(), "1.2.840.10008.1.1"));
  DcmObj request;
  request.Append(DcmTag(0x0000, 0x0002, kStudyFind, "UI"));
  request.Append(DcmTag::FromUS(0x0000, 0x0110, 9, "US"));
  ASSERT_TRUE(CFind::WriteRSP(pdu.get(), &request, nullptr, 0));
  DcmObj moveRequest;
  moveRequest.Append(DcmTag(0x0000, 0x0002, kStudyMove, "UI"));
  ASSERT_TRUE(CMove::WriteRSP(pdu.get(), &moveRequest, 0, SubOperations{0, 4, 1, 2}));
  DcmObj noUID;
  noUID.Append(DcmTag(0x0010, 0x0010, "DOE^JOHN"));
  ASSERT_TRUE(CStore::WriteRQ(pdu.get(), &noUID, "1.2.840.10008.5.1.4.1.1.2"));

  // Four commands give five messages, because only the C-STORE has a data set, which follows its
  // command as messages[4].
  const auto messages = MessagesSentBy(*pdu);
  ASSERT_EQ(messages.size(), 5u);
  // A US element takes 10 bytes, 8 of header and 2 of value. The Verification UID has 17
  // characters, padded to 18, so its element takes 26, and 26 + 3 * 10 = 56.
  EXPECT_EQ(GroupLength(messages[0]), 56u);   // C-ECHO-RQ, Verification
  EXPECT_EQ(GroupLength(messages[1]), 76u);   // C-FIND-RSP, Study Root
  // The response carries the request's Message ID, (0000,0110), back in (0000,0120).
  EXPECT_EQ(messages[1].GetUS(0x0000, 0x0120), 9);
  // The 76 bytes of a response with this UID length, plus four counts of 10 bytes each.
  EXPECT_EQ(GroupLength(messages[2]), 116u);  // C-MOVE-RSP with its four counts
  EXPECT_EQ(messages[2].GetUS(0x0000, 0x1021), 4);
  EXPECT_EQ(messages[2].GetUS(0x0000, 0x1022), 1);
  EXPECT_EQ(messages[2].GetUS(0x0000, 0x1023), 2);
  // The 48 is four US elements of 10 bytes and the header of the UID element; the 26 is the class
  // UID of 25 characters with its padding. The object has no (0008,0018), so there is no instance
  // UID to name in the command.
  EXPECT_EQ(GroupLength(messages[3]), 48u + 26);  // C-STORE-RQ without (0000,1000)
  EXPECT_EQ(messages[3].FindTag(0x0000, 0x1000), nullptr);
  EXPECT_EQ(messages[4].GetString(0x0010, 0x0010), "DOE^JOHN");
}

TEST(CommandSets, ElementsInAscendingOrderAndTheSubOperationsOfAMove) {
  auto pdu = Established();
  // Message IDs come from a counter shared by the whole process. Without the reset, the values 1
  // and 3 expected below would depend on which tests ran before.
  UniqReset();
  DcmObj object;
  object.Append(DcmTag(0x0008, 0x0018, "1.2.3.4"));
  ASSERT_TRUE(CStore::WriteRQ(pdu.get(), &object, "1.2.840.10008.5.1.4.1.1.2", MoveOriginator{"QRSCP", 7}));
  DcmObj identifier;
  identifier.Append(DcmTag(0x0008, 0x0052, "STUDY"));
  ASSERT_TRUE(CMove::WriteRQ(pdu.get(), &identifier, kStudyMove, "STORESCP"));
  const auto messages = MessagesSentBy(*pdu);
  // Each request is followed by its data set: the commands are messages 0 and 2, the object and
  // the identifier are 1 and 3.
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(Keys(messages[0]),
            (std::vector<std::string>{"(0000,0000)", "(0000,0002)", "(0000,0100)", "(0000,0110)", "(0000,0700)",
                                      "(0000,0800)", "(0000,1000)", "(0000,1030)", "(0000,1031)"}));
  EXPECT_EQ(messages[0].GetUS(0x0000, 0x0110), 1);
  EXPECT_EQ(messages[0].GetString(0x0000, 0x1030), "QRSCP");
  EXPECT_EQ(messages[0].GetUS(0x0000, 0x1031), 7);
  EXPECT_EQ(GroupLength(messages[0]), 48u + 26 + 8 + 8 + 8 + 6 + 10);
  // Request IDs go up in odd numbers, so the one after 1 is 3.
  EXPECT_EQ(messages[2].GetUS(0x0000, 0x0110), 3);
  EXPECT_EQ(GroupLength(messages[2]), 56u + 28 + 8);  // "STORESCP" is even: not padded
  EXPECT_EQ(messages[2].GetString(0x0000, 0x0600), "STORESCP");
}

// A response command set as a peer sends it.
Bytes Response(uint16_t field, uint16_t status, uint16_t dataSetType = 0x0101, const std::string& instance = "") {
  // This association plays the peer: what it writes is taken back as raw bytes, which a test then
  // hands to Established as the input of the association that reads. No group length or SOP class
  // is put in, so the readers get only the elements appended here.
  auto writer = Established();
  DcmObj response;
  response.Append(DcmTag::FromUS(0x0000, 0x0100, field, "US"));
  response.Append(DcmTag::FromUS(0x0000, 0x0800, dataSetType, "US"));
  response.Append(DcmTag::FromUS(0x0000, 0x0900, status, "US"));
  if (!instance.empty()) response.Append(DcmTag(0x0000, 0x1000, instance, "UI"));
  writer->Write(response, "", 1);
  // 0x0101 in (0000,0800) means that no data set follows. With another value the reader would wait
  // for one, so it has to be written too.
  if (dataSetType != 0x0101) {
    DcmObj data;
    data.Append(DcmTag(0x2010, 0x0010, "STANDARD\\1,1"));
    writer->Write(data, "", 0);
  }
  return Sent(*writer);
}

// A pending C-FIND response goes out in one send, command and identifier together (a
// second small send would wait on a peer's delayed acknowledgement); one without an
// identifier, and an identifier longer than a PDU, still arrive whole and in order.
TEST(CommandSets, AFindResponseLeavesInOneSend) {
  auto pdu = Established();
  const auto* channel = static_cast<MemoryChannel*>(pdu->Link().Channel());
  DcmObj request;
  request.Append(DcmTag(0x0000, 0x0002, kStudyFind, "UI"));
  request.Append(DcmTag::FromUS(0x0000, 0x0110, 5, "US"));
  DcmObj match;
  match.Append(DcmTag(0x0008, 0x0052, "STUDY"));
  match.Append(DcmTag(0x0010, 0x0010, "DOE^JOHN"));
  ASSERT_TRUE(CFind::WriteRSP(pdu.get(), &request, &match, 0xFF00));
  EXPECT_EQ(channel->Sends(), 1u);
  DcmObj longMatch;
  longMatch.Append(DcmTag(0x0008, 0x0052, "STUDY"));
  longMatch.Append(DcmTag(0x0008, 0x1030, std::string(40000, 'A')));
  ASSERT_TRUE(CFind::WriteRSP(pdu.get(), &request, &longMatch, 0xFF00));
  // The count runs on from the first response, so this one took three sends. The identifier is a
  // little over 40000 bytes, more than two PDUs of 16384 can carry and less than three.
  EXPECT_EQ(channel->Sends(), 4u);  // three PDUs of 16 KB at most, the first with the command
  ASSERT_TRUE(CFind::WriteRSP(pdu.get(), &request, nullptr, 0));
  EXPECT_EQ(channel->Sends(), 5u);

  const auto messages = MessagesSentBy(*pdu);
  // Two commands with an identifier each, then the final command alone.
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[0].GetUS(0x0000, 0x0900), 0xFF00);
  EXPECT_EQ(messages[1].GetString(0x0010, 0x0010), "DOE^JOHN");
  EXPECT_EQ(messages[3].GetString(0x0008, 0x1030), std::string(40000, 'A'));
  EXPECT_EQ(messages[4].GetUS(0x0000, 0x0900), 0x0000);
  // A null identifier is declared as "no data set", so the peer does not wait for one after the
  // final response.
  EXPECT_EQ(messages[4].GetUS(0x0000, 0x0800), 0x0101);
}

TEST(CommandSets, StoreWarningsAreSuccessWithAWarningLine) {
  struct Case {
    uint16_t status;
    bool stored;
    const char* logged;
  };
  // The log gives the status in decimal: 0xB000 is 45056 and 0xA700 is 42752.
  const Case cases[] = {{0x0000, true, ""},
                        {0xB000, true, "WARNING, CStore::ReadRSP, status == 45056"},
                        {0xB006, true, "WARNING, CStore::ReadRSP, status == 45062"},
                        {0xB007, true, "WARNING, CStore::ReadRSP, status == 45063"},
                        {0x0001, true, "WARNING, CStore::ReadRSP, status == 1"},
                        {0xA700, false, "ERROR, CStore::ReadRSP, status == 42752"}};
  for (const auto& c : cases) {
    LogCapture log;
    auto pdu = Established(Response(0x8001, c.status));
    const int status = CStore::ReadRSP(pdu.get());
    // The status itself is returned, for failures as well. Whether the object counts as stored is
    // decided separately, by IsStoreSuccess.
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(IsStoreSuccess(status), c.stored);
    if (*c.logged) {
      EXPECT_TRUE(log.Contains(c.logged)) << c.status;
    }
  }
  LogCapture log;
  auto wrong = Established(Response(0x8020, 0));
  // Problems with the answer itself give negative results, which no 16-bit status can equal: -2
  // for a response to another command (0x8020 is a C-FIND response), -1 when nothing could be
  // read.
  EXPECT_EQ(CStore::ReadRSP(wrong.get()), -2);
  EXPECT_TRUE(log.Contains("ERROR, CStore::ReadRSP, not a C-Store RSP"));
  auto none = Established();
  EXPECT_EQ(CStore::ReadRSP(none.get()), -1);
  EXPECT_TRUE(log.Contains("ERROR, CStore::ReadRSP, PDU->Read DCO failed"));
}

TEST(CommandSets, RequestReadersCheckTheirCommand) {
  struct Case {
    uint16_t field, dataSetType;
    bool find, move, store;
  };
  // A request needs both its own command field and a data set. Any type but 0x0101 announces one,
  // so a C-FIND with 0x0000 passes just as with 0x0102.
  const Case cases[] = {{0x0020, 0x0102, true, false, false}, {0x0020, 0x0000, true, false, false},
                        {0x0020, 0x0101, false, false, false}, {0x0021, 0x0102, false, true, false},
                        {0x0001, 0x0102, false, false, true},  {0x0001, 0x0101, false, false, false}};
  for (const auto& c : cases) {
    LogCapture log;
    DcmObj command;
    command.Append(DcmTag::FromUS(0x0000, 0x0100, c.field, "US"));
    command.Append(DcmTag::FromUS(0x0000, 0x0800, c.dataSetType, "US"));
    // Each row goes through all three readers, so it also shows that the other two refuse the
    // command. The null association and data set work because the command alone decides here.
    EXPECT_EQ(CFind::ReadRQ(nullptr, &command, nullptr), c.find);
    EXPECT_EQ(CMove::ReadRQ(nullptr, &command, nullptr), c.move);
    EXPECT_EQ(CStore::ReadRQ(nullptr, &command, nullptr), c.store);
  }
  LogCapture log;
  DcmObj empty;
  EXPECT_FALSE(CFind::ReadRQ(nullptr, &empty, nullptr));
  EXPECT_FALSE(CMove::ReadRQ(nullptr, nullptr, nullptr));
  EXPECT_FALSE(CStore::ReadRQ(nullptr, &empty, nullptr));
  EXPECT_TRUE(log.Contains("ERROR, CFind::ReadRQ, DCO->Count() is zero"));
  EXPECT_TRUE(log.Contains("ERROR, CMove:ReadRQ, DCO is NULL"));
  EXPECT_TRUE(log.Contains("ERROR, CStore::ReadRQ, DCO->Count == 0"));
}

TEST(CommandSets, AnEchoRequestWithoutSOPClassGetsNoResponse) {
  auto pdu = Established();
  DcmObj request;
  request.Append(DcmTag::FromUS(0x0000, 0x0100, 0x0030, "US"));
  // The response has to name the SOP class of the request. Without one it is refused before
  // anything is written, so the peer gets no partial answer.
  EXPECT_FALSE(CEcho::WriteRSP(pdu.get(), &request));
  EXPECT_TRUE(Sent(*pdu).empty());
}

TEST(CommandSets, AMoveResponseWithoutCountsHasNoneRemaining) {
  auto pdu = Established(Response(0x8021, 0xFF00));
  // A value the reader must overwrite: a missing (0000,1020) has to come out as 0, not leave the
  // caller's old number standing.
  int remaining = 99;
  SubOperations counts;
  EXPECT_EQ(CMove::ReadRSP(pdu.get(), nullptr, remaining, &counts), 0xFF00);
  EXPECT_EQ(remaining, 0);
}

TEST(NCommands, GroupLengthsAndDataSetTypes) {
  auto pdu = Established();
  NCommand create, action, empty, set;
  DcmObj session;
  session.Append(DcmTag(0x2000, 0x0010, "1"));
  ASSERT_TRUE(WriteNCreateRQ(create, pdu.get(), &session, "", "1.2.840.10008.5.1.1.1"));
  DcmObj nothing;
  ASSERT_TRUE(WriteNCreateRQ(empty, pdu.get(), &nothing, "", "1.2.840.10008.5.1.1.1"));
  ASSERT_TRUE(WriteNActionRQ(action, pdu.get(), &nothing, "1.2.3", "1.2.840.10008.5.1.1.2", 1));
  ASSERT_TRUE(WriteNSetRQ(set, pdu.get(), &session, "1.2.3.4", "1.2.840.10008.5.1.1.4"));
  NCommand del;
  ASSERT_TRUE(WriteNDeleteRQ(del, pdu.get(), "1.2.3", "1.2.840.10008.5.1.1.1"));
  const auto m = MessagesSentBy(*pdu);
  // Two data sets follow their commands, those of the first N-CREATE and of the N-SET. The
  // commands are therefore messages 0, 2, 3, 4 and 6.
  ASSERT_EQ(m.size(), 7u);
  // N-CREATE with a data set and no instance UID: (0000,1000) left out.
  EXPECT_EQ(GroupLength(m[0]), 38u + 22);
  EXPECT_EQ(m[0].FindTag(0x0000, 0x1000), nullptr);
  EXPECT_EQ(m[0].GetUS(0x0000, 0x0800), 0x0102);
  EXPECT_EQ(m[1].GetString(0x2000, 0x0010), "1");
  // N-CREATE with an empty data set: "no data set", and none follows.
  EXPECT_EQ(m[2].GetUS(0x0000, 0x0800), 0x0101);
  EXPECT_EQ(m[2].GetUS(0x0000, 0x0100), 0x0140);
  // N-ACTION with an empty data set and action type 1.
  EXPECT_EQ(GroupLength(m[3]), 56u + 22 + 6);
  EXPECT_EQ(m[3].GetUS(0x0000, 0x0800), 0x0101);
  EXPECT_EQ(m[3].GetUS(0x0000, 0x1008), 1);
  EXPECT_EQ(m[4].GetUS(0x0000, 0x0100), 0x0120);
  EXPECT_EQ(m[4].GetUS(0x0000, 0x0800), 0x0102);
  // Ten less than the N-ACTION, since a delete has no action type.
  EXPECT_EQ(GroupLength(m[6]), 46u + 22 + 6);
  EXPECT_EQ(m[6].FindTag(0x0000, 0x1008), nullptr);
  // The writer leaves the ID it used in the NCommand, where a caller can compare it with the
  // response.
  EXPECT_EQ(m[6].GetUS(0x0000, 0x0110), del.MessageID);
}

TEST(NCommands, WarningStatusesAreSuccessWithAWarningLine) {
  struct Case {
    uint16_t status;
    bool ok;
    const char* logged;
  };
  // The rows include an edge: 0xB605 still passes as a warning, while 0xB606, the next value, is
  // an error. Unlike the C-STORE reader, this one logs the status in hexadecimal.
  const Case cases[] = {{0x0000, true, ""},
                        {0xB600, true, "WARNING, ReadNRSP, status == 0xB600"},
                        {0xB605, true, "WARNING, ReadNRSP, status == 0xB605"},
                        {0x0107, true, "WARNING, ReadNRSP, status == 0x0107"},
                        {0x0116, true, "WARNING, ReadNRSP, status == 0x0116"},
                        {0xB606, false, "ERROR, ReadNRSP, status == 0xB606"},
                        {0xC600, false, "ERROR, ReadNRSP, status == 0xC600"}};
  for (const auto& c : cases) {
    LogCapture log;
    auto pdu = Established(Response(0x8130, c.status));
    NCommand command;
    EXPECT_EQ(ReadNActionRSP(command, pdu.get(), nullptr), c.ok) << c.status;
    if (*c.logged) {
      EXPECT_TRUE(log.Contains(c.logged)) << c.status;
    }
  }
}

TEST(NCommands, TheCreatedInstanceAndTheResponseDataSet) {
  auto pdu = Established(Response(0x8140, 0, 0x0102, "1.2.3.9"));
  NCommand command;
  DcmObj film;
  std::string instance;
  ASSERT_TRUE(ReadNCreateRSP(command, pdu.get(), &film, instance));
  EXPECT_EQ(instance, "1.2.3.9");
  // The backslash separates the values of one element, and GetString returns them together,
  // separator included.
  EXPECT_EQ(film.GetString(0x2010, 0x0010), "STANDARD\\1,1");
  // 0x8120 is an N-SET response. Its status is success, yet the reader refuses it because the
  // command field is not that of an N-CREATE response.
  auto other = Established(Response(0x8120, 0));
  EXPECT_FALSE(ReadNCreateRSP(command, other.get(), &film, instance));  // another service's answer
}

}  // namespace
}  // namespace vrk
