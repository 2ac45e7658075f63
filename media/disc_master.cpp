/*
 * Builds the list of disc recorders once, at construction, and answers queries about the medium in
 * the chosen one. DiscMaster lists scanned drives first and pseudo drives after them, then settles
 * recorderIndex. MediaStatus::Get turns that index into a drive address and has QueryMedium grab
 * the drive for a single reading. When libburn cannot be initialised the list counts as empty, so
 * later queries end in an error code.
 */
#include "media/disc_master.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>

#include "core/log_writer.h"
#include "media/libburn_drive.h"
#include "media/media_tables.h"

namespace vrk {

namespace detail {

bool LibburnReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    ready = burn_initialize() == 1;
    if (ready) {
      char none[] = "NEVER", fatal[] = "FATAL", prefix[] = "libburn: ";
      burn_msgs_set_severities(none, fatal, prefix);
    }
  });
  return ready;
}

int32_t QueryMedium(const std::string& address, const DiscSettings& settings, int32_t& mediaType,
                    int32_t& mediaState) {
  mediaType = 0;
  mediaState = 0;
  LibburnDrive drive;
  if (!drive.Grab(address)) return static_cast<int32_t>(kErrorUnspecified);
  return ReadMedium(drive, settings, mediaType, mediaState);
}

}  // namespace detail

bool IsImageFileTarget(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return S_ISREG(info.st_mode);
  // Only a name that does not exist goes on to the folder test; a path that cannot be examined for
  // another reason, such as a refused permission, is turned down.
  if (errno != ENOENT) return false;
  // The folder part of a name not yet taken: "a.iso" gives ".", "/a.iso" gives "/" and
  // "/data/a.iso" gives "/data".
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

DiscMaster::DiscMaster(DiscSettings settings) : settings_(std::move(settings)) {
  recorderIndex = -1;
  if (!detail::LibburnReady()) {
    WriteLog("ERROR, Unable to Initialize IDiscMaster2 - Error: " + Hex8(kErrorUnspecified));
    return;
  }
  master_ = true;
  if (settings_.scanDrives) ids_ = ScanOpticalDrives();
  for (const std::string& pseudo : settings_.pseudoDrives) {
    // The prefix has 6 characters, so an entry that is the bare prefix without a path is dropped
    // here, with no log line.
    if (pseudo.rfind("stdio:", 0) != 0 || pseudo.size() <= 6) continue;
    if (IsImageFileTarget(pseudo.substr(6)))
      ids_.push_back(pseudo);
    else
      WriteLog("ERROR, DiscMaster, " + pseudo + " is no image file");
  }
  const int32_t n = Count();
  if (n > 0)
    recorderIndex = 0;
  else
    WriteLog("ERROR, DiscMaster, There are no Devices!");
  for (int32_t i = 0; i < n; ++i) {
    const std::string id = Item(i);
    WriteLog("INFO, DiscMaster Device(" + std::to_string(i) + ") = " + id);
    // The last matching id wins: with matches at 1 and 3 the index ends at 3. Without a match it
    // stays at 0, the first recorder.
    if (id.find("ide#cdrom") != std::string::npos) {
      recorderIndex = i;
      WriteLog("INFO, DiscMaster, Device Index=" + std::to_string(i));
    }
  }
  if (recorderIndex == -1) WriteLog("ERROR, DiscMaster, there are no IDE#CDROM devices...");
}

int32_t DiscMaster::Count() const { return master_ ? static_cast<int32_t>(ids_.size()) : 0; }

std::string DiscMaster::Item(int32_t index) const {
  if (!master_ || index < 0 || index >= static_cast<int32_t>(ids_.size())) {
    WriteLog("ERROR, IDiscMaster2->get_Item failed! for index=" + std::to_string(index) + " - " +
             Hex8(kErrorUnspecified));
    return {};
  }
  return ids_[static_cast<size_t>(index)];
}

int32_t MediaStatus::Get(MediaStatus& status, const DiscMaster& master) {
  status.mediaState = 0;
  status.mediaType = 0;
  // Without a recorder the index is -1, for which Item logs and returns an empty id, so no drive
  // is touched.
  const std::string id = master.Item(master.recorderIndex);
  if (id.empty()) {
    WriteLog("ERROR, MediaStatus::Get, InitializeDiscRecorder, " + Hex8(kErrorUnspecified));
    return static_cast<int32_t>(kErrorUnspecified);
  }
  int32_t type = 0, state = 0;
  const int32_t result = detail::QueryMedium(id, master.Settings(), type, state);
  if (result == static_cast<int32_t>(kErrorUnspecified)) {
    WriteLog("ERROR, MediaStatus::Get, InitializeDiscRecorder, " + Hex8(result));
    return result;
  }
  if (result != 0) {
    WriteLog("ERROR, MediaStatus::Get, get_CurrentMediaStatus, " + Hex8(result));
    return result;
  }
  // Type and state are handed over together and only on success; after a failure both are 0.
  status.mediaType = type;
  status.mediaState = state;
  return 0;
}

std::string MediaStatus::TypeName() {
  capacity = 0;
  return MediaTypeName(mediaType, capacity);
}

}  // namespace vrk
