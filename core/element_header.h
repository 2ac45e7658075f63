#pragma once
// Decoding of one element header, the same for every byte source (memory streams and
// files), and the encodings of nested levels. A source offers
// `bool Read(void* destination, size_t n)`, which reads nothing and fails when fewer
// bytes remain.
#include <cstdint>
#include <string>
#include <vector>

#include "core/dcm_tag.h"
#include "core/nesting.h"

namespace vrk {

struct ElementHeader {
  uint16_t group = 0;
  uint16_t element = 0;
  std::string vr;  // empty for implicit-form headers (and two NUL bytes in explicit VR)
  uint32_t length = 0;
  bool IsUndefinedLength() const { return length == kUndefinedLength; }
  bool Is(uint16_t g, uint16_t e) const { return group == g && element == e; }
};

namespace detail {

template <typename Source>
bool ReadU16(Source& source, bool bigEndian, uint16_t& value) {
  uint8_t b[2];
  if (!source.Read(b, 2)) return false;
  value = bigEndian ? static_cast<uint16_t>(b[0] << 8 | b[1]) : static_cast<uint16_t>(b[1] << 8 | b[0]);
  return true;
}

template <typename Source>
bool ReadU32(Source& source, bool bigEndian, uint32_t& value) {
  uint8_t b[4];
  if (!source.Read(b, 4)) return false;
  value = bigEndian ? uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]
                    : uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0];
  return true;
}

}  // namespace detail

// Reads one header. Groups 0000 and FFFE always take the implicit form. In explicit
// VR the long-length form belongs to OB, OD, OF, OL, OV, OW, SQ, SV, UC, UN, UR, UT and
// UV; an unknown two-letter code is read with the long form as UN (later additions to
// the standard all use it). False when the source ends inside the header.
template <typename Source>
bool ReadElementHeader(Source& source, bool explicitVR, bool bigEndian, ElementHeader& header) {
  header = ElementHeader();
  if (!detail::ReadU16(source, bigEndian, header.group) ||
      !detail::ReadU16(source, bigEndian, header.element))
    return false;
  if (!explicitVR || header.group == 0x0000 || header.group == 0xFFFE)
    return detail::ReadU32(source, bigEndian, header.length);
  char vr[2];
  if (!source.Read(vr, 2)) return false;
  header.vr.assign(vr, vr[0] == 0 ? 0 : (vr[1] == 0 ? 1 : 2));
  bool unknown = !header.vr.empty() && !IsKnownVR(header.vr);
  if (unknown) header.vr = "UN";
  if (unknown || HasLongLengthForm(header.vr)) {
    uint16_t reserved;
    return detail::ReadU16(source, bigEndian, reserved) &&
           detail::ReadU32(source, bigEndian, header.length);
  }
  uint16_t shortLength;
  if (!detail::ReadU16(source, bigEndian, shortLength)) return false;
  header.length = shortLength;
  return true;
}

// The nesting (see nesting.h) and the encoding of the levels open around a position
// of an encoded data set: the content of an explicit-VR "UN" of undefined length is
// implicit VR little endian, whatever the data set around it uses; other levels keep
// the encoding around them.
class EncodingLevels {
 public:
  EncodingLevels(bool explicitVR, bool bigEndian) : explicitVR_(explicitVR), bigEndian_(bigEndian) {}

  // A reader learns the data set's encoding from its meta group, at top level.
  void SetEncoding(bool explicitVR, bool bigEndian) {
    explicitVR_ = explicitVR;
    bigEndian_ = bigEndian;
  }

  bool ExplicitNow() const { return explicitVR_ && !ImplicitLevel(); }
  bool BigEndianNow() const { return bigEndian_ && !ImplicitLevel(); }
  size_t Depth() const { return nesting_.Depth(); }
  bool TooDeep() const { return nesting_.TooDeep(); }

  // Takes note of a header read in the current encoding, its VR already decided (the
  // dictionary's in implicit VR). An explicit UN of undefined length becomes SQ.
  NestingStep Track(ElementHeader& header) {
    bool unknownSequence = ExplicitNow() && header.group != 0xFFFE && header.IsUndefinedLength() &&
                           header.vr == "UN";
    if (unknownSequence) header.vr = "SQ";
    bool implicitContent = ImplicitLevel() || unknownSequence;
    NestingStep step = nesting_.Step(header.group, header.element, header.vr, header.length);
    if (step.opens) implicit_.push_back(implicitContent);
    implicit_.resize(nesting_.Depth());
    return step;
  }

 private:
  bool ImplicitLevel() const { return !implicit_.empty() && implicit_.back(); }
  bool explicitVR_;
  bool bigEndian_;
  Nesting nesting_;
  std::vector<bool> implicit_;  // per open level: its content is implicit VR little endian
};

}  // namespace vrk
