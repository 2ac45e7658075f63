#pragma once
// The main window's study list and the study grid's sort state. The window layer owns
// what they show; they live here because Cargadb fills and sorts the list. Both belong
// to the window thread: the list hands out references to its nodes, which no lock
// could protect, so nothing else may touch it.
#include <cstdint>

#include "studydb/study_tree.h"

namespace vrk {

// The studies shown in the study grid. It owns its nodes.
StudyNodes& StudyList();

// Sort columns of the study grid.
enum StudySortColumn : int32_t {
  kSortPatientID = 0,
  kSortPatientName = 1,
  kSortPatientSex = 2,
  kSortPatientBirthDate = 3,
  kSortStudyDate = 4,  // then StudyTime
  kSortStudyDescription = 5,
  kSortAccessionNumber = 6,
};

struct StudySort {
  int32_t column = kSortPatientName;
  bool ascending = true;
};

// The sort state in force (initially column 1, ascending).
StudySort CurrentStudySort();

// A click on a column header: that column, ascending; or, when it already was the sort
// column, the other direction.
void ClickStudySortColumn(int32_t column);

// Back to the initial state.
void ResetStudySort();

// True when `a` sorts before `b` by the given column: texts compared byte by byte as
// unsigned bytes, a prefix before the longer text. False for any other column.
bool CompareStudiesBy(int32_t column, const DCMStudy& a, const DCMStudy& b);

// The same by the current sort column.
bool CompareStudies(const DCMStudy& a, const DCMStudy& b);

}  // namespace vrk
