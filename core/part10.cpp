// DICOM Part 10 files: preamble, "DICM", the file meta group and the data set.
#include <algorithm>
#include <string>

#include "core/buf_data.h"
#include "core/data_set_reader.h"
#include "core/file_source.h"
#include "core/log_writer.h"
#include "core/part10_meta.h"
#include "core/uid.h"
#include "core/uids.h"
#include "core/value_swap.h"
#include "platform/files.h"

namespace vrk {

namespace {

constexpr size_t kPreambleSize = part10::kPreambleSize;
constexpr size_t kGroupLengthValue = 140;
constexpr size_t kAfterGroupLength = 144;

// Writes an explicit-VR little-endian UI element, padded with one NUL to even length.
void WriteUI(BufData& out, uint16_t element, const std::string& uid) {
  std::string value = uid;
  if (value.size() % 2 != 0) value.push_back('\0');
  out.WriteTag(0x0002, element, static_cast<uint32_t>(value.size()),
               reinterpret_cast<const uint8_t*>(value.data()), "UI", true);
}

}  // namespace

bool BufData::LoadFromFile(const std::string& path) {
  std::string error;
  ms.Clear();
  if (!platform::ReadWholeFile(path, ms.bytes, error)) {
    WriteLog("ERROR, BufData::LoadFromFile, " + (error.empty() ? std::string("Exception") : error));
    return false;
  }
  if (ms.Size() == 0) {
    WriteLog("ERROR, BufData::LoadFromFile, ms->Size==0");
    return false;
  }
  return true;
}

std::vector<platform::ByteRange> BufData::FilePieces() const {
  // The stream's own bytes with the referred values between them, for one gathered write.
  std::vector<platform::ByteRange> pieces;
  size_t from = 0;
  for (const MemoryStream::ReferredValue& value : ms.referred) {
    pieces.push_back({ms.bytes.data() + from, value.at - from});
    pieces.push_back({value.data, value.size});
    from = value.at;
  }
  pieces.push_back({ms.bytes.data() + from, ms.Size() - from});
  return pieces;
}

namespace {

// The check and the log line that every save of a buffer shares: `write` puts the bytes
// somewhere and says why it could not.
template <typename Write>
bool SaveWith(size_t size, const char* who, Write write) {
  if (size == 0) {
    WriteLog(std::string("ERROR, BufData::") + who + ", ms->Size==0");
    return false;
  }
  std::string error;
  if (write(error)) return true;
  WriteLog(std::string("ERROR, BufData::") + who + ", " + (error.empty() ? std::string("Exception") : error));
  return false;
}

}  // namespace

bool BufData::SaveToFile(const std::string& path) {
  return SaveWith(ms.TotalSize(), "SaveToFile", [&](std::string& error) {
    return ms.referred.empty() ? platform::WriteFileAtomically(path, ms.bytes.data(), ms.Size(), error)
                               : platform::WriteFileAtomically(path, FilePieces(), error);
  });
}

bool BufData::SaveToNewFile(const std::string& path) {
  return SaveWith(ms.TotalSize(), "SaveToNewFile",
                  [&](std::string& error) { return platform::WriteNewFileFlushed(path, FilePieces(), error); });
}

bool BufData::SaveIntoOpenFile(int fd, const std::string& name) {
  return SaveWith(ms.TotalSize(), "SaveIntoOpenFile", [&](std::string& error) {
    if (platform::WriteOpenFile(fd, FilePieces(), error)) return true;
    error += ": " + name;
    return false;
  });
}

bool BufData::ReadMeta(std::string& transferSyntax) {
  ms.position = 0;
  if (ReadMetaFrom(ms, transferSyntax)) return true;
  ms.Clear();
  return false;
}

void BufData::WriteMeta(const std::string& sopClassUID, const std::string& sopInstanceUID,
                        const std::string& transferSyntax) {
  bool order = bigEndian;
  bigEndian = false;
  const uint8_t zeros[kPreambleSize] = {};
  ms.Write(zeros, kPreambleSize);
  ms.Write("DICM", 4);
  const uint8_t groupLength[4] = {0, 0, 0, 0};
  WriteTag(0x0002, 0x0000, 4, groupLength, "UL", true);
  const uint8_t version[2] = {0x00, 0x01};
  WriteTag(0x0002, 0x0001, 2, version, "OB", true);
  WriteUI(*this, 0x0002, sopClassUID);
  WriteUI(*this, 0x0003, sopInstanceUID);
  WriteUI(*this, 0x0010, transferSyntax);
  WriteUI(*this, 0x0012, ImplementationClassUID());
  // An SH value is padded with a space to even length (a NUL there is not valid SH).
  static const char kVersionName[12] = {'Z', 'e', 'l', 'v', 'a', 'n', 'i', 'S', 'o', 'f', 't', ' '};
  WriteTag(0x0002, 0x0013, 12, reinterpret_cast<const uint8_t*>(kVersionName), "SH", true);
  size_t end = ms.position;
  ms.position = kGroupLengthValue;
  WriteUL(static_cast<uint32_t>(ms.Size() - kAfterGroupLength));
  ms.position = end;
  bigEndian = order;
}

namespace {

// Reads a Part 10 file from the start of a source.
template <typename Source>
bool ReadPart10From(DcmObj& dataSet, Source& source, const std::string& name, Part10Extent extent) {
  if (!ReadMetaFrom(source, dataSet.transferSyntax)) return false;
  bool header = extent == Part10Extent::Header;
  if (!header && dataSet.transferSyntax == kDeflatedExplicitVRLittleEndian) {
    // Its data set is a zlib stream: read as explicit VR it would give garbage.
    WriteLog("ERROR, DcmObj::Read, deflated transfer syntax is not supported: " + name);
    return false;
  }
  ApplyTransferSyntax(dataSet);
  bool read = header ? ReadHeaderSetFrom(source, dataSet, dataSet.explicitVR, dataSet.bigEndian)
                     : ReadDataSetFrom(source, dataSet, dataSet.bigEndian);
  if (!read) WriteLog((header ? "ERROR: ReadHeader, " : "ERROR: DcmObj::Read, ") + name);
  return read;
}

// A file read in one pass, its values straight into their elements (see FileSource).
bool ReadPart10File(DcmObj& dataSet, const std::string& path, Part10Extent extent) {
  FileSource file;
  std::string error;
  if (!file.Open(path, error)) {
    WriteLog("ERROR, BufData::LoadFromFile, " + (error.empty() ? std::string("Exception") : error));
    return false;
  }
  if (file.Size() == 0) {
    WriteLog("ERROR, BufData::LoadFromFile, ms->Size==0");
    return false;
  }
  bool read = ReadPart10From(dataSet, file, path, extent);
  if (file.Failed()) {
    // Cut short by a failing disk or a file that shrank: not a data set to trust.
    WriteLog("ERROR, BufData::LoadFromFile, " + file.Error() + ": " + path);
    return false;
  }
  return read;
}

}  // namespace

bool DcmObj::Read(const std::string& path) {
  if (!platform::FileExists(path)) {
    WriteLog("ERROR, DcmObj::Read, File does not exist: " + path);
    return false;
  }
  return ReadPart10File(*this, path, Part10Extent::Whole);
}

bool ReadHeader(DcmObj& dataSet, const std::string& path) {
  if (!platform::FileExists(path)) return false;
  return ReadPart10File(dataSet, path, Part10Extent::Header);
}

bool ReadPart10(DcmObj& dataSet, BufData& buffer, const std::string& name, Part10Extent extent) {
  buffer.ms.position = 0;
  buffer.bigEndian = false;
  return ReadPart10From(dataSet, buffer.ms, name, extent);
}

namespace {

// The data set as a Part 10 stream, its large values referred to where they are held.
bool EncodePart10(DcmObj& dataSet, BufData& buffer, const std::string& sopClassUID,
                  const std::string& sopInstanceUID, const std::string& path) {
  if (dataSet.transferSyntax == kExplicitVRBigEndian) dataSet.bigEndian = true;
  // The data set stands unchanged until the file is written: its large values go from
  // their elements to the file without a copy in between.
  buffer.ms.referLargeValues = true;
  buffer.WriteMeta(sopClassUID, sopInstanceUID, dataSet.transferSyntax);
  // The data set is encoded as its transfer syntax says, whatever encoding it was read
  // in: values in the other byte order are swapped and nested sequences re-encoded on
  // the way out, so the file never contradicts its own meta header.
  buffer.bigEndian = dataSet.transferSyntax == kExplicitVRBigEndian;
  EncodingChange change{dataSet.transferSyntax != kImplicitVRLittleEndian, dataSet.explicitVR};
  if (!WriteElementsInOrder(buffer, dataSet, change)) {
    WriteLog("ERROR, DcmObj::Save, " + path);
    return false;
  }
  return true;
}

}  // namespace

bool DcmObj::Save(const std::string& path, const std::string& sopClassUID,
                  const std::string& sopInstanceUID) {
  BufData buffer(false);
  return EncodePart10(*this, buffer, sopClassUID, sopInstanceUID, path) && buffer.SaveToFile(path);
}

bool DcmObj::SaveAsNewFile(const std::string& path, const std::string& sopClassUID,
                           const std::string& sopInstanceUID) {
  BufData buffer(false);
  return EncodePart10(*this, buffer, sopClassUID, sopInstanceUID, path) && buffer.SaveToNewFile(path);
}

bool DcmObj::SaveIntoOpenFile(int fd, const std::string& name, const std::string& sopClassUID,
                              const std::string& sopInstanceUID) {
  BufData buffer(false);
  return EncodePart10(*this, buffer, sopClassUID, sopInstanceUID, name) && buffer.SaveIntoOpenFile(fd, name);
}

}  // namespace vrk
