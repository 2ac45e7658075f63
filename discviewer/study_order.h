#pragma once
// The order of the disc viewer's study list: by one column of its study grid, its
// texts compared byte by byte as unsigned bytes (a prefix before the longer text).
#include <cstdint>

#include "studydb/study_tree.h"

namespace vrk {

// Columns of the disc viewer's study grid.
enum DiscStudyColumn : int32_t {
  kDiscColumnPatientID = 0,
  kDiscColumnPatientName = 1,
  kDiscColumnStudyDate = 2,  // equal dates by study time
  kDiscColumnStudyDescription = 3,
  kDiscColumnAccessionNumber = 4,
};

// True when `a` comes before `b` in ascending order of the column.
bool CompareDiscStudies(int32_t column, const DCMStudy& a, const DCMStudy& b);

// Sorts the list by the column, ascending or descending.
void SortDiscStudies(StudyNodes& studies, int32_t column, bool ascending);

}  // namespace vrk
