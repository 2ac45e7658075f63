#pragma once
// The English texts of the disc recording: physical media types with their names and
// capacities, the media state flags and the recorder's result codes. The numbers are
// those the log and the status bar have always shown (the Windows recording
// interface's), so the libburn back end maps its own values onto them.
#include <cstdint>
#include <string>

namespace vrk {

// Media state flags.
inline constexpr int32_t kMediaOverwriteOnly = 0x0001;
inline constexpr int32_t kMediaBlank = 0x0002;
inline constexpr int32_t kMediaAppendable = 0x0004;
inline constexpr int32_t kMediaFinalSession = 0x0008;
inline constexpr int32_t kMediaDamaged = 0x0400;
inline constexpr int32_t kMediaEraseRequired = 0x0800;
inline constexpr int32_t kMediaNonEmptySession = 0x1000;
inline constexpr int32_t kMediaWriteProtected = 0x2000;
inline constexpr int32_t kMediaFinalized = 0x4000;
inline constexpr int32_t kMediaUnsupported = 0x8000;

// Result codes of the recorder.
inline constexpr uint32_t kErrorNoMedia = 0xC0AA0202;
inline constexpr uint32_t kErrorMediaIncompatible = 0xC0AA0203;
inline constexpr uint32_t kErrorBecomingReady = 0xC0AA0205;
inline constexpr uint32_t kErrorUnspecified = 0x80004005;

// A 32-bit code as 8 upper-case hexadecimal digits (a negative one in two's complement).
std::string Hex8(int64_t code);

// The media type's name; `capacity` gets its capacity in MB (0 for every type other
// than the CD and DVD types).
std::string MediaTypeName(int32_t mediaType, int32_t& capacity);
// Types 4 to 11 and 13.
bool IsDVDMedia(int32_t mediaType);
// The texts of every test on the state that holds, each ending in CR LF.
std::string MediaStateText(int32_t mediaState);
// The text of a result code; "Unknown code" for others.
std::string ImapiErrorText(uint32_t code);

// The physical media type of an MMC profile (libburn's burn_disc_get_profile).
int32_t MediaTypeOfProfile(int profile);
// True for profiles whose media are overwritten in place (DVD-RAM, DVD+RW,
// DVD-RW restricted overwrite, BD-RE): a written one may be written again from the start.
bool IsOverwriteProfile(int profile);

}  // namespace vrk
