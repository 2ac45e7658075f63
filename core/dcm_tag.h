#pragma once
// One DICOM data element: tag, VR, length and its value bytes, kept in the byte order
// in which they were encoded.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vrk {

inline constexpr uint32_t kUndefinedLength = 0xFFFFFFFF;

// Given VR of a constructor; std::nullopt asks for the dictionary's.
using OptionalVR = std::optional<std::string_view>;

class DcmTag {
 public:
  uint16_t group = 0;
  uint16_t element = 0;
  std::string vr;                // two letters; empty for items read in explicit VR
  uint32_t length = 0;           // kUndefinedLength for undefined
  std::vector<uint8_t> data;     // exactly `length` bytes; empty when 0 or undefined
  bool bigEndian = false;        // the value bytes are big endian

  DcmTag() = default;
  // A value of `length` bytes copied from `bytes` (none for 0 or undefined).
  DcmTag(uint16_t group, uint16_t element, uint32_t length, const uint8_t* bytes,
         OptionalVR vr = std::nullopt);
  // One US value (2 bytes, low byte first).
  static DcmTag FromUS(uint16_t group, uint16_t element, uint16_t value,
                       OptionalVR vr = std::nullopt);
  // One UL value (4 bytes, low byte first).
  static DcmTag FromUL(uint16_t group, uint16_t element, uint32_t value,
                       OptionalVR vr = std::nullopt);
  // A text value; an empty text gives length 0.
  DcmTag(uint16_t group, uint16_t element, std::string_view text, OptionalVR vr = std::nullopt);

  bool HasValue() const { return length != 0 && length != kUndefinedLength; }
  bool IsUndefinedLength() const { return length == kUndefinedLength; }
  bool Is(uint16_t g, uint16_t e) const { return group == g && element == e; }

  uint16_t GetUS() const;
  uint32_t GetUL() const;
  std::string GetString() const;
  // The value as GetString gives it but not cut at a NUL byte: only the bytes of value
  // 32 or less at both ends (NUL padding among them) are removed. Checks that must
  // judge every byte of a value read this: "1.2\0/x" is not the UID "1.2".
  std::string GetWholeString() const;
  float GetFloat() const;
  float GetFloatN(int n) const;

  // Sets `vr` from the dictionary ("UN" when it lacks the tag).
  void LookupVR();
  // The dictionary name of the tag.
  std::string LookupName() const;

  // Replaces the value by `length` bytes from `bytes`.
  void SetValue(uint32_t newLength, const uint8_t* bytes);

 private:
  void ResolveVR(OptionalVR given);
  void StoreValue(uint32_t givenLength, const uint8_t* bytes);
};

// "(GGGG,EEEE)" with upper-case hexadecimal digits.
std::string ElementKey(uint16_t group, uint16_t element);

// Four upper-case hexadecimal digits.
std::string Hex4(uint16_t value);

// The VRs whose explicit encoding carries a 32-bit length after two reserved bytes.
bool HasLongLengthForm(std::string_view vr);

// True for the two-letter codes of the standard's value representations.
bool IsKnownVR(std::string_view vr);

}  // namespace vrk
