#include "studydb/store_pipeline.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>

#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "studydb/database_lock.h"
#include "studydb/image_store.h"
#include "studydb/registration.h"
#include "studydb/schema.h"
#include "studydb/transaction.h"

namespace vrk {

namespace {

void Fail(const std::string& reason) { WriteLog("ERROR, StoreObjectFile, " + reason); }

// This run of the program, as the PendingStores rows and the staging folders name it:
// a stale row or folder is one another run left. A forked process is another run.
std::string OwnerToken() {
  static std::mutex lock;
  static pid_t owner = 0;
  static std::string token;
  const std::lock_guard<std::mutex> guard(lock);
  if (owner != ::getpid()) {
    owner = ::getpid();
    std::random_device random;
    token = std::to_string((uint64_t{random()} << 32) ^ random() ^ static_cast<uint64_t>(owner));
  }
  return token;
}

constexpr const char* kStagingName = ".incoming";

// The table is made with every new database; one made before it gets it here, once
// per file and process.
void EnsurePendingTable(SQLdb& db) {
  static std::mutex lock;
  static std::set<std::string> checked;
  const std::lock_guard<std::mutex> guard(lock);
  if (checked.count(db.path()) != 0) return;
  if (db.Exec(kCreatePendingStoresTable) == 0) checked.insert(db.path());
}

bool RecordPending(SQLdb& db, const std::string& temporary, const std::string& path,
                   const std::string& sopInstanceUID) {
  EnsurePendingTable(db);
  const std::lock_guard<std::mutex> lock(DatabaseLock());
  return db.Exec("INSERT OR REPLACE INTO PendingStores (TemporaryPath, FinalPath, SOPInstanceUID, Owner) "
                 "VALUES (?, ?, ?, ?)",
                 {temporary, path, sopInstanceUID, OwnerToken()}) == 0;
}

bool ForgetPending(SQLdb& db, const std::string& temporary) {
  return db.Exec("DELETE FROM PendingStores WHERE TemporaryPath = ?", {temporary}) == 0;
}

void ForgetPendingLocked(SQLdb& db, const std::string& temporary) {
  const std::lock_guard<std::mutex> lock(DatabaseLock());
  if (!ForgetPending(db, temporary)) Fail("couldn't remove the pending row of " + temporary);
}

// The rows, and the pending row's removal, in one transaction.
bool Register(SQLdb& db, const DcmObj& dataSet, const std::string& seriesFolder, const std::string& origin,
              const std::string& temporary) {
  const std::lock_guard<std::mutex> lock(DatabaseLock());
  ScopedTransaction transaction(db);
  if (!transaction.active()) {
    Fail("couldn't begin a transaction, " + db.errorText);
    return false;
  }
  if (!RegisterDB(db, dataSet, origin, seriesFolder)) return false;
  if (!ForgetPending(db, temporary)) return false;
  return transaction.Commit();
}

// The final name is free: the file goes in, then the rows; without rows it goes again.
StoreFileResult PlaceNew(SQLdb& db, const DcmObj& dataSet, const std::string& temporary,
                         const std::string& path, const std::string& seriesFolder, const std::string& origin) {
  if (Register(db, dataSet, seriesFolder, origin, temporary)) return StoreFileResult::Stored;
  ::unlink(path.c_str());
  ForgetPendingLocked(db, temporary);
  Fail("the object was not registered; its file is removed: " + path);
  return StoreFileResult::NotRegistered;
}

// A file of the object stands there: the rows are checked and registered first, and
// the stored file is replaced only once they are.
StoreFileResult ReplaceExisting(SQLdb& db, const DcmObj& dataSet, const std::string& temporary,
                                const std::string& path, const std::string& seriesFolder,
                                const std::string& origin) {
  if (!Register(db, dataSet, seriesFolder, origin, "")) {
    ::unlink(temporary.c_str());
    ForgetPendingLocked(db, temporary);
    Fail("the object was not registered; the stored file stays: " + path);
    return StoreFileResult::NotRegistered;
  }
  const bool replaced = ::rename(temporary.c_str(), path.c_str()) == 0;
  const std::string error = std::strerror(errno);
  if (!replaced) ::unlink(temporary.c_str());
  ForgetPendingLocked(db, temporary);
  if (replaced) return StoreFileResult::Stored;
  Fail("couldn't replace " + path + ", " + error);
  return StoreFileResult::NotWritten;
}

// Stores of one final name are taken one at a time, from the rename to the end of the
// registration: a store that fails must never remove the file that another store of
// the same object has just put in place.
std::mutex& PathLock(const std::string& path) {
  static std::mutex locks[64];
  return locks[std::hash<std::string>{}(path) % 64];
}

// The temporary file and, when the kill came while the file itself was being written,
// the writer's own temporary beside it ("." + the temporary's name + "." + 6 letters).
void RemoveTemporaries(const std::filesystem::path& temporary) {
  ::unlink(temporary.c_str());
  const std::string prefix = "." + temporary.filename().string() + ".";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(temporary.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
      ::unlink(entry.path().c_str());
  }
}

// The staging folders of a root: "<root>/.incoming".
std::filesystem::path StagingParent(StoreRoot root) {
  return std::filesystem::path(RootFolder(root)) / kStagingName;
}

// A temporary of the store's own making for the final file `path`: beside it, named
// ".incoming.", or directly in a staging folder of the root that holds it.
bool IsStoreTemporary(const std::filesystem::path& temporary, const std::string& path) {
  if (temporary.parent_path() == std::filesystem::path(path).parent_path())
    return temporary.filename().string().rfind(".incoming.", 0) == 0;
  for (StoreRoot root : {StoreRoot::Configured, StoreRoot::Program}) {
    if (!IsPhysicallyUnderRoot(RootFolder(root), path)) continue;
    if (temporary.parent_path().parent_path() == StagingParent(root) &&
        IsPhysicallyUnderRoot(RootFolder(root), temporary.string()))
      return true;
  }
  return false;
}

// The entries directly inside a folder; none when it cannot be read.
std::vector<std::filesystem::directory_entry> EntriesOf(const std::filesystem::path& folder) {
  std::vector<std::filesystem::directory_entry> entries;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) entries.push_back(*it);
  return entries;
}

// Removes the staging folders that other runs left, with the copies in them (never
// following a link), and the root's staging parent when it is empty then.
void SweepStagingFolders() {
  namespace fs = std::filesystem;
  int removed = 0;
  std::set<std::string> swept;
  for (StoreRoot root : {StoreRoot::Configured, StoreRoot::Program}) {
    const fs::path parent = StagingParent(root);
    std::error_code error;
    if (!swept.insert(parent.string()).second || !fs::is_directory(fs::symlink_status(parent, error))) continue;
    for (const fs::directory_entry& run : EntriesOf(parent)) {
      if (run.path().filename().string() == OwnerToken() || !fs::is_directory(run.symlink_status(error))) continue;
      for (const fs::directory_entry& copy : EntriesOf(run.path()))
        if (::unlink(copy.path().c_str()) == 0) ++removed;
      ::rmdir(run.path().c_str());
    }
    ::rmdir(parent.c_str());
  }
  if (removed > 0)
    WriteLog("WARNING, RecoverInterruptedStores, removed " + std::to_string(removed) +
             " copies that an interrupted import left");
}

}  // namespace

std::string StagingFolder(StoreRoot root) {
  const std::string folder = (StagingParent(root) / OwnerToken()).string();
  if (platform::MakeDirectories(folder)) return folder;
  WriteLog("ERROR, couldn't make the staging folder " + folder + ", " + std::strerror(errno));
  return {};
}

std::string StagedPathFor(const std::string& stagingFolder, const std::string& path) {
  static std::atomic<uint64_t> counter{0};
  return stagingFolder + "/" + std::filesystem::path(path).filename().string() + "." + std::to_string(++counter);
}

bool RecordStagedFiles(SQLdb& db, const std::vector<StagedFile>& files) {
  EnsurePendingTable(db);
  const std::string owner = OwnerToken();
  const std::lock_guard<std::mutex> lock(DatabaseLock());
  ScopedTransaction transaction(db);
  if (!transaction.active()) return false;
  for (const StagedFile& file : files)
    if (db.Exec("INSERT OR REPLACE INTO PendingStores (TemporaryPath, FinalPath, SOPInstanceUID, Owner) "
                "VALUES (?, ?, ?, ?)",
                {file.temporary, file.path, file.sopInstanceUID, owner}) != 0)
      return false;
  return transaction.Commit();
}

bool ForgetStagedFile(SQLdb& db, const std::string& temporary) { return ForgetPending(db, temporary); }

void RemoveStagingFolder(StoreRoot root) {
  const std::filesystem::path parent = StagingParent(root);
  ::rmdir((parent / OwnerToken()).c_str());
  ::rmdir(parent.c_str());
}

void PreparedFile::Make() {
  if (file_.get() >= 0 || unavailable_) return;
  std::string error;
  if (!folder_.empty()) file_ = platform::MakeUnnamedFile(folder_, device_, error);
  if (file_.get() >= 0) return;
  const std::string root = RootFolder(StoreRoot::Configured);
  if (platform::MakeDirectories(root)) file_ = platform::MakeUnnamedFile(root, device_, error);
  if (file_.get() >= 0) return;
  // Not tried again for the association where the file system has no unnamed files.
  unavailable_ = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
  if (!unavailable_) WriteLog("ERROR, couldn't make a file in " + root + (error.empty() ? "" : ", " + error));
}

platform::UniqueFd PreparedFile::TakeFor(const std::string& folder) {
  struct stat info {};
  if (file_.get() < 0 || ::stat(folder.c_str(), &info) != 0 || info.st_dev != device_) return {};
  folder_ = folder;
  return std::move(file_);
}

namespace {

// The object's bytes under the temporary's name, flushed.
bool WriteNamed(DcmObj& dataSet, const std::string& temporary, const std::string& sop) {
  if (dataSet.SaveAsNewFile(temporary, dataSet.GetString(0x0008, 0x0016), sop)) return true;
  ::unlink(temporary.c_str());
  return false;
}

// The written file under the name `to`, never replacing: the temporary renamed, or
// the unnamed file named.
bool PlaceWithoutReplacing(const std::string& temporary, const platform::UniqueFd& unnamed, const std::string& to) {
  return unnamed.get() >= 0 ? platform::LinkUnnamedFile(unnamed.get(), to)
                            : platform::MoveWithoutReplacing(temporary, to);
}

}  // namespace

StoreFileResult StoreObjectFile(SQLdb& db, DcmObj& dataSet, const std::string& path,
                                const std::string& seriesFolder, const std::string& origin,
                                ExistingFile existing, PreparedFile* prepared) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (path.empty() || !platform::MakeDirectories(folder)) {
    Fail("couldn't make the folder of " + path);
    return StoreFileResult::NotWritten;
  }
  const std::string sop = dataSet.GetString(0x0008, 0x0018);
  // The pending row names the temporary even for an unnamed file, which only ever
  // stands under it when it replaces a stored file.
  const std::string temporary = platform::TemporaryPathFor(path, ".incoming.", OwnerToken());
  const platform::UniqueFd unnamed = prepared ? prepared->TakeFor(folder) : platform::UniqueFd();
  // An unnamed file is written before its row is committed, and the commit overlaps its
  // way to the disk: nothing of it outlives a kill until it has a name. A named
  // temporary has its row first.
  if (unnamed.get() >= 0 &&
      !dataSet.SaveIntoOpenFile(unnamed.get(), temporary, dataSet.GetString(0x0008, 0x0016), sop)) {
    Fail("couldn't write " + path);
    return StoreFileResult::NotWritten;
  }
  if (!RecordPending(db, temporary, path, sop)) {
    Fail("couldn't note the file being written, " + db.errorText);
    return StoreFileResult::NotRegistered;
  }
  // The file is flushed under its temporary name (or none); renamed, it stands whole
  // under its final name. The folder is not flushed: a process killed at any moment
  // loses nothing the kernel holds, and on a journalling file system the rename reaches
  // the disk no later than the database commit that a later flush of the log writes.
  std::string error;
  if (unnamed.get() >= 0 ? !platform::FlushOpenFile(unnamed.get(), error) : !WriteNamed(dataSet, temporary, sop)) {
    ForgetPendingLocked(db, temporary);
    Fail("couldn't write " + path + (error.empty() ? "" : ", " + error));
    return StoreFileResult::NotWritten;
  }
  const std::lock_guard<std::mutex> pathLock(PathLock(path));
  if (PlaceWithoutReplacing(temporary, unnamed, path))
    return PlaceNew(db, dataSet, temporary, path, seriesFolder, origin);
  int placing = errno;
  if (placing == EEXIST && existing == ExistingFile::Replace) {
    // A stored file is replaced by a rename, for which an unnamed file needs a name.
    if (unnamed.get() < 0 || PlaceWithoutReplacing(temporary, unnamed, temporary))
      return ReplaceExisting(db, dataSet, temporary, path, seriesFolder, origin);
    placing = errno;
  }
  if (unnamed.get() < 0) ::unlink(temporary.c_str());
  ForgetPendingLocked(db, temporary);
  Fail((placing == EEXIST ? "a file already stands at " : "couldn't move the file to ") + path +
       (placing == EEXIST ? std::string() : ", " + std::string(std::strerror(placing))));
  return StoreFileResult::NotWritten;
}

namespace {

int RecoverPendingRows() {
  SQLdb db(kStudyDatabase, kOpenReadWrite, false);
  if (!db.isOpen) return 0;
  EnsurePendingTable(db);
  RowList rows;
  if (db.Query("SELECT TemporaryPath, FinalPath, SOPInstanceUID FROM PendingStores WHERE Owner <> ?", rows,
               {OwnerToken()}) != 0)
    return 0;
  int cleaned = 0;
  for (const std::string& row : rows) {
    const std::string temporary = GetToken(1, ";", row);
    const std::string path = GetToken(2, ";", row);
    const std::string sop = GetToken(3, ";", row);
    // Only files inside the image store are ever touched, whatever the row says.
    bool inside = false;
    for (StoreRoot root : {StoreRoot::Configured, StoreRoot::Program})
      inside = inside || IsPhysicallyUnderRoot(RootFolder(root), path);
    const std::filesystem::path temporaryPath(temporary);
    inside = inside && IsStoreTemporary(temporaryPath, path);
    if (inside) {
      RemoveTemporaries(temporaryPath);
      RowList stored;
      if (db.Query("SELECT 1 FROM Objects WHERE SOPInstanceUID = ?", stored, {sop}) == 0 && stored.empty()) {
        ::unlink(path.c_str());
        WriteLog("WARNING, RecoverInterruptedStores, removed a file that was never registered: " + path);
      }
    }
    const std::lock_guard<std::mutex> lock(DatabaseLock());
    if (ForgetPending(db, temporary)) ++cleaned;
  }
  return cleaned;
}

}  // namespace

int RecoverInterruptedStores() {
  const int cleaned = RecoverPendingRows();
  // Copies whose rows were never recorded: the kill came while they were being made.
  SweepStagingFolders();
  return cleaned;
}

}  // namespace vrk
