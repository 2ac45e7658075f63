/*
 * Resolves a destination by scanning the freshly read server table to its end rather than stopping
 * at the first match, so that a later line replaces an earlier one.
 */
#include "net/remote_nodes.h"

#include <vector>

#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "platform/program_folder.h"

namespace vrk {

bool FindRemoteNode(const std::string& aeTitle, RemoteNode& node) {
  const std::string path = platform::ProgramFolder() + "remotes.txt";
  std::vector<RemotesLine> servers;
  std::string error;
  switch (ReadRemotesFile(path, servers, error)) {
    case RemotesFile::Missing:
      WriteLog("ERROR, CMOVESCP, file " + path + " does not exists!!");
      return false;
    case RemotesFile::Refused:
      WriteLog("ERROR, CMOVESCP, file " + path + " is not read: " + error);
      return false;
    case RemotesFile::Read:
      break;
  }
  const std::string wanted = Trim(aeTitle);
  // Cleared only once the file was read: after a missing or refused file the caller's node keeps
  // what it held.
  node = RemoteNode();
  for (const RemotesLine& server : servers) {
    if (Trim(server.aeTitle) != wanted) continue;
    // Blanks around an address or a port would only make the connection fail.
    node = {wanted, Trim(server.host), Trim(server.port)};
  }
  // The last match decides even when incomplete: "A|host1|104" followed by "A||104" gives false.
  return !node.host.empty() && !node.port.empty();
}

}  // namespace vrk
