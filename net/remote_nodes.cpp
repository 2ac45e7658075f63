#include "net/remote_nodes.h"

#include <fstream>

#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "platform/program_folder.h"

namespace vrk {

bool FindRemoteNode(const std::string& aeTitle, RemoteNode& node) {
  const std::string path = platform::ProgramFolder() + "remotes.txt";
  std::ifstream file(path);
  if (!file) {
    WriteLog("ERROR, CMOVESCP, file " + path + " does not exists!!");
    return false;
  }
  const std::string wanted = Trim(aeTitle);
  node = RemoteNode();
  std::string line;
  while (std::getline(file, line)) {
    if (Trim(GetToken(1, "|", line)) != wanted) continue;
    // A line written on another system ends in a carriage return, and blanks around
    // an address or a port would only make the connection fail.
    node = {wanted, Trim(GetToken(2, "|", line)), Trim(GetToken(3, "|", line))};
  }
  return !node.host.empty() && !node.port.empty();
}

}  // namespace vrk
