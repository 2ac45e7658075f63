#include "workstation/study_search.h"

#include "core/text_helpers.h"

namespace vrk {

namespace {

std::string Pattern(const std::string& value) { return ReplaceAll(value, "*", "%"); }

void AddCondition(StudyQuery& query, const char* condition, std::string value) {
  query.sql += query.params.empty() ? " WHERE " : " AND ";
  query.sql += condition;
  query.params.push_back(std::move(value));
}

}  // namespace

std::string ModalityFilterCode(int index) {
  static const char* const kCodes[] = {"CT", "MR", "CR", "US", "MG", "DX", "XA"};
  return index >= 1 && index <= 7 ? kCodes[index - 1] : std::string();
}

bool AnyFilterSet(const StudyFilters& filters) {
  return !filters.patientID.empty() || !filters.patientName.empty() || !filters.institution.empty() ||
         !filters.description.empty() || filters.fromSet || filters.toSet || filters.modalityIndex != 0;
}

StudyInfo FillQueryIdentifier(const StudyFilters& filters) {
  StudyInfo record;
  if (!filters.patientName.empty()) record.PatientName = filters.patientName + "*";
  if (!filters.patientID.empty()) record.PatientID = filters.patientID + "*";
  record.Modality = ModalityFilterCode(filters.modalityIndex);
  if (!filters.institution.empty()) record.InstitutionName = "*" + filters.institution + "*";
  if (!filters.description.empty()) record.StudyDescription = "*" + filters.description + "*";
  if (filters.fromSet || filters.toSet)
    record.StudyDate = (filters.fromSet ? filters.fromDate : "") + "-" + (filters.toSet ? filters.toDate : "");
  return record;
}

StudyQuery BuildStudyQuery(const StudyInfo& record) {
  StudyQuery query{"SELECT * FROM STUDY", {}};
  if (!record.PatientName.empty()) AddCondition(query, "PatientName LIKE ?", Pattern(record.PatientName));
  if (!record.PatientID.empty()) AddCondition(query, "PatientID LIKE ?", Pattern(record.PatientID));
  if (!record.Modality.empty()) AddCondition(query, "StudyModality LIKE ?", "%" + record.Modality + "%");
  if (!record.InstitutionName.empty())
    AddCondition(query, "InstitutionName LIKE ?", Pattern(record.InstitutionName));
  if (!record.StudyDescription.empty())
    AddCondition(query, "StudyDescription LIKE ?", Pattern(record.StudyDescription));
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

}  // namespace vrk
