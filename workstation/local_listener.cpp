#include "workstation/local_listener.h"

#include "net/server_thread.h"

namespace vrk {
namespace {

class NetworkListener : public LocalListener {
 public:
  bool Start(const std::string& aet, const std::string& port, std::string& error) override {
    server_ = std::make_unique<ServerThread>(aet, port);
    if (server_->Start(error)) return true;
    server_.reset();
    return false;
  }

  bool Stop() override {
    if (!server_) return true;
    if (server_->Stop()) {
      server_.reset();
      return true;
    }
    // Workers that did not end within the bound still use the listener: it is kept to
    // the end of the process, which the caller brings about without destroying it.
    [[maybe_unused]] ServerThread* const keptToTheEnd = server_.release();
    return false;
  }

 private:
  std::unique_ptr<ServerThread> server_;
};

}  // namespace

std::unique_ptr<LocalListener> CreateLocalListener() { return std::make_unique<NetworkListener>(); }

}  // namespace vrk
