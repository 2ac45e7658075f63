#include "discviewer/medium_path.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace vrk {

namespace {

// File names on the medium: at most this long (a Joliet name of 103 characters and
// more than any File ID component needs).
constexpr size_t kMaxComponent = 255;
constexpr size_t kMaxComponents = 64;

bool SafeCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         c == '-' || c == '.';
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// An ISO 9660 name as a reader without Joliet may show it: "IMG0001.;1" or "img0001."
// stands for "IMG0001".
std::string WithoutVersion(std::string name) {
  const size_t semicolon = name.rfind(';');
  if (semicolon != std::string::npos &&
      name.find_first_not_of("0123456789", semicolon + 1) == std::string::npos)
    name.erase(semicolon);
  if (name.size() > 1 && name.back() == '.') name.pop_back();
  return name;
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

MediumFolder::MediumFolder(std::string folder) : folder_(WithSlash(std::move(folder))) {
  std::error_code error;
  canonicalFolder_ = WithSlash(std::filesystem::canonical(folder_, error).string());
  if (error) canonicalFolder_.clear();
}

std::vector<std::string> MediumFolder::Components(const std::string& fileID) {
  std::string id = fileID;
  while (!id.empty() && id.back() == ' ') id.pop_back();
  std::vector<std::string> components;
  if (id.empty() || id.front() == '\\' || id.front() == '/') return {};
  std::string current;
  for (char c : id + '\\') {
    if (c != '\\' && c != '/') {
      if (!SafeCharacter(c) || current.size() >= kMaxComponent) return {};
      current += c;
      continue;
    }
    if (current.empty() || current == "." || current == ".." || components.size() >= kMaxComponents)
      return {};
    components.push_back(std::move(current));
    current.clear();
  }
  return components;
}

std::string MediumFolder::MatchName(const std::string& directory, const std::string& component) {
  auto listing = listings_.find(directory);
  if (listing == listings_.end()) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error))
      names.push_back(it->path().filename().string());
    listing = listings_.emplace(directory, std::move(names)).first;
  }
  for (const std::string& name : listing->second)
    if (SameIgnoringCase(name, component)) return name;
  for (const std::string& name : listing->second)
    if (SameIgnoringCase(WithoutVersion(name), component)) return name;
  return {};
}

bool MediumFolder::StaysInside(const std::string& path) const {
  // A medium may carry symbolic links (Rock Ridge): what the path reaches on disk must
  // lie in the folder as well.
  std::error_code error;
  const std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
  if (error || canonicalFolder_.empty()) return false;
  return real.string().compare(0, canonicalFolder_.size(), canonicalFolder_) == 0;
}

std::string MediumFolder::Resolve(const std::string& fileID) {
  const std::vector<std::string> components = Components(fileID);
  if (components.empty()) return {};
  std::string path = folder_;
  for (size_t i = 0; i < components.size(); ++i) {
    const std::string exact = path + components[i];
    struct stat info{};
    if (::lstat(exact.c_str(), &info) == 0) {
      path = exact;
    } else {
      const std::string match = MatchName(path, components[i]);
      path += match.empty() ? components[i] : match;
    }
    if (i + 1 < components.size()) path += '/';
  }
  return StaysInside(path) ? path : std::string();
}

}  // namespace vrk
