#include "workstation/study_grid.h"

#include "core/text_helpers.h"

namespace vrk {

void ClearGrid(TStringGrid& grid) {
  grid.SetRowCount(2);
  for (int column = 0; column < grid.ColumnCount(); ++column) {
    grid.SetCell(column, 1, "");
    grid.SetObjects(column, 1, 0);
  }
}

void FillStudyGrid(TStringGrid& grid, const StudyNodes& studies) {
  ClearGrid(grid);
  grid.SetRowCount(std::max<int>(2, static_cast<int>(studies.size()) + 1));
  for (size_t i = 0; i < studies.size(); ++i) {
    const DCMStudy& study = *studies[i];
    const int row = static_cast<int>(i) + 1;
    SetCellCheckBox(grid, 0, row, true, false);
    grid.SetCell(0, row, study.PatientID);
    grid.SetCell(1, row, study.PatientName);
    grid.SetCell(2, row, study.PatientSex);
    grid.SetCell(3, row, DisplayDate(study.PatientBD));
    grid.SetCell(4, row, DisplayDate(study.StudyDate) + " " + DisplayTime(study.StudyTime));
    grid.SetCell(5, row, study.StudyDescription);
    grid.SetCell(6, row, study.AccessionNumber);
  }
}

}  // namespace vrk
