#pragma once
// Whole-file reads and safe whole-file replacement.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vrk::platform {

// Reads a whole file; on failure `error` holds the system's message.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// Writes a file so that it is never seen half written: the bytes go to a temporary
// file in the same folder (owner-only), which is flushed to disk and then renamed over
// the path. On failure the old file, if any, is untouched and `error` holds the
// system's message.
bool WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size,
                         std::string& error);

bool FileExists(const std::string& path);

}  // namespace vrk::platform
