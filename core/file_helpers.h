#pragma once
// File, folder and process helpers of the windows, the medium jobs and the
// converters. Sizes are given in the decimal units that the windows show: disks and
// memory in units of 1,000,000 bytes, folder trees in units of 1,000 bytes, always
// rounded down, and a tree's size divides each file's size before adding.
//
// The folder walks never follow a symbolic link: not the folder they are given (a
// link there counts as a missing folder) and not one inside it. A tree is its
// folders and regular files; a link inside it is neither counted nor copied, and
// DeleteDirectory removes the link itself, never what it points to. They call
// platform::ProcessPendingEvents after each entry, so they belong on the GUI thread.
// They descend at most kMaxFolderDepth levels below the folder they are given, which
// bounds the descriptors and the stack that a hostile tree can take.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace vrk {

// What CommandExec logs for a command that was still running at its time-out.
// Start failures log the errno, which never takes this value (WAIT_TIMEOUT).
inline constexpr uint32_t kCommandTimeOutCode = 258;

inline constexpr int kMaxFolderDepth = 256;

// Runs a program without a shell (the first element names it, looked up in the
// program folder, then on PATH) and waits at most 10,000 ms. True when it started and
// ended within that time; its exit code is not examined. A program still running then
// is killed and reaped. Logs "INFO, Processing command: " + the command line always,
// and "ERROR, CommandExec: " + the errno of a failed start or kCommandTimeOutCode.
bool CommandExec(const std::vector<std::string>& command);

namespace detail {
// CommandExec with another time-out, so that tests need not wait ten seconds.
bool CommandExec(const std::vector<std::string>& command, std::chrono::milliseconds timeout);

// A version text as "major.minor.release": the first three numbers of the text, a
// missing one as 0 (a fourth, the build number, is not shown).
std::string ThreeNumberVersion(const std::string& version);
}  // namespace detail

// The file version of our own executable (the build's version, "%d.%d.%d"); other
// files have none that we can read, and give an empty text, as a missing file does.
std::string GetFileVersion(const std::string& path);

// Resident memory of this process in units of 1,000,000 bytes; 0 when unknown.
uint32_t GetMemoryUsage();

// The drive type code (0 to 6, platform::DriveTypeCode) of the volume that holds the
// path, since Linux has no drive letters; 1 when the path does not exist.
uint32_t DriveType(const std::string& path);

// Total and free space of the volume that holds the path, in units of 1,000,000 bytes
// (free: all free bytes, including those reserved for root), at most UINT32_MAX; both
// 0 when the volume cannot be queried.
void GetDiskSpace(const std::string& path, uint32_t& total, uint32_t& free);

// Deletes the files of a tree whose extension (from the last ".", the point included;
// empty when the name has none) equals the filter exactly, or all of them for "*".
// Subfolders are emptied the same way and removed when they came out empty; the
// folder itself too when `removeFolder` is set. A file that cannot be deleted is
// logged as "Error deleting: " + its name + ", " + the errno as 8 hex digits, and the
// walk goes on. An empty folder text does nothing.
void DeleteDirectory(const std::string& folder, const std::string& filter, bool removeFolder);

// Size of the tree's files in units of 1,000 bytes; 0 for a missing folder. A total
// above INT32_MAX is given as INT32_MAX.
int32_t DirectorySize(const std::string& folder);

// Number of files in the tree, and their size in units of 1,000 bytes in `totalSize`
// (0 for a missing folder). Both at most INT32_MAX.
int32_t CountFiles(const std::string& folder, int32_t& totalSize);

// Copies a tree into `destination` (created with its missing parents, folders of
// `modes`). The folders and files it makes take `modes`: owner-only, or a medium's,
// where everyone may read and a file its owner may execute in the source (the disc
// viewer's program and libraries) stays executable for all.
// Every subfolder is created anew: one that exists already in the destination fails
// the copy with "ERROR, CopyDirectory, CreateDir=" + its path; a file that cannot be
// copied fails it with "ERROR, CopyDirectory, File=" + its destination path; a source
// folder that cannot be read (a missing one included, and one deeper than
// kMaxFolderDepth) fails it with "ERROR, CopyDirectory, Source=" + its path. The first
// failure ends the copy and what was copied stays. Files of the destination are
// replaced, each written to a temporary file and renamed. Symbolic links and special
// files are skipped, and a destination inside the source is not copied into itself.
bool CopyDirectory(const std::string& source, const std::string& destination,
                   const platform::CreationModes& modes = platform::kOwnerOnlyModes);

// Size of a file in bytes; 0 when it does not open or is not a regular file. A size
// above INT32_MAX (2 GiB or more) is given as INT32_MAX.
int32_t FileSizeOf(const std::string& path);

}  // namespace vrk
