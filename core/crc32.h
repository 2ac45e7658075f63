#pragma once
// The standard CRC-32 (zip, PNG, Ethernet: reflected polynomial 0xEDB88320, register
// preset to all ones, result complemented) over buffers and files. Study and series
// folders of the image store are named by it, so its values must never change.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vrk {

// Block size of FileCRC: one block is all the memory a file checksum takes.
inline constexpr size_t kCRCFileBlock = 1024 * 1024;

// A plain object made for one computation or a few; one thread at a time. The sums
// themselves come from zlib, which gives the same values as the table much faster; the
// table is kept for callers that read it.
class CCRC32 {
 public:
  CCRC32();

  // Fills the table again; the same 256 values every time.
  void Initialize();

  // The lowest `bits` bits of `value` in reverse order, the bits above them 0.
  // 0 bits give 0; more than 32 count as 32.
  static uint32_t Reflect(uint32_t value, uint8_t bits);

  // Carries the running register `value` (before the final complement; start it at
  // 0xFFFFFFFF) over `count` bytes. A count of 0 leaves it alone.
  void PartialCRC(uint32_t& value, const uint8_t* bytes, size_t count) const;

  // The CRC-32 of the bytes; 0 for none.
  uint32_t FullCRC(const uint8_t* bytes, size_t count) const;

  // The CRC-32 of the whole file read in blocks of `blockSize` bytes. False, with
  // `crc` left at 0xFFFFFFFF, when the file cannot be opened, the block cannot be had
  // or any read fails: a sum over part of a file is never given as the file's.
  bool FileCRCBlocks(const std::string& path, uint32_t& crc, size_t blockSize) const;

  // FileCRCBlocks with blocks of kCRCFileBlock.
  bool FileCRC(const std::string& path, uint32_t& crc) const;

  // The same over an open descriptor, from its position to its end; the descriptor
  // stays open. Lets a caller sum what it has already opened.
  bool DescriptorCRCBlocks(int fd, uint32_t& crc, size_t blockSize) const;

  // The byte table of the reflected polynomial (entry 1 is 0x77073096).
  const std::array<uint32_t, 256>& Table() const { return table_; }

 private:
  std::array<uint32_t, 256> table_{};
};

// True when both files were read whole and their CRC-32 values are equal. The first
// file is read completely before the second is opened; a file that cannot be summed is
// logged as "ERROR, couldn't do CRC32 to <path>" and the answer is false.
bool CompareFilesCRC(const std::string& first, const std::string& second);

}  // namespace vrk
