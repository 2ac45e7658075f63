#pragma once
// The built-in data dictionary: one VR and one name per tag. Read-only after start-up;
// lookups take no lock.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vrk {

struct DictStruct {
  uint16_t group;
  uint16_t element;
  const char* vr;    // two upper-case letters; "0" in the terminator
  const char* name;  // Windows-1252; nullptr in the terminator
};

// The table, sorted by group then element, ending with the terminator
// {0x0000, 0x0000, "0", nullptr}.
extern const DictStruct DcmDictionary[];
// Number of data-element entries (the terminator not counted).
extern const std::size_t DcmDictionarySize;

// The entry of a tag, or nullptr.
const DictStruct* FindDictionaryEntry(uint16_t group, uint16_t element);

// The VR of a tag; "UN" when the dictionary lacks it.
void GetVR(uint16_t group, uint16_t element, std::string& vr);

// The name of a tag; "*** Unidentified ***" when the dictionary lacks it.
std::string DictionaryName(uint16_t group, uint16_t element);

}  // namespace vrk
