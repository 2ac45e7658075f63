#pragma once
// Where an association's bytes come from and go to. The socket is one channel; a
// channel over memory lets tests and fuzz targets drive every PDU reader and a whole
// association without a socket.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vrk {

class ByteChannel {
 public:
  virtual ~ByteChannel() = default;

  virtual bool IsConnected() const = 0;
  // Sends every byte of every block, in order, as one send where the transport
  // allows; false as soon as one byte cannot be sent (nothing after it leaves).
  virtual bool SendBlocks(std::span<const std::span<const uint8_t>> blocks) = 0;
  bool SendBinary(const uint8_t* bytes, size_t length) {
    const std::span<const uint8_t> block(bytes, length);
    return SendBlocks(std::span(&block, 1));
  }
  // Receives at most `capacity` bytes: the count received; 0 when a wait of no time
  // found nothing; -1 when the channel is closed, timed out or failed.
  virtual int32_t ReadBinary(uint8_t* buffer, size_t capacity) = 0;
  // Receives at most `capacity` bytes of what has arrived, without waiting: the count;
  // 0 when nothing is there yet (or the channel cannot tell without waiting); -1 when
  // the channel is closed or failed.
  virtual int32_t ReadNow(uint8_t* buffer, size_t capacity) { return 0; }
  // Waits at most `milliseconds` for bytes to read, or for the end of the connection,
  // which the next read then reports: false when nothing came within the wait. A
  // channel that cannot wait says true.
  virtual bool AwaitData(int milliseconds) { return true; }
  // Ends the connection at once.
  virtual void Close() = 0;
  // Ends the connection after what was sent has left: the peer reads our last PDU
  // before it sees the end. Waits at most `waitMilliseconds` for the peer to close.
  virtual void CloseAfterSending(int waitMilliseconds) { Close(); }
};

// A channel over bytes held in memory: reads take the input in pieces of at most
// `maxPiece` bytes (so that tests see PDUs split across receives), and every byte
// sent is kept. The end of the input reads as a closed connection.
class MemoryChannel : public ByteChannel {
 public:
  explicit MemoryChannel(std::vector<uint8_t> input = {}, size_t maxPiece = 1024)
      : input_(std::move(input)), maxPiece_(maxPiece == 0 ? 1 : maxPiece) {}

  bool IsConnected() const override { return connected_; }
  bool SendBlocks(std::span<const std::span<const uint8_t>> blocks) override;
  int32_t ReadBinary(uint8_t* buffer, size_t capacity) override;
  void Close() override { connected_ = false; }

  // Adds bytes to read after those already there.
  void AddInput(const std::vector<uint8_t>& bytes) { input_.insert(input_.end(), bytes.begin(), bytes.end()); }
  const std::vector<uint8_t>& Sent() const { return sent_; }
  size_t Sends() const { return sends_; }
  size_t InputLeft() const { return input_.size() - position_; }
  // Makes the next sends fail, as a peer that reset the connection would.
  void FailSends() { failSends_ = true; }

 private:
  std::vector<uint8_t> input_;
  size_t position_ = 0;
  size_t maxPiece_;
  std::vector<uint8_t> sent_;
  size_t sends_ = 0;
  bool connected_ = true;
  bool failSends_ = false;
};

}  // namespace vrk
