#pragma once
// Big-endian fields of the upper layer over bytes in memory. The reader never reads
// past its end: every get is checked against the bytes that remain, and a sub-reader
// over an item is bounded by the item's length, so no length from the wire reaches
// past the PDU that declared it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vrk {

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const uint8_t* data, size_t size, size_t origin = 0)
      : data_(data), size_(size), origin_(origin) {}

  size_t Remaining() const { return size_ - position_; }
  // The offset of the next byte from the start of the PDU.
  size_t Offset() const { return origin_ + position_; }
  bool AtEnd() const { return position_ == size_; }

  bool U8(uint8_t& value) {
    if (Remaining() < 1) return false;
    value = data_[position_++];
    return true;
  }
  bool U16(uint16_t& value) {
    if (Remaining() < 2) return false;
    value = static_cast<uint16_t>(data_[position_] << 8 | data_[position_ + 1]);
    position_ += 2;
    return true;
  }
  bool U32(uint32_t& value) {
    if (Remaining() < 4) return false;
    value = uint32_t{data_[position_]} << 24 | uint32_t{data_[position_ + 1]} << 16 |
            uint32_t{data_[position_ + 2]} << 8 | data_[position_ + 3];
    position_ += 4;
    return true;
  }
  // n bytes as text, cut at the first zero byte as a terminated text would be.
  bool Text(size_t n, std::string& value) {
    if (Remaining() < n) return false;
    const auto* begin = reinterpret_cast<const char*>(data_ + position_);
    size_t length = 0;
    while (length < n && begin[length] != '\0') ++length;
    value.assign(begin, length);
    position_ += n;
    return true;
  }
  bool Skip(size_t n) {
    if (Remaining() < n) return false;
    position_ += n;
    return true;
  }
  // A reader over the next n bytes; this one moves past them.
  bool Sub(size_t n, ByteReader& sub) {
    if (Remaining() < n) return false;
    sub = ByteReader(data_ + position_, n, Offset());
    position_ += n;
    return true;
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t position_ = 0;
  size_t origin_ = 0;
};

inline void PutU8(std::vector<uint8_t>& out, uint8_t value) { out.push_back(value); }
inline void PutU16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}
inline void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}
inline void PutText(std::vector<uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}
// A fixed field of `width` bytes: the text, then zeros.
inline void PutFixed(std::vector<uint8_t>& out, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

}  // namespace vrk
