#pragma once
// The organisation's UID root and the UIDs built on it.
#include <string>

namespace vrk {

// The root that begins every UID the system makes; a setting. The default is a root of
// this project's own under the UUID arc, short enough that generated UIDs stay within
// 64 characters. An installation sets its organisation's registered root instead.
inline constexpr const char* kDefaultUIDRoot = "2.25.7819290813145304784";

std::string UIDRoot();
void SetUIDRoot(const std::string& root);

// The implementation class UID of files and associations: the root and ".999".
std::string ImplementationClassUID();

}  // namespace vrk
