/*
 * Builds the study list's SELECT from the filled fields of a search record, and reads the date of
 * a single study. Each criterion adds a condition and its value together, which keeps placeholders
 * and parameters in the same order. A record with no criteria selects every study.
 */
#include "studydb/study_list_query.h"

#include "core/text_helpers.h"

namespace vrk {

namespace {

std::string Pattern(const std::string& value) { return ReplaceAll(value, "*", "%"); }

// An empty parameter list marks the first condition, so the value is pushed after that test, and
// each condition needs exactly one placeholder.
void AddCondition(StudyQuery& query, const char* condition, std::string value) {
  query.sql += query.params.empty() ? " WHERE " : " AND ";
  query.sql += condition;
  query.params.push_back(std::move(value));
}

}  // namespace

StudyQuery BuildStudyQuery(const StudyInfo& record) {
  StudyQuery query{"SELECT * FROM STUDY", {}};
  if (!record.PatientName.empty()) AddCondition(query, "PatientName LIKE ?", Pattern(record.PatientName));
  if (!record.PatientID.empty()) AddCondition(query, "PatientID LIKE ?", Pattern(record.PatientID));
  // Matches anywhere in the column: CT becomes %CT%. An asterisk is not translated here.
  if (!record.Modality.empty()) AddCondition(query, "StudyModality LIKE ?", "%" + record.Modality + "%");
  if (!record.InstitutionName.empty())
    AddCondition(query, "InstitutionName LIKE ?", Pattern(record.InstitutionName));
  if (!record.StudyDescription.empty())
    AddCondition(query, "StudyDescription LIKE ?", Pattern(record.StudyDescription));
  // The first dash makes a range with both ends included: 20240101-20240131 sets two bounds,
  // 20240101- only the lower one, and a lone dash none.
  const size_t dash = record.StudyDate.find('-');
  if (dash != std::string::npos) {
    const std::string from = record.StudyDate.substr(0, dash);
    const std::string to = record.StudyDate.substr(dash + 1);
    if (!from.empty()) AddCondition(query, "StudyDate >= ?", from);
    if (!to.empty()) AddCondition(query, "StudyDate <= ?", to);
  } else if (!record.StudyDate.empty()) {
    AddCondition(query, "StudyDate = ?", record.StudyDate);
  }
  return query;
}

// An unknown UID leaves the date empty; the returned query result is what tells a failure apart
// from that.
int32_t ReadStudyDate(SQLdb& db, const std::string& studyInstanceUID, std::string& studyDate) {
  studyDate.clear();
  RowList rows;
  const int32_t result = db.Query("SELECT StudyDate FROM Study WHERE StudyInstanceUID = ?", rows, {studyInstanceUID});
  if (!rows.empty()) studyDate = GetToken(1, ";", rows.front());
  return result;
}

}  // namespace vrk
