#pragma once
// The byte queue between the upper-layer PDUs and their channel. An association's link
// buffer owns its channel (the socket, or memory in tests): PDU writers append bytes
// to the outgoing queue and flush them, PDU readers take bytes from the incoming queue,
// which refills itself from the channel on demand. A buffer without a channel (the
// P-DATA value buffer) only holds a message being sent or collected.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "net/byte_channel.h"

namespace vrk {

class Socket;

// One block of a queue: in an incoming block `index` is the read position, in an
// outgoing block the number of bytes filled, of which the first `start` have already
// been moved out.
struct BufferSpace {
  std::vector<uint8_t> data;
  size_t index = 0;
  size_t start = 0;
  size_t Capacity() const { return data.size(); }
};

class Buffer {
 public:
  static constexpr size_t kBlockSize = 32600;      // a new outgoing block
  static constexpr size_t kReceiveSize = 65536;    // at most one receive
  static constexpr uint32_t kLittleEndian = 1;     // order codes; any other is big endian
  static constexpr uint32_t kBigEndian = 2;

  // A buffer with a socket of its own.
  Buffer();
  // A buffer over the channel given; none for a value buffer.
  explicit Buffer(std::unique_ptr<ByteChannel> channel);
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  bool SetIncomingOrder(uint32_t order);
  bool SetOutgoingOrder(uint32_t order);

  bool Write(const uint8_t* bytes, size_t count);
  // Sends the outgoing queue in one send and empties it; false when a byte could not
  // be sent (nothing after it leaves; the queue is emptied all the same).
  bool Flush();
  // Takes count bytes from the incoming queue, receiving as needed; nothing is
  // consumed when the channel fails first. Large reads go straight into `destination`.
  bool Read(uint8_t* destination, size_t count);
  bool ReadBlock();
  bool Skip(size_t count);

  // Waits at most `milliseconds` for a byte to read: true at once when one is queued,
  // or when the channel ended (the read reports that); false when none came.
  bool AwaitData(int milliseconds);

  bool GetByte(uint8_t& value);
  bool GetUS(uint16_t& value);
  bool GetUL(uint32_t& value);
  void PutByte(uint8_t value);
  void PutUS(uint16_t value);
  void PutUL(uint32_t value);

  // Reads count bytes from `source` and appends them to this buffer's incoming queue.
  bool MoveIn(Buffer& source, size_t count);
  // Reads count bytes from `source` onto the end of `destination`.
  static bool ReadAppend(Buffer& source, std::vector<uint8_t>& destination, size_t count);
  // Copies the next count bytes without consuming them, receiving as needed.
  bool Peek(uint8_t* destination, size_t count);
  // Takes count bytes from the front of this buffer's outgoing queue and writes them
  // into `target`.
  bool MoveOut(Buffer& target, size_t count);

  // A whole encoded message joins the outgoing queue as one block, without a copy.
  void AppendOutgoing(std::vector<uint8_t> bytes);
  // The unread incoming bytes as one array (moved out when they are one block); the
  // incoming queue is then empty.
  std::vector<uint8_t> TakeIncoming();
  // Keeps the memory of a message already decoded for the next message to collect
  // into: an association receiving one large object after another then reuses one
  // array instead of growing a new one (and having its pages faulted in afresh) for
  // each. Arrays above kRecycleLimit bytes are let go.
  void Recycle(std::vector<uint8_t> spare);
  static constexpr size_t kRecycleLimit = size_t{4} << 20;
  // A copy of the first bytes of the outgoing queue (for the hex dump).
  std::vector<uint8_t> OutgoingPrefix(size_t count) const;
  void ClearIncoming();
  void ClearOutgoing();

  size_t IncomingCount() const { return incomingCount_; }
  size_t OutgoingCount() const { return outgoingCount_; }
  size_t OutgoingBlocks() const { return outgoing_.size(); }

  ByteChannel* Channel() { return channel_.get(); }
  // The channel when it is a socket; null otherwise.
  Socket* GetSocket() { return socket_; }
  // True once a receive from the channel has failed (closed, timed out, reset): a read
  // that failed without it failed on the bytes themselves.
  bool ChannelFailed() const { return channelFailed_; }

 private:
  void Take(uint8_t* destination, size_t count);
  void Copy(uint8_t* destination, size_t count) const;
  bool ReceiveDirect(uint8_t* destination, size_t count);
  // Receives into a new block of the incoming queue: the count; 0 when `wait` is false
  // and nothing has arrived; -1 when the channel failed.
  int32_t ReceiveBlock(bool wait);
  bool Fill(size_t count);
  // Notes that the channel failed, with a log line naming the peer the first time.
  void ChannelFailure();

  uint32_t incomingOrder_ = kLittleEndian;
  uint32_t outgoingOrder_ = kLittleEndian;
  std::deque<BufferSpace> incoming_;
  std::deque<BufferSpace> outgoing_;
  std::unique_ptr<ByteChannel> channel_;
  std::vector<uint8_t> spare_;  // see Recycle
  std::vector<uint8_t> receiveSpace_;  // see ReceiveBlock
  Socket* socket_ = nullptr;
  size_t incomingCount_ = 0;
  size_t outgoingCount_ = 0;
  bool channelFailed_ = false;
};

}  // namespace vrk
