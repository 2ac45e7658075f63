/*
 * Turns the numbers of the disc recording into texts for people, and libburn's profile numbers
 * into the media types those texts are listed under. A profile goes through MediaTypeOfProfile
 * first, and the type it gives then selects a name and capacity in MediaTypeName or a yes or no in
 * IsDVDMedia. State flags and result codes have lookups of their own. The functions are
 * independent of each other apart from these shared numbers and keep no state between calls.
 */
#include "media/media_tables.h"

#include <array>
#include <cstdio>
#include <utility>

namespace vrk {

// The cast drops the upper half and makes negative codes print in two's complement: -1 gives
// "FFFFFFFF". A result code kept in an int32_t therefore prints as the same digits as its unsigned
// constant.
std::string Hex8(int64_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<uint32_t>(code));
  return text;
}

std::string MediaTypeName(int32_t mediaType, int32_t& capacity) {
  // The position in the table is the media type, so a row must not be moved or removed without
  // changing MediaTypeOfProfile and IsDVDMedia too.
  static const std::array<std::pair<const char*, int32_t>, 20> kTypes = {{
      {"", 0},
      {"CD-ROM or CD-R/RW media", 650},
      {"CD-R", 650},
      {"CD-RW", 650},
      {"DVD ROM", 4400},
      {"DVD-RAM", 4400},
      {"DVD+R", 4400},
      {"DVD+RW", 4400},
      {"DVD+R Dual Layer", 4400},
      {"DVD-R", 4400},
      {"DVD-RW", 4400},
      {"DVD-R Dual Layer", 4400},
      {"random-access writes", 0},
      {"DVD+RW DL", 0},
      {"HD DVD-ROM", 0},
      {"HD DVD-R", 0},
      {"HD DVD-RAM", 0},
      {"Blu-ray DVD (BD-ROM)", 0},
      {"Blu-ray media", 0},
      {"Blu-ray Rewritable media", 0},
  }};
  capacity = 0;
  // Type 0 is refused as well, so the first row only keeps the positions right. Type 25 gives
  // "Unknown Media Type: 00000019" and capacity 0.
  if (mediaType <= 0 || mediaType >= static_cast<int32_t>(kTypes.size()))
    return "Unknown Media Type: " + Hex8(mediaType);
  capacity = kTypes[static_cast<size_t>(mediaType)].second;
  return kTypes[static_cast<size_t>(mediaType)].first;
}

// Type 12, the random-access row, lies between the DVD types and is left out; 13 counts as DVD
// although its capacity in the table is 0.
bool IsDVDMedia(int32_t mediaType) { return (mediaType >= 4 && mediaType <= 11) || mediaType == 13; }

std::string MediaStateText(int32_t state) {
  // Two rows share bit 0x0001, so a state with that bit gets both lines.
  static const std::array<std::pair<int32_t, const char*>, 12> kBits = {{
      {0x0001, "Write operations can occur on used portions of the disc\r\n"},
      {0x0001, "Media is randomly writable. This indicates that a single session can be written to this disc.\r\n"},
      {0x0002, "Media has never been used, or has been erased.\r\n"},
      {0x0004, "Media is appendable (supports multiple sessions).\r\n"},
      {0x0008, "Media can have only one additional session added to it, or the media does not support multiple sessions.\r\n"},
      {0x0400, "Media is not usable by this interface. The media might require an erase or other recovery.\r\n"},
      {0x0800, "Media must be erased prior to use by this interface.\r\n"},
      {0x1000, "Media has a partially written last session, which is not supported by this interface.\r\n"},
      {0x2000, "Media or drive is write-protected.\r\n"},
      {0x4000, "Media cannot be written to (finalized).\r\n"},
      {0x8000, "Media is not supported by this interface.\r\n"},
      {0, nullptr},
  }};
  std::string text;
  if (state == 0) text += "The interface does not know the media state\r\n";
  // The low four bits only inform, the bits from 0x0400 up say why a medium cannot be used, and a
  // state may hold both kinds. 0x4000 gives "Unsupported media state" and then the finalized line;
  // 0x0004 gives the information line and then the appendable one.
  if (state & 0x000F) text += "Reports information (but not errors) about the media state\r\n";
  if (state & 0xFC00) text += "Unsupported media state\r\n";
  for (const auto& [bit, line] : kBits)
    if (line != nullptr && (state & bit)) text += line;
  return text;
}

// The parameter is unsigned because these codes exceed the int32_t range. A code kept as a
// negative int32_t converts back to the same 32 bits, so it still finds its case.
std::string ImapiErrorText(uint32_t code) {
  switch (code) {
    case 0x80070057: return "One or more arguments are not valid.";
    case 0x80004003: return "Pointer is not valid.";
    case 0x80004005: return "Unspecified failure.";
    case 0x8007000E: return "Failed to allocate the required memory.";
    case 0x80070006: return "The specified handle is invalid.";
    case 0x80070037: return "The specified network resource or device is no longer available.";
    case 0xC0AA0201: return "The device reported that the requested mode page (and type) is not present.";
    case 0xC0AA0202: return "There is no media in the device.";
    case 0xC0AA0203: return "The media is not compatible or of unknown physical format.";
    case 0xC0AA0204: return "The media is inserted upside down.";
    case 0xC0AA0205:
      return "The drive reported that it is in the process of becoming ready. Please try the request again later.";
    case 0xC0AA0206:
      return "The media is currently being formatted. Please wait for the format to complete before attempting to "
             "use the media.";
    case 0xC0AA0207:
      return "The drive reported that it is performing a long-running operation, such as finishing a write. The "
             "drive may be unusable for a long period of time.";
    case 0xC0AA0208:
      return "The drive reported that the combination of parameters provided in the mode page for a MODE SELECT "
             "command were not supported.";
    case 0xC0AA0209: return "The drive reported that the media is write protected.";
    case 0xC0AA020D:
      return "The device failed to accept the command within the timeout period. This may be caused by the device "
             "having entered an inconsistent state, or the timeout value for the command may need to be increased.";
    case 0xC0AA020E:
      return "The DVD structure is not present. This may be caused by incompatible drive/medium used.";
    case 0xC0AA020F:
      return "The media's speed is incompatible with the device. This may be caused by using higher or lower speed "
             "media than the range of speeds supported by the device.";
    case 0xC0AA0210:
      return "The device associated with this recorder during the last operation has been exclusively locked, "
             "causing this operation to failed.";
    case 0xC0AA02FF: return "The device reported unexpected or invalid data for a command.";
    case 0xC0AA0300:
      return "The write failed because the drive did not receive data quickly enough to continue writing. Moving "
             "the source data to the local computer, reducing the write speed, or enabling a \"buffer underrun "
             "free\" setting may resolve this issue.";
    // 0 is not listed either, so a caller must test for success before asking for a text.
    default: return "Unknown code";
  }
}

// The two numberings do not run in step: 0x1B is type 6, 0x1A type 7 and 0x11 type 9. No profile
// leads to type 12, and an unlisted profile gives 0, which MediaTypeName reports as unknown.
int32_t MediaTypeOfProfile(int profile) {
  switch (profile) {
    case 0x08: return 1;
    case 0x09: return 2;
    case 0x0A: return 3;
    case 0x10: return 4;
    case 0x12: return 5;
    case 0x1B: return 6;
    case 0x1A: return 7;
    case 0x2B: return 8;
    case 0x11: return 9;
    // Both kinds of DVD-RW share one type, so the difference between them can be told only from
    // the profile.
    case 0x13: case 0x14: return 10;
    case 0x15: case 0x16: return 11;
    case 0x2A: return 13;
    case 0x50: return 14;
    case 0x51: return 15;
    case 0x52: return 16;
    case 0x40: return 17;
    case 0x41: case 0x42: return 18;
    case 0x43: return 19;
    default: return 0;
  }
}

// Takes the profile and not the media type, because type 10 covers 0x13, which is overwritten in
// place, and 0x14, which is not.
bool IsOverwriteProfile(int profile) {
  return profile == 0x12 || profile == 0x13 || profile == 0x1A || profile == 0x2A || profile == 0x43;
}

}  // namespace vrk
