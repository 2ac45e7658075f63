#pragma once
// Whether a process listens on a TCP port, from the kernel's tables (/proc/net/tcp,
// tcp6 and the process's descriptors): for tests that start a peer on a port they chose,
// which another test running at the same time may have taken first. Only the peer's own
// listening socket counts, so a test never talks to another test's server.
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace vrk::test {

// The inodes of the sockets that listen on `port` (any local address).
inline std::set<std::string> ListeningSocketInodes(int port) {
  std::set<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
        continue;
      const size_t colon = local.rfind(':');
      if (state != "0A" || colon == std::string::npos) continue;  // 0A: LISTEN
      if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) inodes.insert(inode);
    }
  }
  return inodes;
}

// True when the process `pid` holds a socket that listens on `port`.
inline bool ProcessListensOn(pid_t pid, int port) {
  const std::set<std::string> inodes = ListeningSocketInodes(port);
  if (inodes.empty()) return false;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    // "socket:[<inode>]"
    if (target.rfind("socket:[", 0) == 0 && inodes.count(target.substr(8, target.size() - 9)) != 0) return true;
  }
  return false;
}

}  // namespace vrk::test
