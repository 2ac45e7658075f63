#pragma once
// DIMSE statuses that report success with a warning: the peer did what was asked (a
// stored object with coerced values, a film that printed) and says something about it.
// Callers count them as success and log a WARNING line.
#include <cstdint>

namespace vrk {

// C-STORE: 0xB000 coercion of data elements, 0xB006 elements discarded, 0xB007 data set
// does not match the SOP class, 0x0001.
bool IsStoreWarning(int status);
// A C-STORE status that means the object was stored: 0 or a warning.
bool IsStoreSuccess(int status);
// DIMSE-N: 0x0107 attribute list error, 0x0116 attribute value out of range, 0xB600 to
// 0xB605 (print management warnings).
bool IsNWarning(int status);

}  // namespace vrk
