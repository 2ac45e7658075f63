/*
 * Turns the form's filters into a query record with wildcards and a date range. A filter left
 * empty adds no wildcard, so its field stays as the new record has it.
 */
#include "workstation/study_search.h"

#include "core/text_helpers.h"

namespace vrk {

std::string ModalityFilterCode(int index) {
  static const char* const kCodes[] = {"CT", "MR", "CR", "US", "MG", "DX", "XA"};
  // Index 2 gives kCodes[1], "MR"; 0, negative and too large indexes give an empty code.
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

}  // namespace vrk
