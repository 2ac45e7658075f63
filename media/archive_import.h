#pragma once
// The archive window's "Scan Folder" tab without its controls: the scan that lists the
// studies of a folder tree, and the two imports into the local archive (the ticked
// studies of a scan, or a whole folder tree).
//
// Every name that an imported object gives its file (its date, its keys and its SOP
// Instance UID) is checked before it becomes a path; an object whose names would leave
// the image store is refused and logged. The folder import reads each file's header
// and copies its bytes, never the whole file twice, and registers the objects of a
// folder (a batch of them) in one transaction.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/dcm_obj.h"
#include "media/archive_walk.h"
#include "studydb/sqldb.h"

namespace vrk {

// One row of the scan's study grid.
struct ScannedStudy {
  std::string patientName;
  std::string date;  // StudyDate, or ContentDate when it is empty ("yyyymmdd")
  std::string studyInstanceUID;
  bool ticked = false;
};

// The scan of a folder tree (Load List): one row per run of consecutive files of a
// study, and one ArchiveList line "uid;path" per DICOM file, in walk order.
class FolderScan {
 public:
  std::vector<ScannedStudy> rows;
  std::vector<std::string> ArchiveList;
  std::string LastStudyUID;
  int64_t FilesProcessed = 0;
  int64_t FilesTotal = 0;

  // Empties the rows, the list and the counters.
  void Reset();
  // ScanFolderStudies: walks `folder`, adding rows and lines; ends early on a stop.
  void ScanFolderStudies(const std::string& folder, const ArchiveWalk& walk, int depth = 0);
  // SortGrid on the name column: ascending, case-insensitive; equal names keep their
  // order.
  void SortRows();
  // The files of the ArchiveList whose study is exactly `studyInstanceUID`.
  std::vector<std::string> FilesOfStudy(const std::string& studyInstanceUID) const;
};

// The date that names an imported object's folder: StudyDate, or ContentDate when the
// Study Date is empty.
std::string ImportDate(const DcmObj& dataSet);

// The series folder "date/study key/series key/" of an object to import; empty when a
// name from the object is not safe (the date not 8 digits) or the SOP Instance UID is
// not a valid UID.
std::string ImportSeriesFolder(const DcmObj& dataSet);

// RegisterObject: stores one object read from a scanned file (image and non-image
// classes only) into the program's image store with origin "FROMFOLDER", through the
// store pipeline, so that its file and its rows come together. False, logged, when it
// is of another class, its names are unsafe or it is not stored.
bool RegisterObject(SQLdb& db, DcmObj& dataSet);

// The list import of Start: every file of the ticked rows (matched by the whole UID),
// read and stored by RegisterObject; the ticked rows are unticked. The number stored.
int64_t ImportListedStudies(SQLdb& db, FolderScan& scan, const ArchiveWalk& walk);

// The folder import of Start: every DICOM file of image, VL image or non-image class in
// the tree is copied byte for byte into the program's image store with origin
// "REGENDB". The files are taken in batches (a folder's, or those of several small
// folders), read and copied by a few threads under temporary names, flushed to the
// disk together, moved into place without replacing, then registered in one
// transaction, the copying of one batch going on while the one before is flushed and
// registered; an object that is not registered has its new
// file taken away again. A file that stands already under the object's name (the same
// object imported again) is replaced only after its rows were committed.
class FolderImport {
 public:
  // Files registered together; a folder with more is registered in several batches.
  static constexpr size_t kBatchFiles = 512;

  int64_t FilesProcessed = 0;
  int64_t FilesTotal = 0;
  int64_t ObjectsImported = 0;

  explicit FolderImport(SQLdb& db);
  ~FolderImport();
  // ImportFolder: the tree below `folder`; ends before the next file on a stop.
  void ImportFolder(const std::string& folder, const ArchiveWalk& walk);

 private:
  struct Pending;
  struct Preparation;
  void ImportTree(const std::string& folder, const ArchiveWalk& walk, int depth);
  void ImportQueued(const ArchiveWalk& walk);
  void FinishPreparing(Preparation& preparation, const ArchiveWalk& walk);
  void CommitPrepared(const ArchiveWalk& walk);
  static bool Prepare(Pending& pending, const std::string& staging);
  void Commit(std::vector<Pending>& batch);
  static void PlaceBatch(std::vector<Pending>& batch);
  void RegisterEach(std::vector<Pending>& batch, bool movedOnly);
  bool RegisterBatch(std::vector<Pending>& batch, std::jthread& placing);
  void ForgetLeftOut(const std::vector<std::string>& temporaries);
  SQLdb& db_;
  std::string staging_;  // this run's staging folder of the program's store
  std::vector<std::string> queued_;  // files found, not yet imported
  std::unique_ptr<Preparation> preparing_;  // the batch being copied, at most one
};

}  // namespace vrk
