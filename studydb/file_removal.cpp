/*
 * Renames files aside and records each move, so that Restore can undo it or Finish can make it
 * final. Stage fills entries_ (the moves in order) and asides_ (the new names, for lookup)
 * together, and both are emptied together; after Finish the destructor's Restore therefore finds
 * nothing to put back.
 */
#include "studydb/file_removal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/log_writer.h"

namespace vrk {

std::string FileRemoval::AsideName(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // "/a/1.dcm" becomes "/a/.1.dcm.deleting".
  return path.substr(0, nameStart) + "." + path.substr(nameStart) + ".deleting";
}

bool FileRemoval::Stage(const std::string& path, std::string& error) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = "not a regular file";
    return false;
  }
  const std::string aside = AsideName(path);
  if (std::rename(path.c_str(), aside.c_str()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  // Recorded only once the rename has succeeded, so Restore never touches a file that was not
  // moved.
  entries_.push_back({path, aside});
  asides_.insert(aside);
  return true;
}

void FileRemoval::Restore() {
  // Backwards, so that a file staged twice under one name comes back as it was.
  for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
    if (std::rename(entry->aside.c_str(), entry->original.c_str()) != 0)
      WriteLog("ERROR, FileRemoval, couldn't put back " + entry->original + " from " + entry->aside +
               ", " + std::strerror(errno));
  }
  entries_.clear();
  asides_.clear();
}

std::vector<std::string> FileRemoval::Finish() {
  std::vector<std::string> left;
  for (const Entry& entry : entries_)
    if (unlink(entry.aside.c_str()) != 0 && errno != ENOENT) left.push_back(entry.original);
  entries_.clear();
  asides_.clear();
  return left;
}

bool FileRemoval::IsAside(const std::string& path) const { return asides_.count(path) != 0; }

}  // namespace vrk
