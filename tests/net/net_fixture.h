#pragma once
// Loopback connections and dcmtk peers for the network tests: every connection is on
// 127.0.0.1 and an ephemeral port.
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/buffer.h"
#include "net/socket.h"
#include "platform/process.h"

namespace vrk::test {

// A listening socket on an ephemeral loopback port.
inline std::unique_ptr<Socket> LoopbackListener() {
  auto listener = std::make_unique<Socket>();
  if (!listener->ListenEphemeral("127.0.0.1")) return nullptr;
  return listener;
}

// A connected pair: `client` opened to `listener`, `server` the accepted end.
struct LoopbackPair {
  std::unique_ptr<Socket> listener = LoopbackListener();
  std::unique_ptr<Socket> client = std::make_unique<Socket>();
  std::unique_ptr<Socket> server = std::make_unique<Socket>();

  LoopbackPair() {
    if (!listener) return;
    auto accepted = std::async(std::launch::async, [this] {
      if (!listener->Accept()) return -1;
      return listener->ReleaseConnection();
    });
    client->Open("127.0.0.1", std::to_string(listener->LocalPort()));
    const int handle = accepted.get();
    if (handle >= 0) server->InstallConnection(handle);
  }
  bool Connected() const { return client->IsConnected() && server->IsConnected(); }
};

// Runs a peer program in the background; the future holds its result.
inline std::future<platform::ProcessResult> StartPeer(std::vector<std::string> argv,
                                                     std::chrono::seconds limit = std::chrono::seconds(30)) {
  return std::async(std::launch::async, [argv = std::move(argv), limit] {
    return platform::RunProcess(argv, std::chrono::duration_cast<std::chrono::milliseconds>(limit));
  });
}

inline bool HaveProgram(const std::string& name) { return !platform::FindProgram(name).path.empty(); }

}  // namespace vrk::test
