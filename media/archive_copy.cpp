/*
 * Copies or moves studies to a dated folder on another disk and checks each written file by
 * reading it back. Files travel as lines of the form series folder, UID and ".dcm", relative to
 * the store; StudyFileLines builds such lines and CopyOne resolves them to a source again.
 * StudyCopy::Run takes its lines from the checkedStudies callback, refuses the program's own disk
 * or too little space, then copies file by file through CopyWithCRC and compares checksums. For a
 * move, deletion comes last, after a complete run without failures and a second listing of the
 * studies.
 */
#include "media/archive_copy.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "core/crc32.h"
#include "core/file_helpers.h"
#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "core/uid.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/unique_fd.h"
#include "studydb/image_store.h"
#include "studydb/object_rows.h"

namespace vrk {

namespace {

// The series folder and the SOP Instance UID of a list line; false when either is not
// safe to become part of a path.
bool SplitLine(const std::string& line, std::string& folder, std::string& uid) {
  const size_t slash = line.rfind('/');
  // At least five characters from the slash on leave room for ".dcm" and keep the subtraction
  // below from wrapping. "a/b/1.2.3.dcm" gives folder "a/b/" and UID "1.2.3"; an empty UID is left
  // to IsValidUID.
  if (slash == std::string::npos || line.size() < slash + 5 || line.compare(line.size() - 4, 4, ".dcm") != 0)
    return false;
  folder = line.substr(0, slash + 1);
  uid = line.substr(slash + 1, line.size() - slash - 5);
  return IsSafeSeriesFolder(folder) && IsValidUID(uid);
}

std::string SourceOf(const std::string& line) {
  std::string folder, uid;
  return SplitLine(line, folder, uid) ? FindObjectFile(folder, uid) : std::string();
}

// write may take only part of the block, so the loop advances by what was accepted. An interrupted
// call is repeated, and a result of 0 counts as failure so the loop cannot spin.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

std::vector<std::string> StudyFileLines(SQLdb& db, const std::vector<std::string>& studyInstanceUIDs,
                                        int64_t& sizeMB) {
  std::vector<std::string> lines;
  int64_t sizeKB = 0;
  for (const std::string& study : studyInstanceUIDs) {
    std::vector<StoredObjectName> objects;
    ReadStudyObjectNames(db, study, objects);
    for (const StoredObjectName& object : objects) {
      const std::string line = WithClosingSlash(object.seriesPath) + object.sopInstanceUID + ".dcm";
      std::string folder, uid;
      if (!SplitLine(line, folder, uid)) {
        WriteLog("ERROR, GetCheckedStudies, unsafe stored name " + line);
        continue;
      }
      // Listed before the file is looked for, so a missing file is still reported by CopyOne; it
      // just adds nothing to the size.
      lines.push_back(line);
      const std::string source = FindObjectFile(folder, uid);
      // Each file is rounded down to whole thousands of bytes: 1999 bytes count as 1.
      if (!source.empty()) sizeKB += FileSizeOf(source) / 1000;
    }
  }
  sizeMB = sizeKB / 1000;
  return lines;
}

// Writes under a temporary name and renames at the end, so the target name does not show a
// half-written file. The checksum is taken from the bytes as they are read, which spares a second
// pass over the source.
bool CopyWithCRC(const std::string& source, const std::string& target, uint32_t& sourceCRC, std::string& error) {
  const std::string temporary = platform::TemporaryPathFor(target, ".copying.", std::to_string(::getpid()));
  platform::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!in.valid()) {
    error = std::strerror(errno);
    return false;
  }
  platform::UniqueFd out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!out.valid()) {
    error = std::strerror(errno);
    return false;
  }
  CCRC32 crc;
  // CRC-32 starts from all ones and is complemented at the end, where sourceCRC is set.
  uint32_t value = 0xFFFFFFFF;
  std::vector<uint8_t> block(kCRCFileBlock);
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(in.get(), block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    crc.PartialCRC(value, block.data(), static_cast<size_t>(got));
    if (!WriteAll(out.get(), block.data(), static_cast<size_t>(got))) {
      ok = false;
      break;
    }
  }
  // Flushing before the rename puts the data on disk before the name appears. It also lets
  // DiskFileCRC drop the cached pages, since dirty ones would stay in memory.
  if (ok && ::fsync(out.get()) != 0) ok = false;
  // Closing can report a late write error, so its result counts too.
  if (!out.Close()) ok = false;
  error = ok ? std::string() : std::strerror(errno);
  if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
    error = std::strerror(errno);
    ok = false;
  }
  if (!ok) ::unlink(temporary.c_str());
  sourceCRC = ~value;
  return ok;
}

bool DiskFileCRC(const std::string& path, uint32_t& crc) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  // The pages of the write were flushed: dropping them makes the read come from the disk.
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
  return CCRC32().DescriptorCRCBlocks(fd.get(), crc, kCRCFileBlock);
}

// Sets working defaults for the disk test, free space and read-back; they are members, so a caller
// can replace them.
StudyCopy::StudyCopy() {
  onProgramDisk = [](const std::string& folder) { return platform::SameDevice(folder, platform::ProgramFolder()); };
  freeSpace = [](const std::string& folder) {
    uint32_t total = 0, free = 0;
    GetDiskSpace(folder, total, free);
    return free;
  };
  targetCRC = DiskFileCRC;
}

void StudyCopy::Say(const std::string& text) {
  WriteLog(text);
  if (memo) memo(text);
}

std::string StudyCopy::TargetOf(ArchiveCopyKind kind, const std::string& destination, const std::string& day,
                                const std::string& line) {
  return WithClosingSlash(destination) + (kind == ArchiveCopyKind::Copy ? "cp" : "mv") + day + "/" + line;
}

bool StudyCopy::CopyOne(ArchiveCopyKind kind, const std::string& destination, const std::string& line) {
  const bool move = kind == ArchiveCopyKind::Move;
  const std::string source = SourceOf(line);
  const std::string shown = source.empty() ? RootFolder(StoreRoot::Program) + "/" + line : source;
  // For a move, a missing source is only a warning and counts as success, so it does not hold back
  // the deletion. For a copy it falls through and fails.
  if (source.empty() && move) {
    Say("WARNING, file does not exists! " + shown);
    return true;
  }
  // The date is taken for each file, so a run past midnight continues in a second folder.
  const std::string target = TargetOf(kind, destination, LocalDate(), line);
  uint32_t sourceCRC = 0, copyCRC = 0;
  std::string error;
  // The order matters: the folder must exist before CopyWithCRC creates its temporary file there,
  // and an empty source stops the chain before anything is created.
  bool copied = !source.empty() &&
                platform::MakeDirectories(std::filesystem::path(target).parent_path().string()) &&
                CopyWithCRC(source, target, sourceCRC, error);
  if (!copied) Say(std::string(move ? "ERROR, moving from " : "ERROR, copying from ") + shown + " to " + target);
  // Read back only after a successful copy, when sourceCRC holds a real value.
  const bool same = copied && targetCRC(target, copyCRC) && copyCRC == sourceCRC;
  if (!same) {
    if (copied) WriteLog("ERROR, couldn't do CRC32 to " + target);
    Say("ERROR, comparing " + shown + " to " + target);
  }
  return copied && same;
}

// Returns false only for the same-disk refusal. True means the run ended, even after failed files,
// a stop or lack of space, which are reported through message.
bool StudyCopy::Run(ArchiveCopyKind kind, const std::string& destination, const ArchiveWalk& walk) {
  const bool move = kind == ArchiveCopyKind::Move;
  if (walk.progress) walk.progress(0);
  if (onProgramDisk(destination)) {
    if (message) message("ERROR, cannot save to same disk");
    return false;
  }
  int64_t sizeMB = 0;
  const std::vector<std::string> lines = checkedStudies ? checkedStudies(sizeMB) : std::vector<std::string>();
  const uint32_t free = freeSpace(destination);
  bool failed = false;
  size_t done = 0;
  // Strictly less: 500 MB of files need more than 500 free. The free space is widened so both
  // sides compare as signed.
  if (sizeMB < int64_t{free}) {
    const std::string count = std::string(move ? "Moving " : "Copying ") + std::to_string(lines.size()) + " files";
    if (memo) memo(count);
    WriteLog("INFO, " + count);
    // A stop takes effect between files, so the one in progress is finished and checked.
    for (; done < lines.size() && !walk.Stopped(); ++done) {
      if (!CopyOne(kind, destination, lines[done])) failed = true;
      walk.Progress(static_cast<int64_t>(done) + 1, static_cast<int64_t>(lines.size()));
      walk.AfterFile();
    }
    // One failure, a stop or an empty list is enough to keep the originals.
    if (move && done == lines.size() && !failed && !lines.empty() && !walk.Stopped()) {
      if (walk.progress) walk.progress(0);
      DeleteIfComplete(lines);
    }
  } else if (message) {
    message("ERROR, not enough space in destination: " + std::to_string(free) + " MBytes");
  }
  if (message) {
    if (failed) message(move ? "ERROR moving files, please check log file" : "ERROR copying files, please check log file");
    if (walk.Stopped()) message("WARNING, process stopped by user");
    if (lines.empty()) message("WARNING, no files found!");
  }
  if (memo) memo(move ? "Finished Moving Process." : "Finished Copying Process.");
  return true;
}

// The studies go only when they hold nothing more than what was copied and verified:
// an object stored into them during the run would otherwise be deleted uncopied.
void StudyCopy::DeleteIfComplete(const std::vector<std::string>& lines) {
  int64_t sizeMB = 0;
  const std::vector<std::string> now = checkedStudies ? checkedStudies(sizeMB) : std::vector<std::string>();
  const std::set<std::string> copied(lines.begin(), lines.end());
  for (const std::string& line : now) {
    // The check runs one way: a new line blocks the deletion, while a copied line that has since
    // vanished does not.
    if (copied.count(line) == 0) {
      Say("ERROR, the studies received " + line + " while moving; nothing deleted");
      if (message) message("ERROR, the studies changed while moving; nothing deleted");
      return;
    }
  }
  if (memo) memo("Deleting " + std::to_string(lines.size()) + " files");
  // The callback receives no list and so cannot be limited to the copied files, which is why the
  // comparison must come first.
  if (deleteStudies) deleteStudies();
}

}  // namespace vrk
