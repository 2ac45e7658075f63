#pragma once
// The file level of the DICOMDIR reader: element headers and values read from a
// DICOMDIR held in memory, at offsets the directory records name. A medium may seek
// slowly (an optical disc) and may be hostile, so the file is read once, whole, and
// every offset and length is checked against the bytes that exist before it is used.
#include <cstdint>
#include <string>
#include <vector>

namespace vrk {

// A DICOMDIR larger than this is refused: a directory of 100,000 images takes about
// 25 MB.
inline constexpr uint64_t kMaxDicomdirBytes = 512ull * 1024 * 1024;

struct DicomdirElement {
  uint16_t group = 0;
  uint16_t element = 0;
  uint32_t length = 0;  // 0xFFFFFFFF: undefined
  char vr[3] = {0, 0, 0};  // empty when the header carries none
  uint64_t valueOffset = 0;  // where the value starts

  bool Is(uint16_t g, uint16_t e) const { return group == g && element == e; }
  bool UndefinedLength() const { return length == 0xFFFFFFFF; }
};

class DicomdirFile {
 public:
  // Reads the whole file. False, with a reason, when it cannot be read or is too large.
  bool Open(const std::string& path, std::string& error);
  // Takes the bytes of a DICOMDIR (tests and the fuzz target).
  void OpenBytes(std::vector<uint8_t> bytes);

  // Element headers of the file meta group always carry a VR; those after it do when
  // the data set is in explicit VR. Items and delimiters (group FFFE) never do.
  bool DicomdirExplicitVR = true;
  bool DicomdirInMetaGroup = true;
  // The data set's byte order, from the meta group's transfer syntax.
  bool DicomdirBigEndian = false;

  uint64_t Size() const { return bytes_.size(); }
  uint64_t Position() const { return position_; }
  // False (position unchanged) for an offset beyond the end.
  bool Seek(uint64_t offset);
  bool AtEnd() const { return position_ >= bytes_.size(); }

  // True when the 4 bytes at 128 are "DICM".
  bool HasPrefix() const;

  // Reads a header at the current position and leaves it on the value. False when the
  // header runs past the end of the file.
  bool ReadDicomdirElementHeader(DicomdirElement& header);
  // Values in the byte order of the part of the file the position is in; false (value
  // 0) when fewer bytes remain.
  bool ReadDicomdirU16(uint16_t& value);
  bool ReadDicomdirU32(uint32_t& value);
  // The n bytes of a value as text, cut at the first zero byte; "" for n below 1.
  // False, with the position unchanged, when fewer than n bytes remain.
  bool ReadDicomdirText(uint32_t n, std::string& text);
  // The n bytes read as a decimal integer: leading blanks skipped, an optional sign,
  // the digits up to the first other character; 0 without digits.
  bool ReadDicomdirInt(uint32_t n, int32_t& value);
  // Moves past n bytes; false when fewer remain.
  bool Skip(uint64_t n);

  // Reads the file meta group from byte 132 and sets the flags from its transfer
  // syntax (a meta group written in implicit VR is recognised as well). Leaves the
  // position after the meta group.
  bool ReadMetaGroup();

 private:
  bool Take(uint64_t n, const uint8_t*& at);
  uint16_t Word(const uint8_t* at) const;
  uint32_t Long(const uint8_t* at) const;
  bool BigEndianHere() const { return DicomdirBigEndian && !DicomdirInMetaGroup; }

  std::vector<uint8_t> bytes_;
  uint64_t position_ = 0;
};

// Parses a decimal integer text as ReadDicomdirInt does; values beyond the 32-bit range
// are held at its ends.
int32_t DicomdirIntOf(const std::string& text);

}  // namespace vrk
