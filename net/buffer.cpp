/*
 * Queues bytes in blocks between a byte channel and code that reads and writes numbers in either
 * byte order. Reads take from the incoming queue and receive from the channel when it runs short;
 * writes only collect in the outgoing queue until Flush sends them. MoveIn and MoveOut pass bytes
 * between two Buffers, so that one without a channel can hold a single message. In an incoming
 * block `index` is the read position; in an outgoing one the bytes from `start` to `index` still
 * wait. incomingCount_ and outgoingCount_ must match the waiting bytes, as the length checks rely
 * on them.
 */
#include "net/buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

#include "core/file_helpers.h"
#include "core/log_writer.h"
#include "net/socket.h"

namespace vrk {

namespace {

// A read that still misses at least this many bytes receives them straight into the
// reader's memory instead of through a queued block.
constexpr size_t kDirectReadMinimum = 4096;

}  // namespace

Buffer::Buffer() {
  auto socket = std::make_unique<Socket>();
  // channel_ owns the socket and socket_ only points at it, so the pointer is taken before the
  // move.
  socket_ = socket.get();
  channel_ = std::move(socket);
}

Buffer::Buffer(std::unique_ptr<ByteChannel> channel) : channel_(std::move(channel)) {
  // Stays null for a channel that is not a socket, and for no channel at all; ChannelFailure then
  // logs without a peer address.
  socket_ = dynamic_cast<Socket*>(channel_.get());
}

Buffer::~Buffer() = default;

bool Buffer::SetIncomingOrder(uint32_t order) {
  incomingOrder_ = order;
  return true;
}

bool Buffer::SetOutgoingOrder(uint32_t order) {
  outgoingOrder_ = order;
  return true;
}

bool Buffer::Write(const uint8_t* bytes, size_t count) {
  while (count > 0) {
    if (outgoing_.empty() || outgoing_.back().index == outgoing_.back().Capacity()) {
      outgoing_.emplace_back();
      // Small writes share a block of kBlockSize; a larger one gets a block to fit, up to
      // kReceiveSize, and goes on in the next.
      outgoing_.back().data.resize(std::max(kBlockSize, std::min(count, kReceiveSize)));
    }
    BufferSpace& last = outgoing_.back();
    const size_t piece = std::min(count, last.Capacity() - last.index);
    std::memcpy(last.data.data() + last.index, bytes, piece);
    last.index += piece;
    outgoingCount_ += piece;
    bytes += piece;
    count -= piece;
  }
  return true;
}

bool Buffer::Flush() {
  // The spans point into outgoing_, so the queue may be cleared only after SendBlocks has
  // returned.
  std::vector<std::span<const uint8_t>> blocks;
  blocks.reserve(outgoing_.size());
  for (const auto& block : outgoing_)
    if (block.index > block.start)
      blocks.emplace_back(block.data.data() + block.start, block.index - block.start);
  bool sent = true;
  if (!blocks.empty()) sent = channel_ && channel_->SendBlocks(blocks);
  // The queue is emptied after a failed send too, so a second Flush does not send the same bytes
  // again.
  ClearOutgoing();
  if (!sent)
    WriteLog("ERROR, Buffer::Flush, failed socket::SendBinary, mem=" +
             std::to_string(GetMemoryUsage()));
  return sent;
}

bool Buffer::ReadBlock() { return ReceiveBlock(true) > 0; }

// Returns the number of bytes queued, -1 when the channel failed or there is none, and 0 only
// without `wait`, when nothing has arrived. With `wait`, a 0 from ReadBinary means no data yet and
// the read is repeated.
int32_t Buffer::ReceiveBlock(bool wait) {
  if (!channel_) return -1;
  // The receive space is kept between receives: a look that finds nothing, and a
  // small piece, cost no allocation.
  if (receiveSpace_.size() != kReceiveSize) receiveSpace_.resize(kReceiveSize);
  int32_t received = 0;
  if (wait) {
    do {
      received = channel_->ReadBinary(receiveSpace_.data(), receiveSpace_.size());
    } while (received == 0);
  } else {
    received = channel_->ReadNow(receiveSpace_.data(), receiveSpace_.size());
    if (received == 0) return 0;
  }
  if (received < 0) {
    ChannelFailure();
    return -1;
  }
  const auto count = static_cast<size_t>(received);
  BufferSpace block;
  // A small piece gets a block of its own size: a peer that sends byte by byte must
  // not make us hold a full receive block per byte.
  if (count < kDirectReadMinimum) {
    block.data.assign(receiveSpace_.begin(), receiveSpace_.begin() + received);
  } else {
    // A large piece keeps the memory it was received into instead of being copied; the next
    // receive allocates a new space.
    block.data = std::move(receiveSpace_);
    block.data.resize(count);
    receiveSpace_ = {};
  }
  incoming_.push_back(std::move(block));
  incomingCount_ += count;
  return received;
}

bool Buffer::AwaitData(int milliseconds) {
  if (incomingCount_ > 0 || !channel_) return true;
  // What has arrived is queued without a wait; only a quiet channel is waited on. A
  // channel that ended says so at the next read.
  if (ReceiveBlock(false) != 0) return true;
  return channel_->AwaitData(milliseconds);
}

// Receives until `count` bytes are queued, possibly more. On failure the bytes that did arrive
// stay in the queue.
bool Buffer::Fill(size_t count) {
  while (incomingCount_ < count)
    if (!ReadBlock()) return false;
  return true;
}

void Buffer::ChannelFailure() {
  // One line for the connection, however many reads then fail on it.
  if (!channelFailed_) {
    std::string what = "the channel ended";
    if (socket_) {
      const int error = socket_->LastError();
      what = "connection with " + socket_->PeerAddress() +
             (error == 0 ? " closed" : error == ETIMEDOUT ? " timed out" : std::string(" failed, ") + std::strerror(error));
    }
    WriteLog("ERROR, Buffer::Read, failed ReadBlock, " + what);
  }
  channelFailed_ = true;
}

// The caller makes sure that `count` bytes are queued, as nothing here checks for an empty queue.
// A null destination drops the bytes. Taking 120 from blocks of 100 and 50 removes the first and
// leaves the second with index 20.
void Buffer::Take(uint8_t* destination, size_t count) {
  incomingCount_ -= count;
  while (count > 0) {
    BufferSpace& front = incoming_.front();
    const size_t piece = std::min(count, front.Capacity() - front.index);
    if (destination) {
      std::memcpy(destination, front.data.data() + front.index, piece);
      destination += piece;
    }
    front.index += piece;
    count -= piece;
    if (front.index == front.Capacity()) incoming_.pop_front();
  }
}

void Buffer::Copy(uint8_t* destination, size_t count) const {
  for (const auto& block : incoming_) {
    if (count == 0) return;
    const size_t piece = std::min(count, block.Capacity() - block.index);
    std::memcpy(destination, block.data.data() + block.index, piece);
    destination += piece;
    count -= piece;
  }
}

// Goes past the incoming queue, so the queue must be empty first or the bytes would arrive out of
// order; Read drains it before the call.
bool Buffer::ReceiveDirect(uint8_t* destination, size_t count) {
  while (count > 0) {
    const int32_t received = channel_->ReadBinary(destination, count);
    if (received == 0) continue;
    if (received < 0) {
      ChannelFailure();
      return false;
    }
    destination += received;
    count -= static_cast<size_t>(received);
  }
  return true;
}

bool Buffer::Read(uint8_t* destination, size_t count) {
  if (count == 0) return true;
  // With 1000 bytes queued, a read of 10000 misses 9000 and receives them directly; a read of 4000
  // misses 3000 and goes through the queue. When the direct way fails, the queued bytes are
  // already used up, whereas a failed Fill leaves them queued.
  if (incomingCount_ < count && channel_ && destination &&
      count - incomingCount_ >= kDirectReadMinimum) {
    const size_t queued = incomingCount_;
    Take(destination, queued);
    return ReceiveDirect(destination + queued, count - queued);
  }
  if (!Fill(count)) return false;
  Take(destination, count);
  return true;
}

// Has no direct way as Read does, because the bytes must stay queued for the next read.
bool Buffer::Peek(uint8_t* destination, size_t count) {
  if (!Fill(count)) return false;
  Copy(destination, count);
  return true;
}

bool Buffer::Skip(size_t count) {
  // Dropped bytes are never held all at once: a peer's length cannot make us allocate.
  while (count > 0) {
    // Asking for one byte queues whatever arrives in one receive, and the next lines drop it
    // before more is received.
    if (incomingCount_ == 0 && !Fill(1)) return false;
    const size_t piece = std::min(count, incomingCount_);
    Take(nullptr, piece);
    count -= piece;
  }
  return true;
}

bool Buffer::GetByte(uint8_t& value) { return Read(&value, 1); }

bool Buffer::GetUS(uint16_t& value) {
  uint8_t b[2];
  if (!Read(b, 2)) return false;
  // The bytes 12 34 (hex) give 0x3412 in little endian and 0x1234 in any other order.
  value = incomingOrder_ == kLittleEndian ? static_cast<uint16_t>(b[0] | b[1] << 8)
                                          : static_cast<uint16_t>(b[0] << 8 | b[1]);
  return true;
}

bool Buffer::GetUL(uint32_t& value) {
  uint16_t first = 0, second = 0;
  if (!GetUS(first) || !GetUS(second)) return false;
  // Each half is already in the right order, so only their places differ: 01 02 03 04 gives
  // 0x04030201 in little endian, else 0x01020304.
  value = incomingOrder_ == kLittleEndian ? (uint32_t{second} << 16 | first)
                                          : (uint32_t{first} << 16 | second);
  return true;
}

void Buffer::PutByte(uint8_t value) { Write(&value, 1); }

void Buffer::PutUS(uint16_t value) {
  const uint8_t low = static_cast<uint8_t>(value), high = static_cast<uint8_t>(value >> 8);
  const uint8_t b[2] = {outgoingOrder_ == kLittleEndian ? low : high,
                        outgoingOrder_ == kLittleEndian ? high : low};
  Write(b, 2);
}

void Buffer::PutUL(uint32_t value) {
  const auto low = static_cast<uint16_t>(value), high = static_cast<uint16_t>(value >> 16);
  // The half that GetUL reads first is written first: 0x01020304 goes out as 04 03 02 01 in little
  // endian.
  PutUS(outgoingOrder_ == kLittleEndian ? low : high);
  PutUS(outgoingOrder_ == kLittleEndian ? high : low);
}

bool Buffer::MoveIn(Buffer& source, size_t count) {
  if (count == 0) return true;
  // The fragments of one message grow one block, so that the whole message reaches
  // its decoder without another copy.
  const bool extend = !incoming_.empty() && incoming_.back().index == 0;
  if (!extend) {
    incoming_.emplace_back();
    // Reuses the memory given to Recycle; clear() drops its old bytes but keeps its capacity.
    incoming_.back().data = std::move(spare_);
    incoming_.back().data.clear();
    spare_ = {};
  }
  if (!ReadAppend(source, incoming_.back().data, count)) {
    // ReadAppend has cut the block back to its earlier length, so an empty one is the block opened
    // above.
    if (incoming_.back().data.empty()) incoming_.pop_back();
    WriteLog("ERROR, Buffer::MoveIn, in->Read");
    return false;
  }
  incomingCount_ += count;
  return true;
}

bool Buffer::ReadAppend(Buffer& source, std::vector<uint8_t>& destination, size_t count) {
  const size_t before = destination.size();
  // Grow in steps of what may arrive at once, so that a length that no bytes follow
  // costs no memory.
  size_t done = 0;
  while (done < count) {
    // A step may exceed kReceiveSize only by what the source already holds, which is memory
    // already spent.
    const size_t step = std::min(count - done, std::max(kReceiveSize, source.incomingCount_));
    destination.resize(before + done + step);
    if (!source.Read(destination.data() + before + done, step)) {
      destination.resize(before);
      return false;
    }
    done += step;
  }
  return true;
}

bool Buffer::MoveOut(Buffer& target, size_t count) {
  // Checked before anything moves, so a request for too much leaves both queues unchanged.
  if (outgoingCount_ < count) {
    WriteLog("ERROR, Buffer::MoveOut, Outsize<Byte");
    return false;
  }
  outgoingCount_ -= count;
  while (count > 0) {
    BufferSpace& front = outgoing_.front();
    const size_t piece = std::min(count, front.index - front.start);
    target.Write(front.data.data() + front.start, piece);
    // Advancing `start` is what keeps moved bytes out of a later Flush or OutgoingPrefix.
    front.start += piece;
    count -= piece;
    if (front.start == front.index) outgoing_.pop_front();
  }
  return true;
}

void Buffer::AppendOutgoing(std::vector<uint8_t> bytes) {
  if (bytes.empty()) return;
  BufferSpace block;
  // Marks the whole vector as written, so it is queued without a copy.
  block.index = bytes.size();
  block.data = std::move(bytes);
  outgoingCount_ += block.index;
  outgoing_.push_back(std::move(block));
}

void Buffer::Recycle(std::vector<uint8_t> spare) {
  // Keeps the larger of two spares, but none above kRecycleLimit, so that one huge message does
  // not hold its memory for good.
  if (spare.capacity() > kRecycleLimit || spare.capacity() <= spare_.capacity()) return;
  spare_ = std::move(spare);
}

std::vector<uint8_t> Buffer::TakeIncoming() {
  std::vector<uint8_t> out;
  // A message gathered in one unread block is handed over as it is; several blocks, or a partly
  // read one, are joined into a copy. Either way the incoming queue ends empty.
  if (incoming_.size() == 1 && incoming_.front().index == 0) {
    out = std::move(incoming_.front().data);
  } else {
    out.resize(incomingCount_);
    Copy(out.data(), incomingCount_);
  }
  ClearIncoming();
  return out;
}

std::vector<uint8_t> Buffer::OutgoingPrefix(size_t count) const {
  std::vector<uint8_t> out;
  for (const auto& block : outgoing_) {
    // Copies without removing anything, and gives fewer than `count` bytes when fewer are waiting.
    const size_t piece = std::min(count - out.size(), block.index - block.start);
    out.insert(out.end(), block.data.begin() + block.start, block.data.begin() + block.start + piece);
    if (out.size() == count) break;
  }
  return out;
}

void Buffer::ClearIncoming() {
  incoming_.clear();
  incomingCount_ = 0;
}

void Buffer::ClearOutgoing() {
  outgoing_.clear();
  outgoingCount_ = 0;
}

}  // namespace vrk
