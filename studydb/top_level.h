#pragma once
// Which elements of a data set's flat element list stand at its top level: outside
// every open sequence, item and encapsulated data, by the one nesting rule of the flat
// lists (core/nesting.h). An element that opens a level is itself at top level; a
// delimiter that closes nothing is passed over; a sequence delimiter also closes the
// items left open inside its sequence, and encapsulated data ends at its own sequence
// delimiter. So a name in an icon item after encapsulated pixel data, or inside a
// private sequence read as UN, is never taken for the object's own.
//
// Lists nested deeper than kMaxNesting levels are not followed: from the element that
// opens one more level on, nothing is top level any more.
#include <cstddef>

#include "core/dcm_obj.h"
#include "core/nesting.h"

namespace vrk {

class TopLevelWalk {
 public:
  static constexpr size_t kMaxNesting = kMaxNestingDepth;

  // Takes the next element of the list, in order; true when it stands at top level.
  bool Next(const DcmTag& tag) {
    const bool wasTooDeep = nesting_.TooDeep();
    return nesting_.Step(tag).TopLevel() && !wasTooDeep;
  }
  bool TooDeep() const { return nesting_.TooDeep(); }

 private:
  Nesting nesting_;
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
