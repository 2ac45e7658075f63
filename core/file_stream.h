#pragma once
// A buffered, read-only file for the readers that pick single elements and frames out
// of a file without loading it whole.
#include <cstdint>
#include <string>
#include <vector>

namespace vrk {

class FileStream {
 public:
  // Opens a regular file for reading; IsOpen tells whether it worked.
  explicit FileStream(const std::string& path);
  ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  bool IsOpen() const { return fd_ >= 0; }

  // Reads exactly n bytes; false, with the position unchanged, when fewer remain or the
  // file cannot be read.
  bool Read(void* destination, size_t n);
  // False, with the position unchanged, past the end.
  bool Seek(uint64_t position);
  uint64_t Position() const { return position_; }
  uint64_t Length() const { return length_; }
  uint64_t Remaining() const { return position_ < length_ ? length_ - position_ : 0; }

 private:
  // Reads of less than a block go through the block buffer, larger ones straight into
  // the caller's memory. The element readers take a few bytes at a time and step back
  // to look again: positions are kept here and blocks read with pread, so neither a read
  // from the buffer nor a seek costs a system call.
  static constexpr size_t kBlock = 16384;

  // The block at `position` into the buffer.
  bool Fill(uint64_t position);
  // n bytes at `offset`; false when the file ends before them or cannot be read.
  bool ReadAt(uint8_t* destination, size_t n, uint64_t offset) const;

  int fd_ = -1;
  uint64_t length_ = 0;
  uint64_t position_ = 0;
  std::vector<uint8_t> buffer_;  // the bytes of the file from bufferStart_ on
  uint64_t bufferStart_ = 0;
};

}  // namespace vrk
