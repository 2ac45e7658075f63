/*
 * Tracks the open levels of a flat element list as a stack, fed one element at a time in list
 * order. Each step pushes a level, pops down to the one a delimiter matches, or leaves the stack
 * alone, and reports which. LevelEnd replays a list through a fresh stack to find where a level
 * ends; ParseNestedSet applies the same depth limit to values parsed separately.
 */
#include "core/nesting.h"

namespace vrk {

namespace {

bool IsItem(NestingLevel level) { return level == NestingLevel::Item; }

bool IsSequenceLike(NestingLevel level) { return level != NestingLevel::Item; }

NestingLevel OpenedBy(uint16_t group, uint16_t element, std::string_view vr) {
  if ((group == 0x7FE0 && element == 0x0010) || vr == "OB" || vr == "OW") return NestingLevel::Encapsulated;
  return NestingLevel::Sequence;
}

}  // namespace

bool Nesting::CloseInnermost(bool (*matches)(NestingLevel)) {
  // With Sequence, Item, Sequence open, an item delimiter stops at 2: the inner Sequence is noted
  // as unended, and resize(1) drops it together with the Item.
  size_t at = open_.size();
  while (at > 0 && !matches(open_[at - 1])) --at;
  if (at == 0) return false;
  for (size_t i = open_.size(); i > at; --i) unended_.push_back(open_[i - 1]);
  open_.resize(at - 1);
  return true;
}

NestingStep Nesting::Step(uint16_t group, uint16_t element, std::string_view vr, uint32_t length) {
  unended_.clear();
  NestingStep step;
  // Taken before the stack changes, so an opener counts as outside its level and a delimiter as
  // inside.
  step.depth = open_.size();
  const bool undefined = length == kUndefinedLength;
  if (group == 0xFFFE) {
    if (element == 0xE000) {
      step.fragment = InEncapsulated();
      step.opens = undefined && !step.fragment;
      if (step.opens) open_.push_back(NestingLevel::Item);
    } else if (element == 0xE00D) {
      step.closes = CloseInnermost(IsItem);
    } else if (element == 0xE0DD) {
      step.closes = CloseInnermost(IsSequenceLike);
    }
  } else if (undefined) {
    step.opens = true;
    open_.push_back(OpenedBy(group, element, vr));
  }
  // The 65th open level sets this for good: closing levels later does not clear it.
  if (open_.size() > kMaxNestingDepth) tooDeep_ = true;
  step.unended = unended_.size();
  return step;
}

bool ParseNestedSet(const DcmTag& tag, bool explicitVR, size_t outerDepth, DcmObj& nested) {
  if (outerDepth >= kMaxNestingDepth) return false;  // taken as hostile
  nested.explicitVR = explicitVR;
  nested.bigEndian = tag.bigEndian;
  return DcmObj::ParseItem(tag, nested);
}

uint16_t DelimiterOf(NestingLevel level) { return level == NestingLevel::Item ? 0xE00D : 0xE0DD; }

size_t LevelEnd(const DcmObj& dataSet, size_t opener, bool* ended) {
  if (ended) *ended = true;
  if (opener >= dataSet.Count()) return opener;
  // Walked from the start, so that the delimiter of an enclosing level is known as such.
  Nesting nesting;
  for (size_t i = 0; i < opener; ++i) nesting.Step(dataSet.At(i));
  const size_t outside = nesting.Depth();
  if (!nesting.Step(dataSet.At(opener)).opens) return opener;
  for (size_t i = opener + 1; i < dataSet.Count(); ++i) {
    const size_t before = nesting.Depth();
    NestingStep step = nesting.Step(dataSet.At(i));
    if (nesting.Depth() > outside) continue;
    // Either this is the level's own delimiter, or an outer one that ended it unended
    // and itself lies outside it.
    bool ownDelimiter = step.closes && before - step.unended - 1 == outside;
    // With 2 levels outside, an enclosing item's delimiter met at depth 3 leaves one unended: 3 -
    // 1 - 1 is 1, not 2, so the level ended at i - 1.
    return ownDelimiter ? i : i - 1;
  }
  if (ended) *ended = false;
  return dataSet.Count() - 1;
}

}  // namespace vrk
