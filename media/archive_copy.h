#pragma once
// The archive window's "Save To Folder" tab without its controls: the studies ticked
// in the main window copied, or moved, from the image store to a folder on another
// disk, every copy checked against its source by CRC-32.
//
// A copy is written under a temporary name beside its target, flushed and renamed, so
// no partial file ever stands under a target's name; the source's CRC is computed while
// it is copied, and the target's is read back from the disk after the flush. A move
// deletes the studies only when every file of theirs was copied and verified, nothing
// was stopped, and the studies hold no object that arrived after the list was made.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/archive_walk.h"
#include "studydb/sqldb.h"

namespace vrk {

// GetCheckedStudies without the grid: one line "date/study key/series key/SOP Instance
// UID.dcm" per object of the studies, series in series-number order; `sizeMB` gets the
// files' total size (each file's size in units of 1,000 bytes, truncated, summed, then
// divided by 1,000). Lines whose stored folder or UID is not safe are left out and
// logged.
std::vector<std::string> StudyFileLines(SQLdb& db, const std::vector<std::string>& studyInstanceUIDs,
                                        int64_t& sizeMB);

// Copies `source` to `target` (replacing it) through a temporary file beside it,
// computing the source's CRC-32 on the way. False, with `error`, when the copy failed;
// the target is then as it was.
bool CopyWithCRC(const std::string& source, const std::string& target, uint32_t& sourceCRC, std::string& error);

// The CRC-32 of a file read from the disk rather than from what the system still
// caches of a write. False when it cannot be read.
bool DiskFileCRC(const std::string& path, uint32_t& crc);

enum class ArchiveCopyKind { Copy, Move };

class StudyCopy {
 public:
  // The ticked studies' file lines and their size (the main window's GetCheckedStudies).
  std::function<std::vector<std::string>(int64_t& sizeMB)> checkedStudies;
  // The main window's deletion of the ticked studies (it asks the user first); true
  // when they were deleted.
  std::function<bool()> deleteStudies;
  // True when a folder lies on the disk of the program folder; by device by default.
  std::function<bool(const std::string&)> onProgramDisk;
  // Free space of a folder's disk in MB; GetDiskSpace by default.
  std::function<uint32_t(const std::string&)> freeSpace;
  // The CRC-32 of a copy as the destination gives it back; DiskFileCRC by default.
  std::function<bool(const std::string&, uint32_t&)> targetCRC;
  // Memo1's lines and the message boxes of the run, in order.
  std::function<void(const std::string&)> memo;
  std::function<void(const std::string&)> message;

  StudyCopy();
  // Button2Click (Copy) and Button6Click (Move) into `destination`. False when the
  // run was refused before anything was copied.
  bool Run(ArchiveCopyKind kind, const std::string& destination, const ArchiveWalk& walk);

  // The target of a list line: destination/cp<day>/line or destination/mv<day>/line.
  static std::string TargetOf(ArchiveCopyKind kind, const std::string& destination, const std::string& day,
                              const std::string& line);

 private:
  bool CopyOne(ArchiveCopyKind kind, const std::string& destination, const std::string& line);
  void DeleteIfComplete(const std::vector<std::string>& lines);
  void Say(const std::string& text);  // memo and log
};

}  // namespace vrk
