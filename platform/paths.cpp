#include "paths.h"

#include <sys/stat.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "program_folder.h"

namespace vrk::platform {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates one folder owner-only. A folder that another thread or process made in
// the meantime counts as made.
bool MakeOneDirectory(const std::string& path, mode_t mode) {
  if (mkdir(path.c_str(), mode) == 0) {
    // The umask may only take bits away, but it could take the owner's too, or those
    // that a medium's readers need.
    chmod(path.c_str(), mode);
    return true;
  }
  return errno == EEXIST && IsDirectory(path);
}

// The locale that decides the user's date format: the first of the variables that
// is set and not empty wins, as the C library itself decides it.
std::string_view EffectiveTimeLocale() {
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// language[_territory][.codeset][@modifier]: the territory, upper case; empty when
// there is none or it is not a plausible territory code.
std::string TerritoryOf(std::string_view locale) {
  const auto underscore = locale.find('_');
  if (underscore == std::string_view::npos) return {};
  std::string_view rest = locale.substr(underscore + 1);
  rest = rest.substr(0, rest.find_first_of(".@"));
  if (rest.empty() || rest.size() > 3) return {};
  std::string territory;
  for (const char c : rest) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return {};
    territory.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return territory;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 40> kCountryNames{{
    {"AR", "Argentina"},   {"AT", "Austria"},        {"AU", "Australia"},
    {"BE", "Belgium"},     {"BO", "Bolivia"},        {"BR", "Brazil"},
    {"CA", "Canada"},      {"CH", "Switzerland"},    {"CL", "Chile"},
    {"CN", "China"},       {"CO", "Colombia"},       {"CR", "Costa Rica"},
    {"CZ", "Czech Republic"}, {"DE", "Germany"},     {"DK", "Denmark"},
    {"EC", "Ecuador"},     {"ES", "Spain"},          {"FI", "Finland"},
    {"FR", "France"},      {"GB", "United Kingdom"}, {"GT", "Guatemala"},
    {"IE", "Ireland"},     {"IN", "India"},          {"IT", "Italy"},
    {"JP", "Japan"},       {"KR", "Korea"},          {"MX", "Mexico"},
    {"NL", "Netherlands"}, {"NO", "Norway"},         {"NZ", "New Zealand"},
    {"PA", "Panama"},      {"PE", "Peru"},           {"PL", "Poland"},
    {"PT", "Portugal"},    {"PY", "Paraguay"},       {"SE", "Sweden"},
    {"US", "United States"}, {"UY", "Uruguay"},      {"VE", "Venezuela"},
    {"ZA", "South Africa"},
}};

}  // namespace

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  std::string joined(folder);
  joined.push_back('/');
  joined.append(name);
  return joined;
}

bool MakeDirectories(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  if (IsDirectory(path)) return true;
  // Each prefix that ends before a "/" is a parent; the root needs no making.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (path[slash - 1] == '/') continue;
    if (!MakeOneDirectory(path.substr(0, slash), mode)) return false;
  }
  if (path.back() != '/' && !MakeOneDirectory(path, mode)) return false;
  return IsDirectory(path);
}

std::string DailyLogFileName(const std::tm& localDate) {
  char date[32];
  std::snprintf(date, sizeof date, "%04d%02d%02d", localDate.tm_year + 1900,
                localDate.tm_mon + 1, localDate.tm_mday);
  return ProgramFolder() + "logs/" + date + "_vrk.log";
}

std::string LocaleCountryName() {
  const std::string territory = TerritoryOf(EffectiveTimeLocale());
  for (const auto& [code, name] : kCountryNames) {
    if (code == territory) return std::string(name);
  }
  return territory;
}

}  // namespace vrk::platform
