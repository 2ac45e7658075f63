#pragma once
// Encoding and decoding of elements and data sets over a memory stream. Header fields
// (group, element, length) follow the buffer's byte order; value bytes pass through
// as they are, except where an element's own byte order differs from the buffer's,
// in which case its value is written swapped by its VR.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "core/dcm_tag.h"
#include "platform/files.h"

namespace vrk {

// Bytes seen in place from a position on, as a source of the data-set reader (see
// data_set_reader.h): nested items are parsed without a copy of the value that holds
// them.
class ByteView {
 public:
  ByteView(const uint8_t* bytes, size_t size, size_t position = 0)
      : bytes_(bytes), size_(size), position_(position) {}
  uint64_t Size() const { return size_; }
  uint64_t Position() const { return position_; }
  uint64_t Remaining() const { return position_ < size_ ? size_ - position_ : 0; }
  bool AtEnd() const { return position_ >= size_; }
  // Each false, with nothing read, when fewer than n bytes remain.
  bool Peek(void* destination, size_t n) const;
  bool Read(void* destination, size_t n);
  bool Skip(uint64_t n);
  bool ReadValue(std::vector<uint8_t>& value, size_t n);

 private:
  const uint8_t* bytes_;
  size_t size_;
  size_t position_;
};

// A growable byte buffer with one read and write position.
class MemoryStream {
 public:
  std::vector<uint8_t> bytes;
  size_t position = 0;

  size_t Size() const { return bytes.size(); }
  size_t Position() const { return position; }
  size_t Remaining() const { return position < bytes.size() ? bytes.size() - position : 0; }
  bool AtEnd() const { return position >= bytes.size(); }
  // Copies n bytes out and advances; false (nothing read) when fewer remain.
  bool Read(void* destination, size_t n);
  // The same without advancing.
  bool Peek(void* destination, size_t n) const;
  bool Skip(uint64_t n);
  // n bytes into `value`, advancing; false when fewer remain.
  bool ReadValue(std::vector<uint8_t>& value, size_t n);
  // Writes n bytes at the position, growing the buffer, and advances.
  void Write(const void* source, size_t n);
  void Clear() {
    bytes.clear();
    referred.clear();
    position = 0;
  }

  // A stream that is written out whole while the data set it encodes stands unchanged
  // (DcmObj::Save) may refer to large values where they are held instead of copying
  // them: each referred value belongs before the byte at `at` of `bytes`.
  struct ReferredValue {
    size_t at = 0;
    const uint8_t* data = nullptr;
    size_t size = 0;
  };
  bool referLargeValues = false;
  std::vector<ReferredValue> referred;
  // The bytes written, the referred values included.
  uint64_t TotalSize() const;
};

// The outcome of reading one element.
enum class ReadStatus {
  Ok,
  EndOfStream,  // the stream ended inside the element's header
  Failed,       // a value longer than what remains, or another fault (logged)
};

class BufData {
 public:
  bool bigEndian = false;
  MemoryStream ms;

  explicit BufData(bool bigEndianOrder = false) : bigEndian(bigEndianOrder) {}

  // 0 when fewer bytes remain than the value needs (the position then goes to the end).
  uint16_t ReadUS();
  uint32_t ReadUL();
  void WriteUS(uint16_t value);
  void WriteUL(uint32_t value);

  // Writes one element in the implicit, explicit short or explicit long form. A value
  // that outlives the stream may be referred to rather than copied (see MemoryStream).
  void WriteTag(uint16_t group, uint16_t element, uint32_t length, const uint8_t* value,
                const std::string& vr, bool explicitVR, bool valueOutlivesStream = false);
  void WriteDcmTag(const DcmTag& tag, bool explicitVR);

  // Reads one element at the position; true on success.
  bool ReadTag(DcmTag& tag, bool explicitVR);
  // The same with the reason of a failure and the byte order to read it in.
  ReadStatus ReadElement(DcmTag& tag, bool explicitVR, bool bigEndianOrder);

  // Writes every element of the list, in list order.
  // False only when a value cannot be put into the buffer's byte order.
  bool WriteDataSet(const DcmObj& dataSet);
  // Reads elements from the position to the end of the stream and appends them.
  bool ReadDataSet(DcmObj& dataSet);
  // Reads up to and including the first top-level element past the image pixel
  // module's attributes (or the pixel data).
  bool ReadHeaderSet(DcmObj& dataSet, bool explicitVR);

  // File meta group and whole files.
  bool ReadMeta(std::string& transferSyntax);
  void WriteMeta(const std::string& sopClassUID, const std::string& sopInstanceUID,
                 const std::string& transferSyntax);
  bool LoadFromFile(const std::string& path);
  bool SaveToFile(const std::string& path);
  // Into a new file at `path` (which must not exist), flushed to disk, not renamed.
  bool SaveToNewFile(const std::string& path);
  // Into the open, empty file `fd`, not flushed (platform::WriteOpenFile); `name` for
  // the log.
  bool SaveIntoOpenFile(int fd, const std::string& name);

 private:
  std::vector<platform::ByteRange> FilePieces() const;
};

// How much of a Part 10 file to read.
enum class Part10Extent { Whole, Header };

// Reads a Part 10 file held whole in the buffer (position anywhere); `name` names it
// in log lines. The file readers and the fuzz targets share it.
bool ReadPart10(DcmObj& dataSet, BufData& buffer, const std::string& name, Part10Extent extent);

// Reads a headerless implicit VR little-endian file held whole in the buffer.
bool ReadHeaderless(DcmObj& dataSet, BufData& buffer, const std::string& name);

}  // namespace vrk
