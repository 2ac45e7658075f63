/*
 * Builds and checks UIDs from two process-wide settings, the root and the installation identifier,
 * which share one mutex. GenerateUID joins shortened pieces of its arguments under the root and
 * rewrites them to digits and points. GenerateUniqueUID fills empty components in that text and
 * appends a component made for the call, giving up pieces until the result fits. A changed setting
 * affects only UIDs made afterwards.
 */
#include "core/uid.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>

#include "core/text_helpers.h"

namespace vrk {

namespace {

constexpr size_t kMaxUIDLength = 64;

// Guards both settings. It is not recursive: code that holds it must not call UIDRoot or
// InstallationId, which lock it again. The getters return copies, so no reference is used outside
// the lock.
std::mutex settingsLock;

std::string& RootText() {
  static std::string root = kDefaultUIDRoot;
  return root;
}

std::string MachineIdentity() {
  std::ifstream file("/etc/machine-id");
  std::string id;
  std::getline(file, id);
  id = Trim(id);
  if (!id.empty()) return id;
  // The call below is offered one byte less than the array, so a host name cut short still ends in
  // a zero.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) return host;
  return "1";
}

std::string& InstallationText() {
  // Worked out at the first use and then kept for the life of the process, unless
  // SetInstallationId replaces it.
  static std::string id = MachineIdentity();
  return id;
}

std::string_view Last(std::string_view text, size_t count) {
  return text.size() <= count ? text : text.substr(text.size() - count);
}

std::string_view Characters(std::string_view text, size_t from, size_t count) {
  // substr throws for a start past the end; a short date or time gives an empty piece instead.
  return from >= text.size() ? std::string_view() : text.substr(from, count);
}

// Digits and points only: any other character becomes the digit of its byte value
// modulo 9; then a "0" right after a point becomes "1".
std::string Rewrite(std::string text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char& c = text[i];
    if (c != '.' && (c < '0' || c > '9'))
      c = static_cast<char>('0' + static_cast<unsigned char>(c) % 9);
    // Runs after the replacement, so it also catches a zero just produced: '-' is 45, 45 % 9 is 0,
    // and ".-5" becomes ".15".
    if (i > 0 && c == '0' && text[i - 1] == '.') c = '1';
  }
  return text;
}

// Empty components (from empty texts) become "0"; leading and trailing points go.
std::string WithoutEmptyComponents(const std::string& text) {
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t dot = text.find('.', start);
    std::string component = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!out.empty()) out += '.';
    out += component.empty() ? "0" : component;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return out;
}

// The component that makes a UID unique: the second, the process id to 7 digits and
// a process-wide counter, so that no two calls on this machine give the same one.
std::string UniqueComponent() {
  static std::atomic<uint64_t> counter{0};
  char text[64];
  // The fixed width keeps the process id and the counter apart: unpadded, id 1 with count 23 and
  // id 12 with count 3 would both read "123".
  std::snprintf(text, sizeof text, "%lld%07ld%llu", static_cast<long long>(std::time(nullptr)),
                static_cast<long>(getpid()) % 10000000L,
                static_cast<unsigned long long>(++counter));
  return text;
}

}  // namespace

std::string UIDRoot() {
  std::lock_guard<std::mutex> lock(settingsLock);
  return RootText();
}

void SetUIDRoot(const std::string& root) {
  std::lock_guard<std::mutex> lock(settingsLock);
  RootText() = root;
}

std::string ImplementationClassUID() { return UIDRoot() + ".999"; }

std::string InstallationId() {
  std::lock_guard<std::mutex> lock(settingsLock);
  return InstallationText();
}

void SetInstallationId(const std::string& id) {
  std::lock_guard<std::mutex> lock(settingsLock);
  InstallationText() = id;
}

std::string GenerateUID(std::string_view installationId, std::string_view firstText,
                        std::string_view secondText, std::string_view date,
                        std::string_view time, std::string_view kind) {
  std::string text = UIDRoot() + "." + std::string(kind) + Trim(Last(installationId, 8)) + ".";
  text += secondText.size() < 5 ? std::string(secondText) : Trim(Last(secondText, 4));
  if (!firstText.empty()) text += Trim(Last(firstText, 4)) + ".";
  // Skips the century: "20240131" gives "240131", and the time "153045" then adds "1530".
  text += Characters(date, 2, 8);
  text += Trim(Characters(time, 0, 4));
  return Rewrite(std::move(text));
}

std::string GenerateUniqueUID(std::string_view installationId, std::string_view firstText,
                              std::string_view secondText, std::string_view date,
                              std::string_view time, std::string_view kind) {
  const std::string unique = UniqueComponent();
  std::string full = WithoutEmptyComponents(
      GenerateUID(installationId, firstText, secondText, date, time, kind));
  // With the default root (24 characters), a one-character kind and full pieces, the text has 54
  // characters; an 18-digit unique component would make 73. The shorter form has 34, and 53 in the
  // end.
  if (full.size() + 1 + unique.size() <= kMaxUIDLength) return full + "." + unique;
  // No room for the identifying pieces: the root, the kind and the installation.
  std::string shorter = WithoutEmptyComponents(
      Rewrite(UIDRoot() + "." + std::string(kind) + Trim(Last(installationId, 8))));
  if (shorter.size() + 1 + unique.size() <= kMaxUIDLength) return shorter + "." + unique;
  std::string root = WithoutEmptyComponents(Rewrite(UIDRoot()));
  // Only the root is cut, never the unique component: 18 digits leave it 64 - 1 - 18 = 45
  // characters. A cut just after a point would double the point, hence the trimming.
  root.resize(std::min(root.size(), kMaxUIDLength - 1 - unique.size()));
  while (!root.empty() && root.back() == '.') root.pop_back();
  return root.empty() ? unique : root + "." + unique;
}

bool IsValidUID(std::string_view uid) {
  if (uid.empty() || uid.size() > kMaxUIDLength) return false;
  size_t componentLength = 0;
  bool leadingZero = false;
  for (char c : uid) {
    if (c == '.') {
      if (componentLength == 0) return false;
      componentLength = 0;
    } else if (c >= '0' && c <= '9') {
      // A component is a number: "0" alone, else no leading zero.
      if (componentLength == 1 && leadingZero) return false;
      // Set by the first digit of a component and tested at its second: "1.0" passes, "1.02" fails
      // at the 2.
      leadingZero = componentLength == 0 && c == '0';
      ++componentLength;
    } else {
      return false;
    }
  }
  return componentLength != 0;
}

}  // namespace vrk
