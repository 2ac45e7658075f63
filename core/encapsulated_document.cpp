// Documents and videos carried inside DICOM objects, written out to be opened by the
// desktop's own viewer, and the frame-buffer copy of the frame reader.
#include <cstring>
#include <string>
#include <vector>

#include "core/decoded_image.h"
#include "core/log_writer.h"
#include "core/uid.h"
#include "core/uids.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace vrk {

namespace {

constexpr const char* kEncapsulatedPDF = "1.2.840.10008.5.1.4.1.1.104.1";

// The fragments of encapsulated pixel data, joined (the offset table left out).
std::vector<uint8_t> JoinedFragments(const DcmObj& dataSet) {
  std::vector<uint8_t> joined;
  size_t i = dataSet.FindIndex(0x7FE0, 0x0010);  // the object's own, never an icon's
  if (i == DcmObj::kNotFound || !dataSet.At(i).IsUndefinedLength()) return joined;
  for (size_t j = i + 2; j < dataSet.Count() && dataSet.At(j).Is(0xFFFE, 0xE000); ++j)
    joined.insert(joined.end(), dataSet.At(j).data.begin(), dataSet.At(j).data.end());
  return joined;
}

}  // namespace

int32_t CopyBuffer(FrameRecord& cell, const uint8_t* source, uint32_t length) {
  cell.assign(source, source + length);
  return static_cast<int32_t>(length);
}

std::string OpenEncapsulated(const DcmObj& dataSet, const std::string& sopClassUID,
                             const std::string& folder) {
  std::string extension;
  std::vector<uint8_t> content;
  if (sopClassUID == kEncapsulatedPDF) {
    extension = ".pdf";
    if (const DcmTag* document = dataSet.FindTag(0x0042, 0x0011)) content = document->data;
  } else if (dataSet.transferSyntax == kMPEG4 || dataSet.transferSyntax == kMPEG2MainProfile) {
    extension = dataSet.transferSyntax == kMPEG4 ? ".mp4" : ".mpg";
    content = JoinedFragments(dataSet);
  }
  if (extension.empty() || content.empty()) return {};
  // The file is named by the object's UID, which came from outside: only a UID of
  // digits and points becomes a file name.
  std::string uid = dataSet.GetString(0x0008, 0x0018);
  if (!IsValidUID(uid)) {
    WriteLog("ERROR, OpenEncapsulated, unsafe SOP Instance UID");
    return {};
  }
  std::string path = platform::JoinPath(folder, uid + extension);
  std::string error;
  if (!platform::WriteFileAtomically(path, content.data(), content.size(), error)) {
    WriteLog("ERROR, OpenEncapsulated, " + error);
    return {};
  }
  platform::OpenWithShell(path);
  return path;
}

}  // namespace vrk
