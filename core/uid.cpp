#include "core/uid.h"

#include <mutex>

namespace vrk {

namespace {
std::mutex rootLock;
std::string& RootText() {
  static std::string root = kDefaultUIDRoot;
  return root;
}
}  // namespace

std::string UIDRoot() {
  std::lock_guard<std::mutex> lock(rootLock);
  return RootText();
}

void SetUIDRoot(const std::string& root) {
  std::lock_guard<std::mutex> lock(rootLock);
  RootText() = root;
}

std::string ImplementationClassUID() { return UIDRoot() + ".999"; }

}  // namespace vrk
