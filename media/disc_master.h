#pragma once
// The disc recorders of the machine and the medium in the chosen one, through libburn.
// Recorders are libburn drive addresses: the optical drives that a scan finds
// ("/dev/sr0") and the pseudo drives of the settings ("stdio:/path/image.iso", an
// image file written through the same code, for tests and for making disc images).
#include <cstdint>
#include <string>
#include <vector>

namespace vrk {

struct DiscSettings {
  bool scanDrives = true;                 // look for optical drives
  std::vector<std::string> pseudoDrives;  // "stdio:" + a file path, listed after them
  // The physical media type a pseudo drive's image stands for (6, DVD+R, by default):
  // a file has no type of its own, and one without a CD or DVD type gets no job.
  int32_t pseudoMediaType = 6;
  // The media state flags a pseudo drive's image stands for; 0: as libburn reports it
  // (a writable image file is always blank to it). Lets a test stand for an
  // appendable or closed disc.
  int32_t pseudoMediaState = 0;
  // Milliseconds the recording thread waits between queries of a medium that is not
  // ready yet, and how many more times it asks.
  int32_t mediaRetryMs = 2000;
  int32_t mediaRetries = 10;
};

// A pseudo drive's file may be written: a regular file, or a name not yet taken in an
// existing folder. A device, a folder or a pipe named by mistake is never written to.
bool IsImageFileTarget(const std::string& path);

// The recorder list; the choice of recorder is made once, at construction. Pseudo
// drives whose file is no image file target are left out (logged).
class DiscMaster {
 public:
  explicit DiscMaster(DiscSettings settings = {});

  // Index of the recorder the system uses; -1 when there is none.
  int32_t recorderIndex = -1;

  int32_t Count() const;
  // The recorder's id (its drive address); empty for an index outside the list.
  std::string Item(int32_t index) const;
  const DiscSettings& Settings() const { return settings_; }

 private:
  DiscSettings settings_;
  bool master_ = false;  // libburn could be initialised
  std::vector<std::string> ids_;
};

// One query of the medium in the chosen recorder.
struct MediaStatus {
  int32_t mediaType = 0;   // physical media type (media_tables.h)
  int32_t mediaState = 0;  // media state flags
  int32_t capacity = 0;    // MB, set by TypeName

  // 0 with type and state valid; else the failing step's result code (logged).
  static int32_t Get(MediaStatus& status, const DiscMaster& master);
  // The type's name; sets `capacity`.
  std::string TypeName();
};

namespace detail {
// Makes libburn ready once per process (its message queue kept off stderr below
// FATAL); false when it cannot be.
bool LibburnReady();
// Grabs the drive at the address and reads its medium's type and state. 0, or a
// result code: kErrorNoMedia, kErrorBecomingReady, kErrorMediaIncompatible or
// kErrorUnspecified when the drive cannot be grabbed.
int32_t QueryMedium(const std::string& address, const DiscSettings& settings, int32_t& mediaType,
                    int32_t& mediaState);
}  // namespace detail

}  // namespace vrk
