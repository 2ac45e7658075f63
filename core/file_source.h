#pragma once
// A file read once from start to end, as the data-set reader's source (see
// data_set_reader.h): element headers and small values come through a small buffer,
// large values are read from the file straight into their elements. A whole file thus
// costs one copy of its bytes and no more memory than its values take.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vrk {

class FileSource {
 public:
  FileSource() = default;
  ~FileSource();
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Opens a regular file; on failure `error` holds the system's message.
  bool Open(const std::string& path, std::string& error);

  uint64_t Size() const { return size_; }
  uint64_t Position() const { return position_; }
  uint64_t Remaining() const { return position_ < size_ ? size_ - position_ : 0; }
  bool AtEnd() const { return position_ >= size_; }

  // Reads exactly n bytes; false when the file ends first or cannot be read (what was
  // taken then is unspecified).
  bool Read(void* destination, size_t n);
  // The next n bytes without moving on (n at most the buffer's size).
  bool Peek(void* destination, size_t n);
  bool Skip(uint64_t n);
  // n bytes into `value`.
  bool ReadValue(std::vector<uint8_t>& value, size_t n);

  // A read failed, or the file ended before the size it had when it was opened: what
  // was read of it cannot be trusted. `Error` tells why.
  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }

 private:
  // At least n bytes in the buffer; false when the file ends first.
  bool Fill(size_t n);
  // Straight from the file into `destination`.
  bool ReadFile(uint8_t* destination, size_t n);
  // One read(2), retried when interrupted; notes why when it gives nothing.
  ssize_t ReadSome(uint8_t* destination, size_t n);
  size_t Buffered() const { return end_ - begin_; }

  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0, end_ = 0;
  std::string error_;
};

}  // namespace vrk
