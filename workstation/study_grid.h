#pragma once
// The main window's study grid filled from a study list: row r (from 1) shows study
// r - 1, its first cell with an unticked check box.
#include "studydb/study_tree.h"
#include "workstation/string_grid_widget.h"

namespace vrk {

// Exactly one data row per study; an empty list leaves one cleared data row.
void FillStudyGrid(TStringGrid& grid, const StudyNodes& studies);

// Two rows, the header and one data row with its texts and marks cleared.
void ClearGrid(TStringGrid& grid);

}  // namespace vrk
