/*
 * Sorts the disc viewer's study list by translating its grid columns into the workstation's sort
 * keys and leaving the comparison to CompareStudiesBy. SortDiscStudies reorders the caller's list
 * in place.
 */
#include "discviewer/study_order.h"

#include <algorithm>

#include "studydb/study_list.h"

namespace vrk {

namespace {

// The workstation's study grid orders the same texts; its columns differ.
int32_t WorkstationColumn(int32_t column) {
  // The two enumerations are numbered separately, so a disc column must be translated before it
  // reaches CompareStudiesBy; a new column needs a case here.
  switch (column) {
    case kDiscColumnPatientID: return kSortPatientID;
    case kDiscColumnPatientName: return kSortPatientName;
    case kDiscColumnStudyDate: return kSortStudyDate;
    case kDiscColumnStudyDescription: return kSortStudyDescription;
    case kDiscColumnAccessionNumber: return kSortAccessionNumber;
    default: return -1;
  }
}

}  // namespace

bool CompareDiscStudies(int32_t column, const DCMStudy& a, const DCMStudy& b) {
  return CompareStudiesBy(WorkstationColumn(column), a, b);
}

void SortDiscStudies(StudyNodes& studies, int32_t column, bool ascending) {
  std::stable_sort(studies.begin(), studies.end(),
                   [column, ascending](const std::unique_ptr<DCMStudy>& a,
                                       const std::unique_ptr<DCMStudy>& b) {
                     if (!a || !b) return false;
                     // Descending order swaps the arguments instead of negating the result. Equal
                     // studies thus still compare as equal, and the stable sort keeps their order
                     // in both directions.
                     return ascending ? CompareDiscStudies(column, *a, *b)
                                      : CompareDiscStudies(column, *b, *a);
                   });
}

}  // namespace vrk
