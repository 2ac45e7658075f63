/*
 * Holds the studies of a medium and turns grid events into sorted lists and into copies for the
 * viewer. The start-up load fills DiscStudyList from a DICOMDIR or a folder scan and records the
 * folder, from which PDF copies are later resolved. Grid rows count from 1 below a header row, so
 * row n stands for list entry n - 1. The opening methods put copies into an Opening, and the list
 * itself stays with the browser. A series row indexes the study's series in their present order,
 * so PrepareSeries has to run before the series grid is filled.
 */
#include "discviewer/browser/disc_browser.h"

#include <algorithm>
#include <charconv>
#include <exception>

#include "discviewer/dicomdir_loader.h"
#include "discviewer/folder_scan.h"
#include "discviewer/medium_path.h"
#include "discviewer/study_order.h"
#include "core/text_helpers.h"
#include "core/uid.h"
#include "platform/files.h"

namespace vrk::disc {

namespace {

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// A series number as an integer: leading blanks skipped, 0 when it holds no number.
long SeriesNumberOf(const DCMSeries& series) {
  const std::string& text = series.SeriesNumber;
  size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return 0;
  long value = 0;
  // Parsing stops at the first character that is no digit, so "  12 " gives 12. Text without a
  // leading number, or a number too large for long, leaves the 0 set above.
  std::from_chars(text.data() + start, text.data() + text.size(), value);
  return value;
}

}  // namespace

std::string DiscBrowser::DiscStartupLoad(int32_t imageSortOrder) {
  DiscStudyList.clear();
  // The set holds bare addresses. A study of the new list may get the address of a freed one and
  // would then count as already completed, so both are emptied together.
  described_.clear();
  try {
    std::string dicomdir;
    std::string folder;
    if (!CommandLineFolder.empty()) {
      folder = WithSlash(CommandLineFolder);
      dicomdir = FindDicomdir(folder);
      // A folder without a DICOMDIR is not scanned: nothing is loaded.
      if (dicomdir.empty()) return "";
    } else {
      folder = ProgramFolder;
      dicomdir = FindDicomdir(folder);
    }
    // Kept for AddPdfCopies, which runs long after the load. The early return above leaves the
    // former value.
    mediumFolder_ = folder;
    if (dicomdir.empty()) {
      std::vector<std::string> paths;
      ScanFolder(folder, paths);
      // Studies are added in the order the scan gives the paths; the sort options below are passed
      // on for a DICOMDIR only.
      for (const std::string& path : paths) AddFileToStudyList(DiscStudyList, path);
      return "";
    }
    DicomdirOptions options;
    options.mediumFolder = folder;
    options.imageSortOrder = imageSortOrder;
    options.sortColumn = StudySortColumn;
    DicomdirOutcome outcome;
    LoadDicomdirStudies(DiscStudyList, dicomdir, options, outcome);
    if (outcome.notDicom) return kNotDicomMessage;
    return "";
  } catch (const std::exception& error) {
    // A medium that cannot be read ends the load with what it says, never the program.
    DiscStudyList.clear();
    return error.what();
  }
}

bool DiscBrowser::HeaderSort(int32_t column) {
  if (column < 0 || column > kDiscColumnAccessionNumber) return false;
  // A new column starts ascending and the same column turns round: from the initial column 1
  // ascending, a click on 1 gives descending, then a click on 2 gives ascending.
  StudySortAscending = column != StudySortColumn ? true : !StudySortAscending;
  StudySortColumn = column;
  // The choice of column and direction is kept even when there is nothing to sort.
  if (DiscStudyList.empty()) return false;
  SortDiscStudies(DiscStudyList, StudySortColumn, StudySortAscending);
  return true;
}

const DCMStudy* DiscBrowser::StudyAt(int row) const {
  if (row < 1 || row > static_cast<int>(DiscStudyList.size())) return nullptr;
  return DiscStudyList[static_cast<size_t>(row - 1)].get();
}

DCMStudy* DiscBrowser::MutableStudyAt(int row) {
  return const_cast<DCMStudy*>(StudyAt(row));
}

void DiscBrowser::SortSeries(DCMStudy& study) {
  std::stable_sort(study.Series.begin(), study.Series.end(),
                   [](const std::unique_ptr<DCMSeries>& a, const std::unique_ptr<DCMSeries>& b) {
                     // Null entries go last and two nulls compare as equal, which keeps the strict
                     // ordering that stable_sort requires. Series with equal numbers keep their
                     // order.
                     if (!a || !b) return b == nullptr && a != nullptr;
                     return SeriesNumberOf(*a) < SeriesNumberOf(*b);
                   });
}

void DiscBrowser::PrepareSeries(DCMStudy& study) {
  SortSeries(study);
  // insert reports true only for an address not yet in the set, so the files are read on the first
  // showing only. Sorting the list moves the owning pointers, not the studies, so the addresses
  // stay valid.
  if (described_.insert(&study).second) CompleteSeriesDescriptions(study);
}

std::string DiscBrowser::PdfCopyPath(const std::string& folder, const std::string& sopInstanceUID) {
  // The UID becomes part of a file name, so it is checked before the path is built; digits and
  // dots alone cannot add a folder separator.
  if (!IsValidUID(sopInstanceUID)) return "";
  vrk::MediumFolder medium(folder);
  const std::string path = medium.Resolve("IHE_PDI\\" + sopInstanceUID + ".pdf");
  return !path.empty() && platform::FileExists(path) ? path : "";
}

void DiscBrowser::AddPdfCopies(const DCMSeries& series, std::vector<std::string>& files) const {
  for (const auto& image : series.Images) {
    if (!image || image->sopClassUID != kEncapsulatedPdfClass) continue;
    const std::string path = PdfCopyPath(mediumFolder_, image->sopInstanceUID);
    if (!path.empty()) files.push_back(path);
  }
}

Opening DiscBrowser::OpenStudy(int row) const {
  Opening opening;
  // HeaderPressed starts as true, so a double click opens nothing until a data row has been
  // pressed.
  const DCMStudy* study = HeaderPressed ? nullptr : StudyAt(row);
  if (study == nullptr) return opening;
  for (const auto& series : study->Series)
    if (series) AddPdfCopies(*series, opening.pdfFiles);
  opening.studies.push_back(CopyStudy(*study, true));
  return opening;
}

Opening DiscBrowser::OpenSeries(int studyRow, int seriesRow) const {
  Opening opening;
  const DCMStudy* study = StudyAt(studyRow);
  if (study == nullptr || seriesRow < 1 || seriesRow > static_cast<int>(study->Series.size())) return opening;
  const DCMSeries* series = study->Series[static_cast<size_t>(seriesRow - 1)].get();
  if (series == nullptr) return opening;
  AddPdfCopies(*series, opening.pdfFiles);
  std::unique_ptr<DCMSeries> copy = CopySeries(*series);
  // With no images the studies stay empty, which tells the window to hand nothing to the viewer.
  if (copy->Images.empty()) return opening;
  // The study is copied without its series, so that the chosen one is the only series the viewer
  // gets.
  std::unique_ptr<DCMStudy> studyCopy = CopyStudy(*study, false);
  studyCopy->Series.push_back(std::move(copy));
  opening.studies.push_back(std::move(studyCopy));
  return opening;
}

Opening DiscBrowser::OpenTicked(CellObjects& marks, int rowCount) const {
  Opening opening;
  for (int row = 1; row < rowCount; ++row) {
    if (!IsCellChecked(marks, 0, row)) continue;
    // The tick is cleared before the limit is tested, so ticks beyond the limit go too: with eight
    // ticked rows that have studies, six are copied and all eight boxes are cleared.
    SetCellChecked(marks, 0, row, false);
    const DCMStudy* study = StudyAt(row);
    if (study != nullptr && opening.studies.size() < kMaxViewedStudies)
      opening.studies.push_back(CopyStudy(*study, true));
  }
  return opening;
}

void FillDiscStudyGrid(StringGrid& grid, CellObjects& marks, const StudyNodes& studies) {
  grid.SetRowCount(2);
  for (int column = 0; column < grid.ColumnCount(); ++column) {
    grid.SetCell(column, 1, "");
    marks.SetObjects(column, 1, 0);
  }
  int row = 1;
  for (const auto& study : studies) {
    if (!study) continue;
    SetCellCheckBox(marks, 0, row, true, false);
    grid.SetCell(0, row, study->PatientID);
    grid.SetCell(1, row, study->PatientName);
    grid.SetCell(2, row, DisplayDate(study->StudyDate));
    grid.SetCell(3, row, study->StudyDescription);
    grid.SetCell(4, row, study->AccessionNumber);
    ++row;
    grid.SetRowCount(row + 1);
  }
  // The loop always leaves one spare row at the end. Three studies bring the count to 5, cut here
  // to 4: the header and three rows. An empty list stays at 2, the header and the cleared row.
  if (grid.RowCount() > 2) grid.SetRowCount(grid.RowCount() - 1);
}

void FillDiscSeriesGrid(StringGrid& grid, const DCMStudy& study) {
  grid.SetRowCount(2);
  for (int column = 0; column < grid.ColumnCount(); ++column) grid.SetCell(column, 1, "");
  int row = 1;
  for (const auto& series : study.Series) {
    if (!series) continue;
    // The grid grows before the row is written, so no spare row is left to cut: three series end
    // with 4 rows, and none keeps the cleared row.
    grid.SetRowCount(row + 1);
    grid.SetCell(0, row, series->SeriesNumber);
    grid.SetCell(1, row, series->Modality);
    grid.SetCell(2, row, series->SeriesDescription);
    grid.SetCell(3, row, std::to_string(series->ImageCount));
    ++row;
  }
}

bool AnyTicked(const CellObjects& marks, int rowCount) {
  for (int row = 1; row < rowCount; ++row)
    if (IsCellChecked(marks, 0, row)) return true;
  return false;
}

namespace {

// The viewer reads the images from their files on the medium; what the browser lists
// of each series goes with it.
TreeCopy MediumCopy(bool withSeries) {
  TreeCopy parts;
  parts.series = withSeries;
  parts.images = true;
  parts.studyMarks = true;
  parts.seriesDetails = true;
  return parts;
}

}  // namespace

std::unique_ptr<DCMSeries> CopySeries(const DCMSeries& series) {
  auto copy = std::make_unique<DCMSeries>();
  // A series has no series list of its own, so that part is switched off; its images are still
  // copied.
  copy->Assign(series, MediumCopy(false));
  return copy;
}

std::unique_ptr<DCMStudy> CopyStudy(const DCMStudy& study, bool withSeries) {
  auto copy = std::make_unique<DCMStudy>();
  copy->Assign(study, MediumCopy(withSeries));
  return copy;
}

}  // namespace vrk::disc
