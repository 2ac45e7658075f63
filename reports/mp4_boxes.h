#pragma once
// What a DICOM video object must say of the picture it carries, read from an MP4
// file's boxes (ISO/IEC 14496-12): the first video track's coded picture size, its
// number of frames and its duration. Only the boxes on the way there are read, each
// within the bytes of its parent; nothing else of the file is looked at.
#include <cstdint>
#include <span>

namespace vrk {

struct MP4VideoTrack {
  bool found = false;     // a video track with a picture size and frames
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t frames = 0;
  double seconds = 0;     // the track's duration
};

MP4VideoTrack ReadMP4VideoTrack(std::span<const uint8_t> file);

}  // namespace vrk
