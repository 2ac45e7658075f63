#pragma once
// The study tree: the in-memory form in which the windows hold studies. A DCMStudy
// owns its DCMSeries; a DCMSeries owns the decoded images of its objects and their
// display states. The loaders fill the tree from the study database: Cargadb a list
// of studies, CargarSeries one study's series, CargarImagenes one series' images.
// Everything here runs on the calling thread (in the workstation, the window thread).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "core/decoded_image.h"
#include "core/presentation.h"
#include "studydb/sqldb.h"

namespace vrk {

// What a copy of a study takes beyond its texts from PatientID to StudyID, and of each
// series beyond its UIDs, modality, number, description, date, time and folder. The
// callers differ only here: the main window's copies (Assign with and without series,
// shallow or deep), the disc browser's (series with their image files, the place on the
// medium) and a viewer cell's own (every mark, the series without images but with their
// counts). Series of modality exactly "AU" are never copied.
struct TreeCopy {
  bool series = false;        // the study's series
  bool images = false;        // each series' images, unread, and its display states' settings
  bool studyMarks = false;    // StudyPath, the report status, the medium mark, the loaded flag
  bool seriesDetails = false; // each series' institution and number of images
};

class DCMSeries {
 public:
  DCMSeries() = default;
  // The display states go before the images they refer to.
  ~DCMSeries();
  DCMSeries(const DCMSeries&) = delete;
  DCMSeries& operator=(const DCMSeries&) = delete;

  // Takes the texts of `source` (its UIDs, modality, number, description, date, time
  // and folder; not its institution, image count or flags). A deep copy also makes one
  // fresh display state per source state, with its zoom, window and display mode but no
  // image, and one unloaded image per source image carrying its file, UIDs, numbers,
  // modality, institution and size. The source is not changed.
  void Assign(const DCMSeries& source, bool deep);
  // The same with what `parts` asks of a series (images, institution and count).
  void Assign(const DCMSeries& source, const TreeCopy& parts);

  std::string SeriesInstanceUID;
  std::string StudyInstanceUID;
  std::string Modality;
  std::string InstitutionName;
  std::string SeriesNumber;  // as stored; ordered as an integer
  std::string SeriesDescription;
  std::string SeriesDate;
  std::string SeriesTime;
  // The series folder relative to an image root, "{date}/{study key}/{series key}/".
  std::string Folder;
  int32_t ImageCount = 0;
  // Set by the series loader (another thread) and read by the window thread: Loaded is
  // stored with release once the images are read, so a reader that sees it with acquire
  // also sees every image; Loading is taken by one loader alone (exchange).
  std::atomic<bool> Loaded{false};
  std::atomic<bool> Loading{false};
  // Held while Images grows (the viewer's live update) and while the series loader
  // takes its next entry, so the loader never reads a list being enlarged.
  mutable std::mutex ImagesLock;
  // Display states, each referring to (not owning) one entry of Images.
  std::vector<std::unique_ptr<DCMPresentation>> Presentations;
  std::vector<std::unique_ptr<TImages>> Images;
};

class DCMStudy {
 public:
  DCMStudy() = default;
  DCMStudy(const DCMStudy&) = delete;
  DCMStudy& operator=(const DCMStudy&) = delete;

  // Takes the texts of `source` from PatientID to StudyID (not StudyPath, the report
  // status, the medium mark or the flag). With its series, the present series are
  // replaced by copies (DCMSeries::Assign with `deep`) of the source's, leaving out
  // those of modality exactly "AU".
  void Assign(const DCMStudy& source, bool withSeries, bool deep);
  // The one copy of a study that every opener makes, the texts above and what `parts`
  // asks for besides.
  void Assign(const DCMStudy& source, const TreeCopy& parts);
  // The patient and study texts of a decoded image, its own Study ID included.
  // StudyPath and the series stay as they were.
  void FillFromImage(const TImages& image);

  std::string PatientID;
  std::string PatientName;
  std::string PatientBD;
  std::string PatientSex;
  std::string Reserved;  // filled by nothing
  std::string StudyInstanceUID;
  std::string StudyDate;
  std::string StudyTime;
  std::string StudyModality;  // the study's modalities joined by "-", as stored
  std::string InstitutionName;
  std::string StudyDescription;
  std::string AccessionNumber;
  std::string ReferPhysician;
  std::string StudyID;
  std::string StudyPath;
  // 0 none, 1 preliminary, 2 dictated, 3 transcribed, 4 final (reports.h).
  int32_t ReportStatus = 0;
  // The medium export's mark: empty, "N" (handed to a medium job) or "1" (written).
  std::string MediumMark;
  bool Loaded = false;
  std::vector<std::unique_ptr<DCMSeries>> Series;  // may hold null entries
};

using StudyNodes = std::vector<std::unique_ptr<DCMStudy>>;

// Empties `list` and fills it with one study per row of `sql` (a query over table Study,
// "SELECT *" or the columns it names in any order, each field taken from the column of
// its name; `params` bound to its placeholders), run
// on a read-only connection; then sorts it by the study grid's sort column
// (CompareStudies), ascending or descending. The number of rows; 0, with the list
// empty, when the database does not open or the query fails.
int32_t Cargadb(StudyNodes& list, const std::string& sql, const SqlParams& params, bool ascending);

// What becomes of an Encapsulated PDF or video object when a series is listed for
// viewing: the loader reads the object's file and hands the object, with its SOP Class
// UID, to the window layer, which writes the document out and opens it with the
// desktop's viewer (OpenEncapsulated); the object is then not listed. The database
// layer itself never starts a program. An empty opener lists such objects as images.
using DocumentOpener = std::function<void(const DcmObj& object, const std::string& sopClassUID)>;

// Replaces the study's series with its Series rows (presentation states, modality
// "PR", left out), ordered by Series Number as an integer. Each series gets its image
// count: the images that CargarImagenes lists (with `openDocument`) when `loadImages`
// is set, else the number of its Objects rows; a series without images is dropped. The
// number of Series rows, dropped ones included; 0 when the query fails.
int32_t CargarSeries(SQLdb& db, DCMStudy& study, bool loadImages, const DocumentOpener& openDocument);

// Replaces the series' images with one TImages per Objects row, in the order of the
// display setting ImageSortOrder, each with its file (found under the configured image
// folder, then the program's own), its UIDs and its number of frames read from the
// file's header. With an opener, PDF and video objects go to it instead of being
// listed (one that cannot be read goes nowhere). How many images the series holds
// afterwards.
int32_t CargarImagenes(SQLdb& db, DCMSeries& series, const DocumentOpener& openDocument);

// The order of series by their numbers read as decimal integers (a text that is none
// counts as 0): negative, zero or positive. Compared, not subtracted, so that extreme
// numbers cannot overflow.
int32_t CompareSeries(const DCMSeries& a, const DCMSeries& b);

// Sorts series by CompareSeries, keeping the order of equal numbers.
void SortSeries(std::vector<std::unique_ptr<DCMSeries>>& series);

// True when the study's modalities hold "SR" (case-sensitive).
bool StudyHasSR(const DCMStudy& study);

}  // namespace vrk
