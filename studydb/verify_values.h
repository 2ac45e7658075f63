#pragma once
// The check of a received object's identifying values before it is stored: refuses
// missing, too long or unusable values, repairs a missing Study Date, Patient's Name
// or Patient ID, and brings the Accession Number, the Series Number and (for a known
// study received with another Study Date) the Series Instance UID into line with the
// study database.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/dcm_obj.h"
#include "studydb/records.h"
#include "studydb/sqldb.h"

namespace vrk {

// True when the object may be stored. Fills `record` (a fresh StudyInfo) and edits the
// data set in place; on false the log holds the reason and the repairs made before the
// refusal stay. A flag of 1 lets an empty Patient's Name (resp. ID) be filled with the
// Study Date; any other value refuses it. Every UID must be a valid UID and the Study
// Date 8 digits: they name the object's folders and file.
bool VerifyDICOMValues(SQLdb& db, DcmObj& dataSet, StudyInfo& record, uint8_t acceptEmptyName,
                       uint8_t acceptEmptyID);

// 0 with the stored Accession Number of the study (possibly empty) in `stored`; -1 when
// the study has no row or the query failed (`stored` then empty).
int32_t VerifyAccessionNumber(SQLdb& db, const std::string& studyInstanceUID, std::string& stored);

// 0 with the stored Series Number of the series in `stored`; -1 otherwise.
int32_t VerifySeriesNumber(SQLdb& db, const std::string& seriesInstanceUID, std::string& stored);

// A new Series Instance UID when the study is stored with another Study Date, else
// empty. Objects of one series arriving with the same values get the same new UID;
// distinct original series get distinct ones.
std::string VerifyStudyDate(SQLdb& db, const std::string& studyDate,
                            const std::string& studyInstanceUID, const std::string& patientID,
                            const std::string& accessionNumber, const std::string& seriesNumber,
                            const std::string& originalSeriesUID);

// The replacement Series Instance UID made from those values: deterministic, valid
// when the UID root is, at most 64 characters.
std::string ReplacementSeriesUID(const std::string& patientID, const std::string& accessionNumber,
                                 const std::string& studyDate, const std::string& storedStudyTime,
                                 const std::string& seriesNumber,
                                 const std::string& originalSeriesUID);

// True when every byte of the name is allowed: 32, 39 to 122, 180, 192 to 255.
bool ValidName(std::string_view name);

}  // namespace vrk
