// Headerless files: a bare implicit VR little-endian data set, as older equipment
// wrote it. Dates and times written with separators are normalised, and the UIDs the
// file lacks are made from its study date, study time and patient ID, so that the
// images of one study group together again.
#include <string>

#include "core/buf_data.h"
#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "platform/files.h"

namespace vrk {

namespace {

constexpr size_t kMaxUIDLength = 64;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string RawText(const DcmTag& tag) {
  return std::string(tag.data.begin(), tag.data.end());
}

void SetText(DcmTag& tag, const std::string& text) {
  tag.SetValue(static_cast<uint32_t>(text.size()), reinterpret_cast<const uint8_t*>(text.data()));
}

// yyyy?mm?dd with real separators becomes yyyymmdd; other forms stay.
void NormaliseDate(DcmTag& tag) {
  if (tag.vr != "DA" || tag.length != 10) return;
  std::string t = Trim(RawText(tag));
  if (t.size() != 10 || IsDigit(t[4]) || IsDigit(t[7])) return;
  SetText(tag, t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2));
}

// hh?mm?ss with real separators becomes hhmmss (anything after the seconds drops);
// a time already written as digits stays as it is.
void NormaliseTime(DcmTag& tag) {
  if (tag.vr != "TM" || !tag.HasValue()) return;
  std::string t = Trim(RawText(tag));
  if (t.size() < 8 || IsDigit(t[2]) || IsDigit(t[5])) return;
  SetText(tag, t.substr(0, 2) + t.substr(3, 2) + t.substr(6, 2));
}

// Digits and single points only: any other character becomes the digit of its byte
// value modulo 9, an empty component becomes "0", and a component's leading "0"
// becomes "1" (as the rest of the system writes its UIDs).
std::string UIDComponent(const std::string& text) {
  std::string out = text.empty() ? "0" : text;
  for (char& c : out)
    if (!IsDigit(c)) c = static_cast<char>('0' + static_cast<unsigned char>(c) % 9);
  if (out[0] == '0') out[0] = '1';
  return out;
}

struct NotedTexts {
  std::string studyDate, studyTime, acquisitionTime, contentTime;
  std::string sopInstanceUID, modality, patientID, studyUID, seriesUID, instanceNumber,
      seriesNumber;
};

void Note(const DcmTag& tag, NotedTexts& noted) {
  if (tag.group == 0x0008) {
    switch (tag.element) {
      case 0x0020: noted.studyDate = tag.GetString(); break;
      case 0x0030: noted.studyTime = tag.GetString(); break;
      case 0x0032: noted.acquisitionTime = tag.GetString(); break;
      case 0x0033: noted.contentTime = tag.GetString(); break;
      case 0x0018: noted.sopInstanceUID = tag.GetString(); break;
      case 0x0060: noted.modality = tag.GetString(); break;
      default: break;
    }
  } else if (tag.group == 0x0010 && tag.element == 0x0020) {
    noted.patientID = tag.GetString();
  } else if (tag.group == 0x0020) {
    switch (tag.element) {
      case 0x000D: noted.studyUID = tag.GetString(); break;
      case 0x000E: noted.seriesUID = tag.GetString(); break;
      case 0x0013: noted.instanceNumber = tag.GetString(); break;
      case 0x0011: noted.seriesNumber = tag.GetString(); break;
      default: break;
    }
  }
}

// The base "9999.<date>.<time>.<patient ID>", within `budget` characters: a long
// patient ID keeps its last characters.
std::string UIDBase(const NotedTexts& noted, size_t budget) {
  // A date is 8 characters and a time's whole seconds 6: longer texts are cut there.
  std::string head = "9999." + UIDComponent(noted.studyDate.substr(0, 8)) + "." +
                     UIDComponent(noted.studyTime.substr(0, 6)) + ".";
  std::string patient = UIDComponent(noted.patientID);
  size_t room = budget > head.size() + 1 ? budget - head.size() : 1;
  if (patient.size() > room) patient = UIDComponent(patient.substr(patient.size() - room));
  return head + patient;
}

// A last component appended to a base, the whole kept within 64 characters.
std::string WithComponent(const std::string& base, const std::string& component) {
  std::string last = UIDComponent(component);
  size_t room = kMaxUIDLength - base.size() - 1;
  if (last.size() > room) last = UIDComponent(last.substr(last.size() - room));
  return base + "." + last;
}

void SupplyMissingUIDs(DcmObj& dataSet, const NotedTexts& noted) {
  // Room for the longest last component that the SOP instance UID appends.
  const size_t kLastComponentRoom = 12;
  std::string base = UIDBase(noted, kMaxUIDLength - kLastComponentRoom - 1);
  if (noted.sopInstanceUID.empty()) {
    std::string time = noted.acquisitionTime.empty() ? noted.contentTime : noted.acquisitionTime;
    if (noted.modality == "CT") dataSet.SetTag(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.2");
    dataSet.SetTag(0x0008, 0x0018, WithComponent(base, time + noted.instanceNumber));
  }
  if (noted.studyUID.empty()) dataSet.SetTag(0x0020, 0x000D, base);
  if (noted.seriesUID.empty())
    dataSet.SetTag(0x0020, 0x000E,
                   WithComponent(base, noted.seriesNumber.empty() ? "1" : noted.seriesNumber));
}

}  // namespace

bool DcmObj::ReadRaw(const std::string& path) {
  if (!platform::FileExists(path)) return false;
  BufData buffer(false);
  return buffer.LoadFromFile(path) && ReadHeaderless(*this, buffer, path);
}

bool ReadHeaderless(DcmObj& dataSet, BufData& buffer, const std::string& name) {
  dataSet.explicitVR = false;
  const auto& bytes = buffer.ms.bytes;
  if (bytes.size() < 2 || bytes[0] != 0x08 || bytes[1] != 0x00) {
    WriteLog("ERROR: DcmObj::Read, " + name);
    return false;
  }
  buffer.ms.position = 0;
  bool read = buffer.ReadDataSet(dataSet);

  NotedTexts noted;
  for (auto& entry : dataSet.tags) {
    NormaliseDate(*entry);
    NormaliseTime(*entry);
    Note(*entry, noted);
  }
  SupplyMissingUIDs(dataSet, noted);
  if (!read) WriteLog("ERROR: DcmObj::Read, " + name);
  return read;
}

}  // namespace vrk
