#pragma once
// The elements of an encoded data set seen in place: each element's header with a
// pointer to its value inside the one buffer that holds them, so that a reader can
// descend through nested items of defined length without copying any of them (a copy
// per level made a report nested forty deep cost forty times its size). The same header
// decoding, nesting rule and bounds as the data-set reader (data_set_reader.h), with
// the choices of DcmObj::ParseItem: an unknown implicit-VR element of undefined length
// is no sequence.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/buf_data.h"
#include "core/dcm_tag.h"
#include "core/element_header.h"

namespace vrk {

struct ElementView {
  uint16_t group = 0;
  uint16_t element = 0;
  std::string vr;  // the dictionary's in implicit VR; empty for items in explicit VR
  uint32_t length = 0;
  const uint8_t* value = nullptr;  // `length` bytes; null when 0 or undefined
  bool bigEndian = false;

  // The view of an element held in a data set (its value stays the element's).
  static ElementView Of(const DcmTag& tag);

  bool HasValue() const { return length != 0 && length != kUndefinedLength; }
  bool IsUndefinedLength() const { return length == kUndefinedLength; }
  bool Is(uint16_t g, uint16_t e) const { return group == g && element == e; }
  // As DcmTag::GetString: the value up to its first NUL, blanks and controls trimmed.
  std::string GetString() const;
  // The value bytes as they stand.
  std::string_view Bytes() const;
};

class ElementViewWalker {
 public:
  // `bytes` must outlive the walker and every view it gives.
  ElementViewWalker(const uint8_t* bytes, size_t size, bool explicitVR, bool bigEndian);

  bool AtEnd() const { return source_.AtEnd(); }
  // The next element. EndOfStream when the bytes end inside its header; Failed (logged)
  // for a value longer than what remains or nesting beyond kMaxNestingDepth.
  ReadStatus Next(ElementView& view);

 private:
  const uint8_t* bytes_;
  ByteView source_;
  EncodingLevels levels_;
};

}  // namespace vrk
