/*
 * Takes a series out of the store in steps that can be undone until the commit. DeleteSeriesRows
 * stages the object files in the caller's FileRemoval and then deletes the rows; after the commit
 * FinishRemoval unlinks the staged files, and RemoveEmptiedFolders can then take away the emptied
 * folders. StudyFoldersWithOtherContent asks the same FileRemoval which files are staged, so it
 * belongs between staging and FinishRemoval: earlier, every object file would count as other
 * content.
 */
#include "studydb/deletion_steps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "platform/paths.h"
#include "studydb/image_store.h"
#include "studydb/log_text.h"

namespace vrk {

namespace {

namespace fs = std::filesystem;

// ENOTDIR means that a parent in the path is no folder, so nothing can exist there either. Other
// errors, such as a refused access, leave it open whether the file exists and must count as
// failures.
bool IsAbsent(int error) { return error == ENOENT || error == ENOTDIR; }

// The study's part of a series folder: "{date}/{study key}/".
std::string StudyPart(const std::string& seriesFolder) {
  // For "20240105/77/3/" this gives "20240105/77/".
  return GetToken(1, "/", seriesFolder) + "/" + GetToken(2, "/", seriesFolder) + "/";
}

std::string DatePart(const std::string& seriesFolder) { return GetToken(1, "/", seriesFolder) + "/"; }

// The series folders that may name folders of the store.
std::vector<std::string> SafeFolders(const std::vector<std::string>& seriesFolders) {
  std::vector<std::string> safe;
  // An unsafe name is dropped without a log line, so callers neither touch such a folder nor
  // report it as left.
  for (const std::string& folder : seriesFolders)
    if (IsSafeSeriesFolder(folder)) safe.push_back(folder);
  return safe;
}

// Moves aside the object's file under each root that holds it. False when it is under
// none, or when a file cannot be moved or lies outside its root.
bool StageObjectFile(const std::string& seriesFolder, const std::string& sopInstanceUID,
                     FileRemoval& removal) {
  bool found = false;
  std::string firstPath;
  // The loop goes on after a hit, because a copy left under another root would stay behind without
  // its row.
  for (StoreRoot root : ObjectRoots()) {
    const std::string path = ObjectFilePath(root, seriesFolder, sopInstanceUID);
    if (path.empty()) {
      WriteLog("ERROR, SeriesDB::DeleteObjects, deleting " + LogSafe(seriesFolder) +
               LogSafe(sopInstanceUID) + ".dcm, not a name of the image store");
      return false;
    }
    if (firstPath.empty()) firstPath = path;
    struct stat info {};
    // lstat looks at a symbolic link itself, not at its target; Stage then refuses the link as no
    // regular file.
    if (lstat(path.c_str(), &info) != 0) {
      if (IsAbsent(errno)) continue;
      WriteLog("ERROR, SeriesDB::DeleteObjects, deleting " + path + ", " + std::strerror(errno));
      return false;
    }
    // Checked before Stage, so that no file outside the root is ever renamed.
    if (!IsPhysicallyUnderRoot(RootFolder(root), path)) {
      WriteLog("ERROR, SeriesDB::DeleteObjects, deleting " + path + ", outside the image store");
      return false;
    }
    std::string error;
    if (!removal.Stage(path, error)) {
      WriteLog("ERROR, SeriesDB::DeleteObjects, deleting " + path + ", " + error);
      // Files staged before this failure stay recorded in `removal`; the caller's Restore brings
      // them back.
      return false;
    }
    found = true;
  }
  // A row whose file is under no root fails the whole deletion, not just this object.
  if (!found) WriteLog("ERROR, SeriesDB::DeleteObjects, deleting " + firstPath + ", no such file");
  return found;
}

// Removes an empty folder of the store. True when it is gone (or was never there).
bool RemoveFolder(StoreRoot root, const std::string& relative, std::string& path) {
  const std::string rootFolder = RootFolder(root);
  // Set before the first return, because callers log `path` when the folder stays.
  path = platform::JoinPath(rootFolder, relative);
  // With the closing "/" lstat would follow a symbolic link to its folder; without it the link
  // shows as a link and S_ISDIR refuses it.
  const std::string bare = path.substr(0, path.size() - 1);  // without the closing "/"
  struct stat info {};
  if (lstat(bare.c_str(), &info) != 0) return IsAbsent(errno);
  if (!S_ISDIR(info.st_mode) || !IsPhysicallyUnderRoot(rootFolder, path)) return false;
  // rmdir refuses a folder that still holds something, so unknown files survive. A folder that
  // vanished since the lstat counts as removed.
  return rmdir(bare.c_str()) == 0 || IsAbsent(errno);
}

// True when everything in the series folder is a staged file.
bool HoldsOnlyStagedFiles(const std::string& folder, const FileRemoval& removal) {
  std::error_code error;
  // A folder that cannot be opened or read on ends the loop with `error` set, and the result is
  // then false. An empty folder gives true.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::file_status status = it->symlink_status(error);
    if (error || !fs::is_regular_file(status)) return false;
    // IsAside compares texts, so `folder` must end in "/" and be spelled as in the path that was
    // staged.
    if (!removal.IsAside(folder + it->path().filename().string())) return false;
  }
  return !error;
}

// True when the study folder holds nothing but series folders with staged files.
bool HoldsOnlyStagedSeries(const std::string& studyFolder, const FileRemoval& removal) {
  std::error_code error;
  for (fs::directory_iterator it(studyFolder, error), end; !error && it != end; it.increment(error)) {
    const fs::file_status status = it->symlink_status(error);
    // A file or link lying directly in the study folder is enough to make the result false.
    if (error || !fs::is_directory(status)) return false;
    if (!HoldsOnlyStagedFiles(studyFolder + it->path().filename().string() + "/", removal)) return false;
  }
  return !error;
}

}  // namespace

bool SeriesDB::DeleteObjects(SQLdb& db, FileRemoval& removal) {
  if (!db.isOpen) return false;
  RowList rows;
  if (db.Query("SELECT SOPInstanceUID FROM Objects WHERE StudyInstanceUID = ? AND SeriesInstanceUID = ?",
               rows, {StoredText(StudyInstanceUID), StoredText(SeriesInstanceUID)}) != 0) {
    WriteLog("ERROR, SeriesDB::DeleteObjects, " + db.errorText);
    return false;
  }
  // A series without Objects rows stages nothing and still succeeds, so its Series row can be
  // deleted.
  for (const std::string& row : rows)
    if (!StageObjectFile(seriesFolder, GetToken(1, ";", row), removal)) return false;
  return true;
}

bool DeleteSeriesRows(SQLdb& db, SeriesDB& series, FileRemoval& removal) {
  // Files go first: when one cannot be moved, no DELETE has run yet.
  if (!series.DeleteObjects(db, removal)) {
    WriteLog("ERROR, SeriesDB::Delete, deleting Objects files");
    return false;
  }
  const SqlParams keys{StoredText(series.StudyInstanceUID), StoredText(series.SeriesInstanceUID)};
  if (db.Exec("DELETE FROM Objects WHERE StudyInstanceUID = ? AND SeriesInstanceUID = ?", keys) != 0) {
    WriteLog("ERROR, SeriesDB::Delete, Objects: " + db.errorText);
    return false;
  }
  if (db.Exec("DELETE FROM Series WHERE StudyInstanceUID = ? AND SeriesInstanceUID = ?", keys) != 0) {
    WriteLog("ERROR, SeriesDB::Delete, " + db.errorText);
    return false;
  }
  return true;
}

bool FinishRemoval(FileRemoval& removal, const std::string& prefix) {
  const std::vector<std::string> left = removal.Finish();
  // The original paths are logged, although the files still lie under their aside names.
  for (const std::string& path : left) WriteLog(prefix + path);
  return left.empty();
}

bool RemoveEmptiedFolders(const std::vector<std::string>& seriesFolders, bool withParents,
                          const std::string& prefix) {
  const std::vector<std::string> folders = SafeFolders(seriesFolders);
  // Sets, so that a study with several series, or a date with several studies, is tried and logged
  // once per root.
  std::set<std::string> studies, dates;
  for (const std::string& folder : folders) {
    studies.insert(StudyPart(folder));
    dates.insert(DatePart(folder));
  }
  bool removed = true;
  std::string path;
  for (StoreRoot root : ObjectRoots()) {
    // Series folders go before study folders and these before date folders, since rmdir takes only
    // an empty one.
    for (const std::string& folder : std::set<std::string>(folders.begin(), folders.end())) {
      if (RemoveFolder(root, folder, path)) continue;
      WriteLog(prefix + path);
      removed = false;
    }
    if (!withParents) continue;
    for (const std::string& study : studies) {
      if (RemoveFolder(root, study, path)) continue;
      WriteLog(prefix + path);
      removed = false;
    }
    for (const std::string& date : dates) RemoveFolder(root, date, path);  // shared by other studies
  }
  return removed;
}

std::vector<std::string> StudyFoldersWithOtherContent(const std::vector<std::string>& seriesFolders,
                                                      const FileRemoval& removal) {
  std::set<std::string> studies;
  for (const std::string& folder : SafeFolders(seriesFolders)) studies.insert(StudyPart(folder));
  std::vector<std::string> found;
  for (StoreRoot root : ObjectRoots()) {
    for (const std::string& study : studies) {
      const std::string path = platform::JoinPath(RootFolder(root), study);
      struct stat info {};
      // A study folder missing under this root is skipped. After any other error the check below
      // runs, and a folder it cannot read is reported as holding other content.
      if (lstat(path.substr(0, path.size() - 1).c_str(), &info) != 0 && IsAbsent(errno)) continue;
      if (!HoldsOnlyStagedSeries(path, removal)) found.push_back(path);
    }
  }
  return found;
}

}  // namespace vrk
