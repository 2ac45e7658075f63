#pragma once
// A libburn drive held for one use: grabbed by its address, released (and the medium
// ejected when asked) when the holder ends. Internal to the media library.
#include <libburn/libburn.h>

#include <cstdint>
#include <string>
#include <vector>

#include "media/disc_master.h"

namespace vrk {

// libburn declares its C interface inside namespace burn when compiled as C++.
using namespace burn;  // NOLINT: internal header of the media library

class LibburnDrive {
 public:
  LibburnDrive() = default;
  ~LibburnDrive() { Release(false); }
  LibburnDrive(const LibburnDrive&) = delete;
  LibburnDrive& operator=(const LibburnDrive&) = delete;

  bool Grab(const std::string& address);
  // The medium's status once the drive has settled (UNREADY for a drive that stays
  // busy for about two seconds).
  enum burn_disc_status DiscStatus();
  void Release(bool eject);
  struct burn_drive* get() const { return info_ != nullptr ? info_->drive : nullptr; }
  const struct burn_drive_info* info() const { return info_; }

 private:
  struct burn_drive_info* info_ = nullptr;
};

// Reads the medium of a grabbed drive: 0 with its physical media type and state flags
// (a pseudo drive's as the settings say), or a result code: kErrorNoMedia,
// kErrorBecomingReady.
int32_t ReadMedium(LibburnDrive& drive, const DiscSettings& settings, int32_t& mediaType, int32_t& mediaState);

// The addresses of the optical drives that libburn finds; none are kept grabbed.
std::vector<std::string> ScanOpticalDrives();

}  // namespace vrk
