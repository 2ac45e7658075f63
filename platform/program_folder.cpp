#include "program_folder.h"

#include <unistd.h>

#include <mutex>
#include <optional>
#include <vector>

namespace vrk::platform {
namespace {

// Set once by the first reader (or by a test); every reader copies it under the lock.
std::mutex folderMutex;
std::optional<std::string> folder;

std::string WithTrailingSlash(std::string text) {
  if (text.empty() || text.back() != '/') text.push_back('/');
  return text;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return "./";
  return path.substr(0, slash + 1);
}

}  // namespace

std::string ExecutablePath() {
  // readlink does not say whether it truncated, so grow until the result fits.
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    if (buffer.size() >= 65536) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::string ProgramFolder() {
  std::lock_guard lock(folderMutex);
  if (!folder) folder = FolderOf(ExecutablePath());
  return *folder;
}

void SetProgramFolder(const std::string& newFolder) {
  std::lock_guard lock(folderMutex);
  // An empty text returns to the executable's folder rather than meaning "/".
  if (newFolder.empty()) {
    folder.reset();
  } else {
    folder = WithTrailingSlash(newFolder);
  }
}

}  // namespace vrk::platform
