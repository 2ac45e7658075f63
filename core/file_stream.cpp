#include "core/file_stream.h"

#include <sys/stat.h>

namespace vrk {

FileStream::FileStream(const std::string& path) : file_(std::fopen(path.c_str(), "rbe")) {
  struct stat info {};
  if (file_ && (fstat(fileno(file_.get()), &info) != 0 || !S_ISREG(info.st_mode))) file_.reset();
  if (file_) length_ = static_cast<uint64_t>(info.st_size);
}

bool FileStream::Read(void* destination, size_t n) {
  if (n > Remaining()) return false;
  return n == 0 || std::fread(destination, 1, n, file_.get()) == n;
}

bool FileStream::Seek(uint64_t position) {
  return position <= length_ && fseeko(file_.get(), static_cast<off_t>(position), SEEK_SET) == 0;
}

uint64_t FileStream::Position() const {
  off_t position = ftello(file_.get());
  return position < 0 ? length_ : static_cast<uint64_t>(position);
}

uint64_t FileStream::Remaining() const {
  uint64_t position = Position();
  return position < length_ ? length_ - position : 0;
}

}  // namespace vrk
