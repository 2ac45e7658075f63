/*
 * Decodes a DICOMDIR from a byte buffer. Open or OpenBytes fills the buffer and resets the flags,
 * ReadMetaGroup settles the VR form and the byte order, and the element and value readers then
 * advance one shared position. Take, Skip and Seek keep that position within the buffer. The
 * public flags steer how headers and numbers are read, so ReadMetaGroup has to run before the data
 * set's elements are read.
 */
#include "discviewer/dicomdir_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>

namespace vrk {

namespace {

// Transfer syntaxes with a rule of their own in ReadMetaGroup; any other text, even an empty one,
// is taken for explicit VR, little endian.
constexpr const char* kImplicitLittleEndian = "1.2.840.10008.1.2";
constexpr const char* kExplicitBigEndian = "1.2.840.10008.1.2.2";
constexpr const char* kDeflated = "1.2.840.10008.1.2.1.99";

// VRs whose explicit header has two reserved bytes and a 32-bit length.
bool HasLongLength(const char* vr) {
  static const char* const kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                      "SV", "UC", "UN", "UR", "UT", "UV"};
  for (const char* candidate : kLong)
    if (vr[0] == candidate[0] && vr[1] == candidate[1]) return true;
  return false;
}

}  // namespace

bool DicomdirFile::Open(const std::string& path, std::string& error) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) {
    error = std::strerror(errno);
    return false;
  }
  // A pipe or device has no size that tells how much to read, and opening a pipe could block.
  if (!S_ISREG(info.st_mode)) {
    error = "not a regular file";
    return false;
  }
  if (static_cast<uint64_t>(info.st_size) > kMaxDicomdirBytes) {
    error = "file too large";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    error = "cannot be read";
    return false;
  }
  OpenBytes(std::move(bytes));
  return true;
}

void DicomdirFile::OpenBytes(std::vector<uint8_t> bytes) {
  bytes_ = std::move(bytes);
  position_ = 0;
  DicomdirExplicitVR = true;
  DicomdirInMetaGroup = true;
  DicomdirBigEndian = false;
}

bool DicomdirFile::Seek(uint64_t offset) {
  if (offset > bytes_.size()) return false;
  position_ = offset;
  return true;
}

bool DicomdirFile::HasPrefix() const {
  return bytes_.size() >= 132 && std::memcmp(bytes_.data() + 128, "DICM", 4) == 0;
}

// The bound is tested by subtraction because position_ + n could wrap for a huge n. This relies on
// position_ never exceeding the size, which Seek and Skip keep as well.
bool DicomdirFile::Take(uint64_t n, const uint8_t*& at) {
  if (n > bytes_.size() - position_) return false;
  at = bytes_.data() + position_;
  position_ += n;
  return true;
}

uint16_t DicomdirFile::Word(const uint8_t* at) const {
  return BigEndianHere() ? static_cast<uint16_t>(at[0] << 8 | at[1])
                         : static_cast<uint16_t>(at[1] << 8 | at[0]);
}

uint32_t DicomdirFile::Long(const uint8_t* at) const {
  if (BigEndianHere())
    return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
  return uint32_t{at[3]} << 24 | uint32_t{at[2]} << 16 | uint32_t{at[1]} << 8 | at[0];
}

bool DicomdirFile::ReadDicomdirU16(uint16_t& value) {
  const uint8_t* at = nullptr;
  value = 0;
  if (!Take(2, at)) return false;
  value = Word(at);
  return true;
}

bool DicomdirFile::ReadDicomdirU32(uint32_t& value) {
  const uint8_t* at = nullptr;
  value = 0;
  if (!Take(4, at)) return false;
  value = Long(at);
  return true;
}

bool DicomdirFile::Skip(uint64_t n) {
  if (n > bytes_.size() - position_) return false;
  position_ += n;
  return true;
}

bool DicomdirFile::ReadDicomdirElementHeader(DicomdirElement& header) {
  const uint64_t start = position_;
  header = DicomdirElement{};
  // The group decides whether the meta group has ended, and the meta group is little
  // endian whatever the data set is: its end is seen on the little-endian reading.
  if (DicomdirInMetaGroup && bytes_.size() - position_ >= 2 &&
      (bytes_[position_] | bytes_[position_ + 1] << 8) > 0x0002)
    DicomdirInMetaGroup = false;
  // A header that runs past the end leaves the position where it was.
  const auto fail = [this, start] {
    position_ = start;
    return false;
  };
  if (!ReadDicomdirU16(header.group) || !ReadDicomdirU16(header.element)) return fail();
  const bool withVR = DicomdirInMetaGroup || (DicomdirExplicitVR && header.group != 0xFFFE);
  if (!withVR) {
    if (!ReadDicomdirU32(header.length)) return fail();
    header.valueOffset = position_;
    return true;
  }
  const uint8_t* vr = nullptr;
  if (!Take(2, vr)) return fail();
  header.vr[0] = static_cast<char>(vr[0]);
  header.vr[1] = static_cast<char>(vr[1]);
  if (HasLongLength(header.vr)) {
    if (!Skip(2) || !ReadDicomdirU32(header.length)) return fail();
  } else {
    uint16_t shortLength = 0;
    if (!ReadDicomdirU16(shortLength)) return fail();
    header.length = shortLength;
    // A meta group written in implicit VR: what was taken for a VR and a 16-bit length
    // is the 32-bit length of (0002,0000) or (0002,0001). The rest of the file is read
    // as implicit VR too.
    if (header.group == 0x0002 && header.element <= 0x0001 && shortLength == 0 &&
        DicomdirInMetaGroup) {
      // Example: (0002,0000) with the length bytes 04 00 00 00 gives vr {4, 0} and shortLength 0,
      // hence length 4. Clearing both flags sends the headers that follow through the branch
      // without a VR.
      header.length = uint32_t{vr[0]} | uint32_t{vr[1]} << 8;
      header.vr[0] = header.vr[1] = 0;
      DicomdirExplicitVR = false;
      DicomdirInMetaGroup = false;
    }
  }
  header.valueOffset = position_;
  return true;
}

bool DicomdirFile::ReadDicomdirText(uint32_t n, std::string& text) {
  text.clear();
  if (n < 1) return true;
  const uint8_t* at = nullptr;
  if (!Take(n, at)) return false;
  // The position has already moved past all n bytes, so a zero inside the value shortens the text
  // but does not shift the next element.
  const void* zero = std::memchr(at, 0, n);
  const size_t length = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - at) : n;
  text.assign(reinterpret_cast<const char*>(at), length);
  return true;
}

int32_t DicomdirIntOf(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Held at 2147483648, one above INT32_MAX, so that a long run of digits cannot overflow. With
    // a minus sign it becomes exactly INT32_MIN; without one it drops to INT32_MAX below.
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

bool DicomdirFile::ReadDicomdirInt(uint32_t n, int32_t& value) {
  std::string text;
  value = 0;
  if (!ReadDicomdirText(n, text)) return false;
  value = DicomdirIntOf(text);
  return true;
}

bool DicomdirFile::ReadMetaGroup() {
  if (!Seek(132)) return false;
  DicomdirExplicitVR = true;
  DicomdirInMetaGroup = true;
  DicomdirBigEndian = false;
  bool implicitMeta = false;
  std::string syntax;
  for (;;) {
    const uint64_t start = position_;
    DicomdirElement header;
    if (!ReadDicomdirElementHeader(header)) return false;
    if (header.group != 0x0002) {
      // This header belongs to the data set but was read before its VR form and byte order were
      // known; going back lets it be read again under the final flags. A big-endian group 0004,
      // stored as 00 04, shows here as 0x0400, which still ends the meta group.
      Seek(start);
      break;
    }
    if (!DicomdirExplicitVR) implicitMeta = true;
    // An undefined length gives no number of bytes to skip.
    if (header.UndefinedLength()) return false;
    if (header.element == 0x0010) {
      // Padding has to go before the comparisons below: ReadDicomdirText cuts at a zero byte, the
      // loop takes off blanks.
      if (!ReadDicomdirText(header.length, syntax)) return false;
      while (!syntax.empty() && syntax.back() == ' ') syntax.pop_back();
    } else if (!Skip(header.length)) {
      return false;
    }
  }
  DicomdirInMetaGroup = false;
  // The data set would be compressed, and nothing here inflates it.
  if (syntax == kDeflated) return false;
  // An implicit meta group has already switched the reader to implicit VR, and the transfer syntax
  // it names must not turn that back.
  if (!implicitMeta) DicomdirExplicitVR = syntax != kImplicitLittleEndian;
  DicomdirBigEndian = syntax == kExplicitBigEndian;
  return true;
}

}  // namespace vrk
