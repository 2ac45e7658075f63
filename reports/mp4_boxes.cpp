#include "reports/mp4_boxes.h"

#include <initializer_list>
#include <optional>

namespace vrk {

namespace {

using Bytes = std::span<const uint8_t>;

constexpr uint32_t FourCC(const char (&name)[5]) {
  return (uint32_t{static_cast<uint8_t>(name[0])} << 24) | (uint32_t{static_cast<uint8_t>(name[1])} << 16) |
         (uint32_t{static_cast<uint8_t>(name[2])} << 8) | uint32_t{static_cast<uint8_t>(name[3])};
}

uint64_t BigEndian(Bytes bytes, size_t at, size_t count) {
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | bytes[at + i];
  return value;
}

// The payload of the first child box of that type, each box checked to lie within
// its parent: size (4 bytes), type (4), a 64-bit size when the size is 1, the rest of
// the parent when it is 0.
std::optional<Bytes> FindBox(Bytes parent, uint32_t type) {
  while (parent.size() >= 8) {
    uint64_t size = BigEndian(parent, 0, 4);
    const auto boxType = static_cast<uint32_t>(BigEndian(parent, 4, 4));
    size_t header = 8;
    if (size == 1) {
      if (parent.size() < 16) return std::nullopt;
      size = BigEndian(parent, 8, 8);
      header = 16;
    } else if (size == 0) {
      size = parent.size();
    }
    if (size < header || size > parent.size()) return std::nullopt;
    if (boxType == type) return parent.subspan(header, static_cast<size_t>(size) - header);
    parent = parent.subspan(static_cast<size_t>(size));
  }
  return std::nullopt;
}

std::optional<Bytes> FindPath(Bytes parent, std::initializer_list<uint32_t> path) {
  std::optional<Bytes> box = parent;
  for (uint32_t type : path) {
    box = FindBox(*box, type);
    if (!box) return std::nullopt;
  }
  return box;
}

bool IsVideoTrack(Bytes track) {
  const auto handler = FindPath(track, {FourCC("mdia"), FourCC("hdlr")});
  return handler && handler->size() >= 12 && BigEndian(*handler, 8, 4) == FourCC("vide");
}

// Duration in seconds from the media header: version 0 holds 32-bit times, version 1
// 64-bit ones, each followed by the time scale and the duration.
double TrackSeconds(Bytes track) {
  const auto header = FindPath(track, {FourCC("mdia"), FourCC("mdhd")});
  if (!header || header->empty()) return 0;
  const bool wide = (*header)[0] == 1;
  const size_t scaleAt = wide ? 20 : 12;
  const size_t durationSize = wide ? 8 : 4;
  if (header->size() < scaleAt + 4 + durationSize) return 0;
  const uint64_t scale = BigEndian(*header, scaleAt, 4);
  const uint64_t duration = BigEndian(*header, scaleAt + 4, durationSize);
  return scale == 0 ? 0 : static_cast<double>(duration) / static_cast<double>(scale);
}

void ReadSampleTable(Bytes track, MP4VideoTrack& video) {
  const auto table = FindPath(track, {FourCC("mdia"), FourCC("minf"), FourCC("stbl")});
  if (!table) return;
  // The first sample description (after version, flags and the entry count): a visual
  // sample entry holds the width and height at bytes 24 to 27 of its payload.
  const auto descriptions = FindBox(*table, FourCC("stsd"));
  if (descriptions && descriptions->size() > 8) {
    const Bytes entries = descriptions->subspan(8);
    if (entries.size() >= 8 + 28) {
      const uint64_t entrySize = BigEndian(entries, 0, 4);
      if (entrySize >= 8 + 28 && entrySize <= entries.size()) {
        video.width = static_cast<uint16_t>(BigEndian(entries, 8 + 24, 2));
        video.height = static_cast<uint16_t>(BigEndian(entries, 8 + 26, 2));
      }
    }
  }
  // The sample sizes: version and flags, the common size, then the sample count.
  const auto sizes = FindBox(*table, FourCC("stsz"));
  if (sizes && sizes->size() >= 12) video.frames = static_cast<uint32_t>(BigEndian(*sizes, 8, 4));
}

}  // namespace

MP4VideoTrack ReadMP4VideoTrack(std::span<const uint8_t> file) {
  MP4VideoTrack video;
  auto movie = FindBox(file, FourCC("moov"));
  if (!movie) return video;
  Bytes tracks = *movie;
  // Each "trak" box of the movie in turn, until a video track is met.
  while (auto track = FindBox(tracks, FourCC("trak"))) {
    const size_t consumed = static_cast<size_t>(track->data() + track->size() - tracks.data());
    if (IsVideoTrack(*track)) {
      ReadSampleTable(*track, video);
      video.seconds = TrackSeconds(*track);
      video.found = video.width > 0 && video.height > 0 && video.frames > 0;
      return video;
    }
    tracks = tracks.subspan(consumed);
  }
  return video;
}

}  // namespace vrk
