#pragma once
// What the archive window's long walks share: the stop request that the window's Close
// and Stop buttons set, the progress bar they move, and the walk over a folder tree.
// The walks run on the GUI thread and let the window handle its pending events after
// each file, which is how a Stop press reaches them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vrk {

struct ArchiveWalk {
  // StopRequested of the window; never null while a walk runs.
  const bool* stopRequested = nullptr;
  // Receives the progress bar's new position (0 to 100).
  std::function<void(int32_t)> progress;
  // Called after each file (the window's event processing); none in tests.
  std::function<void()> pendingEvents;

  bool Stopped() const { return stopRequested != nullptr && *stopRequested; }
  void Progress(int64_t done, int64_t total) const;
  void AfterFile() const {
    if (pendingEvents) pendingEvents();
  }
};

// The regular files and the folders directly inside a folder, in the file system's
// order; symbolic links and special files are neither. Empty when the folder cannot be
// read.
struct FolderEntries {
  std::vector<std::string> files;    // full paths
  std::vector<std::string> folders;  // full paths, without a closing "/"
};
FolderEntries ListFolder(const std::string& folder);

// True when a folder must not be scanned or imported: it is the program folder, lies
// inside it or holds it, once links and "." or ".." are resolved.
bool IsProgramFolderTree(const std::string& folder, const std::string& programFolder);

// True when a tree of `sizeKB` (units of 1,000 bytes) fits into `freeMB`.
inline bool FitsInto(int64_t sizeKB, uint32_t freeMB) { return sizeKB / 1000 < int64_t{freeMB}; }

}  // namespace vrk
