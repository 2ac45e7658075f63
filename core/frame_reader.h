#pragma once
// Readers that work on a Part 10 file directly, so that a viewer never loads more of a
// file than it shows: the header up to the pixel data, one frame, or three identifying
// texts.
#include <cstdint>
#include <string>

#include "core/dcm_obj.h"
#include "core/decoded_image.h"
#include "core/file_stream.h"

namespace vrk {

uint16_t FileReadUS(FileStream& file, bool bigEndian);
uint32_t FileReadUL(FileStream& file, bool bigEndian);
int64_t FileLength(FileStream& file);

// One element header at the position (group 0002 is always explicit VR little
// endian); the stream is left at the value. `vr` is written only when the header has
// one. False when the file ends inside the header.
bool ReadTagHeader(FileStream& file, uint16_t& group, uint16_t& element, uint32_t& length,
                   bool bigEndian, bool explicitVR, std::string& vr);

// Study date (or content date), patient name and study instance UID from the first
// groups; false when the file cannot be opened or is not a Part 10 file.
bool ProbeDICOMFile(const std::string& fileName, std::string& date, std::string& patientName,
                    std::string& studyInstanceUID);

// Every element before the top-level Pixel Data element; `pixelDataOffset` is set to
// where that element's header starts when there is one.
bool GetDICOMHeader(const std::string& fileName, DcmObj& dataSet, int64_t& pixelDataOffset);

// Appends frame `index` of the image's file to its LFrames. False when the file cannot
// be read, the frame lies beyond the pixel data, or the frame cannot be decoded (a
// zero-filled frame is appended then, so that entry n stays frame n). True and nothing
// appended when the index lies beyond the fragments present.
bool GetDICOMFrame(TImages& image, uint32_t index);
// The same, decoded at the least size that the frame's codec offers whose larger side is
// still at least `minSide` (DecompressAtLeast): the image's rows and columns become the
// decoded size. For an image made to draw a small copy (a thumbnail), whose frames are
// all read so; native and losslessly coded frames come whole.
bool GetDICOMFrameReduced(TImages& image, uint32_t index, uint32_t minSide);

}  // namespace vrk
