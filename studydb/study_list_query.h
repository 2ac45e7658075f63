#pragma once
// The statements of the main window's local study list: the search of the index by a
// query record, the whole index, and the date that names a study's folder.
#include <cstdint>
#include <string>

#include "studydb/records.h"
#include "studydb/sqldb.h"

namespace vrk {

// The local archive's statement for a query record: every column of table Study, one
// condition per field that is set, each value bound (a "*" the user typed matches any
// run of characters; "%" and "_" keep their LIKE meaning).
struct StudyQuery {
  std::string sql;
  SqlParams params;
};
StudyQuery BuildStudyQuery(const StudyInfo& record);

// The statement that lists the whole archive.
inline constexpr const char* kWholeArchiveQuery = "SELECT * FROM STUDY ORDER BY PatientName";

// The StudyDate of the study in the index, or empty when it is not there. Returns the
// query's result (0 or SQLite's error code; db.errorText says why).
int32_t ReadStudyDate(SQLdb& db, const std::string& studyInstanceUID, std::string& studyDate);

}  // namespace vrk
