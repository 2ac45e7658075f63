#pragma once
// Building a command set (group 0000, implicit VR little endian): elements appended in
// ascending tag order, the Command Group Length computed from them and put first.
#include <cstdint>
#include <string>

#include "core/dcm_obj.h"

namespace vrk {

class CommandSet {
 public:
  void UI(uint16_t element, const std::string& uid) { Add(DcmTag(0x0000, element, uid, "UI")); }
  void AE(uint16_t element, const std::string& title) { Add(DcmTag(0x0000, element, title, "AE")); }
  void US(uint16_t element, uint16_t value) { Add(DcmTag::FromUS(0x0000, element, value, "US")); }
  // The command set with (0000,0000) first.
  DcmObj Finish();
  // Bytes of the elements after the group length: 8 per element plus its padded value.
  uint32_t GroupLength() const { return length_; }

 private:
  void Add(DcmTag tag) {
    length_ += 8 + tag.length;
    elements_.Append(std::move(tag));
  }
  DcmObj elements_;
  uint32_t length_ = 0;
};

}  // namespace vrk
