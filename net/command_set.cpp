/*
 * Puts the running length, complete only now, first and moves the elements in behind it.
 */
#include "net/command_set.h"

namespace vrk {

DcmObj CommandSet::Finish() {
  DcmObj command;
  command.Append(DcmTag::FromUL(0x0000, 0x0000, length_, "UL"));
  for (auto& tag : elements_.tags) command.Append(std::move(tag));
  elements_.Clear();
  return command;
}

}  // namespace vrk
