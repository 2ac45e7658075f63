#pragma once
// Where each element of a flat data set stands in its nesting. A sequence or item of
// undefined length, and encapsulated data (pixel data of undefined length), open a
// level in the flat list; their delimiters close it. One rule for every walk over a
// flat list and for the readers that build one:
// - any element of undefined length outside group FFFE opens a level: encapsulated
//   data for (7FE0,0010) and for OB or OW, whose items are raw fragments; a sequence
//   otherwise (SQ, and the UN or unknown elements read as sequences);
// - an item (FFFE,E000) of undefined length opens an item level, except among
//   fragments, which never nest;
// - an item delimiter (FFFE,E00D) closes the innermost open item, a sequence
//   delimiter (FFFE,E0DD) the innermost open sequence or encapsulated data. Levels
//   inside the one closed were left without their own delimiters: they close with it
//   and are reported as unended. A delimiter with nothing to close changes nothing,
//   so the depth never falls below zero;
// - an element that opens a level stands outside it (a top-level sequence is at top
//   level); a delimiter stands inside the level it closes.
// Readers refuse data sets nested deeper than kMaxNestingDepth levels. A sequence or
// item of defined length keeps its value encoded in the flat list; readers that descend
// into one parse it with ParseNestedSet, which counts it as one more level under the
// same limit.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/dcm_obj.h"
#include "core/dcm_tag.h"

namespace vrk {

inline constexpr size_t kMaxNestingDepth = 64;

enum class NestingLevel : uint8_t { Sequence, Item, Encapsulated };

// What one element does to the nesting.
struct NestingStep {
  size_t depth = 0;       // levels open around the element
  size_t unended = 0;     // levels it closed that lack their own delimiter
  bool opens = false;     // it opens a level
  bool closes = false;    // it is the delimiter of an open level
  bool fragment = false;  // an item of encapsulated data: raw bytes, never a data set
  bool TopLevel() const { return depth == 0; }
};

class Nesting {
 public:
  // Takes note of the next element of the list (or of the stream being read).
  NestingStep Step(uint16_t group, uint16_t element, std::string_view vr, uint32_t length);
  NestingStep Step(const DcmTag& tag) { return Step(tag.group, tag.element, tag.vr, tag.length); }

  size_t Depth() const { return open_.size(); }
  // A level beyond kMaxNestingDepth was opened at some point.
  bool TooDeep() const { return tooDeep_; }
  bool InEncapsulated() const { return !open_.empty() && open_.back() == NestingLevel::Encapsulated; }
  // The levels open now, outermost first.
  const std::vector<NestingLevel>& Open() const { return open_; }
  // The levels that the last step closed without their own delimiter, innermost first.
  const std::vector<NestingLevel>& Unended() const { return unended_; }

 private:
  // Closes the innermost level of one of the kinds; false when none is open.
  bool CloseInnermost(bool (*matches)(NestingLevel));
  std::vector<NestingLevel> open_;
  std::vector<NestingLevel> unended_;
  bool tooDeep_ = false;
};

// The delimiter that ends a level of this kind: (FFFE,E00D) for an item, (FFFE,E0DD)
// for a sequence or encapsulated data.
uint16_t DelimiterOf(NestingLevel level);

// The list position of the element that ends the level opened by the element at
// `opener`: its delimiter, or the last element inside it when an outer delimiter ends
// it. When nothing ends it, the last position of the list, and `ended` (when given)
// is set false. `opener` itself when it opens no level.
size_t LevelEnd(const DcmObj& dataSet, size_t opener, bool* ended = nullptr);

// The data set held in the value of a defined-length sequence or item, parsed in the
// encoding it was written in (`explicitVR` that of the set the element stands in, the
// byte order the element's own). `outerDepth` counts the levels around the element (0
// for an element at top level); the set parsed lies one level deeper. False, with
// nothing parsed, when that level would be deeper than kMaxNestingDepth, or when the
// value is no data set (what was parsed before the fault stays in `nested`).
bool ParseNestedSet(const DcmTag& tag, bool explicitVR, size_t outerDepth, DcmObj& nested);

// A walk over a data set's elements, each with its step:
//   for (const auto& e : NestedElements(dataSet)) if (e.step.TopLevel()) ...
// The list must not change during the walk.
template <typename Object>
class NestedRange {
 public:
  using Tag = std::conditional_t<std::is_const_v<Object>, const DcmTag, DcmTag>;
  struct Entry {
    size_t index = 0;
    Tag* tag = nullptr;
    NestingStep step;
  };

  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = const Entry*;
    using reference = const Entry&;

    Iterator(Object* dataSet, size_t index) : dataSet_(dataSet) { Load(index); }
    const Entry& operator*() const { return entry_; }
    const Entry* operator->() const { return &entry_; }
    Iterator& operator++() {
      Load(entry_.index + 1);
      return *this;
    }
    bool operator==(const Iterator& other) const { return entry_.index == other.entry_.index; }
    // The nesting after the current element.
    const Nesting& Levels() const { return nesting_; }

   private:
    void Load(size_t index) {
      entry_.index = index;
      if (index >= dataSet_->Count()) {
        entry_.index = dataSet_->Count();
        return;
      }
      entry_.tag = &dataSet_->At(index);
      entry_.step = nesting_.Step(*entry_.tag);
    }
    Object* dataSet_;
    Nesting nesting_;
    Entry entry_;
  };

  explicit NestedRange(Object& dataSet) : dataSet_(&dataSet) {}
  Iterator begin() const { return Iterator(dataSet_, 0); }
  Iterator end() const { return Iterator(dataSet_, dataSet_->Count()); }

 private:
  Object* dataSet_;
};

inline NestedRange<const DcmObj> NestedElements(const DcmObj& dataSet) {
  return NestedRange<const DcmObj>(dataSet);
}
inline NestedRange<DcmObj> NestedElements(DcmObj& dataSet) { return NestedRange<DcmObj>(dataSet); }
// The range refers to the data set: a temporary would be gone before the walk.
void NestedElements(DcmObj&&) = delete;

}  // namespace vrk
