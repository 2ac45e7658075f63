#pragma once
// The process-wide unique counter of the upper layer: presentation context IDs and the
// Message IDs of DIMSE requests. Shared by every association on every thread; each
// draw and the reset are atomic.
#include <cstdint>

namespace vrk {

// Sets the counter to 1.
void UniqReset();
// The low 8 bits of the counter, which then goes up by 1.
uint8_t UniqNext();
// The next odd value: the counter goes up by 1 when it is even, gives its value and
// goes up by 1 again. UniqOdd8 gives its low 8 bits, UniqOdd its low 16 bits.
uint8_t UniqOdd8();
uint16_t UniqOdd();

}  // namespace vrk
