/*
 * Walks a Part 10 file header by header, either to fill a data set up to the pixel data or to pick
 * out a few identifying texts. Both walks check the prefix and then repeat one cycle: NextHeader
 * reads a header in the encoding that EncodingLevels currently gives, Track follows the nesting,
 * and the value is read or passed over. The encoding starts as explicit VR little endian and is
 * set again when the transfer syntax element arrives, so headers have to be taken in file order.
 */
#include "core/frame_reader.h"

#include <cstring>
#include <vector>

#include "core/dictionary.h"
#include "core/element_header.h"
#include "core/fragments.h"
#include "core/log_writer.h"
#include "core/pixel_decoding.h"
#include "core/uids.h"
#include "core/value_swap.h"

namespace vrk {

namespace {

constexpr uint64_t kMetaStart = 132;

// Success leaves the stream at byte 132, right behind the prefix, where both callers start their
// walk without another seek.
bool HasDicmPrefix(FileStream& file) {
  char magic[4];
  return file.Length() >= kMetaStart && file.Seek(128) && file.Read(magic, 4) &&
         std::memcmp(magic, "DICM", 4) == 0;
}

// Reads a header in the levels' current encoding; the header's VR follows the rules
// of a data set read from a file: the dictionary's in implicit VR ("DL" for items,
// SQ for an unknown tag of undefined length), the file's in explicit VR.
bool NextHeader(FileStream& file, EncodingLevels& levels, ElementHeader& header, bool& bigEndian) {
  bool explicitNow = levels.ExplicitNow();
  bigEndian = levels.BigEndianNow();
  std::string vr;
  if (!ReadTagHeader(file, header.group, header.element, header.length, bigEndian, explicitNow, vr))
    return false;
  bool meta = header.group == 0x0002;
  if (meta) bigEndian = false;
  header.vr = vr;
  if (!explicitNow && !meta) {
    GetVR(header.group, header.element, header.vr);
    if (header.vr == "UN" && header.IsUndefinedLength()) header.vr = "SQ";
  }
  return true;
}

// An undefined length counts as success without moving: the walk then goes on inside the sequence
// or item, until its delimiter comes by as a header of its own.
bool SkipValue(FileStream& file, const ElementHeader& header) {
  if (header.length == 0 || header.IsUndefinedLength()) return true;
  return header.length <= file.Remaining() && file.Seek(file.Position() + header.length);
}

// Other transfer syntaxes leave both flags as they were, which is why GetDICOMHeader sets
// explicitVR before its walk.
void SetEncodingFrom(const std::string& transferSyntax, DcmObj& dataSet, EncodingLevels& levels) {
  dataSet.transferSyntax = transferSyntax;
  if (transferSyntax == kImplicitVRLittleEndian) dataSet.explicitVR = false;
  if (transferSyntax == kExplicitVRBigEndian) dataSet.bigEndian = true;
  levels.SetEncoding(dataSet.explicitVR, dataSet.bigEndian);
}

// Past the identifying groups. The delimiter that closes a top-level sequence does
// not end the probe: the patient and study texts may still follow it.
bool EndsProbe(const ElementHeader& header) {
  if (header.group == 0xFFFE) return header.element == 0xE000;
  return header.group >= 0x0028;
}

}  // namespace

uint16_t FileReadUS(FileStream& file, bool bigEndian) {
  uint16_t value = 0;
  detail::ReadU16(file, bigEndian, value);
  return value;
}

uint32_t FileReadUL(FileStream& file, bool bigEndian) {
  uint32_t value = 0;
  detail::ReadU32(file, bigEndian, value);
  return value;
}

int64_t FileLength(FileStream& file) { return static_cast<int64_t>(file.Length()); }

bool ReadTagHeader(FileStream& file, uint16_t& group, uint16_t& element, uint32_t& length,
                   bool bigEndian, bool explicitVR, std::string& vr) {
  uint64_t start = file.Position();
  uint8_t first[2];
  // The group decides how the header is to be parsed, so its two bytes are looked at first and the
  // stream is put back for ReadElementHeader to read the header whole.
  if (!file.Read(first, 2) || !file.Seek(start)) return false;
  bool meta = first[0] == 0x02 && first[1] == 0x00;
  ElementHeader header;
  if (!ReadElementHeader(file, meta || explicitVR, !meta && bigEndian, header)) return false;
  group = header.group;
  element = header.element;
  length = header.length;
  if (!header.vr.empty()) vr = header.vr;
  return true;
}

bool GetDICOMHeader(const std::string& fileName, DcmObj& dataSet, int64_t& pixelDataOffset) {
  dataSet.explicitVR = true;
  FileStream file(fileName);
  if (!file.IsOpen()) {
    WriteLog("ERROR, GetDICOMHeader, File does not exist: " + fileName);
    return false;
  }
  if (!HasDicmPrefix(file)) {
    WriteLog("ERROR, GetDICOMHeader, image is not DICOM: " + fileName);
    return false;
  }
  EncodingLevels levels(true, false);
  while (file.Position() < file.Length()) {
    uint64_t start = file.Position();
    ElementHeader header;
    bool bigEndian = false;
    if (!NextHeader(file, levels, header, bigEndian)) break;  // the file ends in a header
    // Track has to see each header, delimiters included, because its step alone tells a top-level
    // Pixel Data element from one inside a sequence, such as an icon image, which is stored like
    // other tags.
    NestingStep step = levels.Track(header);
    if (levels.TooDeep()) {
      WriteLog("ERROR, GetDICOMHeader, sequences nested deeper than " + std::to_string(kMaxNestingDepth) +
               " levels: " + fileName);
      return false;
    }
    if (step.TopLevel() && header.Is(0x7FE0, 0x0010)) {
      // The offset is that of the header, not of the value: GetFrame seeks here and reads the
      // header again to learn the length.
      pixelDataOffset = static_cast<int64_t>(start);
      return true;
    }
    auto tag = std::make_unique<DcmTag>();
    tag->group = header.group;
    tag->element = header.element;
    tag->vr = header.vr;
    tag->length = header.length;
    tag->bigEndian = bigEndian;
    if (tag->HasValue()) {
      if (tag->length > file.Remaining()) {
        WriteLog("ERROR, GetDICOMHeader, value of (" + Hex4(tag->group) + "," + Hex4(tag->element) +
                 ") runs past the end of " + fileName);
        return false;
      }
      tag->data.resize(tag->length);
      if (!file.Read(tag->data.data(), tag->length)) return false;
    }
    // Group 0002 stays out of the data set; of its elements the transfer syntax alone is used, and
    // it governs the headers read from the next round on.
    if (tag->group != 0x0002) {
      dataSet.Append(std::move(tag));
    } else if (tag->element == 0x0010) {
      SetEncodingFrom(tag->GetString(), dataSet, levels);
    }
  }
  // Without top-level pixel data, pixelDataOffset keeps the caller's value; GetFrame takes one of
  // 0 or less as a reason to search from byte 132.
  return true;
}

bool ProbeDICOMFile(const std::string& fileName, std::string& date, std::string& patientName,
                    std::string& studyInstanceUID) {
  FileStream file(fileName);
  if (!file.IsOpen() || !HasDicmPrefix(file)) return false;
  EncodingLevels levels(true, false);
  bool stop = false;
  while (!stop && file.Position() < file.Length()) {
    ElementHeader header;
    bool bigEndian = false;
    if (!NextHeader(file, levels, header, bigEndian)) break;
    NestingStep step = levels.Track(header);
    if (levels.TooDeep()) break;
    // Nested elements are passed over, so a patient name or UID inside a sequence cannot replace
    // the top-level one.
    if (!step.TopLevel() || header.length == 0 || header.IsUndefinedLength()) {
      if (!SkipValue(file, header)) break;
      if (step.TopLevel() && EndsProbe(header)) stop = true;
      continue;
    }
    if (header.length > file.Remaining()) break;
    std::string value(header.length, '\0');
    if (!file.Read(value.data(), header.length)) break;
    // UIDs are padded to even length with a zero byte: the 17 characters of the implicit VR UID
    // are stored as 18 and would not compare equal below with the padding left on.
    value.resize(std::strlen(value.c_str()));  // the text stops at its first zero byte
    if (header.Is(0x0002, 0x0010))
      levels.SetEncoding(value != kImplicitVRLittleEndian, value == kExplicitVRBigEndian);
    else if (header.Is(0x0008, 0x0020))
      date = value;
    else if (header.Is(0x0008, 0x0023) && date.empty())
      date = value;
    else if (header.Is(0x0010, 0x0010))
      patientName = value;
    if (header.Is(0x0020, 0x000D)) {
      studyInstanceUID = value;
      stop = true;
    }
    if (EndsProbe(header)) stop = true;
  }
  // A walk that broke off early also ends here, so texts that were not found keep what the caller
  // passed in.
  return true;
}

}  // namespace vrk
