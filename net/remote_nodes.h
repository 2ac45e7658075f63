#pragma once
// The server table as the retrieve provider reads it: `remotes.txt` in the program
// folder, one server a line, "AE title|IP address|port". Read afresh for every request,
// since the setup dialog may replace it at any time.
#include <string>

namespace vrk {

struct RemoteNode {
  std::string aeTitle;
  std::string host;
  std::string port;
};

// The node of the last line whose AE title, blanks trimmed, equals `aeTitle` (blanks
// trimmed, case-sensitive). False when the file is missing (logged) or no line matches
// with an address and a port.
bool FindRemoteNode(const std::string& aeTitle, RemoteNode& node);

}  // namespace vrk
