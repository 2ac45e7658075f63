/*
 * Wraps the bytes of an MP4 file, unchanged, in a DICOM dataset for one study. MP42DICOM first
 * settles the series and object UIDs, because MP4Header writes them; AddPictureAttributes then
 * adds what the MP4 says of its picture, and the pixel data closes the dataset. Header attributes
 * are added in ascending tag order, later ones are put in place with SetTag and InsertTag, and the
 * pixel data items are appended, so they have to come last. The only state kept between calls is
 * MP4InstanceCounter.
 */
#include "reports/mp4_dicom.h"

#include <cstdio>

#include "core/log_writer.h"
#include "core/uid.h"
#include "reports/clock_text.h"
#include "reports/mp4_boxes.h"
#include "studydb/image_store.h"
#include "studydb/new_object_uid.h"
#include "studydb/schema.h"

namespace vrk {

std::atomic<int32_t> MP4InstanceCounter{0};

namespace {

// One constant serves the UID base and both stored-UID checks, so the three calls agree on the
// kind.
constexpr const char* kVideoUIDKind = "99";
constexpr uint32_t kMaxFragment = 0xFFFFFFFE;  // the largest even item length

void Add(DcmObj& dataset, uint16_t group, uint16_t element, const std::string& text) {
  AddDcmTag(dataset, group, element, text);
}

// The group is fixed at 0028, so callers give only the element.
void InsertUS(DcmObj& dataset, uint16_t element, uint16_t value) {
  dataset.InsertTag(std::make_unique<DcmTag>(DcmTag::FromUS(0x0028, element, value)));
}

// The cast matters where char is signed: the byte 0xE9 would be negative there and fail the
// comparison with 0x80.
bool HasHighBytes(const DCMStudy& study) {
  for (const std::string* text : {&study.PatientName, &study.PatientID, &study.InstitutionName,
                                  &study.ReferPhysician, &study.StudyDescription, &study.AccessionNumber})
    for (char c : *text)
      if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// The region a dictation covers is the study's: the entire body, in SNOMED CT.
std::unique_ptr<DcmTag> WholeBodyRegion() {
  // Built from the inside out: the code triple goes into an item, the item into the sequence. Both
  // levels are marked explicit VR before they are encoded, matching the explicitVR that MP42DICOM
  // sets on the dataset around them.
  DcmObj code;
  code.explicitVR = true;
  AddDcmTag(code, 0x0008, 0x0100, "38266002");
  AddDcmTag(code, 0x0008, 0x0102, "SCT");
  AddDcmTag(code, 0x0008, 0x0104, "Entire body");
  DcmObj items;
  items.explicitVR = true;
  auto item = std::make_unique<DcmTag>();
  DcmObj::EncodeItem(*item, 0xFFFE, 0xE000, code);
  items.Append(std::move(item));
  auto sequence = std::make_unique<DcmTag>();
  DcmObj::EncodeItem(*sequence, 0x0008, 0x2218, items);
  return sequence;
}

// The attributes of the image modules that the object's IOD asks for and the header
// leaves out, in tag order among the others.
void AddImageModules(DcmObj& dataset, const DCMStudy& study) {
  // ISO_IR 100 is Latin-1. Without this attribute a reader takes the texts for plain ASCII, which
  // is right when no byte is above 0x7F.
  if (HasHighBytes(study)) dataset.SetTag(0x0008, 0x0005, "ISO_IR 100");
  // Attributes written with an empty value are those DICOM wants present even when their value is
  // unknown.
  dataset.SetTag(0x0008, 0x0070, "");
  dataset.InsertTag(WholeBodyRegion());
  dataset.SetTag(0x0020, 0x0010, study.StudyID);
  dataset.SetTag(0x0020, 0x0011, "");
  dataset.SetTag(0x0020, 0x0013, "");
  dataset.SetTag(0x0020, 0x0020, "");
  dataset.InsertTag(std::make_unique<DcmTag>(0x0040, 0x0555, 0, nullptr, "SQ"));
}

// What the object says of its picture: the MP4's first video track, or zeros when the
// file has none (a sound-only file has no picture to describe).
void AddPictureAttributes(DcmObj& dataset, const std::vector<uint8_t>& stream) {
  const MP4VideoTrack video = ReadMP4VideoTrack(stream);
  InsertUS(dataset, 0x0002, 3);
  dataset.SetTag(0x0028, 0x0004, "YBR_PARTIAL_420");
  InsertUS(dataset, 0x0006, 0);
  dataset.SetTag(0x0028, 0x0008, std::to_string(video.frames));
  // Besides leaving the frame time out for a file without a picture, this keeps a frame count of 0
  // out of the division below.
  if (video.found) {
    char frameTime[32];
    // Milliseconds per frame: 10 seconds with 250 frames give "40". Six significant digits keep
    // the text within the 16 characters of a DICOM decimal string.
    std::snprintf(frameTime, sizeof frameTime, "%.6g", video.seconds * 1000.0 / video.frames);
    dataset.SetTag(0x0018, 0x1063, frameTime);
    // The frame increment pointer names the frame time attribute (0018,1063) as two little-endian
    // 16-bit numbers, so the bytes of each half are swapped.
    const uint8_t frameTimeTag[4] = {0x18, 0x00, 0x63, 0x10};
    dataset.InsertTag(std::make_unique<DcmTag>(0x0028, 0x0009, 4, frameTimeTag, "AT"));
  }
  InsertUS(dataset, 0x0010, video.height);
  InsertUS(dataset, 0x0011, video.width);
  InsertUS(dataset, 0x0100, 8);
  InsertUS(dataset, 0x0101, 8);
  InsertUS(dataset, 0x0102, 7);
  InsertUS(dataset, 0x0103, 0);
  dataset.SetTag(0x0028, 0x2110, "01");
}

}  // namespace

void MP4Header(DcmObj& dataset, const DCMStudy& study, const std::string& sopInstanceUID,
               const std::string& seriesInstanceUID) {
  Add(dataset, 0x0008, 0x0008, "DERIVED\\SECONDARY");
  Add(dataset, 0x0008, 0x0012, LocalDate());
  Add(dataset, 0x0008, 0x0013, LocalTimeText());
  Add(dataset, 0x0008, 0x0016, kVideoEndoscopicImageStorage);
  Add(dataset, 0x0008, 0x0018, sopInstanceUID);
  Add(dataset, 0x0008, 0x0020, study.StudyDate);
  Add(dataset, 0x0008, 0x0030, study.StudyTime);
  Add(dataset, 0x0008, 0x0031, LocalTimeText());
  Add(dataset, 0x0008, 0x0032, LocalTimeText());
  Add(dataset, 0x0008, 0x0033, LocalTimeText());
  Add(dataset, 0x0008, 0x0050, study.AccessionNumber);
  Add(dataset, 0x0008, 0x0060, "AU");
  Add(dataset, 0x0008, 0x0064, "WSD");
  Add(dataset, 0x0008, 0x0080, study.InstitutionName);
  Add(dataset, 0x0008, 0x0090, study.ReferPhysician);
  Add(dataset, 0x0008, 0x1030, study.StudyDescription);
  Add(dataset, 0x0008, 0x103E, "AUDIO-REPORT");
  Add(dataset, 0x0010, 0x0010, study.PatientName);
  Add(dataset, 0x0010, 0x0020, study.PatientID);
  Add(dataset, 0x0010, 0x0030, study.PatientBD);
  Add(dataset, 0x0010, 0x0040, study.PatientSex);
  Add(dataset, 0x0020, 0x000D, study.StudyInstanceUID);
  Add(dataset, 0x0020, 0x000E, seriesInstanceUID);
  AddImageModules(dataset, study);
}

bool MP42DICOM(const std::vector<uint8_t>& stream, const DCMStudy& study, DcmObj& dataset) {
  const std::string base = GenerateUID(InstallationId(), study.PatientID, study.StudyInstanceUID, LocalDate(),
                                       study.StudyTime, kVideoUIDKind);
  int32_t counter = MP4InstanceCounter.load();
  // A failed exchange reloads counter, so the loop ends with the value this call took, not the one
  // it stored. From 8 it stores 0 and this object's UID ends in ".18".
  while (!MP4InstanceCounter.compare_exchange_weak(counter, (counter + 1) % 9)) {
  }
  std::string seriesUID = base + ".200";
  std::string sopUID = base + ".1" + std::to_string(counter);
  {
    // Counters restart with every run: a UID given before goes to no second object.
    SQLdb db(kStudyDatabase, kOpenReadOnly, false);
    // Modality and description repeat what MP4Header writes for the series; change them in both
    // places.
    const SeriesToJoin join{study.StudyInstanceUID, "AU", "AUDIO-REPORT"};
    seriesUID = NewObjectSeriesUID(db, seriesUID, &join, kVideoUIDKind);
    sopUID = NewObjectSOPInstanceUID(db, sopUID, "", kVideoUIDKind);
  }
  MP4Header(dataset, study, sopUID, seriesUID);
  dataset.transferSyntax = kMPEG4HighProfileUID;
  dataset.explicitVR = true;
  dataset.bigEndian = false;
  AddPictureAttributes(dataset, stream);
  // Encapsulated pixel data has an undefined length: items follow until the sequence delimiter.
  // The empty item after it is the basic offset table, which must be there even without offsets.
  dataset.Append(std::make_unique<DcmTag>(0x7FE0, 0x0010, kUndefinedLength, nullptr, "OB"));
  dataset.Append(std::make_unique<DcmTag>(0xFFFE, 0xE000, 0, nullptr, "DL"));
  // Both refusals come after the header and the start of the pixel data were added, so a caller
  // that gets false holds an incomplete dataset.
  if (stream.empty()) {
    WriteLog("ERROR, MP42DICOM, image size is zero");
    return false;
  }
  // The longest stream accepted has 0xFFFFFFFD bytes, which the padding below brings to
  // 0xFFFFFFFE.
  if (stream.size() >= kMaxFragment) {
    WriteLog("ERROR, MP42DICOM, the MP4 file is too large for one fragment");
    return false;
  }
  auto fragment = std::make_unique<DcmTag>();
  fragment->group = 0xFFFE;
  fragment->element = 0xE000;
  fragment->vr = "DL";
  // The extra byte leaves room for the padding, which would otherwise make the vector copy the
  // whole video again.
  fragment->data.reserve(stream.size() + 1);
  fragment->data.assign(stream.begin(), stream.end());
  // DICOM values have even length: 1001 bytes are stored as 1002.
  if (fragment->data.size() % 2 != 0) fragment->data.push_back(0);
  fragment->length = static_cast<uint32_t>(fragment->data.size());
  dataset.Append(std::move(fragment));
  dataset.Append(std::make_unique<DcmTag>(0xFFFE, 0xE0DD, 0, nullptr, "DL"));
  return true;
}

}  // namespace vrk
