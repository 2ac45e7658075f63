#pragma once
// Files of the image store deleted together with their rows, so that a deletion never
// leaves files without rows or rows without files:
//  1. inside the deleting transaction, each file is moved aside in its own folder (a
//     rename: it needs exactly the rights that removing it needs, and can be undone);
//  2. the rows are deleted and the transaction committed;
//  3. only then are the moved files removed (Finish).
// When anything fails before the commit, every moved file is put back (Restore, also
// done by the destructor) and the transaction rolls back: nothing has changed. A file
// that cannot be moved aside stops the deletion before any row goes.
#include <string>
#include <unordered_set>
#include <vector>

namespace vrk {

class FileRemoval {
 public:
  FileRemoval() = default;
  ~FileRemoval() { Restore(); }
  FileRemoval(const FileRemoval&) = delete;
  FileRemoval& operator=(const FileRemoval&) = delete;

  // Moves the regular file at `path` aside. False, with the reason in `error`, when it
  // is missing, is not a regular file (a symbolic link is never followed) or cannot be
  // moved.
  bool Stage(const std::string& path, std::string& error);

  // Puts every moved file back at its place; a file that cannot be put back is logged.
  void Restore();

  // Removes the moved files for good; the original paths of those that could not be
  // removed.
  std::vector<std::string> Finish();

  // True when `path` is where a staged file now lies.
  bool IsAside(const std::string& path) const;

  size_t size() const { return entries_.size(); }

  // The name a file takes while it waits for the commit: hidden, in the same folder.
  static std::string AsideName(const std::string& path);

 private:
  struct Entry {
    std::string original;
    std::string aside;
  };
  std::vector<Entry> entries_;
  std::unordered_set<std::string> asides_;
};

}  // namespace vrk
