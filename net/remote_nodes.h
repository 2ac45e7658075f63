#pragma once
// The destinations of retrievals, looked up in the server table file (remotes_file.h),
// which is read afresh for every request.
#include <string>

#include "net/remotes_file.h"

namespace vrk {

struct RemoteNode {
  std::string aeTitle;
  std::string host;
  std::string port;
};

// The node of the last line whose AE title, blanks trimmed, equals `aeTitle` (blanks
// trimmed, case-sensitive), with its address and port trimmed. False when the file is
// missing or refused (logged) or no line matches with an address and a port.
bool FindRemoteNode(const std::string& aeTitle, RemoteNode& node);

}  // namespace vrk
