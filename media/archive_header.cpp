#include "media/archive_header.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/data_set_reader.h"
#include "core/part10_meta.h"
#include "core/uids.h"
#include "platform/files.h"

namespace vrk {

namespace {

// Reads of at least this size: most files of a folder are read whole in one.
constexpr size_t kReadSize = 64 * 1024;

// A source for the data-set reader that reads the file from its start as the reader
// asks and keeps every byte it read in `bytes`.
class KeepingSource {
 public:
  KeepingSource(int fd, uint64_t size, std::vector<uint8_t>& bytes) : fd_(fd), size_(size), bytes_(bytes) {}

  uint64_t Size() const { return size_; }
  uint64_t Position() const { return position_; }
  uint64_t Remaining() const { return position_ < size_ ? size_ - position_ : 0; }
  bool AtEnd() const { return position_ >= size_; }

  bool Peek(void* destination, size_t n) {
    if (!Fill(n)) return false;
    if (n != 0) std::memcpy(destination, bytes_.data() + position_, n);
    return true;
  }
  bool Read(void* destination, size_t n) {
    if (!Peek(destination, n)) return false;
    position_ += n;
    return true;
  }
  bool Skip(uint64_t n) {
    if (!Fill(n)) return false;
    position_ += n;
    return true;
  }
  bool ReadValue(std::vector<uint8_t>& value, size_t n) {
    if (!Fill(n)) return false;
    value.assign(bytes_.begin() + static_cast<ptrdiff_t>(position_),
                 bytes_.begin() + static_cast<ptrdiff_t>(position_ + n));
    position_ += n;
    return true;
  }

  // A read failed, or the file ended before the size it had when it was opened.
  const std::string& Error() const { return error_; }

 private:
  // The next n bytes are held; false when the file ends first.
  bool Fill(uint64_t n) {
    if (n > Remaining()) return false;
    const uint64_t needed = position_ + n;
    while (bytes_.size() < needed) {
      const size_t held = bytes_.size();
      const auto wanted = static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(needed - held, kReadSize), size_ - held));
      bytes_.resize(held + wanted);
      const ssize_t got = ::read(fd_, bytes_.data() + held, wanted);
      const int readError = errno;
      bytes_.resize(held + static_cast<size_t>(std::max<ssize_t>(got, 0)));
      if (got < 0 && readError == EINTR) continue;
      if (got <= 0) {
        error_ = got < 0 ? std::strerror(readError) : "the file ended before its size";
        return false;
      }
    }
    return true;
  }

  int fd_;
  uint64_t size_;
  uint64_t position_ = 0;
  std::vector<uint8_t>& bytes_;
  std::string error_;
};

// True when the next element is the pixel data (read at the top level).
bool AtPixelData(KeepingSource& source, bool bigEndian) {
  uint8_t tag[4];
  if (!source.Peek(tag, 4)) return false;
  const auto word = [bigEndian](const uint8_t* b) {
    return static_cast<uint16_t>(bigEndian ? (b[0] << 8) | b[1] : b[0] | (b[1] << 8));
  };
  return word(tag) == 0x7FE0 && word(tag + 2) == 0x0010;
}

}  // namespace

bool ImportedFile::Open(const std::string& path, std::string& error) {
  file_ = platform::OpenRegularFile(path, info_, error);
  head_.clear();
  return file_.valid();
}

bool ImportedFile::ReadHeader(DcmObj& dataSet, std::string& error) {
  KeepingSource source(file_.get(), static_cast<uint64_t>(info_.st_size), head_);
  if (!ReadMetaFrom(source, dataSet.transferSyntax)) {
    error = source.Error();
    return false;
  }
  if (dataSet.transferSyntax == kDeflatedExplicitVRLittleEndian) {
    // Its data set is a zlib stream: read as explicit VR it would give garbage rows.
    error = "deflated transfer syntax is not supported";
    return false;
  }
  ApplyTransferSyntax(dataSet);
  ElementWalker<KeepingSource> walker(source, dataSet.explicitVR, dataSet.bigEndian, true);
  while (!source.AtEnd()) {
    if (walker.Depth() == 0 && AtPixelData(source, dataSet.bigEndian)) break;
    auto tag = std::make_unique<DcmTag>();
    const ReadStatus status = walker.Next(*tag);
    if (status == ReadStatus::EndOfStream) break;  // the file ends inside a header: what was read stands
    if (status == ReadStatus::Failed) {
      error = source.Error().empty() ? "its header is malformed" : source.Error();
      return false;
    }
    if (tag->group != 0x0002) dataSet.Append(std::move(tag));
  }
  error = source.Error();
  return error.empty();
}

bool ImportedFile::CopyTo(const std::string& destination, std::string& error) {
  return platform::CopyOpenFileUnflushed(file_.get(), info_, {head_.data(), head_.size()}, destination, error);
}

}  // namespace vrk
