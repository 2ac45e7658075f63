/*
 * Builds the file paths of stored and refused objects from a root, a series folder and a SOP
 * Instance UID. Dates, keys and folder names pass character checks before they are joined, and the
 * finished path is compared with its root once more. Reading goes from a series row to its folder
 * and on to the first root that has the file; refusing goes from the data set to a name reserved
 * on disk. A failed check gives an empty text, which callers must test before using a path.
 */
#include "studydb/image_store.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "core/crc32.h"
#include "core/log_writer.h"
#include "core/scp_setup.h"
#include "core/text_helpers.h"
#include "core/uid.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/unique_fd.h"
#include "studydb/log_text.h"
#include "studydb/owner_only.h"

namespace vrk {

namespace {

constexpr size_t kKeyLength = 8;
// The kind of the unique UID that names a refused object whose own UID is unusable.
constexpr const char* kRejectedNameKind = "97";

// True for an empty text as well, so IsStoreDate tests the length itself.
bool IsDigits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Lower-case digits fail: the accepted form is exactly what CRC32Key prints.
bool IsKey(std::string_view key) {
  if (key.size() != kKeyLength) return false;
  for (char c : key)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// No "/" passes, so a name is one path component; "." and ".." consist of allowed characters and
// need their own test.
bool IsSafeName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Suffixes tried for a refused object's name before it gets a new unique one.
constexpr int kRejectedSuffixes = 100;

// A free name for a refused object, taken by creating an empty owner-only file
// exclusively: the path itself, else the path with "-1", "-2", ... before ".dcm". Two
// workers refusing objects of one name at once thus never write to the same file.
// Empty when the path is empty, its folder cannot be made, or every name is taken.
std::string ReserveFreeName(const std::string& path) {
  constexpr std::string_view kExtension = ".dcm";
  if (path.empty() || !path.ends_with(kExtension)) return {};
  if (!PrepareOwnerOnlyFolder(std::filesystem::path(path).parent_path().string())) return {};
  const std::string stem = path.substr(0, path.size() - kExtension.size());
  // Suffix 0 is the plain path, so up to 101 names are tried: "x.dcm", "x-1.dcm", up to
  // "x-100.dcm".
  for (int suffix = 0; suffix <= kRejectedSuffixes; ++suffix) {
    const std::string candidate =
        suffix == 0 ? path : stem + "-" + std::to_string(suffix) + std::string(kExtension);
    // O_EXCL makes the test for a free name and its taking one step; a separate existence check
    // would let two workers choose the same name. The descriptor is not kept, only the empty file.
    const platform::UniqueFd created(
        open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (created.valid()) return candidate;
    // Only a taken name is worth another suffix; a missing right or a full disk would fail for the
    // next one too.
    if (errno != EEXIST) return {};
  }
  return {};
}

}  // namespace

std::string RootFolder(StoreRoot root) {
  switch (root) {
    case StoreRoot::Configured: {
      // Closing slashes are cut, but a lone "/" stays, since cutting it would turn the file
      // system's root into an empty text.
      std::string folder = CurrentScpSetup().Imagebox;
      while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      return folder;
    }
    case StoreRoot::Program: return platform::ProgramFolder() + "imagebox";
    case StoreRoot::Rejected: return platform::ProgramFolder() + "rejected";
  }
  return {};
}

std::string GetImageFolder(SQLdb& db, const std::string& studyInstanceUID) {
  return CurrentScpSetup().Imagebox;
}

std::string GetSeriesPath(SQLdb& db, const std::string& seriesInstanceUID) {
  if (!db.isOpen) {
    WriteLog("ERROR, GetSeriesPath, couldn't open database");
    return {};
  }
  const std::string sql = "SELECT SeriesPath FROM Series WHERE SeriesInstanceUID = ?";
  RowList rows;
  if (db.Query(sql, rows, {StoredText(seriesInstanceUID)}) != 0) {
    WriteLog("ERROR, GetSeriesPath: " + db.errorText);
    return {};
  }
  if (rows.empty()) {
    WriteLog("WARNING, GetSeriesPath, No results for Query=" + sql + ", " +
             LogSafe(seriesInstanceUID));
    return {};
  }
  std::string folder = GetToken(1, ";", rows.front());
  if (folder.empty()) {
    WriteLog("ERROR, SeriesPath is empty for " + LogSafe(seriesInstanceUID));
    return {};
  }
  // The slash is added before the check because IsSafeSeriesFolder refuses a folder without it.
  // The stored text is checked on reading too, as it becomes part of a file path.
  if (folder.back() != '/') folder.push_back('/');
  if (!IsSafeSeriesFolder(folder)) {
    WriteLog("ERROR, GetSeriesPath, unsafe SeriesPath for " + LogSafe(seriesInstanceUID));
    return {};
  }
  return folder;
}

std::string CRC32Key(std::string_view text) {
  static const CCRC32 crc;  // its table is made once: every received object asks twice
  char key[16];
  // Zero padding keeps a small checksum at eight digits, for example 1A2B as "00001A2B"; IsKey
  // would refuse a shorter key.
  std::snprintf(key, sizeof key, "%08X",
                crc.FullCRC(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  return key;
}

std::string GetStudyKey(const DcmObj& dataSet) { return CRC32Key(dataSet.GetString(0x0020, 0x000D)); }

std::string CheckedText(const DcmObj& dataSet, uint16_t group, uint16_t element) {
  const DcmTag* tag = dataSet.FindTag(group, element);
  if (tag == nullptr) return {};
  std::string text = tag->GetString();
  // Equal texts mean that nothing was cut off; otherwise the raw bytes are returned so that the
  // checks see what follows the NUL.
  if (tag->GetWholeString() == text) return text;
  return std::string(tag->data.begin(), tag->data.end());
}

std::string GetSeriesKey(const DcmObj& dataSet) { return CRC32Key(dataSet.GetString(0x0020, 0x000E)); }

bool IsStoreDate(std::string_view date) { return date.size() == 8 && IsDigits(date); }

bool IsSafeSeriesFolder(std::string_view folder) {
  if (folder.empty() || folder.back() != '/') return false;
  size_t start = 0;
  while (start < folder.size()) {
    const size_t slash = folder.find('/', start);
    // A leading "/" or a "//" gives an empty name here and fails. The closing "/" tested above
    // guarantees that `slash` is always found.
    if (!IsSafeName(folder.substr(start, slash - start))) return false;
    start = slash + 1;
  }
  return true;
}

std::string WithClosingSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return folder;
}

std::string SeriesFolderOf(std::string_view studyDate, std::string_view studyKey,
                           std::string_view seriesKey) {
  if (!IsStoreDate(studyDate) || !IsKey(studyKey) || !IsKey(seriesKey)) return {};
  std::string folder;
  folder.append(studyDate).append("/").append(studyKey).append("/").append(seriesKey).append("/");
  return folder;
}

std::string ObjectFilePath(StoreRoot root, std::string_view seriesFolder,
                           std::string_view sopInstanceUID) {
  if (!IsSafeSeriesFolder(seriesFolder) || !IsValidUID(sopInstanceUID)) return {};
  const std::string rootFolder = RootFolder(root);
  if (rootFolder.empty()) return {};
  std::string path = platform::JoinPath(rootFolder, seriesFolder);
  path.append(sopInstanceUID).append(".dcm");
  return IsUnderRoot(rootFolder, path) ? path : std::string();
}

std::string FindObjectFile(std::string_view seriesFolder, std::string_view sopInstanceUID) {
  for (StoreRoot root : {StoreRoot::Configured, StoreRoot::Program}) {
    const std::string path = ObjectFilePath(root, seriesFolder, sopInstanceUID);
    std::error_code error;
    // The error_code form makes an unreadable folder count as "not here" instead of throwing, and
    // the search goes on to the next root.
    if (!path.empty() && std::filesystem::is_regular_file(path, error)) return path;
  }
  return {};
}

std::string RejectedObjectPath(const DcmObj& dataSet) {
  std::string date = CheckedText(dataSet, 0x0008, 0x0020);
  // The received date is replaced rather than refused, because SeriesFolderOf would give no folder
  // for it.
  if (!IsStoreDate(date)) date = LocalDate();
  const std::string folder = SeriesFolderOf(date, GetStudyKey(dataSet), GetSeriesKey(dataSet));
  std::string name = CheckedText(dataSet, 0x0008, 0x0018);
  if (IsValidUID(name)) {
    const std::string path = ReserveFreeName(ObjectFilePath(StoreRoot::Rejected, folder, name));
    if (!path.empty()) return path;
  }
  // Also reached with a valid UID when its name and all suffixes are taken.
  name = GenerateUniqueUID(InstallationId(), "", "", date, "", kRejectedNameKind);
  const std::string path = ReserveFreeName(ObjectFilePath(StoreRoot::Rejected, folder, name));
  if (path.empty()) WriteLog("ERROR, RejectedObjectPath, no file can be made under " + RootFolder(StoreRoot::Rejected));
  return path;
}

// Compares whole components, not characters: "/a/bc/x" is not under "/a/b", though the text begins
// the same. Links are not looked at; that is left to IsPhysicallyUnderRoot.
bool IsUnderRoot(std::string_view root, std::string_view path) {
  const std::filesystem::path base = std::filesystem::path(root).lexically_normal();
  const std::filesystem::path full = std::filesystem::path(path).lexically_normal();
  if (base.empty() || full.empty()) return false;
  auto baseIt = base.begin();
  auto fullIt = full.begin();
  for (; baseIt != base.end(); ++baseIt, ++fullIt) {
    if (baseIt->empty()) break;  // the empty name after a trailing "/"
    if (fullIt == full.end() || *fullIt != *baseIt) return false;
  }
  // Something must follow the root, and none of it may climb back out.
  bool below = false;
  for (; fullIt != full.end(); ++fullIt) {
    if (*fullIt == "..") return false;
    if (!fullIt->empty()) below = true;
  }
  return below;
}

bool IsPhysicallyUnderRoot(const std::string& root, const std::string& path) {
  if (!IsUnderRoot(root, path)) return false;
  std::error_code error;
  const std::filesystem::path base = std::filesystem::canonical(root, error);
  if (error) return false;
  // Only the parent folder is resolved, so it must exist while the file itself need not. A link in
  // the last place is not followed, since renaming or removing acts on the link itself.
  const std::filesystem::path holder =
      std::filesystem::canonical(std::filesystem::path(path).lexically_normal().parent_path(), error);
  if (error) return false;
  const auto [baseEnd, holderAt] = std::mismatch(base.begin(), base.end(), holder.begin(), holder.end());
  // The whole root was matched, so the folder is the root or lies inside it.
  return baseEnd == base.end();
}

std::vector<StoreRoot> ObjectRoots() {
  std::vector<StoreRoot> roots;
  const std::filesystem::path configured = std::filesystem::path(RootFolder(StoreRoot::Configured)).lexically_normal();
  const std::filesystem::path program = std::filesystem::path(RootFolder(StoreRoot::Program)).lexically_normal();
  if (!configured.empty()) roots.push_back(StoreRoot::Configured);
  // Normalised texts are compared, so "/a/./b" and "/a/b" count as one folder; two links to one
  // folder still count as two.
  if (configured != program) roots.push_back(StoreRoot::Program);
  return roots;
}

std::string LocalDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // This date stays when the local time cannot be worked out, so the result has eight digits even
  // then.
  char text[16] = "19700101";
  if (localtime_r(&now, &local) != nullptr) std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

}  // namespace vrk
