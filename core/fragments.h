#pragma once
// Which fragments of encapsulated pixel data make up which frame. Writers put one frame
// in one fragment, but a single frame may span several fragments, and multi-frame
// objects may say where each frame starts in the basic offset table.
#include <cstdint>
#include <string_view>
#include <vector>

namespace vrk {

struct Fragment {
  uint64_t offset = 0;  // of its item header, from the first fragment's item header
  uint32_t length = 0;  // of its value
  uint8_t head[4] = {0, 0, 0, 0};  // its first bytes (fewer when it is shorter)
};

// The fragments of each frame, by index into `fragments`:
// - one frame: all of them;
// - an offset table with one entry per frame whose offsets name fragments: by it;
// - as many fragments as frames: one each;
// - otherwise, for the JPEG family and JPEG 2000, a fragment that begins with the
//   stream's start marker begins a frame.
// Frames that cannot be told apart come back empty.
std::vector<std::vector<size_t>> GroupFragments(const std::vector<Fragment>& fragments,
                                                const std::vector<uint32_t>& offsetTable,
                                                uint32_t frames, std::string_view transferSyntax);

// True when the bytes begin with the start of a codestream of this transfer syntax
// (JPEG SOI, JPEG 2000 SOC or a JP2 signature box).
bool StartsFrame(const uint8_t* head, size_t available, std::string_view transferSyntax);

}  // namespace vrk
