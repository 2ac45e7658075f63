#pragma once
// The rows of a C-FIND query read back: one row as the identifier of one response, the
// unique key of a row for a retrieval, the tag of each selected column, and the study
// fields that dictation takes for one study.
#include <cstdint>
#include <string>

#include "core/dcm_obj.h"

namespace vrk {

// Appends to `response` one element per field of the row (name i of the field list
// names field i), plus (0008,0052) with the level, at its place in tag order. Values
// go out with the dictionary's VR, padded to even length (NUL for UIDs, a blank
// otherwise); an empty field gives an empty element. Modalities in Study goes out as
// a backslash-separated value. False after a name that the level does not know (the
// elements appended before it stay).
bool BuildFindResponse(DcmObj& response, const std::string& fields, const std::string& row,
                       int32_t count, const std::string& level);

// The level's unique key in the row (StudyInstanceUID at "STUDY", SeriesInstanceUID at
// "SERIES", SOPInstanceUID at "IMAGE"); empty when the field list or the row is empty
// or none of the first `count` names is that key.
void GetRowUIDs(std::string& uid, const std::string& fields, const std::string& row, int32_t count,
                const std::string& level);

// The tag under which a level's key table lists a column; (0,0) for any other name.
void StudyFieldTag(const std::string& name, uint16_t& group, uint16_t& element);
void SeriesFieldTag(const std::string& name, uint16_t& group, uint16_t& element);
void ImageFieldTag(const std::string& name, uint16_t& group, uint16_t& element);

// PatientID, PatientName, PatientBD, PatientSex, AccessionNumber, StudyDate,
// StudyDescription, InstitutionName, ReferPhysician, StudyModality and ReportTS of one
// study, each followed by ";"; empty (and logged) when the study is not stored or the
// database fails.
std::string QueryStudyData(const std::string& studyInstanceUID);

}  // namespace vrk
