/*
 * Keeps the study grid's list and sort state, and orders two studies by a column. Clicks and
 * resets change the state under a mutex, and readers get a copy. The comparisons use the column
 * alone: the direction is kept in the state but not applied here.
 */
#include "studydb/study_list.h"

#include <mutex>
#include <string>
#include <tuple>

namespace vrk {

namespace {

std::mutex sortLock;

// Hands out a reference, so the caller must hold sortLock for as long as it uses it.
StudySort& SortState() {
  static StudySort sort;
  return sort;
}

// std::string compares through char_traits<char>, which orders bytes as unsigned.
const std::string* SortText(int32_t column, const DCMStudy& study) {
  switch (column) {
    case kSortPatientID: return &study.PatientID;
    case kSortPatientName: return &study.PatientName;
    case kSortPatientSex: return &study.PatientSex;
    case kSortPatientBirthDate: return &study.PatientBD;
    case kSortStudyDescription: return &study.StudyDescription;
    case kSortAccessionNumber: return &study.AccessionNumber;
    default: return nullptr;
  }
}

}  // namespace

StudyNodes& StudyList() {
  static StudyNodes list;
  return list;
}

StudySort CurrentStudySort() {
  const std::lock_guard<std::mutex> lock(sortLock);
  return SortState();
}

// From the initial column 1 ascending, a click on 1 gives descending, and a click on 4 then gives
// column 4 ascending.
void ClickStudySortColumn(int32_t column) {
  const std::lock_guard<std::mutex> lock(sortLock);
  StudySort& sort = SortState();
  if (sort.column == column) {
    sort.ascending = !sort.ascending;
  } else {
    sort.column = column;
    sort.ascending = true;
  }
}

void ResetStudySort() {
  const std::lock_guard<std::mutex> lock(sortLock);
  SortState() = StudySort();
}

bool CompareStudiesBy(int32_t column, const DCMStudy& a, const DCMStudy& b) {
  if (column == kSortStudyDate)
    return std::tie(a.StudyDate, a.StudyTime) < std::tie(b.StudyDate, b.StudyTime);
  const std::string* left = SortText(column, a);
  const std::string* right = SortText(column, b);
  // SortText's choice depends on the column alone, so both pointers are null together and one
  // check covers both.
  return left != nullptr && *left < *right;
}

// Takes sortLock for each comparison, so it must not be called with that lock held.
bool CompareStudies(const DCMStudy& a, const DCMStudy& b) {
  return CompareStudiesBy(CurrentStudySort().column, a, b);
}

}  // namespace vrk
