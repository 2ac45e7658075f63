/*
 * Names transfer syntax UIDs as constants for code that compares and assigns them. They are plain
 * character pointers, so one side of a comparison must be a std::string or string_view: == between
 * two pointers compares addresses, not text.
 */
#pragma once
// Well-known UIDs used across the program.
namespace vrk {

// The one target for which Convert, in core/transfer_syntax_conversion.cpp, turns explicit VR off.
inline constexpr const char* kImplicitVRLittleEndian = "1.2.840.10008.1.2";
inline constexpr const char* kExplicitVRLittleEndian = "1.2.840.10008.1.2.1";
inline constexpr const char* kExplicitVRBigEndian = "1.2.840.10008.1.2.2";
inline constexpr const char* kDeflatedExplicitVRLittleEndian = "1.2.840.10008.1.2.1.99";
inline constexpr const char* kRLELossless = "1.2.840.10008.1.2.5";
inline constexpr const char* kJPEGBaseline = "1.2.840.10008.1.2.4.50";
inline constexpr const char* kJPEGExtended = "1.2.840.10008.1.2.4.51";
inline constexpr const char* kJPEGLosslessNH = "1.2.840.10008.1.2.4.57";
inline constexpr const char* kJPEGLossless = "1.2.840.10008.1.2.4.70";
inline constexpr const char* kJPEG2000Lossless = "1.2.840.10008.1.2.4.90";
inline constexpr const char* kJPEG2000 = "1.2.840.10008.1.2.4.91";
inline constexpr const char* kMPEG2MainProfile = "1.2.840.10008.1.2.4.100";
inline constexpr const char* kMPEG4 = "1.2.840.10008.1.2.4.102";

}  // namespace vrk
