// One frame of an image, read straight from its file: native frames by seeking to
// them, encapsulated frames by walking the fragment headers and reading only the
// fragments of that frame.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/element_header.h"
#include "core/fragments.h"
#include "core/frame_reader.h"
#include "core/log_writer.h"
#include "core/pixel_decoding.h"
#include "core/uids.h"
#include "core/value_swap.h"

namespace vrk {

namespace {

constexpr uint64_t kMetaStart = 132;
constexpr uint64_t kMaxOffsetTable = 64u << 20;
// The largest frame a header may ask for; beyond it the header is taken as damaged or
// hostile rather than allocated (a 16-bit colour frame of 8192 x 8192 pixels is 384 MiB).
constexpr uint64_t kMaxFrameSize = 512u << 20;

bool ReadItemHeader(FileStream& file, bool bigEndian, ElementHeader& header) {
  // Items take the implicit form in every transfer syntax.
  return ReadElementHeader(file, false, bigEndian, header) && header.group == 0xFFFE;
}

std::vector<uint32_t> ReadOffsetTable(FileStream& file, uint32_t length) {
  std::vector<uint32_t> table;
  if (length > file.Remaining() || length > kMaxOffsetTable) return table;
  std::vector<uint8_t> bytes(length);
  if (!file.Read(bytes.data(), length)) return table;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
    table.push_back(uint32_t{bytes[i]} | uint32_t{bytes[i + 1]} << 8 |
                    uint32_t{bytes[i + 2]} << 16 | uint32_t{bytes[i + 3]} << 24);
  return table;
}

// The fragments after the offset table, by their headers; each fragment's value
// position is noted so that a frame's fragments can be read without the others.
std::vector<Fragment> WalkFragments(FileStream& file, std::vector<uint64_t>& valuePositions) {
  std::vector<Fragment> fragments;
  uint64_t relative = 0;
  ElementHeader header;
  while (file.Position() < file.Length() && ReadItemHeader(file, false, header)) {
    if (header.element != 0xE000 || header.IsUndefinedLength()) break;  // the delimiter
    Fragment fragment;
    fragment.offset = relative;
    fragment.length = header.length;
    uint64_t value = file.Position();
    if (header.length > file.Remaining()) break;  // a truncated last fragment
    size_t head = std::min<size_t>(header.length, sizeof fragment.head);
    if (!file.Read(fragment.head, head) || !file.Seek(value + header.length)) break;
    fragments.push_back(fragment);
    valuePositions.push_back(value);
    relative += 8 + uint64_t{header.length};
  }
  return fragments;
}

// Decodes the frame's bytes into a new entry of LFrames: whole, or (minSide above 0) at
// the least size the codec offers, the image taking that size.
bool DecodeInto(TImages& image, const std::vector<uint8_t>& stream, uint64_t frameSize, uint32_t minSide) {
  const auto length = static_cast<uint32_t>(stream.size());
  FrameRecord frame;
  bool decoded = false;
  if (minSide == 0) {
    frame.resize(frameSize);
    decoded = Decompress(frame.data(), frameSize, stream.data(), length, image.bitsAllocated,
                         image.transferSyntaxUID, image.photometricInterpretation);
  } else {
    uint32_t rows = image.rows, columns = image.columns;
    const ReducedRequest request{image.rows, image.columns, frameSize, image.bitsAllocated, minSide};
    decoded = DecompressAtLeast(frame, rows, columns, request, stream.data(), length, image.transferSyntaxUID,
                                image.photometricInterpretation);
    if (decoded) {
      image.rows = static_cast<uint16_t>(rows);
      image.columns = static_cast<uint16_t>(columns);
    }
  }
  image.LFrames.push_back(std::move(frame));
  return decoded;
}

bool ReadEncapsulatedFrame(FileStream& file, TImages& image, uint32_t index, uint64_t frameSize,
                           uint32_t minSide) {
  ElementHeader table;
  std::vector<uint32_t> offsets;
  if (!ReadItemHeader(file, false, table) || !table.Is(0xFFFE, 0xE000) || table.IsUndefinedLength()) {
    WriteLog("ERROR, GetDICOMFrame, no offset table item: " + image.fileName);
    return false;
  }
  offsets = ReadOffsetTable(file, table.length);
  std::vector<uint64_t> positions;
  std::vector<Fragment> fragments = WalkFragments(file, positions);
  auto frames = static_cast<uint32_t>(std::max(image.numberOfFrames, 1));
  auto grouped = GroupFragments(fragments, offsets, frames, image.transferSyntaxUID);
  if (index >= grouped.size() || grouped[index].empty()) return true;  // not present

  std::vector<uint8_t> stream;
  for (size_t part : grouped[index]) {
    size_t at = stream.size();
    stream.resize(at + fragments[part].length);
    if (!file.Seek(positions[part]) || !file.Read(stream.data() + at, fragments[part].length))
      return false;
  }
  const bool decoded = DecodeInto(image, stream, frameSize, minSide);
  if (!decoded)
    WriteLog("ERROR, GetDICOMFrame, frame " + std::to_string(index) + " could not be decoded: " +
             image.fileName);
  return decoded;
}

// Planes R..., G..., B... of one frame to R, G, B per pixel.
FrameRecord InterleavePlanes(const FrameRecord& planar, size_t pixels, size_t bytesPerSample) {
  FrameRecord out(planar.size());
  for (size_t s = 0; s < 3; ++s)
    for (size_t k = 0; k < pixels; ++k)
      std::memcpy(&out[(k * 3 + s) * bytesPerSample], &planar[(s * pixels + k) * bytesPerSample],
                  bytesPerSample);
  return out;
}

bool ReadNativeFrame(FileStream& file, TImages& image, uint32_t index, uint64_t frameSize,
                     uint32_t length, bool bigEndian) {
  uint64_t start = file.Position();
  if ((uint64_t{index} + 1) * frameSize > length) {
    WriteLog("ERROR, GetDICOMFrame, size bigger than length");
    return false;
  }
  FrameRecord frame(frameSize);
  if (!file.Seek(start + uint64_t{index} * frameSize) || !file.Read(frame.data(), frameSize)) return false;
  size_t bytesPerSample = std::max<size_t>(image.bitsAllocated / 8, 1);
  if (image.StoredSamples() == 3 && image.planarConfiguration == 1 && image.pixelForm != PixelForm::YbrFull422)
    frame = InterleavePlanes(frame, size_t{image.rows} * image.columns, bytesPerSample);
  // The display reads little-endian words: a big-endian file's samples are turned.
  if (bigEndian && bytesPerSample > 1) SwapUnits(frame, bytesPerSample);
  image.LFrames.push_back(std::move(frame));
  return true;
}

bool GetFrame(TImages& image, uint32_t index, uint32_t minSide) {
  FileStream file(image.fileName);
  if (!file.IsOpen()) {
    WriteLog("ERROR, GetDICOMFrame, File does not exist: " + image.fileName);
    return false;
  }
  uint64_t frameSize = image.FrameSize();
  if (frameSize == 0 || frameSize > kMaxFrameSize) {
    WriteLog("ERROR, GetDICOMFrame, no usable frame size (" + std::to_string(frameSize) +
             " bytes): " + image.fileName);
    return false;
  }
  bool explicitVR = image.transferSyntaxUID != kImplicitVRLittleEndian;
  bool bigEndian = image.transferSyntaxUID == kExplicitVRBigEndian;
  EncodingLevels levels(explicitVR, bigEndian);
  uint64_t start = image.pixelDataOffset > 0 ? static_cast<uint64_t>(image.pixelDataOffset) : kMetaStart;
  if (!file.Seek(start)) return false;
  while (file.Position() < file.Length()) {
    std::string vr;
    ElementHeader header;
    bool beNow = levels.BigEndianNow();
    if (!ReadTagHeader(file, header.group, header.element, header.length, beNow,
                       levels.ExplicitNow(), vr))
      break;
    header.vr = vr;
    NestingStep step = levels.Track(header);
    if (levels.TooDeep()) {
      WriteLog("ERROR, GetDICOMFrame, sequences nested deeper than " + std::to_string(kMaxNestingDepth) +
               " levels: " + image.fileName);
      return false;
    }
    if (step.TopLevel() && header.Is(0x7FE0, 0x0010)) {
      if (header.IsUndefinedLength()) return ReadEncapsulatedFrame(file, image, index, frameSize, minSide);
      return ReadNativeFrame(file, image, index, frameSize, header.length, beNow);
    }
    if (!header.IsUndefinedLength() && header.length > 0) {
      if (header.length > file.Remaining() || !file.Seek(file.Position() + header.length)) break;
    }
  }
  return true;
}

}  // namespace

bool GetDICOMFrame(TImages& image, uint32_t index) { return GetFrame(image, index, 0); }

bool GetDICOMFrameReduced(TImages& image, uint32_t index, uint32_t minSide) {
  return GetFrame(image, index, minSide);
}

}  // namespace vrk
