/*
 * Serves reads at arbitrary positions of a regular file from one block of buffered bytes. Read
 * copies what the block covers and otherwise goes to ReadAt, directly for a long remainder or
 * through Fill for a short one. Seek moves just the position: the block stays usable because
 * bufferStart_ records where it lies in the file.
 */
#include "core/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vrk {

FileStream::FileStream(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  struct stat info {};
  if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))) {
    ::close(fd_);
    fd_ = -1;
  }
  if (fd_ >= 0) length_ = static_cast<uint64_t>(info.st_size);
}

FileStream::~FileStream() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileStream::Read(void* destination, size_t n) {
  if (n > Remaining()) return false;
  auto* out = static_cast<uint8_t*>(destination);
  uint64_t at = position_;
  while (n > 0) {
    // Progress is kept in `at`, so a failure leaves position_ as it was. With bytes 0 to 16383
    // buffered, 20 bytes from 16380 take 4 here, then Fill loads the block at 16384 and the next
    // round takes 16.
    if (at >= bufferStart_ && at - bufferStart_ < buffer_.size()) {
      const size_t offset = static_cast<size_t>(at - bufferStart_);
      const size_t take = std::min(n, buffer_.size() - offset);
      std::memcpy(out, buffer_.data() + offset, take);
      out += take;
      n -= take;
      at += take;
    } else if (n >= kBlock) {
      if (!ReadAt(out, n, at)) return false;
      at += n;
      n = 0;
    } else if (!Fill(at)) {
      return false;
    }
  }
  position_ = at;
  return true;
}

bool FileStream::Seek(uint64_t position) {
  if (fd_ < 0 || position > length_) return false;
  position_ = position;
  return true;
}

bool FileStream::Fill(uint64_t position) {
  const size_t size = static_cast<size_t>(std::min<uint64_t>(kBlock, length_ - position));
  buffer_.resize(size);
  if (size == 0 || !ReadAt(buffer_.data(), size, position)) {
    // An emptied buffer matches no position, so a partly filled block is never served later.
    buffer_.clear();
    return false;
  }
  bufferStart_ = position;
  return true;
}

bool FileStream::ReadAt(uint8_t* destination, size_t n, uint64_t offset) const {
  while (n > 0) {
    const ssize_t got = ::pread(fd_, destination, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // an error, or the file is shorter than it was
    destination += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

}  // namespace vrk
