#pragma once
// A buffered, read-only file for the readers that pick single elements and frames out
// of a file without loading it whole.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace vrk {

class FileStream {
 public:
  // Opens for reading; IsOpen tells whether it worked.
  explicit FileStream(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }

  // Reads exactly n bytes; false (position unspecified) when fewer remain.
  bool Read(void* destination, size_t n);
  bool Seek(uint64_t position);
  uint64_t Position() const;
  uint64_t Length() const { return length_; }
  uint64_t Remaining() const;

 private:
  struct Closer {
    void operator()(FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<FILE, Closer> file_;
  uint64_t length_ = 0;
};

}  // namespace vrk
