#pragma once
// How an object's file and its rows come into the image store together, for received
// objects and for the objects the workstation makes alike:
//   1. a PendingStores row names the temporary and the final file, committed before
//      any file of the object has a name;
//   2. the file is written under the temporary name in its folder and flushed (a
//      received object: into a file without a name, made as the object was announced,
//      whose way to the disk overlaps the row's commit);
//   3. it is renamed to its final name, and its Study, Series and Objects rows are
//      registered in one transaction that also removes the PendingStores row.
// A registration that fails takes the new file away again. So an object is reported
// stored only when its file and its rows both exist, no half-written file ever stands
// under a final name, and after a crash at any moment RecoverInterruptedStores finds
// and removes the files whose rows were never committed.
#include <sys/types.h>

#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "platform/unique_fd.h"
#include "studydb/image_store.h"
#include "studydb/sqldb.h"

namespace vrk {

// What to do when a file already stands under the object's final name.
enum class ExistingFile {
  Refuse,   // the object is not stored (a new object never replaces another's file)
  Replace,  // the same object again: its rows are checked and registered first, and
            // only then does the new file replace the old one
};

enum class StoreFileResult {
  Stored,         // file and rows exist
  NotWritten,     // the file could not be written; no row of it was added
  NotRegistered,  // the registration failed; no file of it was left behind
};

// The file of an object yet to come, made without a name on the configured root's file
// system as soon as the object is announced: making a file is a large part of storing
// one, and made while the sender still sends the object it costs the sender no wait.
// The store that takes it writes the object into it, flushes it and only then gives it
// the object's final name. One per association; one never taken goes with its holder
// and leaves nothing on disk, also when the process is killed.
class PreparedFile {
 public:
  // Makes the file when none is ready, in the folder of the object stored before (the
  // next is most often of the same series, and a file's inode is best kept near its
  // folder's), at first or when that folder has gone in the configured root. Where
  // none can be made (a file system without unnamed files), the stores of the
  // association make named temporaries instead.
  void Make();
  // The file, when a name in `folder` can be given to it (the same file system); it is
  // then the caller's. Invalid when there is none to take.
  platform::UniqueFd TakeFor(const std::string& folder);

 private:
  platform::UniqueFd file_;
  dev_t device_ = 0;
  std::string folder_;  // of the file taken last
  bool unavailable_ = false;
};

// Stores the data set as `path` (a file under a root of the image store, made by
// ObjectFilePath from `seriesFolder`) and registers it with `origin` on `db`, an open
// read-write connection of the caller's. The registration's writes hold the database
// lock. The file is the `prepared` one when it has one for the folder. Every failure
// is logged.
StoreFileResult StoreObjectFile(SQLdb& db, DcmObj& dataSet, const std::string& path,
                                const std::string& seriesFolder, const std::string& origin,
                                ExistingFile existing, PreparedFile* prepared = nullptr);

// Files copied into the store in batches (the folder import) follow the same rule a
// batch at a time: each copy is made under a new name in this run's staging folder of
// the store's root, the batch's pending rows are committed before any copy moves to
// its final name, and the transaction that registers an object removes its row.
struct StagedFile {
  std::string temporary;  // in the staging folder
  std::string path;       // the final name
  std::string sopInstanceUID;
};

// This run's staging folder in a root of the store, "<root>/.incoming/<run>": on the
// store's file system, so that a rename moves a copy to its final name. Made when
// missing; empty (logged) when it cannot be made.
std::string StagingFolder(StoreRoot root);
// A new name in the staging folder for a copy of the object file `path`.
std::string StagedPathFor(const std::string& stagingFolder, const std::string& path);
// Commits the pending rows of the files in one transaction.
bool RecordStagedFiles(SQLdb& db, const std::vector<StagedFile>& files);
// Removes the pending row of a staged file: inside the caller's transaction, which
// holds the database lock, or on its own.
bool ForgetStagedFile(SQLdb& db, const std::string& temporary);
// Removes this run's staging folder of the root when nothing stands in it any more.
void RemoveStagingFolder(StoreRoot root);

// Cleans up after stores that a crash or a kill interrupted in an earlier run of the
// program: removes their temporary files, and their final files when the object was
// never registered, and the staging folders that earlier runs left with their copies.
// Rows and staging folders of this process are left alone. The number of stores
// cleaned up.
int RecoverInterruptedStores();

}  // namespace vrk
