#pragma once
// The organisation's UID root, the UIDs the system makes on it, and the names of
// well-known UIDs.
#include <string>
#include <string_view>

namespace vrk {

// The root that begins every UID the system makes; a setting. The default is a root of
// this project's own under the UUID arc, short enough that generated UIDs stay within
// 64 characters. An installation sets its organisation's registered root instead.
inline constexpr const char* kDefaultUIDRoot = "2.25.7819290813145304784";

std::string UIDRoot();
void SetUIDRoot(const std::string& root);

// The implementation class UID of files and associations: the root and ".999".
std::string ImplementationClassUID();

// The identifier of this installation that enters generated UIDs: the machine's
// systemd machine-id, or its host name when it has none, unless set.
std::string InstallationId();
void SetInstallationId(const std::string& id);

// A UID composed of the root, the kind, the installation, short pieces of two
// identifying texts, the date and the time to the minute, rewritten to digits and
// points. The same arguments in the same minute give the same UID: the checks of
// received values rely on that.
std::string GenerateUID(std::string_view installationId, std::string_view firstText,
                        std::string_view secondText, std::string_view date,
                        std::string_view time, std::string_view kind);

// A UID for a new object: GenerateUID's text and a component that differs between
// calls (the second, the process id and a process-wide counter). Always valid: digits
// and single points, no empty component, at most 64 characters (the identifying pieces
// are dropped when the root leaves no room for them).
std::string GenerateUniqueUID(std::string_view installationId, std::string_view firstText,
                              std::string_view secondText, std::string_view date,
                              std::string_view time, std::string_view kind);

// True for digits and single points, 1 to 64 characters, no empty component and no
// component with a leading zero ("0" itself is one).
bool IsValidUID(std::string_view uid);

// The display name of a well-known UID; empty when the UID is not among them.
std::string UIDName(std::string_view uid);

}  // namespace vrk
