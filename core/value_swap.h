#pragma once
// Writing element values in a byte order other than the one they were read in: the
// fixed-size binary VRs are swapped unit by unit, and the encoded data sets inside
// defined-length sequences and items are decoded and encoded again.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/dcm_obj.h"

namespace vrk {

class BufData;

// The size of the units a value of this VR is swapped in; 0 for byte-ordered values.
size_t SwapUnitOf(std::string_view vr);

// Reverses the bytes of every unit of `unit` bytes; false when the size is not a
// whole number of units.
bool SwapUnits(std::vector<uint8_t>& bytes, size_t unit);

// Writes one element in the buffer's byte order. `rawValue` marks a pixel-data
// fragment, whose bytes never change. False when the value cannot be put into the
// buffer's order (a malformed nested encoding); nothing is written then.
bool WriteValueInOrder(BufData& out, const DcmTag& tag, bool explicitVR, bool rawValue,
                       int depth = 0);

// Writes the elements of a list in order, in the buffer's byte order.
bool WriteElementsInOrder(BufData& out, const DcmObj& dataSet, bool explicitVR, int depth = 0);

}  // namespace vrk
