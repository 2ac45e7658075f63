#pragma once
// The disc viewer's study browser without its window: the studies of the medium
// (`DiscStudyList`), how they are loaded at start-up, written into the grids, sorted
// by a header click, and copied for the viewer when the user opens a study, a series
// or the ticked studies. The window (disc_find_form.h) hands the events to it.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/string_grid.h"
#include "studydb/study_tree.h"
#include "workstation/viewer/grid_check_boxes.h"

namespace vrk::disc {

// The SOP class whose objects the browser hands to the desktop as their PDF copies.
inline constexpr const char* kEncapsulatedPdfClass = "1.2.840.10008.5.1.4.1.1.104.1";
// At most this many ticked studies open at once.
inline constexpr int kMaxViewedStudies = 6;

// What an opening gives: the copies for the viewer (which owns them) and the PDF
// copies to hand to the desktop.
struct Opening {
  StudyNodes studies;
  std::vector<std::string> pdfFiles;
};

class DiscBrowser {
 public:
  // The executable's folder, with a trailing "/".
  std::string ProgramFolder;
  // The command line's argument; empty without one.
  std::string CommandLineFolder;
  StudyNodes DiscStudyList;
  int32_t StudySortColumn = 1;
  bool StudySortAscending = true;
  bool HeaderPressed = true;

  // Loads DiscStudyList once (start-up): with an argument the DICOMDIR of that folder
  // only (none: nothing, and no scan); without one the DICOMDIR of the program's
  // folder, or else a scan of that folder. `imageSortOrder` is the viewer's setting.
  // The text to show the user ("" for none): "Archivo no es DICOM" for a DICOMDIR that
  // is no DICOM file, or why reading failed.
  std::string DiscStartupLoad(int32_t imageSortOrder);

  // The folder the studies were read from: the DICOMDIR's folder, or the scanned
  // program folder; PDF copies are looked for in its IHE_PDI folder.
  const std::string& MediumFolder() const { return mediumFolder_; }

  // The sort of a release in the header row over `column` (-1: over no column): the
  // column's direction chosen, the list sorted. True when the list was re-sorted (the
  // grid must be filled again).
  bool HeaderSort(int32_t column);

  // Double click on study row `row` (from 1). Nothing while the header was pressed or
  // for a row without a study.
  Opening OpenStudy(int row) const;
  // Double click on series row `seriesRow` of the study on `studyRow`; nothing for a
  // series without images.
  Opening OpenSeries(int studyRow, int seriesRow) const;
  // View: the first six ticked rows in grid order; every tick is cleared.
  Opening OpenTicked(CellObjects& marks, int rowCount) const;

  // The study of a grid row (from 1), or null.
  const DCMStudy* StudyAt(int row) const;
  // Sorts the study's series by series number as an integer (the series grid's order).
  static void SortSeries(DCMStudy& study);
  // The series of a study as the series grid shows them: sorted, and, the first time,
  // with the descriptions that the directory lacks read from their files.
  void PrepareSeries(DCMStudy& study);
  DCMStudy* MutableStudyAt(int row);

  // The PDF copy of an object in the export folder of `folder`; empty when the UID is
  // no UID (only digits and dots) or no such file exists.
  static std::string PdfCopyPath(const std::string& folder, const std::string& sopInstanceUID);

 private:
  void AddPdfCopies(const DCMSeries& series, std::vector<std::string>& files) const;
  std::string mediumFolder_;
  // The studies whose series descriptions were completed: each is read once.
  std::set<const DCMStudy*> described_;
};

// The grid fill: a row per study, each first cell with an unticked check box, its date
// shown as the workstation shows dates; an empty list leaves one cleared row.
void FillDiscStudyGrid(StringGrid& grid, CellObjects& marks, const StudyNodes& studies);
// The series grid: series number, modality, description, image count.
void FillDiscSeriesGrid(StringGrid& grid, const DCMStudy& study);
// True when any data row has a ticked box in column 0.
bool AnyTicked(const CellObjects& marks, int rowCount);

// Copies for the viewer: the study's texts, with or without its series; a series with
// its images (each image entry in its initial state: file and UIDs).
std::unique_ptr<DCMStudy> CopyStudy(const DCMStudy& study, bool withSeries);
std::unique_ptr<DCMSeries> CopySeries(const DCMSeries& series);

}  // namespace vrk::disc
