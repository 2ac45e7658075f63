/*
 * Turns the File IDs of a DICOMDIR into paths under the medium's folder. Resolve splits the File
 * ID with Components and goes down one folder per component, trying the name as given before
 * MatchName looks for a variant in a cached listing. A link met on the way must pass LeadsInside
 * before the path is used further. All of this depends on the canonical folder path that the
 * constructor finds; without it Resolve returns an empty path.
 */
#include "discviewer/medium_path.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace vrk {

namespace {

// File names on the medium: at most this long (a Joliet name of 103 characters and
// more than any File ID component needs).
constexpr size_t kMaxComponent = 255;
// A File ID of 64 components is still accepted, one of 65 is refused.
constexpr size_t kMaxComponents = 64;

bool SafeCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         c == '-' || c == '.';
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(std::string name) {
  for (char& c : name) c = Lower(c);
  return name;
}

// An ISO 9660 name as a reader without Joliet may show it: "IMG0001.;1" or "img0001."
// stands for "IMG0001".
std::string WithoutVersion(std::string name) {
  // The version goes first: "IMG.;1" becomes "IMG." and then "IMG". In the other order the closing
  // point would still be hidden behind ";1".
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
  // On failure the canonical path is empty and WithSlash makes it "/", a prefix of every absolute
  // path. Clearing it makes Resolve refuse instead.
  if (error) canonicalFolder_.clear();
}

std::vector<std::string> MediumFolder::Components(const std::string& fileID) {
  std::string id = fileID;
  while (!id.empty() && id.back() == ' ') id.pop_back();
  std::vector<std::string> components;
  if (id.empty() || id.front() == '\\' || id.front() == '/') return {};
  std::string current;
  // The added separator closes the last component inside the loop. A File ID that already ends in
  // one therefore yields an empty component and is refused.
  for (char c : id + '\\') {
    if (c != '\\' && c != '/') {
      if (!SafeCharacter(c) || current.size() >= kMaxComponent) return {};
      current += c;
      continue;
    }
    if (current.empty() || current == "." || current == ".." || components.size() >= kMaxComponents)
      return {};
    components.push_back(std::move(current));
    // A moved-from string has an unspecified value, so it is emptied before the next component.
    current.clear();
  }
  return components;
}

std::string MediumFolder::MatchName(const std::string& directory, const std::string& component) {
  auto index = indexes_.find(directory);
  if (index == indexes_.end()) {
    FolderIndex built;
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
      const std::string name = it->path().filename().string();
      built.names.emplace(Lowered(name), name);
      built.versionless.emplace(Lowered(WithoutVersion(name)), name);
    }
    // The index is stored even when the listing failed, so that folder is not tried again.
    index = indexes_.emplace(directory, std::move(built)).first;
  }
  const std::string key = Lowered(component);
  if (auto found = index->second.names.find(key); found != index->second.names.end()) return found->second;
  if (auto found = index->second.versionless.find(key); found != index->second.versionless.end())
    return found->second;
  return {};
}

bool MediumFolder::LeadsInside(const std::string& path) const {
  std::error_code error;
  // canonical fails for a link without a target, which then counts as leading outside.
  const std::string real = std::filesystem::canonical(path, error).string();
  return !error && real.compare(0, canonicalFolder_.size(), canonicalFolder_) == 0;
}

std::string MediumFolder::Resolve(const std::string& fileID) {
  const std::vector<std::string> components = Components(fileID);
  if (components.empty() || canonicalFolder_.empty()) return {};
  // `path` stays a folder inside the medium: each component is a plain name in it, and
  // one that is a link (Rock Ridge) must lead inside before anything goes through it.
  std::string path = folder_;
  for (size_t i = 0; i < components.size(); ++i) {
    std::string name = components[i];
    struct stat info{};
    bool exists = ::lstat((path + name).c_str(), &info) == 0;
    if (!exists) {
      const std::string match = MatchName(path, name);
      if (!match.empty()) {
        name = match;
        // `info` must describe the matched name, because the link test below reads it.
        exists = ::lstat((path + name).c_str(), &info) == 0;
      }
    }
    path += name;
    if (exists && S_ISLNK(info.st_mode) && !LeadsInside(path)) return {};
    if (i + 1 < components.size()) path += '/';
  }
  return path;
}

}  // namespace vrk
