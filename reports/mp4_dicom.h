#pragma once
// A voice dictation's MP4 file as a DICOM video object of the dictated study: Video
// Endoscopic Image Storage, the whole MP4 file as the one fragment of encapsulated
// pixel data under the MPEG-4 AVC/H.264 High Profile transfer syntax, a series of its
// own described "AUDIO-REPORT", modality "AU" (which keeps it out of the viewer's
// image series) and conversion type "WSD".
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "studydb/study_tree.h"

namespace vrk {

inline constexpr const char* kVideoEndoscopicImageStorage = "1.2.840.10008.5.1.4.1.1.77.1.1.1";
inline constexpr const char* kMPEG4HighProfileUID = "1.2.840.10008.1.2.4.102";

// The process-wide counter that ends the SOP Instance UIDs of video objects: 0 to 8 in
// turn, from 0 at every start. The UIDs are checked against what is stored.
extern std::atomic<int32_t> MP4InstanceCounter;

// Appends the header attributes of a video object of `study` to `dataset`, in tag order.
void MP4Header(DcmObj& dataset, const DCMStudy& study, const std::string& sopInstanceUID,
               const std::string& seriesInstanceUID);

// Fills the empty `dataset` with a video object of `study` holding the MP4 bytes. False,
// with a log line, when there are no bytes or too many for one fragment.
bool MP42DICOM(const std::vector<uint8_t>& stream, const DCMStudy& study, DcmObj& dataset);

}  // namespace vrk
