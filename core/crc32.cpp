#include "core/crc32.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

#include "core/log_writer.h"
#include "platform/unique_fd.h"

namespace vrk {

namespace {

// The polynomial in its written (unreflected) form.
constexpr uint32_t kPolynomial = 0x04C11DB7;

// zlib counts bytes in 32 bits; longer buffers go in chunks of this size.
constexpr size_t kZlibChunk = size_t{1} << 30;

// zlib's value over the bytes, continuing from `crc` (zlib's own form: complemented
// register, 0 for nothing yet).
uLong ZlibCRC(uLong crc, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    const size_t chunk = std::min(count, kZlibChunk);
    crc = crc32(crc, bytes, static_cast<uInt>(chunk));
    bytes += chunk;
    count -= chunk;
  }
  return crc;
}

int OpenForReading(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);  // a FIFO waits for its writer
  return fd;
}

}  // namespace

CCRC32::CCRC32() { Initialize(); }

void CCRC32::Initialize() {
  for (uint32_t i = 0; i < table_.size(); ++i) {
    uint32_t v = Reflect(i, 8) << 24;
    for (int bit = 0; bit < 8; ++bit) v = (v << 1) ^ ((v & 0x80000000u) ? kPolynomial : 0);
    table_[i] = Reflect(v, 32);
  }
}

uint32_t CCRC32::Reflect(uint32_t value, uint8_t bits) {
  const unsigned n = std::min<unsigned>(bits, 32);
  uint32_t result = 0;
  for (unsigned i = 0; i < n; ++i) {
    if (value & (uint32_t{1} << i)) result |= uint32_t{1} << (n - 1 - i);
  }
  return result;
}

void CCRC32::PartialCRC(uint32_t& value, const uint8_t* bytes, size_t count) const {
  // zlib keeps the register complemented between calls.
  value = static_cast<uint32_t>(~ZlibCRC(static_cast<uLong>(~value), bytes, count));
}

uint32_t CCRC32::FullCRC(const uint8_t* bytes, size_t count) const {
  return static_cast<uint32_t>(ZlibCRC(0, bytes, count));
}

bool CCRC32::DescriptorCRCBlocks(int fd, uint32_t& crc, size_t blockSize) const {
  crc = 0xFFFFFFFF;
  if (fd < 0 || blockSize == 0) return false;
  std::unique_ptr<uint8_t[]> block;
  try {
    block = std::make_unique_for_overwrite<uint8_t[]>(blockSize);
  } catch (const std::bad_alloc&) {
    return false;
  }
  uLong sum = 0;
  for (;;) {
    const ssize_t got = ::read(fd, block.get(), blockSize);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;  // a damaged file must not pass for a shorter one
    }
    sum = ZlibCRC(sum, block.get(), static_cast<size_t>(got));
  }
  crc = static_cast<uint32_t>(sum);
  return true;
}

bool CCRC32::FileCRCBlocks(const std::string& path, uint32_t& crc, size_t blockSize) const {
  crc = 0xFFFFFFFF;
  platform::UniqueFd file(OpenForReading(path));
  return file.get() >= 0 && DescriptorCRCBlocks(file.get(), crc, blockSize);
}

bool CCRC32::FileCRC(const std::string& path, uint32_t& crc) const {
  return FileCRCBlocks(path, crc, kCRCFileBlock);
}

bool CompareFilesCRC(const std::string& first, const std::string& second) {
  CCRC32 crc;
  uint32_t firstValue = 0;
  uint32_t secondValue = 0;
  if (!crc.FileCRC(first, firstValue)) {
    WriteLog("ERROR, couldn't do CRC32 to " + first);
    return false;
  }
  if (!crc.FileCRC(second, secondValue)) {
    WriteLog("ERROR, couldn't do CRC32 to " + second);
    return false;
  }
  return firstValue == secondValue;
}

}  // namespace vrk
