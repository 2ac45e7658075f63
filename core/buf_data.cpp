/*
 * Moves data elements in and out of memory, checking bounds before any byte is read. MemoryStream
 * wraps its buffer in a temporary ByteView for each read and takes over the view's position only
 * on success, so a failed read leaves it in place. BufData adds byte order and the header forms:
 * WriteTag builds on WriteUS and WriteUL, while element reads go to ReadElementFrom. WriteTag may
 * record a large value by pointer instead of copying it, so the stream's output is `bytes`
 * together with `referred`.
 */
#include "core/buf_data.h"

#include <cstring>

#include "core/data_set_reader.h"
#include "core/element_header.h"
#include "core/log_writer.h"

namespace vrk {

bool MemoryStream::Read(void* destination, size_t n) {
  ByteView view(bytes.data(), bytes.size(), position);
  if (!view.Read(destination, n)) return false;
  position = view.Position();
  return true;
}

bool MemoryStream::Peek(void* destination, size_t n) const {
  return ByteView(bytes.data(), bytes.size(), position).Peek(destination, n);
}

bool MemoryStream::Skip(uint64_t n) {
  ByteView view(bytes.data(), bytes.size(), position);
  if (!view.Skip(n)) return false;
  position = view.Position();
  return true;
}

bool MemoryStream::ReadValue(std::vector<uint8_t>& value, size_t n) {
  ByteView view(bytes.data(), bytes.size(), position);
  if (!view.ReadValue(value, n)) return false;
  position = view.Position();
  return true;
}

void MemoryStream::Write(const void* source, size_t n) {
  if (n == 0) return;
  // Writing inside the buffer overwrites and grows only by the excess: 4 bytes at position 8 of 10
  // make the size 12.
  if (position + n > bytes.size()) bytes.resize(position + n);
  std::memcpy(bytes.data() + position, source, n);
  position += n;
}

namespace {

// Values from this size on are referred to, not copied, when the stream allows it.
constexpr uint32_t kReferredValueSize = 16 * 1024;

bool ReadU16(MemoryStream& ms, bool bigEndianOrder, uint16_t& value) {
  uint8_t b[2];
  if (!ms.Read(b, 2)) return false;
  value = bigEndianOrder ? static_cast<uint16_t>(b[0] << 8 | b[1])
                         : static_cast<uint16_t>(b[1] << 8 | b[0]);
  return true;
}

bool ReadU32(MemoryStream& ms, bool bigEndianOrder, uint32_t& value) {
  uint8_t b[4];
  if (!ms.Read(b, 4)) return false;
  value = bigEndianOrder
              ? uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]
              : uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0];
  return true;
}

// The VR written in the explicit form: one the standard knows, in the form that can
// carry the length; anything else goes out as UN. An element of undefined length other
// than encapsulated data opens a sequence in the list, whose content the writer puts
// in explicit VR: it goes out as SQ (an explicit UN would say implicit content).
std::string ExplicitVRFor(const std::string& vr, uint32_t length) {
  // Tested first because the undefined length, 0xFFFFFFFF, would otherwise fail the 16-bit test
  // below and turn short-form VRs into UN.
  if (length == kUndefinedLength) return vr == "OB" || vr == "OW" ? vr : "SQ";
  if (vr.size() != 2 || !IsKnownVR(vr)) return "UN";
  if (!HasLongLengthForm(vr) && length > 0xFFFF) return "UN";
  return vr;
}

}  // namespace

uint16_t BufData::ReadUS() {
  uint16_t v = 0;
  // Moving to the end makes AtEnd true, so a caller looping on it stops even though the 0 returned
  // looks like a value.
  if (!ReadU16(ms, bigEndian, v)) ms.position = ms.Size();
  return v;
}

uint32_t BufData::ReadUL() {
  uint32_t v = 0;
  if (!ReadU32(ms, bigEndian, v)) ms.position = ms.Size();
  return v;
}

void BufData::WriteUS(uint16_t value) {
  uint8_t b[2];
  if (bigEndian) {
    b[0] = static_cast<uint8_t>(value >> 8);
    b[1] = static_cast<uint8_t>(value);
  } else {
    b[0] = static_cast<uint8_t>(value);
    b[1] = static_cast<uint8_t>(value >> 8);
  }
  ms.Write(b, 2);
}

void BufData::WriteUL(uint32_t value) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) {
    int shift = bigEndian ? 24 - 8 * i : 8 * i;
    b[i] = static_cast<uint8_t>(value >> shift);
  }
  ms.Write(b, 4);
}

uint64_t MemoryStream::TotalSize() const {
  uint64_t total = bytes.size();
  for (const ReferredValue& value : referred) total += value.size;
  return total;
}

void BufData::WriteTag(uint16_t group, uint16_t element, uint32_t length, const uint8_t* value,
                       const std::string& vr, bool explicitVR, bool valueOutlivesStream) {
  WriteUS(group);
  WriteUS(element);
  // Command elements (group 0000) and item delimiters (group FFFE) carry no VR even in an explicit
  // stream.
  if (explicitVR && group != 0x0000 && group != 0xFFFE) {
    std::string written = ExplicitVRFor(vr, length);
    ms.Write(written.data(), 2);
    if (HasLongLengthForm(written)) {
      // Two reserved bytes precede the 32-bit length, making this header 12 bytes long against 8
      // for the other forms.
      WriteUS(0);
      WriteUL(length);
    } else {
      WriteUS(static_cast<uint16_t>(length));
    }
  } else {
    WriteUL(length);
  }
  // With an undefined length only the header goes out; the content and its delimiter have to be
  // written by separate calls.
  if (length == 0 || length == kUndefinedLength) return;
  // Referring works only at the end of the buffer, as `at` marks an insertion point and cannot
  // replace bytes already there. `value` must then stay alive and unchanged until the stream is
  // written out.
  if (valueOutlivesStream && ms.referLargeValues && length >= kReferredValueSize &&
      ms.position == ms.bytes.size()) {
    ms.referred.push_back({ms.bytes.size(), value, length});
    return;
  }
  ms.Write(value, length);
}

void BufData::WriteDcmTag(const DcmTag& tag, bool explicitVR) {
  // Leaves valueOutlivesStream false, so the value is copied and the tag may go away afterwards.
  WriteTag(tag.group, tag.element, tag.length, tag.data.data(), tag.vr, explicitVR);
}

bool BufData::ReadTag(DcmTag& tag, bool explicitVR) {
  return ReadElement(tag, explicitVR, bigEndian) == ReadStatus::Ok;
}

ReadStatus BufData::ReadElement(DcmTag& tag, bool explicitVR, bool bigEndianOrder) {
  return ReadElementFrom(ms, tag, explicitVR, bigEndianOrder);
}

bool ByteView::Peek(void* destination, size_t n) const {
  // Comparing with what remains, instead of adding n to the position, cannot overflow for a huge
  // n.
  if (Remaining() < n) return false;
  if (n != 0) std::memcpy(destination, bytes_ + position_, n);
  return true;
}

bool ByteView::Read(void* destination, size_t n) {
  if (!Peek(destination, n)) return false;
  position_ += n;
  return true;
}

bool ByteView::Skip(uint64_t n) {
  if (Remaining() < n) return false;
  position_ += static_cast<size_t>(n);
  return true;
}

bool ByteView::ReadValue(std::vector<uint8_t>& value, size_t n) {
  if (Remaining() < n) return false;
  value.assign(bytes_ + position_, bytes_ + position_ + n);
  position_ += n;
  return true;
}

}  // namespace vrk
