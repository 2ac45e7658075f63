/*
 * Follows the nesting of a flat element list by keeping a stack of open sequences and items, and
 * tells for each element whether it stood outside all of them.
 */
#include "studydb/top_level.h"

namespace vrk {

bool TopLevelWalk::Next(const DcmTag& tag) {
  const bool topLevel = open_.empty() && !tooDeep_;
  if (tag.group == 0xFFFE) {
    if (tag.element == 0xE000 && tag.IsUndefinedLength()) Open(Level::Item);
    if (tag.element == 0xE00D) CloseItem();
    if (tag.element == 0xE0DD) CloseSequence();
  } else if (tag.IsUndefinedLength()) {
    Open(Level::Sequence);
  }
  return topLevel;
}

void TopLevelWalk::Open(Level level) {
  if (open_.size() >= kMaxNesting) {
    tooDeep_ = true;
    return;
  }
  open_.push_back(level);
}

void TopLevelWalk::CloseItem() {
  if (!open_.empty() && open_.back() == Level::Item) open_.pop_back();
}

void TopLevelWalk::CloseSequence() {
  // With a sequence and an item open, one sequence delimiter pops both.
  while (!open_.empty()) {
    const Level closed = open_.back();
    open_.pop_back();
    if (closed == Level::Sequence) return;
  }
}

}  // namespace vrk
