#pragma once
// The main window's study and series grids filled from the study tree. Each data row
// carries the instance UID of what it shows (TStringGrid::RowKey): the actions find
// their studies and series by it, never by the row's position alone, so that a sort or
// a refill can never make a row act on another study.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "studydb/study_tree.h"
#include "workstation/viewer/string_grid_widget.h"

namespace vrk {

// Exactly one data row per study, keyed by its Study Instance UID, its first cell with
// an unticked check box; an empty list leaves one cleared data row without a box.
void FillStudyGrid(TStringGrid& grid, const StudyNodes& studies);

// One study row: an unticked box, the key, and the seven texts.
void WriteStudyRow(TStringGrid& grid, int row, const DCMStudy& study);

// One row per series of the study in its present order (number, modality,
// description, image count), keyed by the Series Instance UID; the same row scheme.
void FillSeriesGrid(TStringGrid& grid, const DCMStudy& study);

// Two rows, the header and one data row with its texts, marks and key cleared.
void ClearGrid(TStringGrid& grid);

// The keys (UIDs) of the data rows whose first cell is ticked, top down.
std::vector<std::string> TickedRowKeys(const TStringGrid& grid);
// The Study Instance UIDs of the ticked studies.
inline std::vector<std::string> TickedStudyUIDs(const TStringGrid& studyGrid) {
  return TickedRowKeys(studyGrid);
}
// True when the first cell of any data row is ticked.
bool AnyRowTicked(const TStringGrid& grid);

// The study that a data row shows: the node of `studies` whose UID is the row's key;
// null when the row has no key or no node has it.
DCMStudy* StudyOfRow(const TStringGrid& grid, const StudyNodes& studies, int row);
// The node of `studies` with the UID; null when there is none.
DCMStudy* StudyOfUID(const StudyNodes& studies, const std::string& studyInstanceUID);
// The series that a data row of the series grid shows, found in `study`.
DCMSeries* SeriesOfRow(const TStringGrid& grid, const DCMStudy& study, int row);

// The Series Instance UID of the series grid's current row; empty when none.
std::string CurrentSeriesUID(const TStringGrid& seriesGrid);

// The sum of sizeOf(UID) over the ticked rows: the ticked size, computed afresh from
// what is ticked now.
uint64_t TickedSize(const TStringGrid& grid, const std::function<uint64_t(const std::string&)>& sizeOf);

}  // namespace vrk
