#pragma once
// The browsable copy of a study on a medium: the folder IHE_PDI/ with one JPEG
// picture, PDF document or MP4 video per object, named by its SOP Instance UID, and
// the study's index page in the medium's root (INDEX.HTML for study 0, else
// "INDEX" + number + ".HTML") linking them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/dcm_obj.h"

namespace vrk {

// Converts the study's objects (its DICOM files in series and image order) into
// `jobFolder` + "IHE_PDI/" and writes the index page into `jobFolder` (which ends in
// "/"). The export files written, in the order of the objects. `objectDone` is called
// after each object, converted or not: the progress of a medium job.
std::vector<std::string> SaveAs_IHE_PDI(const std::string& jobFolder, int32_t studyNumber,
                                        const std::vector<std::string>& fileNames,
                                        const std::function<void()>& objectDone = {});

// The index page's text: 8-bit, CR LF after every line.
std::string IndexHtmlText(const std::string& patientID, const std::string& patientName,
                          const std::string& studyDate, const std::vector<std::string>& fileList);
// Writes the index page into the folder, replacing an existing one.
bool WriteIndexHtml(const std::string& folder, int32_t studyNumber, const std::string& patientID,
                    const std::string& patientName, const std::string& studyDate,
                    const std::vector<std::string>& fileList);
// The page's file name for a study number.
std::string IndexHtmlName(int32_t studyNumber);

// Writes the Encapsulated Document (0042,0011) of an Encapsulated PDF object; false
// for another class or when the object holds none. Only top-level elements count: an
// element inside a sequence is never taken for the object's own.
bool ExtractPDF(const std::string& target, const DcmObj& dataSet);
// Writes the video stream of a video object: its encapsulated pixel data's fragments
// after the offset table, joined in order (one fragment, as the system's own video
// objects hold, is the MP4 file itself). False without encapsulated pixel data, with
// an element other than an item among the fragments, or without a non-empty fragment.
bool ExtractVideo(const std::string& target, const DcmObj& dataSet);

// True for a text that can name an export file: a valid UID (digits and points only),
// as the disc viewer requires of the copies it finds.
bool IsExportName(const std::string& uid);

}  // namespace vrk
