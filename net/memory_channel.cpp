/*
 * A channel in memory: sends are collected in sent_, reads are served piecemeal from input_.
 */
#include <algorithm>
#include <cstring>

#include "net/byte_channel.h"

namespace vrk {

bool MemoryChannel::SendBlocks(std::span<const std::span<const uint8_t>> blocks) {
  if (!connected_ || failSends_) return false;
  for (const auto& block : blocks) sent_.insert(sent_.end(), block.begin(), block.end());
  ++sends_;
  return true;
}

int32_t MemoryChannel::ReadBinary(uint8_t* buffer, size_t capacity) {
  if (!connected_ || position_ >= input_.size()) {
    // Used-up input acts like a closed connection, so later sends fail too.
    connected_ = false;
    return -1;
  }
  // Capacity 100, maxPiece_ 10 and 4 bytes left give 4.
  const size_t count = std::min({capacity, maxPiece_, input_.size() - position_});
  std::memcpy(buffer, input_.data() + position_, count);
  position_ += count;
  return static_cast<int32_t>(count);
}

}  // namespace vrk
