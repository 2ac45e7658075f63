#pragma once
// Which elements of a data set's flat element list stand at its top level: outside
// every open sequence and every open item. A sequence is any element of undefined
// length outside group FFFE (SQ, UN read as a sequence, encapsulated pixel data),
// closed by its sequence delimitation item; an item of undefined length is closed by
// its item delimitation item. Delimiters that close nothing are passed over; a
// sequence delimiter also closes the items left open inside its sequence. Only what is
// outside all of them is top level, so a name in an icon item after encapsulated pixel
// data, or inside a private sequence read as UN, is never taken for the object's own.
//
// Lists nested deeper than kMaxNesting levels are not followed: from the element that
// would open one more level on, nothing is top level any more.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/dcm_obj.h"

namespace vrk {

class TopLevelWalk {
 public:
  static constexpr size_t kMaxNesting = 64;

  // Takes the next element of the list, in order; true when it stands at top level.
  bool Next(const DcmTag& tag);
  bool TooDeep() const { return tooDeep_; }

 private:
  enum class Level : uint8_t { Sequence, Item };
  void Open(Level level);
  void CloseItem();
  void CloseSequence();

  std::vector<Level> open_;
  bool tooDeep_ = false;
};

// Calls `take` with each top-level element of the data set, in list order.
template <typename Take>
void ForEachTopLevelElement(const DcmObj& dataSet, Take&& take) {
  TopLevelWalk walk;
  for (const auto& entry : dataSet.tags) {
    if (walk.TooDeep()) return;
    if (walk.Next(*entry)) take(*entry);
  }
}

}  // namespace vrk
