#include "core/file_source.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vrk {

namespace {

// Headers and values come in reads of this size, which stay in the processor's cache
// on their way to the elements.
constexpr size_t kBufferSize = 128 * 1024;

// Values from this size on (pixel data, mostly) ask for huge pages.
constexpr size_t kHugePageValue = 4u << 20;
constexpr uintptr_t kHugePage = 2u << 20;

// Asks the kernel to back the memory reserved for a large value with huge pages: it is
// then faulted in a 2 MiB page at a time instead of 4 KiB, which for a large value is
// most of the cost of reading it (under virtualisation above all). Only the whole huge
// pages inside the reservation are named; the request is a hint and may be declined.
void PreferHugePages(const uint8_t* start, size_t size) {
  auto first = (reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1);
  auto last = (reinterpret_cast<uintptr_t>(start) + size) & ~(kHugePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileSource::Open(const std::string& path, std::string& error) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = "Not a regular file";
    return false;
  }
  size_ = static_cast<uint64_t>(info.st_size);
  // The whole file is read in order, once.
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  buffer_.resize(static_cast<size_t>(std::min<uint64_t>(kBufferSize, size_)));
  return true;
}

ssize_t FileSource::ReadSome(uint8_t* destination, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, destination, n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error_ = std::strerror(errno);
    if (got == 0 && n != 0) error_ = "the file ended before its size";  // it shrank under us
    return got;
  }
}

bool FileSource::ReadFile(uint8_t* destination, size_t n) {
  while (n > 0) {
    ssize_t got = ReadSome(destination, n);
    if (got <= 0) return false;
    destination += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool FileSource::Fill(size_t n) {
  if (Buffered() >= n) return true;
  if (n > buffer_.size() || n > Remaining()) return false;
  std::memmove(buffer_.data(), buffer_.data() + begin_, Buffered());
  end_ -= begin_;
  begin_ = 0;
  // As much as fits, but never past the end of the file as it was when opened.
  size_t wanted = static_cast<size_t>(std::min<uint64_t>(buffer_.size() - end_, Remaining() - Buffered()));
  while (Buffered() < n) {
    ssize_t got = ReadSome(buffer_.data() + end_, wanted);
    if (got <= 0) return false;
    end_ += static_cast<size_t>(got);
    wanted -= static_cast<size_t>(got);
  }
  return true;
}

bool FileSource::Peek(void* destination, size_t n) {
  if (!Fill(n)) return false;
  if (n != 0) std::memcpy(destination, buffer_.data() + begin_, n);
  return true;
}

bool FileSource::Read(void* destination, size_t n) {
  if (n > Remaining()) return false;
  auto* out = static_cast<uint8_t*>(destination);
  if (n <= buffer_.size() && !Fill(n)) return false;
  size_t fromBuffer = std::min(n, Buffered());
  if (fromBuffer != 0) std::memcpy(out, buffer_.data() + begin_, fromBuffer);
  begin_ += fromBuffer;
  position_ += fromBuffer;
  if (fromBuffer == n) return true;
  if (!ReadFile(out + fromBuffer, n - fromBuffer)) return false;
  position_ += n - fromBuffer;
  return true;
}

bool FileSource::Skip(uint64_t n) {
  if (n > Remaining()) return false;
  uint64_t fromBuffer = std::min<uint64_t>(n, Buffered());
  begin_ += static_cast<size_t>(fromBuffer);
  position_ += fromBuffer;
  if (fromBuffer == n) return true;
  if (::lseek(fd_, static_cast<off_t>(n - fromBuffer), SEEK_CUR) < 0) return false;
  position_ += n - fromBuffer;
  return true;
}

bool FileSource::ReadValue(std::vector<uint8_t>& value, size_t n) {
  if (n > Remaining()) return false;
  // Appended through the buffer rather than read into a zero-filled value: a large
  // value's memory is then written once, not cleared first and written again.
  value.clear();
  value.reserve(n);
  if (n >= kHugePageValue) PreferHugePages(value.data(), n);
  while (value.size() < n) {
    size_t wanted = std::min(n - value.size(), buffer_.size());
    if (!Fill(wanted)) return false;
    const uint8_t* from = buffer_.data() + begin_;
    value.insert(value.end(), from, from + wanted);
    begin_ += wanted;
    position_ += wanted;
  }
  return true;
}

}  // namespace vrk
