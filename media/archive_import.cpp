#include "media/archive_import.h"

#include <fcntl.h>
#include <stdio.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/file_helpers.h"
#include "core/frame_reader.h"
#include "core/log_writer.h"
#include "core/sop_classes.h"
#include "core/text_helpers.h"
#include "core/uid.h"
#include "media/archive_header.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "studydb/database_lock.h"
#include "studydb/image_store.h"
#include "studydb/registration.h"
#include "studydb/store_pipeline.h"
#include "studydb/transaction.h"

namespace vrk {

// ---- scan ---------------------------------------------------------------------------

void FolderScan::Reset() {
  rows.clear();
  ArchiveList.clear();
  LastStudyUID.clear();
  FilesProcessed = 0;
}

void FolderScan::ScanFolderStudies(const std::string& folder, const ArchiveWalk& walk, int depth) {
  if (depth > kMaxFolderDepth) return;
  const FolderEntries entries = ListFolder(folder);
  for (const std::string& sub : entries.folders) {
    if (walk.Stopped()) return;
    ScanFolderStudies(sub, walk, depth + 1);
  }
  for (const std::string& path : entries.files) {
    if (walk.Stopped()) return;
    ++FilesProcessed;
    walk.Progress(FilesProcessed, FilesTotal);
    walk.AfterFile();
    std::string date, name, uid;
    if (!ProbeDICOMFile(path, date, name, uid)) continue;
    ArchiveList.push_back(uid + ";" + path);
    if (LogLevel > 0) WriteLog("INFO, " + name + ", " + uid);
    if (uid != LastStudyUID) rows.push_back({name, date, uid, false});
    LastStudyUID = uid;
  }
}

void FolderScan::SortRows() {
  std::stable_sort(rows.begin(), rows.end(), [](const ScannedStudy& a, const ScannedStudy& b) {
    return ::strcasecmp(a.patientName.c_str(), b.patientName.c_str()) < 0;
  });
}

std::vector<std::string> FolderScan::FilesOfStudy(const std::string& studyInstanceUID) const {
  std::vector<std::string> files;
  for (const std::string& line : ArchiveList) {
    // The path is everything after the first ";": a path may hold one too.
    const size_t split = line.find(';');
    if (split != std::string::npos && line.compare(0, split, studyInstanceUID) == 0 &&
        split == studyInstanceUID.size())
      files.push_back(line.substr(split + 1));
  }
  return files;
}

// ---- names --------------------------------------------------------------------------

std::string ImportDate(const DcmObj& dataSet) {
  std::string date = CheckedText(dataSet, 0x0008, 0x0020);
  if (date.empty()) date = CheckedText(dataSet, 0x0008, 0x0023);
  return date;
}

std::string ImportSeriesFolder(const DcmObj& dataSet) {
  if (!IsValidUID(CheckedText(dataSet, 0x0008, 0x0018))) return {};
  return SeriesFolderOf(ImportDate(dataSet), GetStudyKey(dataSet), GetSeriesKey(dataSet));
}

// ---- list import --------------------------------------------------------------------

bool RegisterObject(SQLdb& db, DcmObj& dataSet) {
  const std::string sopClass = dataSet.GetString(0x0008, 0x0016);
  if (!IsImageClass(sopClass) && !IsNonImageClass(sopClass)) return false;
  const std::string uid = dataSet.GetString(0x0008, 0x0018);
  const std::string folder = ImportSeriesFolder(dataSet);
  const std::string path = ObjectFilePath(StoreRoot::Program, folder, uid);
  if (path.empty()) {
    WriteLog("ERROR, RegisterObject, couldn't register " + uid + ": its date or UIDs cannot name a file");
    return false;
  }
  switch (StoreObjectFile(db, dataSet, path, folder, "FROMFOLDER", ExistingFile::Replace)) {
    case StoreFileResult::Stored:
      return true;
    case StoreFileResult::NotWritten:
      WriteLog("ERROR, Saving DDO " + path);
      return false;
    case StoreFileResult::NotRegistered:
      break;
  }
  WriteLog("ERROR, RegisterObject, couldn't register " + uid);
  return false;
}

int64_t ImportListedStudies(SQLdb& db, FolderScan& scan, const ArchiveWalk& walk) {
  int64_t total = 0;
  std::set<std::string> counted;
  for (const ScannedStudy& row : scan.rows) {
    if (walk.Stopped()) break;
    if (row.ticked && counted.insert(row.studyInstanceUID).second) total += static_cast<int64_t>(scan.FilesOfStudy(row.studyInstanceUID).size());
  }
  int64_t count = 0;
  std::set<std::string> done;  // a study listed in two rows is imported once
  for (ScannedStudy& row : scan.rows) {
    if (walk.Stopped()) break;
    if (!row.ticked) continue;
    row.ticked = false;
    if (!done.insert(row.studyInstanceUID).second) continue;
    for (const std::string& path : scan.FilesOfStudy(row.studyInstanceUID)) {
      if (walk.Stopped()) break;
      walk.AfterFile();
      DcmObj dataSet;
      if (!dataSet.Read(path)) {
        dataSet.Clear();
        if (!dataSet.ReadRaw(path)) continue;
      }
      if (RegisterObject(db, dataSet)) walk.Progress(++count, total);
    }
  }
  return count;
}

// ---- folder import ------------------------------------------------------------------

namespace {

// Threads that read and copy the files of a batch (this one among them); the
// registration stays on this thread, the database's one writer.
size_t CopyThreads() { return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4); }

bool TakenClass(const std::string& sopClass) {
  return IsImageClass(sopClass) || IsVLClass(sopClass) || IsNonImageClass(sopClass);
}

// Moves a copy to its final name without replacing, making the series folder when that
// is missing.
bool MoveIntoPlace(const std::string& from, const std::string& to) {
  if (platform::MoveWithoutReplacing(from, to)) return true;
  if (errno != ENOENT) return false;
  return platform::MakeDirectories(std::filesystem::path(to).parent_path().string()) &&
         platform::MoveWithoutReplacing(from, to);
}

}  // namespace

struct FolderImport::Pending {
  std::string source;
  std::string seriesFolder;
  std::string target;
  std::string temporary;
  DcmObj header;
  bool prepared = false;  // the copy stands under its temporary name in the staging folder
  bool placed = false;    // renamed to the target, which was free
  bool replaces = false;  // the target existed: the temporary replaces it after the commit
  bool registered = false;
};

// The files of one batch, read and copied by helper threads while the calling thread
// commits the batch before; the calling thread then takes its own share of what is left.
struct FolderImport::Preparation {
  std::vector<Pending> batch;
  const std::string staging;  // where the copies are made
  int64_t filesBefore = 0;    // files of the earlier batches, for the progress bar
  std::atomic<size_t> next{0}, done{0};
  std::atomic<bool> stopped{false};
  std::vector<std::jthread> helpers;  // last: joined before the batch goes

  Preparation(std::vector<Pending> files, std::string folder, int64_t before)
      : batch(std::move(files)), staging(std::move(folder)), filesBefore(before) {}
  ~Preparation() { stopped = true; }

  bool PrepareNext() {
    const size_t i = next.fetch_add(1);
    if (i >= batch.size()) return false;
    batch[i].prepared = Prepare(batch[i], staging);
    done.fetch_add(1);
    return true;
  }
  void Start(size_t threads) {
    for (size_t t = 0; t < std::min(threads, batch.size()); ++t)
      helpers.emplace_back([this] {
        while (!stopped.load() && PrepareNext()) {
        }
      });
  }
};

FolderImport::FolderImport(SQLdb& db) : db_(db) {}
FolderImport::~FolderImport() = default;

void FolderImport::ImportFolder(const std::string& folder, const ArchiveWalk& walk) {
  staging_ = StagingFolder(StoreRoot::Program);
  if (staging_.empty()) return;
  ImportTree(folder, walk, 0);
  ImportQueued(walk);
  if (preparing_) CommitPrepared(walk);
  RemoveStagingFolder(StoreRoot::Program);
}

void FolderImport::ImportTree(const std::string& folder, const ArchiveWalk& walk, int depth) {
  if (depth > kMaxFolderDepth) return;
  const FolderEntries entries = ListFolder(folder);
  for (const std::string& sub : entries.folders) {
    if (walk.Stopped()) return;
    ImportTree(sub, walk, depth + 1);
  }
  for (const std::string& path : entries.files) {
    if (walk.Stopped()) return;
    queued_.push_back(path);
    if (queued_.size() >= kBatchFiles) ImportQueued(walk);
  }
}

// The files queued, from one folder or several, become a batch: read and copied
// together, flushed together and registered in one transaction. Its copying begins
// here and goes on while the batch before is flushed and registered.
void FolderImport::ImportQueued(const ArchiveWalk& walk) {
  std::vector<Pending> batch(queued_.size());
  for (size_t i = 0; i < batch.size(); ++i) batch[i].source = std::move(queued_[i]);
  queued_.clear();
  if (batch.empty()) return;
  std::unique_ptr<Preparation> previous = std::move(preparing_);
  if (previous) FinishPreparing(*previous, walk);
  if (!walk.Stopped()) {
    preparing_ = std::make_unique<Preparation>(std::move(batch), staging_, FilesProcessed);
    // Without helpers the batch waits for this thread, which takes it all.
    preparing_->Start(CopyThreads() - 1);
  }
  if (previous) Commit(previous->batch);
}

void FolderImport::CommitPrepared(const ArchiveWalk& walk) {
  std::unique_ptr<Preparation> last = std::move(preparing_);
  FinishPreparing(*last, walk);
  Commit(last->batch);
}

// This thread takes the batch's files that are left. Before them and after each, it
// moves the progress bar and lets the window handle its events (once a batch at least,
// when the helpers have taken every file): after a stop no file is begun, and those
// begun are finished. Only the prepared files stay in the batch.
void FolderImport::FinishPreparing(Preparation& preparation, const ArchiveWalk& walk) {
  const auto progress = [&] {
    FilesProcessed = preparation.filesBefore + static_cast<int64_t>(preparation.done.load());
    walk.Progress(FilesProcessed, FilesTotal);
  };
  const auto handleEvents = [&] {
    progress();
    walk.AfterFile();
    if (walk.Stopped()) preparation.stopped = true;
  };
  handleEvents();
  while (!preparation.stopped.load() && preparation.PrepareNext()) handleEvents();
  preparation.helpers.clear();
  progress();
  std::erase_if(preparation.batch, [](const Pending& pending) { return !pending.prepared; });
}

// Reads the header and copies the file under a new name in the staging folder, both
// from one open file and each byte read once. Runs on the copying threads: it touches
// only its own entry.
bool FolderImport::Prepare(Pending& pending, const std::string& staging) {
  ImportedFile file;
  std::string error;
  if (!file.Open(pending.source, error) || !file.ReadHeader(pending.header, error)) {
    if (!error.empty()) WriteLog("ERROR, ImportFolder, " + pending.source + " is not imported, " + error);
    return false;
  }
  if (!TakenClass(pending.header.GetString(0x0008, 0x0016))) return false;
  const std::string uid = CheckedText(pending.header, 0x0008, 0x0018);
  pending.seriesFolder = ImportSeriesFolder(pending.header);
  pending.target = ObjectFilePath(StoreRoot::Program, pending.seriesFolder, uid);
  if (pending.target.empty()) {
    WriteLog("ERROR, ImportFolder, " + pending.source + " is not imported: its date or UIDs cannot name a file");
    return false;
  }
  pending.temporary = StagedPathFor(staging, pending.target);
  if (file.CopyTo(pending.temporary, error)) return true;
  WriteLog("ERROR, copying " + pending.source + " to " + pending.target + (error.empty() ? "" : ", " + error));
  return false;
}

// The batch's pending rows are committed first, and its copies reach the disk together
// before any of them gets its final name; then they are renamed without replacing and
// their rows committed in one transaction, which removes their pending rows. So a
// crash at any moment leaves no row without its file and no partial file under a final
// name, and the next start removes what it left (the copies in the staging folder, the
// files renamed but never registered); an object whose rows were not committed has its
// file taken away again at once. The flush and the renames go on beside the rows'
// statements, which take effect only with the commit that follows the renames.
void FolderImport::Commit(std::vector<Pending>& batch) {
  if (batch.empty()) return;
  std::vector<StagedFile> staged;
  staged.reserve(batch.size());
  for (const Pending& pending : batch)
    staged.push_back({pending.temporary, pending.target, CheckedText(pending.header, 0x0008, 0x0018)});
  if (!RecordStagedFiles(db_, staged)) {
    WriteLog("ERROR: RegisterDB, couldn't note the files being imported, " + db_.errorText);
    for (const Pending& pending : batch) ::unlink(pending.temporary.c_str());
    batch.clear();
    return;
  }
  std::jthread placing([&batch] { PlaceBatch(batch); });
  const bool committed = RegisterBatch(batch, placing);
  std::vector<std::string> leftOut;
  for (Pending& pending : batch) {
    const bool keep = committed && pending.registered;
    if (!keep) leftOut.push_back(pending.temporary);
    if (pending.placed) {
      if (keep) ++ObjectsImported;
      else ::unlink(pending.target.c_str());
    } else if (pending.replaces) {
      if (keep && ::rename(pending.temporary.c_str(), pending.target.c_str()) == 0) {
        ++ObjectsImported;
        continue;
      }
      if (keep) WriteLog("ERROR, copying " + pending.source + " to " + pending.target + ", " + std::strerror(errno));
      ::unlink(pending.temporary.c_str());
    }
  }
  ForgetLeftOut(leftOut);
  batch.clear();
}

// The pending rows of the files that were not kept, once their files are gone.
void FolderImport::ForgetLeftOut(const std::vector<std::string>& temporaries) {
  if (temporaries.empty()) return;
  const std::lock_guard<std::mutex> lock(DatabaseLock());
  ScopedTransaction transaction(db_);
  bool forgotten = transaction.active();
  for (const std::string& temporary : temporaries) forgotten = forgotten && ForgetStagedFile(db_, temporary);
  if (!forgotten || !transaction.Commit()) WriteLog("ERROR: RegisterDB, " + db_.errorText);
}

// Runs beside the registration: it touches only the entries' placement.
void FolderImport::PlaceBatch(std::vector<Pending>& batch) {
  if (!platform::SyncFileSystem(RootFolder(StoreRoot::Program)))
    WriteLog("WARNING, ImportFolder, couldn't flush the image store, " + std::string(std::strerror(errno)));
  for (Pending& pending : batch) {
    pending.placed = MoveIntoPlace(pending.temporary, pending.target);
    const int error = errno;
    pending.replaces = !pending.placed && error == EEXIST;
    if (pending.placed || pending.replaces) continue;
    WriteLog("ERROR, copying " + pending.source + " to " + pending.target + ", " + std::strerror(error));
    ::unlink(pending.temporary.c_str());
  }
}

// Registers the objects and, in the same transaction, forgets their pending rows.
void FolderImport::RegisterEach(std::vector<Pending>& batch, bool movedOnly) {
  for (Pending& pending : batch) {
    pending.registered = false;
    if (movedOnly && !pending.placed && !pending.replaces) continue;
    ScopedTransaction step(db_);  // both or neither
    pending.registered = step.active() && RegisterDB(db_, pending.header, "REGENDB", pending.seriesFolder) &&
                         ForgetStagedFile(db_, pending.temporary) && step.Commit();
    if (!pending.registered)
      WriteLog("ERROR: RegisterDB, couldn't register " + pending.source + ", " + db_.errorText);
  }
}

bool FolderImport::RegisterBatch(std::vector<Pending>& batch, std::jthread& placing) {
  const std::lock_guard<std::mutex> lock(DatabaseLock());
  {
    ScopedTransaction transaction(db_);
    if (transaction.active()) {
      RegisterEach(batch, false);
      placing.join();
      const bool allMoved = std::all_of(batch.begin(), batch.end(), [](const Pending& pending) {
        return pending.placed || pending.replaces;
      });
      if (allMoved) {
        if (transaction.Commit()) return true;
        WriteLog("ERROR: RegisterDB, " + db_.errorText);
        return false;
      }
    }
  }
  // Rolled back: a file that could not be moved into place must not get rows. The
  // rows of those that were are made again.
  if (placing.joinable()) placing.join();
  ScopedTransaction again(db_);
  if (again.active()) {
    RegisterEach(batch, true);
    if (again.Commit()) return true;
  }
  WriteLog("ERROR: RegisterDB, " + db_.errorText);
  return false;
}

}  // namespace vrk
