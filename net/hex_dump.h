#pragma once
// The hex dump of network traffic that the log holds at log levels above 2: one block
// per PDU, written straight into the log file (no time stamp, no mirror) under the
// log writer's lock so that dumps of two associations never interleave.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vrk {

enum class DumpDirection { Sent, Received };

// "%6d >> " (sent) or "%6d << " (received) and up to 256 bytes as "%02X ", then the
// same bytes as characters (32 to 122 as themselves, others as "."), each line ended
// with " [MORE DATA...]" when the block is longer than 256 bytes.
std::string FormatHexDump(const uint8_t* bytes, size_t length, DumpDirection direction);
void LogHexDump(const uint8_t* bytes, size_t length, DumpDirection direction);

}  // namespace vrk
