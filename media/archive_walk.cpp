/*
 * Supports long folder walks with a progress percentage, a one-level folder listing and a test for
 * overlap with the program folder. The listing leaves recursion to its caller. The overlap test
 * resolves both paths first, then compares them by component.
 */
#include "media/archive_walk.h"

#include <filesystem>

namespace vrk {

void ArchiveWalk::Progress(int64_t done, int64_t total) const {
  if (!progress || total <= 0) return;
  // Capped because more files may be met than were counted: 50 of 200 gives 25, while 205 of 200
  // gives 102 and is sent as 100.
  progress(static_cast<int32_t>(std::min<int64_t>(done * 100 / total, 100)));
}

FolderEntries ListFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  FolderEntries entries;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    // Asks about the entry itself, not a link's target, so a linked folder can't lead a walk in
    // circles.
    const fs::file_status status = it->symlink_status(error);
    if (error) break;
    if (fs::is_directory(status)) entries.folders.push_back(it->path().string());
    else if (fs::is_regular_file(status)) entries.files.push_back(it->path().string());
  }
  return entries;
}

namespace {

// The path with links, "." and ".." resolved as far as it exists.
std::filesystem::path Resolved(const std::string& path) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  if (error) resolved = std::filesystem::absolute(path, error).lexically_normal();
  std::string text = resolved.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// True when `inner` is `outer` or lies inside it, compared name by name.
bool Within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  // Whole names are compared, so "/a/b" lies within "/a" but "/ab" does not.
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

bool IsProgramFolderTree(const std::string& folder, const std::string& programFolder) {
  const std::filesystem::path chosen = Resolved(folder);
  const std::filesystem::path program = Resolved(programFolder);
  return Within(chosen, program) || Within(program, chosen);
}

}  // namespace vrk
