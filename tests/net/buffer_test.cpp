/*
 * Checks how Buffer queues, orders and moves bytes, mostly against a channel in memory that holds
 * a given input and records what is sent. A test builds a Buffer with Over, reads or puts values,
 * and then looks through ChannelOf at the bytes and the number of sends. Put values stay queued
 * until Flush. Buffers without a channel serve as plain queues that exchange bytes with a linked
 * one through MoveIn and MoveOut.
 */
#include "net/buffer.h"

#include <gtest/gtest.h>

#include "net/socket.h"
#include "net_fixture.h"
#include "support/log_capture.h"

namespace vrk {
namespace {

using Bytes = std::vector<uint8_t>;
using test::LogCapture;

Buffer Over(Bytes input, size_t piece = 1024) {
  return Buffer(std::make_unique<MemoryChannel>(std::move(input), piece));
}

// The cast is unchecked, so this holds only for a Buffer made by Over, not for one that owns a
// socket or has no channel.
MemoryChannel& ChannelOf(Buffer& buffer) { return *static_cast<MemoryChannel*>(buffer.Channel()); }

TEST(Buffer, GetsValuesInTheIncomingOrder) {
  Buffer big = Over({0x00, 0x00, 0x40, 0x00, 0x00, 0x40});
  big.SetIncomingOrder(Buffer::kBigEndian);
  uint32_t ul = 0;
  uint16_t us = 0;
  EXPECT_TRUE(big.GetUL(ul));
  EXPECT_EQ(ul, 16384u);
  EXPECT_TRUE(big.GetUS(us));
  EXPECT_EQ(us, 0x0040);

  // No order is set here, so this also pins the default, little-endian: 00 40 reads as 0x4000,
  // which is 16384.
  Buffer little = Over({0x00, 0x40, 0x01, 0x02, 0x03, 0x04});
  EXPECT_TRUE(little.GetUS(us));
  EXPECT_EQ(us, 16384);
  EXPECT_TRUE(little.GetUL(ul));
  EXPECT_EQ(ul, 0x04030201u);
  EXPECT_FALSE(little.GetByte(*reinterpret_cast<uint8_t*>(&us)));  // nothing left
}

TEST(Buffer, PutsValuesInTheOutgoingOrderAndFlushesInOneSend) {
  Buffer buffer = Over({});
  buffer.SetOutgoingOrder(Buffer::kBigEndian);
  buffer.PutByte(7);
  buffer.PutUS(0x1234);
  buffer.PutUL(0x56789ABC);
  // The order counts at the moment of each put. Bytes already queued keep theirs, so 0x1234
  // appears first as 12 34 and now as 34 12.
  buffer.SetOutgoingOrder(Buffer::kLittleEndian);
  buffer.PutUS(0x1234);
  Bytes large(70000, 9);  // more than one block
  buffer.Write(large.data(), large.size());
  ASSERT_TRUE(buffer.Flush());
  const Bytes& sent = ChannelOf(buffer).Sent();
  ASSERT_EQ(sent.size(), 9u + 70000u);
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 9), (Bytes{7, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x34, 0x12}));
  EXPECT_EQ(ChannelOf(buffer).Sends(), 1u);
  EXPECT_EQ(buffer.OutgoingCount(), 0u);
}

TEST(Buffer, AFailedFlushSendsNothingMoreAndEmptiesTheQueue) {
  LogCapture log;
  Buffer buffer = Over({});
  ChannelOf(buffer).FailSends();
  buffer.PutUL(1);
  EXPECT_FALSE(buffer.Flush());
  // The queue is dropped although nothing went out, so a later Flush cannot send these four bytes.
  EXPECT_EQ(buffer.OutgoingCount(), 0u);
  EXPECT_TRUE(ChannelOf(buffer).Sent().empty());
  EXPECT_TRUE(log.Contains("ERROR, Buffer::Flush, failed socket::SendBinary, mem="));
}

TEST(Buffer, ReadsAcrossManySmallReceives) {
  Bytes input(5000);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i);
  // 4096: a large piece, then a small one in the receive space made afresh.
  for (size_t piece : {1u, 7u, 1024u, 4096u, 100000u}) {
    Buffer buffer = Over(input, piece);
    Bytes first(10), rest(4990);
    ASSERT_TRUE(buffer.Read(first.data(), first.size()));
    // Starts in the middle of what an earlier receive brought unless the pieces end at byte 10.
    // With pieces of 4096, 4086 bytes are left from the first receive and 904 come with the
    // second.
    ASSERT_TRUE(buffer.Read(rest.data(), rest.size()));
    EXPECT_EQ(first, Bytes(input.begin(), input.begin() + 10)) << piece;
    EXPECT_EQ(rest, Bytes(input.begin() + 10, input.end())) << piece;
  }
}

TEST(Buffer, AShortInputFailsTheReadWithOneLogLine) {
  LogCapture log;
  Buffer buffer = Over({1, 2, 3});
  uint8_t four[4];
  EXPECT_FALSE(buffer.Read(four, 4));
  EXPECT_TRUE(buffer.ChannelFailed());
  EXPECT_FALSE(buffer.Read(four, 4));  // the same end again: no second line
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"ERROR, Buffer::Read, failed ReadBlock, the channel ended"});
  // A read of zero bytes succeeds even after the channel has ended.
  EXPECT_TRUE(buffer.Read(four, 0));
}

// A connection that ends is named once, with what ended it, however many reads fail on
// it, whether they go through the queue or straight into the reader's memory.
TEST(Buffer, ABrokenConnectionIsNamedOnce) {
  for (const size_t wanted : {size_t{8}, size_t{100000}}) {
    LogCapture log;
    test::LoopbackPair pair;
    ASSERT_TRUE(pair.Connected());
    Buffer buffer(std::move(pair.server));
    pair.client->CloseAll();
    Bytes into(wanted);
    EXPECT_FALSE(buffer.Read(into.data(), into.size()));
    EXPECT_FALSE(buffer.Read(into.data(), into.size()));
    std::vector<std::string> lines;
    // Other code may log about the same connection, so only the lines of Buffer itself are
    // counted.
    for (const std::string& line : log.Messages())
      if (line.find("Buffer::") != std::string::npos) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u) << wanted << ": " << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0].rfind("ERROR, Buffer::Read, failed ReadBlock, connection with 127.0.0.1 ", 0), 0u) << lines[0];
  }
}

TEST(Buffer, MoveOutOfMoreThanIsQueuedMovesNothing) {
  LogCapture log;
  Buffer value(nullptr), link = Over({});
  value.AppendOutgoing({1, 2, 3});
  // Three bytes are queued and four are asked for: the move is refused whole, not cut down to
  // three.
  EXPECT_FALSE(value.MoveOut(link, 4));
  EXPECT_TRUE(log.Contains("ERROR, Buffer::MoveOut, Outsize<Byte"));
  EXPECT_EQ(value.OutgoingCount(), 3u);
  EXPECT_TRUE(value.MoveOut(link, 2));
  EXPECT_TRUE(value.MoveOut(link, 1));
  ASSERT_TRUE(link.Flush());
  EXPECT_EQ(ChannelOf(link).Sent(), (Bytes{1, 2, 3}));
}

TEST(Buffer, MoveInCollectsTheFragmentsOfAMessageInOneBlock) {
  Buffer link = Over({1, 2, 3, 4, 5, 6}, 2), value(nullptr);
  EXPECT_TRUE(value.MoveIn(link, 2));
  // An empty fragment is valid and adds nothing, so the total is 2 + 0 + 3 = 5 of the six bytes.
  EXPECT_TRUE(value.MoveIn(link, 0));
  EXPECT_TRUE(value.MoveIn(link, 3));
  EXPECT_EQ(value.IncomingCount(), 5u);
  EXPECT_EQ(value.TakeIncoming(), (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(value.IncomingCount(), 0u);
  EXPECT_FALSE(value.MoveIn(link, 2));  // one byte left
}

TEST(Buffer, SkipAndPeek) {
  Buffer buffer = Over({1, 2, 3, 4, 5}, 1);
  uint8_t two[2];
  // With one byte per receive, Peek has to gather two receives. It consumes neither byte, so
  // Skip(3) still passes over 1, 2 and 3 and the read gets 4 and 5.
  EXPECT_TRUE(buffer.Peek(two, 2));
  EXPECT_EQ(two[0], 1);
  EXPECT_TRUE(buffer.Skip(3));
  EXPECT_TRUE(buffer.Read(two, 2));
  EXPECT_EQ(two[1], 5);
  EXPECT_FALSE(buffer.Skip(1));
}

TEST(Buffer, ADeclaredLengthThatNoBytesFollowCostsNoMemory) {
  Buffer buffer = Over({1, 2, 3});
  Bytes body;
  EXPECT_FALSE(Buffer::ReadAppend(buffer, body, 0xFFFFFFF0u));
  EXPECT_TRUE(body.empty());
  // The declared length is almost 4 GiB. A capacity below 1 MiB shows that memory is not reserved
  // on the strength of the length alone.
  EXPECT_LT(body.capacity(), 1u << 20);
}

}  // namespace
}  // namespace vrk
