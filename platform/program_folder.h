#pragma once
// The program folder: the executable's folder, on which every relative path of the
// system (logs/, work/, database/, templates/, imagebox/, rejected/, remotes.txt,
// the external programs) is built.
#include <string>

namespace vrk::platform {

// The executable's folder with a trailing "/". Computed from /proc/self/exe on first
// use unless a test set it first.
std::string ProgramFolder();

// Points the program folder elsewhere (tests); a trailing "/" is added when missing.
void SetProgramFolder(const std::string& folder);

// Full path of the running executable.
std::string ExecutablePath();

}  // namespace vrk::platform
