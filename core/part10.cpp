// DICOM Part 10 files: preamble, "DICM", the file meta group and the data set.
#include <algorithm>
#include <string>

#include "core/buf_data.h"
#include "core/log_writer.h"
#include "core/uid.h"
#include "core/uids.h"
#include "core/value_swap.h"
#include "platform/files.h"

namespace vrk {

namespace {

constexpr size_t kPreambleSize = 128;
constexpr size_t kMetaStart = 132;      // after the preamble and "DICM"
constexpr size_t kGroupLengthValue = 140;
constexpr size_t kAfterGroupLength = 144;

// Writes an explicit-VR little-endian UI element, padded with one NUL to even length.
void WriteUI(BufData& out, uint16_t element, const std::string& uid) {
  std::string value = uid;
  if (value.size() % 2 != 0) value.push_back('\0');
  out.WriteTag(0x0002, element, static_cast<uint32_t>(value.size()),
               reinterpret_cast<const uint8_t*>(value.data()), "UI", true);
}

// The encoding that a transfer syntax implies for the data set.
void ApplyTransferSyntax(DcmObj& dataSet) {
  dataSet.explicitVR = dataSet.transferSyntax != kImplicitVRLittleEndian;
  if (dataSet.transferSyntax == kExplicitVRBigEndian) dataSet.bigEndian = true;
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

bool BufData::SaveToFile(const std::string& path) {
  if (ms.Size() == 0) {
    WriteLog("ERROR, BufData::SaveToFile, ms->Size==0");
    return false;
  }
  std::string error;
  if (!platform::WriteFileAtomically(path, ms.bytes.data(), ms.Size(), error)) {
    WriteLog("ERROR, BufData::SaveToFile, " + (error.empty() ? std::string("Exception") : error));
    return false;
  }
  return true;
}

bool BufData::ReadMeta(std::string& transferSyntax) {
  static const uint8_t kMagic[4] = {'D', 'I', 'C', 'M'};
  if (ms.Size() < kMetaStart || !std::equal(kMagic, kMagic + 4, ms.bytes.begin() + kPreambleSize)) {
    ms.Clear();
    return false;
  }
  ms.position = kMetaStart;
  transferSyntax.clear();
  while (!ms.AtEnd()) {
    size_t start = ms.position;
    uint16_t group = ReadUS();
    // The data set may be in another encoding: look no further than its first
    // element. Anything outside group 0002 (also the illegal groups 0000 and 0001
    // that some writers put first) belongs to it.
    if (group != 0x0002) {
      ms.position = start;
      return true;
    }
    ms.position = start;
    DcmTag tag;
    ReadStatus status = ReadElement(tag, true, false);
    if (status == ReadStatus::EndOfStream) break;
    if (status == ReadStatus::Failed) return false;
    if (tag.Is(0x0002, 0x0010) && transferSyntax.empty()) transferSyntax = tag.GetString();
  }
  ms.position = ms.Size();
  return true;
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

bool DcmObj::Read(const std::string& path) {
  if (!platform::FileExists(path)) {
    WriteLog("ERROR, DcmObj::Read, File does not exist: " + path);
    return false;
  }
  BufData buffer(false);
  return buffer.LoadFromFile(path) && ReadPart10(*this, buffer, path, Part10Extent::Whole);
}

bool ReadHeader(DcmObj& dataSet, const std::string& path) {
  if (!platform::FileExists(path)) return false;
  BufData buffer(false);
  return buffer.LoadFromFile(path) && ReadPart10(dataSet, buffer, path, Part10Extent::Header);
}

bool ReadPart10(DcmObj& dataSet, BufData& buffer, const std::string& name, Part10Extent extent) {
  if (!buffer.ReadMeta(dataSet.transferSyntax)) return false;
  bool header = extent == Part10Extent::Header;
  if (!header && dataSet.transferSyntax == kDeflatedExplicitVRLittleEndian) {
    // Its data set is a zlib stream: read as explicit VR it would give garbage.
    WriteLog("ERROR, DcmObj::Read, deflated transfer syntax is not supported: " + name);
    return false;
  }
  ApplyTransferSyntax(dataSet);
  buffer.bigEndian = dataSet.bigEndian;
  bool read = header ? buffer.ReadHeaderSet(dataSet, dataSet.explicitVR) : buffer.ReadDataSet(dataSet);
  if (!read) WriteLog((header ? "ERROR: ReadHeader, " : "ERROR: DcmObj::Read, ") + name);
  return read;
}

bool DcmObj::Save(const std::string& path, const std::string& sopClassUID,
                  const std::string& sopInstanceUID) {
  if (transferSyntax == kExplicitVRBigEndian) bigEndian = true;
  BufData buffer(false);
  buffer.WriteMeta(sopClassUID, sopInstanceUID, transferSyntax);
  // The data set is encoded as its transfer syntax says, whatever encoding it was read
  // in: values in the other byte order are swapped and nested sequences re-encoded on
  // the way out, so the file never contradicts its own meta header.
  buffer.bigEndian = transferSyntax == kExplicitVRBigEndian;
  EncodingChange change{transferSyntax != kImplicitVRLittleEndian, explicitVR};
  if (!WriteElementsInOrder(buffer, *this, change)) {
    WriteLog("ERROR, DcmObj::Save, " + path);
    return false;
  }
  return buffer.SaveToFile(path);
}

}  // namespace vrk
