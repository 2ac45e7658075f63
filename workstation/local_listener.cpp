#include "workstation/local_listener.h"

namespace vrk {
namespace {

// Until the network services are part of the program, starting says so.
class AbsentListener : public LocalListener {
 public:
  bool Start(const std::string&, const std::string&, std::string& error) override {
    error = "this build has no DICOM listener";
    return false;
  }
  bool Stop() override { return true; }
};

}  // namespace

std::unique_ptr<LocalListener> CreateLocalListener() { return std::make_unique<AbsentListener>(); }

}  // namespace vrk
