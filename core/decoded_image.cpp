/*
 * Collects an image's attributes from its data elements and derives from them the frame sizes,
 * whether a frame can be drawn, the stored sample values and their range after rescaling. ReadTag
 * takes one element at a time and fills the fields the other methods compute from, so sizes and
 * ranges mean something only after the pixel attributes have been read. Lookup tables come in two
 * steps: a descriptor sets the entry count, first mapped value and bits, then the data is checked
 * against that count, and data without a descriptor is not used. Values inside sequences are
 * reached by parsing the items into data sets of their own.
 */
#include "core/decoded_image.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/frame_reader.h"
#include "core/log_writer.h"
#include "core/nesting.h"
#include "core/text_helpers.h"
#include "core/value_swap.h"

namespace vrk {

namespace {

// Group in the high half, element in the low half: (0028,0010) becomes 0x00280010. It is constexpr
// so that it can form the case labels in ReadTag.
constexpr uint32_t Key(uint16_t group, uint16_t element) { return uint32_t{group} << 16 | element; }

// The integer at the start of the text; 0 when there is none.
int32_t LeadingInteger(const std::string& text) {
  return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// The whole text as a decimal integer, or the fallback when it is not one.
int32_t WholeInteger(const std::string& text, int32_t fallback) {
  // An empty text must be caught here: strtol would stop at its terminator and the test below
  // would accept it as 0.
  if (text.empty()) return fallback;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  // Anything left after the digits rejects the whole text, so "12a" gives the fallback and not 12.
  return *end == '\0' ? static_cast<int32_t>(value) : fallback;
}

std::string Lower(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 0x7F can be as plain char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A 16-bit word of a value by the element's byte order.
uint16_t Word(const DcmTag& tag, size_t index) {
  // `index` counts words, not bytes. Nothing is checked here: callers make sure that 2 * index + 2
  // bytes are present.
  const uint8_t* p = tag.data.data() + 2 * index;
  return tag.bigEndian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

}  // namespace

void VOILut::SetDescriptor(const DcmTag& descriptor) {
  // A descriptor is three 16-bit words; a shorter one leaves the table as it was.
  if (descriptor.data.size() < 6) return;
  uint16_t count = Word(descriptor, 0);
  entries = count == 0 ? 65536u : count;  // 0 stands for 2^16 entries
  firstMapped = Word(descriptor, 1);
  bits = static_cast<int16_t>(Word(descriptor, 2));
  // Sized once the descriptor's fields are in place. The zeros replace the data of an earlier
  // descriptor until SetData succeeds.
  data.assign(ExpectedSize(), 0);
}

bool VOILut::SetData(const DcmTag& lutData) {
  // No entries means that no descriptor has been taken yet, so the data could not be checked. On
  // failure the table's data stays unchanged.
  if (entries == 0 || lutData.length != lutData.data.size()) return false;
  if (bits == 8 && lutData.data.size() == size_t{2} * entries) {
    // 8-bit entries one to a word (US or OW, as the standard encodes LUT Data): the
    // value is the word's low byte, or its high byte where a writer put it there.
    std::vector<uint16_t> words(entries);
    // The largest word decides for the whole table, not entry by entry. Words 0x0010 and 0x00FF
    // give 0x10 and 0xFF from the low bytes; 0x1000 and 0xFF00 give the same entries from the high
    // bytes.
    uint16_t largest = 0;
    for (size_t i = 0; i < entries; ++i) largest = std::max(largest, words[i] = Word(lutData, i));
    data.resize(entries);
    for (size_t i = 0; i < entries; ++i) data[i] = static_cast<uint8_t>(largest > 0xFF ? words[i] >> 8 : words[i]);
    return true;
  }
  if (lutData.data.size() != ExpectedSize()) return false;
  data = lutData.data;
  // Wider entries are held low byte first whatever order they were encoded in; 8-bit entries
  // packed one to a byte have no order to change.
  if (lutData.bigEndian && bits != 8) SwapUnits(data, 2);
  return true;
}

uint8_t PaletteTable::Map(int32_t stored) const {
  // An unfinished table maps everything to 0, and the index below relies on a complete one.
  if (!Complete()) return 0;
  // Stored values outside the table take its first or last entry: with 256 entries from 0, a
  // stored 300 uses entry 255. The 64-bit arithmetic keeps the subtraction from overflowing.
  int64_t index = std::clamp<int64_t>(int64_t{stored} - firstMapped, 0, int64_t{entries} - 1);
  uint16_t value = data[static_cast<size_t>(index)];
  // Wider entries are reduced to their high byte, so 0xAB00 becomes 0xAB.
  return bits == 8 ? static_cast<uint8_t>(value) : static_cast<uint8_t>(value >> 8);
}

uint16_t TImages::StoredSamples() const {
  // Palette pixels store one index each, so this answer comes before the colour flag is looked at.
  if (pixelForm == PixelForm::Palette) return 1;
  return colour ? 3 : 1;
}

uint64_t TImages::FrameSize() const {
  // Two neighbouring pixels share one pair of chroma samples, so four samples cover two pixels:
  // 512 x 512 at 8 bits takes 524288 bytes.
  if (pixelForm == PixelForm::YbrFull422) return uint64_t{rows} * columns * 2 * (bitsAllocated / 8);
  // The division by 8 comes last, so allocations that are not whole bytes count in full: 512 x 512
  // at 12 bits is 393216 bytes. The 64-bit start keeps the product from overflowing 32 bits.
  return uint64_t{rows} * columns * StoredSamples() * bitsAllocated / 8;
}

// The size of a frame as held for display, unlike FrameSize, which follows the stored form. Colour
// takes three bytes a pixel whatever the allocated bits. An unsupported form gives 0, which
// FrameDrawable treats as not drawable.
uint64_t TImages::DisplayFrameSize() const {
  if (pixelForm == PixelForm::Unsupported) return 0;
  if (colour) return uint64_t{rows} * columns * 3;
  return uint64_t{rows} * columns * (bitsAllocated / 8);
}

bool TImages::FrameDrawable(uint32_t frame) const {
  uint64_t size = DisplayFrameSize();
  // Both lists are bounds-checked before indexing, as their lengths may differ. The test for a
  // size above 0 matters because an empty frame would otherwise pass the comparison with a size of
  // 0.
  return frame < LFrames.size() && frame < normalised_.size() && normalised_[frame] && size > 0 &&
         LFrames[frame].size() >= size;
}

// While `preview` is set, frame 0 can be drawn but does not count as ready; other frames are not
// affected by it.
bool TImages::FrameReady(uint32_t frame) const { return FrameDrawable(frame) && !(frame == 0 && preview); }

int32_t TImages::StoredValue(uint16_t raw) const {
  // A missing or impossible number of stored bits is taken as the full 16.
  int bits = bitsStored == 0 || bitsStored > 16 ? 16 : bitsStored;
  int shift = 0;
  // Moves the sample down when its bits do not start at bit 0: 12 bits stored with high bit 15
  // give a shift of 4. A high bit too low for the stored bits would make the shift negative, so it
  // is ignored.
  if (highBitGiven && highBit < 16 && highBit + 1 >= bits) shift = highBit + 1 - bits;
  uint32_t value = (uint32_t{raw} >> shift) & ((1u << bits) - 1);
  // Two's complement within the stored bits: with 12 bits, 0xFFF has its top bit set and becomes
  // 4095 - 4096 = -1.
  if (pixelRepresentation == 1 && (value & (1u << (bits - 1)))) return static_cast<int32_t>(value) - (1 << bits);
  return static_cast<int32_t>(value);
}

double TImages::ModalitySlope() const {
  // The double parsed from the text is more exact than the float, but is used only while it still
  // rounds to that float. If `rescaleSlope` has been given another value, that value wins over the
  // old text.
  return static_cast<float>(rescaleSlopeText) == rescaleSlope ? rescaleSlopeText : rescaleSlope;
}

double TImages::ModalityIntercept() const {
  // The same rule as for the slope.
  return static_cast<float>(rescaleInterceptText) == rescaleIntercept ? rescaleInterceptText : rescaleIntercept;
}

void TImages::ModalityRange(int64_t& low, int64_t& high) const {
  // Without a usable number of stored bits the allocated bits stand in, capped at 16, and the next
  // line keeps at least one bit so that the shifts below stay valid.
  int bits = bitsStored == 0 || bitsStored > 16 ? std::min<int>(bitsAllocated, 16) : bitsStored;
  bits = std::max(bits, 1);
  // For 12 bits this gives -2048 to 2047 when signed and 0 to 4095 when unsigned.
  int64_t storedLow = pixelRepresentation == 1 ? -(int64_t{1} << (bits - 1)) : 0;
  int64_t storedHigh = pixelRepresentation == 1 ? (int64_t{1} << (bits - 1)) - 1 : (int64_t{1} << bits) - 1;
  // A slope of 0 would collapse the range to one value, so the stored range is given unscaled,
  // without the intercept.
  if (rescaleSlope == 0) {
    low = storedLow;
    high = storedHigh;
    return;
  }
  // Both ends are transformed and then sorted, because a negative slope swaps them. Unsigned
  // 12-bit data with slope 1 and intercept -1024 gives -1024 to 3071.
  double a = storedLow * ModalitySlope() + ModalityIntercept();
  double b = storedHigh * ModalitySlope() + ModalityIntercept();
  // The limits keep extreme slopes or intercepts within what an int64_t can hold before the
  // conversion.
  low = static_cast<int64_t>(std::clamp(std::min(a, b), -1e12, 1e12));
  high = static_cast<int64_t>(std::clamp(std::max(a, b), -1e12, 1e12));
}

// Copies one element into its field; tags without a case are ignored. An element that comes again
// overwrites the earlier value, except where a case says otherwise. The text is trimmed and cut at
// the first NUL.
void TImages::ReadTag(const DcmTag& tag) {
  const std::string text = tag.GetString();
  switch (Key(tag.group, tag.element)) {
    case Key(0x0010, 0x0010): patientName = text; break;
    case Key(0x0010, 0x0020): patientID = text; break;
    case Key(0x0010, 0x0030): patientBirthDate = text; break;
    case Key(0x0010, 0x1010): patientAge = text; break;
    case Key(0x0010, 0x0040): patientSex = text; break;
    case Key(0x0010, 0x4000): patientComments = text; break;
    case Key(0x0008, 0x0020): studyDate = text; break;
    case Key(0x0008, 0x0030): studyTime = text; break;
    case Key(0x0008, 0x1030): studyDescription = text; break;
    case Key(0x0008, 0x1070): operatorsName = text; break;
    case Key(0x0008, 0x1090): modelName = text; break;
    case Key(0x0008, 0x0070): {
      manufacturer = text;
      // Matched in lower case and anywhere in the name. If both names occur the second test wins,
      // and a later (0028,0402) replaces the mark altogether.
      std::string lower = Lower(text);
      if (lower.find("instrumentarium") != std::string::npos) calibrationMark = "INSTRUMENTARIUM";
      if (lower.find("soredex") != std::string::npos) calibrationMark = "SOREDEX";
      break;
    }
    case Key(0x0008, 0x0060): modality = text; break;
    case Key(0x0008, 0x0080): institutionName = text; break;
    case Key(0x0008, 0x0090): referringPhysician = text; break;
    case Key(0x0008, 0x0016): sopClassUID = text; break;
    case Key(0x0008, 0x0018): sopInstanceUID = text; break;
    case Key(0x0020, 0x000D): studyInstanceUID = text; break;
    case Key(0x0020, 0x000E): seriesInstanceUID = text; break;
    case Key(0x0008, 0x103E): seriesDescription = text; break;
    case Key(0x0008, 0x0032): acquisitionTime = text; break;
    case Key(0x0008, 0x0033): contentTime = text; break;
    case Key(0x0018, 0x0010): contrastAgent = text; break;
    case Key(0x0018, 0x1030): protocolName = text; break;
    case Key(0x0028, 0x1090): recommendedViewingMode = text; break;
    case Key(0x0018, 0x0040): cineRate = text; break;
    case Key(0x0018, 0x1063): frameTime = text; break;
    case Key(0x0008, 0x1010): stationName = text; break;
    case Key(0x0008, 0x0050): accessionNumber = text; break;
    case Key(0x0020, 0x0010): studyID = text; break;
    case Key(0x0020, 0x0032): imagePosition = text; break;
    case Key(0x0020, 0x0037): imageOrientation = text; break;
    case Key(0x0020, 0x0052): frameOfReferenceUID = text; break;
    case Key(0x0018, 0x1210): convolutionKernel = text; break;
    case Key(0x0020, 0x4000): imageComments = text; break;
    case Key(0x0032, 0x1060):
      // Only a substitute: it never displaces comments already read from (0020,4000), which comes
      // earlier in tag order.
      if (imageComments.empty()) imageComments = text;
      break;
    case Key(0x0018, 0x0050): sliceThickness = tag.GetFloat(); break;
    case Key(0x0018, 0x0060): kvp = tag.GetFloat(); break;
    case Key(0x0018, 0x0080): repetitionTime = tag.GetFloat(); break;
    case Key(0x0018, 0x0081): echoTime = tag.GetFloat(); break;
    case Key(0x0018, 0x0083): numberOfAverages = tag.GetFloat(); break;
    case Key(0x0018, 0x0088): spacingBetweenSlices = tag.GetFloat(); break;
    case Key(0x0018, 0x1100): reconstructionDiameter = tag.GetFloat(); break;
    case Key(0x0018, 0x1120): gantryTilt = tag.GetFloat(); break;
    case Key(0x0018, 0x1150): exposureTime = tag.GetFloat(); break;
    case Key(0x0018, 0x1151): tubeCurrent = tag.GetFloat(); break;
    case Key(0x0018, 0x1152): exposure = text; break;
    case Key(0x0018, 0x1164):
      imagerPixelSpacing[0] = tag.GetFloatN(0);
      imagerPixelSpacing[1] = tag.GetFloatN(1);
      break;
    case Key(0x0018, 0x1190): focalSpot = text; break;
    case Key(0x0018, 0x1191): anodeTargetMaterial = text; break;
    case Key(0x0018, 0x11A0): bodyPartThickness = text; break;
    case Key(0x0018, 0x11A2): compressionForce = text; break;
    case Key(0x0018, 0x5101): viewPosition = text; break;
    case Key(0x0020, 0x0011): seriesNumber = LeadingInteger(text); break;
    case Key(0x0020, 0x0012): acquisitionNumber = LeadingInteger(text); break;
    case Key(0x0020, 0x0013): instanceNumber = LeadingInteger(text); break;
    case Key(0x0020, 0x0062): imageLaterality = text; break;
    case Key(0x0020, 0x1041): sliceLocation = tag.GetFloat(); break;
    // A count that is not a plain integer is taken as a single frame.
    case Key(0x0028, 0x0008): numberOfFrames = WholeInteger(text, 1); break;
    case Key(0x0008, 0x2144): frameRate = WholeInteger(text, 10); break;
    case Key(0x0028, 0x0002):
      samplesPerPixel = tag.GetUS();
      // Tells an element that was present from one that was absent, since GetUS gives 0 for an
      // unusable value too.
      samplesPerPixelGiven = true;
      break;
    case Key(0x0028, 0x0004):
      photometricInterpretation = text;
      // Exact comparisons: other texts, palette images among them, leave both flags false here.
      colour = text == "RGB" || text == "YBR_FULL_422";
      inverted = text == "MONOCHROME1";
      break;
    case Key(0x0028, 0x0006): planarConfiguration = static_cast<int16_t>(tag.GetUS()); break;
    case Key(0x0028, 0x0010): rows = tag.GetUS(); break;
    case Key(0x0028, 0x0011): columns = tag.GetUS(); break;
    case Key(0x0028, 0x0100): bitsAllocated = tag.GetUS(); break;
    case Key(0x0028, 0x0101): bitsStored = tag.GetUS(); break;
    case Key(0x0028, 0x0102):
      highBit = tag.GetUS();
      // StoredValue shifts samples only when this is set; otherwise a missing high bit would look
      // like a real 0.
      highBitGiven = true;
      break;
    case Key(0x0028, 0x1101):
    case Key(0x0028, 0x1102):
    case Key(0x0028, 0x1103):
    case Key(0x0028, 0x1201):
    case Key(0x0028, 0x1202):
    case Key(0x0028, 0x1203): ReadPalette(tag); break;
    case Key(0x0028, 0x0103): pixelRepresentation = static_cast<int16_t>(tag.GetUS()); break;
    case Key(0x0028, 0x0030):
      pixelSpacing[0] = tag.GetFloatN(0);
      pixelSpacing[1] = tag.GetFloatN(1);
      break;
    case Key(0x0028, 0x1041): intensitySign = static_cast<int16_t>(tag.GetUS()); break;
    case Key(0x0028, 0x0402): calibrationMark = text; break;
    case Key(0x0028, 0x1050): windowCentre = tag.GetFloat(); break;
    case Key(0x0028, 0x1051): windowWidth = tag.GetFloat(); break;
    case Key(0x0028, 0x1052):
      rescaleIntercept = tag.GetFloat();
      // The same text is kept in double precision for ModalityIntercept; the two must be set
      // together, as must the slope's pair below.
      rescaleInterceptText = std::strtod(text.c_str(), nullptr);
      break;
    case Key(0x0028, 0x1053):
      rescaleSlope = tag.GetFloat();
      rescaleSlopeText = std::strtod(text.c_str(), nullptr);
      break;
    case Key(0x0040, 0x8302): entranceDose = text; break;
    case Key(0x0028, 0x2110): lossy = text == "01"; break;
    default: break;
  }
}

// Fills `lut` from the defined-length items of `sequence` and tells whether table data was
// accepted from at least one. Items after the first are read too and overwrite what came before.
bool TImages::ReadLUT(VOILut& lut, const DcmObj& sequence) {
  bool read = false;
  for (const auto& item : sequence.tags) {
    if (!item->Is(0xFFFE, 0xE000) || !item->HasValue()) continue;
    DcmObj content;
    // The item's bytes are in the same VR encoding as the sequence around them, and parsing
    // depends on this flag.
    content.explicitVR = sequence.explicitVR;
    // A failed parse may leave some elements in `content`; the whole item is passed over, not used
    // in part.
    if (!DcmObj::ParseItem(*item, content)) continue;
    for (const auto& element : content.tags) {
      // The descriptor has to come before its data, as it does in tag order, because SetData
      // refuses data while there are no entries.
      if (element->Is(0x0028, 0x3002) && element->length == 6) lut.SetDescriptor(*element);
      if (element->Is(0x0028, 0x3006) && lut.SetData(*element)) read = true;
    }
  }
  return read;
}

// A palette colour descriptor (0028,110x) or table (0028,120x) of red, green or blue.
void TImages::ReadPalette(const DcmTag& tag) {
  // The last digit picks the colour: 0x1101 and 0x1201 give index 0, 0x1103 and 0x1203 index 2.
  // ReadTag passes only elements ending in 1 to 3, which keeps the index in range.
  PaletteTable& table = palette[(tag.element & 0x000F) - 1];
  if ((tag.element & 0xFF00) == 0x1100) {
    if (tag.data.size() < 6) return;
    uint16_t count = Word(tag, 0);
    table.entries = count == 0 ? 65536u : count;
    // The first mapped value is signed exactly when the descriptor says so by its VR.
    uint16_t first = Word(tag, 1);
    // The word 0xFFF0 is -16 under SS and 65520 under another VR.
    table.firstMapped = tag.vr == "SS" ? static_cast<int16_t>(first) : first;
    table.bits = static_cast<int16_t>(Word(tag, 2));
    // Entries read under an earlier descriptor must not be used with the new count.
    table.data.clear();
    return;
  }
  // The table's length tells 8-bit from 16-bit entries, whatever the descriptor says:
  // writers put 8-bit entries into words too, in the low byte or in the high one.
  table.data.clear();
  // Without a descriptor there is no count to judge the length by, so the table stays empty.
  if (table.entries == 0) return;
  if (tag.data.size() / 2 == table.entries) {
    table.data.resize(table.entries);
    uint16_t largest = 0;
    for (size_t i = 0; i < table.entries; ++i) largest = std::max(largest, table.data[i] = Word(tag, i));
    // Map takes the low byte only for 8 bits. One word above 0xFF shows that the values reach into
    // the high byte, so the table is marked 16-bit and 0xAB00 maps to 0xAB even if the descriptor
    // said 8.
    table.bits = table.bits == 8 && largest <= 0xFF ? 8 : 16;
  } else if (tag.data.size() == table.entries || tag.data.size() == table.entries + 1) {
    // One byte per entry, with room for the padding byte of an odd count: 255 entries arrive as
    // 256 bytes, and the copy below leaves the last one out. Other lengths leave the table empty.
    table.bits = 8;
    table.data.assign(tag.data.begin(), tag.data.begin() + table.entries);
  }
}

void TImages::ReadTomoWL(const DcmObj& sequence) { ReadTomoWLAt(sequence, 0); }

// Walks the elements in order and descends into group 0028 sequences and items, so a window value
// met later replaces an earlier one. `depth` counts the levels entered and is passed to
// ParseNestedSet at each one.
void TImages::ReadTomoWLAt(const DcmObj& sequence, int depth) {
  for (const auto& element : sequence.tags) {
    const DcmTag& tag = *element;
    bool nested = (tag.vr == "SQ" && tag.group == 0x0028) || tag.group == 0xFFFE;
    // Items of undefined length have no value to parse; their elements follow in this same list
    // and are met by the loop itself.
    if (nested && tag.HasValue()) {
      DcmObj content;
      // When the nested set cannot be parsed, what was read of it is dropped and the walk goes on
      // with the next element.
      if (ParseNestedSet(tag, sequence.explicitVR, static_cast<size_t>(depth), content)) ReadTomoWLAt(content, depth + 1);
    } else if (tag.Is(0x0028, 0x1050)) {
      // The first of several values: "40\400" gives 40.
      windowCentre = tag.GetFloatN(0);
    } else if (tag.Is(0x0028, 0x1051)) {
      windowWidth = tag.GetFloatN(0);
    }
  }
}

}  // namespace vrk
