/*
 * Holds one libburn drive at a time and translates what libburn reports about its medium into the
 * program's media types, state flags and result codes. A caller grabs a drive by address, passes
 * it to ReadMedium, and releases it, with or without ejecting. ScanOpticalDrives stands apart and
 * only collects addresses that Grab can take later.
 */
#include "media/libburn_drive.h"

#include <chrono>
#include <thread>

#include "media/disc_master.h"
#include "media/media_tables.h"

namespace vrk {

bool LibburnDrive::Grab(const std::string& address) {
  Release(false);
  if (!detail::LibburnReady() || address.empty()) return false;
  std::string adr = address;
  // libburn wants a writable address, hence the copy; the last argument asks it to load the tray.
  if (burn_drive_scan_and_grab(&info_, adr.data(), 1) != 1) {
    info_ = nullptr;
    return false;
  }
  return true;
}

enum burn_disc_status LibburnDrive::DiscStatus() {
  if (get() == nullptr) return BURN_DISC_UNSUITABLE;
  enum burn_disc_status status = BURN_DISC_UNREADY;
  for (int round = 0; round < 20; ++round) {
    // The medium is asked only when the drive is idle, so a busy drive keeps the status UNREADY
    // and goes another round.
    if (burn_drive_get_status(get(), nullptr) == BURN_DRIVE_IDLE &&
        (status = burn_disc_get_status(get())) != BURN_DISC_UNREADY)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return status;
}

void LibburnDrive::Release(bool eject) {
  if (info_ == nullptr) return;
  // The drive pointer lives in info_, so the drive is released before the info is freed.
  burn_drive_release(info_->drive, eject ? 1 : 0);
  burn_drive_info_free(info_);
  info_ = nullptr;
}

namespace {

// Overwritable media stay writable when full: a full DVD+RW (0x1A) gives kMediaOverwriteOnly, a
// full DVD-R (0x11) kMediaFinalized.
int32_t MediaStateOf(enum burn_disc_status status, int profile, int32_t& result) {
  result = 0;
  switch (status) {
    case BURN_DISC_BLANK: return IsOverwriteProfile(profile) ? kMediaOverwriteOnly : kMediaBlank;
    case BURN_DISC_APPENDABLE: return kMediaAppendable;
    case BURN_DISC_FULL: return IsOverwriteProfile(profile) ? kMediaOverwriteOnly : kMediaFinalized;
    case BURN_DISC_EMPTY: result = static_cast<int32_t>(kErrorNoMedia); return 0;
    case BURN_DISC_UNREADY: result = static_cast<int32_t>(kErrorBecomingReady); return 0;
    default: return kMediaUnsupported;
  }
}

}  // namespace

int32_t ReadMedium(LibburnDrive& drive, const DiscSettings& settings, int32_t& mediaType, int32_t& mediaState) {
  mediaType = 0;
  mediaState = 0;
  const enum burn_disc_status status = drive.DiscStatus();
  int profile = 0;
  char name[80] = {};
  if (burn_disc_get_profile(drive.get(), &profile, name) <= 0) profile = 0;
  const bool pseudo = profile == 0xFFFF;
  mediaType = pseudo ? settings.pseudoMediaType : MediaTypeOfProfile(profile);
  int32_t result = 0;
  mediaState = MediaStateOf(status, profile, result);
  // The configured state replaces the one read only when a medium was found; 0 keeps the one read.
  if (pseudo && result == 0 && settings.pseudoMediaState != 0) mediaState = settings.pseudoMediaState;
  return result;
}

std::vector<std::string> ScanOpticalDrives() {
  std::vector<std::string> addresses;
  if (!detail::LibburnReady()) return addresses;
  // burn_drive_scan works in the background and returns 0 until it is done, so it is called again
  // until then.
  struct burn_drive_info* infos = nullptr;
  unsigned int count = 0;
  while (burn_drive_scan(&infos, &count) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (unsigned int i = 0; i < count; ++i) {
    char adr[BURN_DRIVE_ADR_LEN] = {};
    if (burn_drive_get_adr(&infos[i], adr) > 0) addresses.emplace_back(adr);
  }
  if (infos != nullptr) burn_drive_info_free(infos);
  return addresses;
}

}  // namespace vrk
