/*
 * Writes studies and series into string grids and finds the nodes again from the rows. A fill
 * resizes the grid, then puts list item i in row i + 1 with its UID as the row key and an unticked
 * box in column 0. The lookups start from that key and use the row's position only as a first
 * guess to be checked. The tick functions read the boxes and hand on the keys, so callers work
 * with UIDs.
 */
#include "workstation/study_grid.h"

#include <algorithm>

#include "core/text_helpers.h"

namespace vrk {

namespace {

// Rows 1 to rows - 1 hold data; an empty list leaves the one cleared row.
void SizeFor(TStringGrid& grid, size_t items) {
  // Clearing comes first: it cuts the grid to two rows, so old data rows go before the grid grows
  // again. Three items then give 4 rows; none gives max(2, 1) = 2, the header and the cleared row.
  ClearGrid(grid);
  grid.SetRowCount(std::max<int>(2, static_cast<int>(items) + 1));
}

// Ends the grid's update when the fill leaves, also by an exception.
class UpdateScope {
 public:
  explicit UpdateScope(TStringGrid& grid) : grid_(grid) { grid_.BeginUpdate(); }
  ~UpdateScope() { grid_.EndUpdate(); }
  UpdateScope(const UpdateScope&) = delete;
  UpdateScope& operator=(const UpdateScope&) = delete;

 private:
  TStringGrid& grid_;
};

}  // namespace

void ClearGrid(TStringGrid& grid) {
  grid.SetRowCount(2);
  for (int column = 0; column < grid.ColumnCount(); ++column) {
    grid.SetCell(column, 1, "");
    grid.SetObjects(column, 1, 0);
  }
  // The key goes with the texts: a row without a key is what StudyOfRow and SeriesOfRow answer
  // with null.
  grid.SetRowKey(1, "");
}

void FillStudyGrid(TStringGrid& grid, const StudyNodes& studies) {
  const UpdateScope update(grid);
  SizeFor(grid, studies.size());
  for (size_t i = 0; i < studies.size(); ++i) {
    // A null node is skipped but its row number is not reused, so row - 1 stays the list index for
    // the nodes after it.
    if (!studies[i]) continue;
    WriteStudyRow(grid, static_cast<int>(i) + 1, *studies[i]);
  }
}

void WriteStudyRow(TStringGrid& grid, int row, const DCMStudy& study) {
  SetCellCheckBox(grid, 0, row, true, false);
  grid.SetRowKey(row, study.StudyInstanceUID);
  grid.SetCell(0, row, study.PatientID);
  grid.SetCell(1, row, study.PatientName);
  grid.SetCell(2, row, study.PatientSex);
  grid.SetCell(3, row, DisplayDate(study.PatientBD));
  grid.SetCell(4, row, DisplayDate(study.StudyDate) + " " + DisplayTime(study.StudyTime));
  grid.SetCell(5, row, study.StudyDescription);
  grid.SetCell(6, row, study.AccessionNumber);
}

void FillSeriesGrid(TStringGrid& grid, const DCMStudy& study) {
  const UpdateScope update(grid);
  SizeFor(grid, study.Series.size());
  for (size_t i = 0; i < study.Series.size(); ++i) {
    if (!study.Series[i]) continue;
    const DCMSeries& series = *study.Series[i];
    const int row = static_cast<int>(i) + 1;
    grid.SetRowKey(row, series.SeriesInstanceUID);
    grid.SetCell(0, row, series.SeriesNumber);
    grid.SetCell(1, row, series.Modality);
    grid.SetCell(2, row, series.SeriesDescription);
    grid.SetCell(3, row, std::to_string(series.ImageCount));
    SetCellCheckBox(grid, 0, row, true, false);
  }
}

std::vector<std::string> TickedRowKeys(const TStringGrid& grid) {
  std::vector<std::string> keys;
  for (int row = 1; row < grid.RowCount(); ++row)
    if (HasCellCheckBox(grid, 0, row) && IsCellChecked(grid, 0, row)) keys.push_back(grid.RowKey(row));
  return keys;
}

bool AnyRowTicked(const TStringGrid& grid) {
  for (int row = 1; row < grid.RowCount(); ++row)
    if (IsCellChecked(grid, 0, row)) return true;
  return false;
}

// The key decides and the position only saves a search. For row 3 the node at index 2 is tried
// first; if its UID differs, the whole list is searched. Row 0 would turn into the largest size_t
// and fail the bounds test, so no index below the list is read.
DCMStudy* StudyOfRow(const TStringGrid& grid, const StudyNodes& studies, int row) {
  const std::string key = grid.RowKey(row);
  if (key.empty()) return nullptr;
  // Rows are filled in list order: the node at row - 1 is the one, unless the list has
  // changed since.
  const size_t at = static_cast<size_t>(row - 1);
  if (at < studies.size() && studies[at] && studies[at]->StudyInstanceUID == key) return studies[at].get();
  return StudyOfUID(studies, key);
}

DCMStudy* StudyOfUID(const StudyNodes& studies, const std::string& studyInstanceUID) {
  if (studyInstanceUID.empty()) return nullptr;
  for (const auto& study : studies)
    if (study && study->StudyInstanceUID == studyInstanceUID) return study.get();
  return nullptr;
}

DCMSeries* SeriesOfRow(const TStringGrid& grid, const DCMStudy& study, int row) {
  const std::string key = grid.RowKey(row);
  if (key.empty()) return nullptr;
  const size_t at = static_cast<size_t>(row - 1);
  if (at < study.Series.size() && study.Series[at] && study.Series[at]->SeriesInstanceUID == key)
    return study.Series[at].get();
  // Reached when the series at the row's position is missing or has another UID, as after the list
  // was sorted anew; the first series with the key is taken.
  for (const auto& series : study.Series)
    if (series && series->SeriesInstanceUID == key) return series.get();
  return nullptr;
}

std::string CurrentSeriesUID(const TStringGrid& seriesGrid) { return seriesGrid.RowKey(seriesGrid.Row()); }

uint64_t TickedSize(const TStringGrid& grid, const std::function<uint64_t(const std::string&)>& sizeOf) {
  uint64_t total = 0;
  // sizeOf runs once for each ticked row, top down; the 64-bit total leaves room for many 32-bit
  // sizes.
  for (const std::string& uid : TickedRowKeys(grid)) total += sizeOf(uid);
  return total;
}

}  // namespace vrk
