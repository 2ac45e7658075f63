/*
 * Builds nested boxes from the inside out: the helpers fill payloads, Box puts size and type in
 * front, and Track and MovieFile combine the results. A size is taken from the finished payload,
 * so inner boxes have to be complete before the outer one is made.
 */
#pragma once
// MP4 files built box by box for the video object's tests.
#include <cstdint>
#include <string>
#include <vector>

namespace vrk::test {

using Boxes = std::vector<uint8_t>;

// Writes the high byte first, so 16 in four bytes is 0, 0, 0, 16.
inline void PutBig(Boxes& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The size counts its own 8 header bytes, which holds only for a type of four characters.
inline Boxes Box(const std::string& type, const Boxes& payload) {
  Boxes out;
  PutBig(out, payload.size() + 8, 4);
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

inline Boxes Join(std::initializer_list<Boxes> parts) {
  Boxes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline Boxes Handler(const std::string& type) {
  Boxes payload(8, 0);
  payload.insert(payload.end(), type.begin(), type.end());
  payload.resize(payload.size() + 13, 0);
  return Box("hdlr", payload);
}

inline Boxes MediaHeader(uint32_t scale, uint32_t duration) {
  Boxes payload(12, 0);  // version 0, flags, creation and modification times
  PutBig(payload, scale, 4);
  PutBig(payload, duration, 4);
  payload.resize(payload.size() + 4, 0);
  return Box("mdhd", payload);
}

inline Boxes VisualEntry(uint16_t width, uint16_t height) {
  // Width and height stand at offsets 24 and 26 of the entry, so this padding must keep its
  // length.
  Boxes payload(24, 0);
  PutBig(payload, width, 2);
  PutBig(payload, height, 2);
  payload.resize(payload.size() + 50, 0);
  return Box("avc1", payload);
}

inline Boxes SampleTable(uint16_t width, uint16_t height, uint32_t frames) {
  Boxes descriptions(4, 0);
  PutBig(descriptions, 1, 4);
  const Boxes entry = VisualEntry(width, height);
  descriptions.insert(descriptions.end(), entry.begin(), entry.end());
  Boxes sizes(4, 0);
  // A common sample size other than zero means that no list of single sizes follows the count.
  PutBig(sizes, 100, 4);
  PutBig(sizes, frames, 4);
  return Box("stbl", Join({Box("stsd", descriptions), Box("stsz", sizes)}));
}

inline Boxes Track(const std::string& handler, uint16_t width, uint16_t height, uint32_t frames,
                   uint32_t scale, uint32_t duration) {
  // A sound track gets the same kind of sample entry, so the handler alone tells the two apart.
  return Box("trak", Box("mdia", Join({MediaHeader(scale, duration), Handler(handler),
                                        Box("minf", SampleTable(width, height, frames))})));
}

// A file with a sound track, then a picture track of the size and frames given.
inline Boxes MovieFile(uint16_t width, uint16_t height, uint32_t frames, uint32_t scale, uint32_t duration) {
  return Join({Box("ftyp", {'i', 's', 'o', 'm', 0, 0, 0, 0}),
               Box("moov", Join({Track("soun", 0, 0, 50, 44100, 88200),
                                 Track("vide", width, height, frames, scale, duration)})),
               Box("mdat", Boxes(64, 0x55))});
}

}  // namespace vrk::test
