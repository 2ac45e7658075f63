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

#include "core/file_helpers.h"
#include "core/frame_reader.h"
#include "core/log_writer.h"
#include "core/sop_classes.h"
#include "core/text_helpers.h"
#include "core/uid.h"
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

// Objects registered together; a folder with more is registered in several steps.
constexpr size_t kImportBatch = 256;

std::string TemporaryNameFor(const std::string& path) {
  static std::atomic<uint64_t> counter{0};
  const size_t slash = path.rfind('/');
  return path.substr(0, slash + 1) + ".import." + path.substr(slash + 1) + "." +
         std::to_string(::getpid()) + "." + std::to_string(++counter);
}

// Renames without replacing; false with errno EEXIST when the name is taken.
bool MoveIntoPlace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

bool TakenClass(const std::string& sopClass) {
  return IsImageClass(sopClass) || IsVLClass(sopClass) || IsNonImageClass(sopClass);
}

}  // namespace

struct FolderImport::Pending {
  std::string source;
  std::string seriesFolder;
  std::string target;
  std::string temporary;
  DcmObj header;
  bool replaces = false;  // the target existed: the temporary replaces it after the commit
  bool registered = false;
};

void FolderImport::ImportFolder(const std::string& folder, const ArchiveWalk& walk, int depth) {
  if (depth > kMaxFolderDepth) return;
  const FolderEntries entries = ListFolder(folder);
  for (const std::string& sub : entries.folders) {
    if (walk.Stopped()) return;
    ImportFolder(sub, walk, depth + 1);
  }
  ImportFiles(entries.files, walk);
}

void FolderImport::ImportFiles(const std::vector<std::string>& files, const ArchiveWalk& walk) {
  std::vector<Pending> batch;
  for (const std::string& path : files) {
    if (walk.Stopped()) break;
    ++FilesProcessed;
    walk.Progress(FilesProcessed, FilesTotal);
    walk.AfterFile();
    Pending pending;
    if (!Prepare(path, pending)) continue;
    batch.push_back(std::move(pending));
    if (batch.size() >= kImportBatch) Commit(batch);
  }
  Commit(batch);
}

// Reads the header, checks the names and puts a copy of the file under a temporary
// name in its folder, or under its final name when that is free.
bool FolderImport::Prepare(const std::string& path, Pending& pending) {
  int64_t pixelOffset = 0;
  if (!IsDICOMFile(path) || !GetDICOMHeader(path, pending.header, pixelOffset)) return false;
  if (!TakenClass(pending.header.GetString(0x0008, 0x0016))) return false;
  const std::string uid = CheckedText(pending.header, 0x0008, 0x0018);
  pending.source = path;
  pending.seriesFolder = ImportSeriesFolder(pending.header);
  pending.target = ObjectFilePath(StoreRoot::Program, pending.seriesFolder, uid);
  if (pending.target.empty()) {
    WriteLog("ERROR, ImportFolder, " + path + " is not imported: its date or UIDs cannot name a file");
    return false;
  }
  const std::string folder = std::filesystem::path(pending.target).parent_path().string();
  pending.temporary = TemporaryNameFor(pending.target);
  std::string error;
  if (!platform::MakeDirectories(folder) || !platform::CopyFileUnflushed(path, pending.temporary, error)) {
    WriteLog("ERROR, copying " + path + " to " + pending.target + (error.empty() ? "" : ", " + error));
    return false;
  }
  if (MoveIntoPlace(pending.temporary, pending.target)) return true;
  if (errno == EEXIST) {
    pending.replaces = true;
    return true;
  }
  WriteLog("ERROR, copying " + path + " to " + pending.target + ", " + std::strerror(errno));
  ::unlink(pending.temporary.c_str());
  return false;
}

void FolderImport::Commit(std::vector<Pending>& batch) {
  if (batch.empty()) return;
  // The batch's files reach the disk before their rows can: one flush for all of them.
  if (!platform::SyncFileSystem(RootFolder(StoreRoot::Program)))
    WriteLog("WARNING, ImportFolder, couldn't flush the image store, " + std::string(std::strerror(errno)));
  bool committed = false;
  {
    const std::lock_guard<std::mutex> lock(DatabaseLock());
    ScopedTransaction transaction(db_);
    if (transaction.active()) {
      for (Pending& pending : batch) {
        pending.registered = RegisterDB(db_, pending.header, "REGENDB", pending.seriesFolder);
        if (!pending.registered)
          WriteLog("ERROR: RegisterDB, couldn't register " + pending.source + ", " + db_.errorText);
      }
      committed = transaction.Commit();
    }
    if (!committed) WriteLog("ERROR: RegisterDB, " + db_.errorText);
  }
  for (Pending& pending : batch) {
    const bool keep = committed && pending.registered;
    if (!pending.replaces) {
      if (keep) ++ObjectsImported;
      else ::unlink(pending.target.c_str());
      continue;
    }
    if (keep && ::rename(pending.temporary.c_str(), pending.target.c_str()) == 0) {
      ++ObjectsImported;
      continue;
    }
    if (keep) WriteLog("ERROR, copying " + pending.source + " to " + pending.target + ", " + std::strerror(errno));
    ::unlink(pending.temporary.c_str());
  }
  batch.clear();
}

}  // namespace vrk
