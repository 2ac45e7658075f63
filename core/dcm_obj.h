#pragma once
// One DICOM data set: a flat, ordered list of elements in encoded order. Sequences of
// undefined length stand in the list in place (the SQ element, its items and their
// delimiters); sequences and items of defined length keep their encoded bytes, which
// ParseItem turns into a separate data set on demand.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/dcm_tag.h"

namespace vrk {

class StringGrid;
struct PixelParameters;
struct LossyTransform;

class DcmObj {
 public:
  std::vector<std::unique_ptr<DcmTag>> tags;
  std::string transferSyntax = "1.2.840.10008.1.2";
  std::string photometricInterpretation;  // last seen by the transfer-syntax conversion
  bool explicitVR = false;
  bool bigEndian = false;

  DcmObj() = default;
  virtual ~DcmObj() = default;
  DcmObj(const DcmObj&) = delete;
  DcmObj& operator=(const DcmObj&) = delete;
  DcmObj(DcmObj&&) = default;
  DcmObj& operator=(DcmObj&&) = default;

  // Destroys every element; the transfer syntax and the flags stay.
  void Clear() { tags.clear(); }

  size_t Count() const { return tags.size(); }
  DcmTag& At(size_t position) { return *tags.at(position); }
  const DcmTag& At(size_t position) const { return *tags.at(position); }
  // The element key "(GGGG,EEEE)" of the entry at a position.
  std::string Key(size_t position) const;

  // Appends an element at the end of the list, with no ordering.
  void Append(std::unique_ptr<DcmTag> tag) { tags.push_back(std::move(tag)); }
  void Append(DcmTag&& tag) { tags.push_back(std::make_unique<DcmTag>(std::move(tag))); }

  // Lookups at top level (outside every undefined-length sequence).
  static constexpr size_t kNotFound = static_cast<size_t>(-1);
  // The position of the top-level element (a sequence of undefined length included).
  size_t FindIndex(uint16_t group, uint16_t element) const;
  DcmTag* FindTag(uint16_t group, uint16_t element) const;
  uint16_t GetUS(uint16_t group, uint16_t element) const;
  std::string GetString(uint16_t group, uint16_t element) const;

  // A text element with the dictionary's VR, in tag order or replacing the value.
  void SetTag(uint16_t group, uint16_t element, const std::string& text);
  // Puts the element in tag order at top level, or gives its value to the top-level
  // element with the same tag; keeps the group length element of its group right.
  void InsertTag(std::unique_ptr<DcmTag> tag);
  // Destroys the element at a list position; positions out of range are ignored.
  void DeleteTag(size_t position);

  // Makes `out` a defined-length sequence (or, for group FFFE, an item) whose value
  // is the encoding of `nested`.
  static void EncodeItem(DcmTag& out, uint16_t group, uint16_t element, const DcmObj& nested);
  // Appends to `nested` the elements encoded in the element's value; false when an
  // element cannot be read (those read before stay).
  static bool ParseItem(const DcmTag& tag, DcmObj& nested);

  // Converts the data set in place to another transfer syntax (see
  // transfer_syntax_conversion.cpp). True: the data set is wholly in the target syntax.
  // False: it is not, and is to be discarded.
  bool ConvertTransferSyntax(const std::string& target);
  // Writes native pixel data (the element at `position`) in the target syntax; on return
  // `position` is the last element it inserted. See pixel_compression.cpp.
  bool Comp(size_t& position, const uint8_t* pixels, const PixelParameters& image,
            const std::string& target, float& ratio, LossyTransform& transform);

  // Header listings (see header_listing.h). Both first give the command elements
  // their dictionary VRs.
  void Dump(std::vector<std::string>& lines, int level);
  void DumpToGrid(StringGrid& grid);

  // Part 10 files.
  bool Read(const std::string& path);
  bool ReadRaw(const std::string& path);
  bool Save(const std::string& path, const std::string& sopClassUID,
            const std::string& sopInstanceUID);
  // The same into a new file at `path`, which must not exist, flushed to disk but not
  // renamed: for a caller that names the file in place itself (the image store).
  bool SaveAsNewFile(const std::string& path, const std::string& sopClassUID,
                     const std::string& sopInstanceUID);
  // The same into the open, empty file `fd` (an unnamed one the caller names once it is
  // whole), its writing to disk begun but not waited for: the caller flushes it
  // (platform::FlushOpenFile). `name` is what failures are logged under.
  bool SaveIntoOpenFile(int fd, const std::string& name, const std::string& sopClassUID,
                        const std::string& sopInstanceUID);
};

// Reads a Part 10 file up to the end of the image pixel module's attributes.
bool ReadHeader(DcmObj& dataSet, const std::string& path);

// Appends a text element with the dictionary's VR at the end of the list.
void AddDcmTag(DcmObj& dataSet, uint16_t group, uint16_t element, const std::string& text);

// Bakes a VOI LUT into the pixel data (frame 0) and removes the VOI LUT Sequence; the
// number of elements removed.
size_t ApplyVOILUT(DcmObj& dataSet);

// Appends to `destination` a copy of every element of `source`, the encoded data sets of
// defined-length sequences and items re-encoded in the destination's VR encoding.
bool ReencodeSequences(const DcmObj& source, DcmObj& destination);

// The size of the element's header in the given encoding.
uint32_t EncodedHeaderSize(const DcmTag& tag, bool explicitVR);

}  // namespace vrk
