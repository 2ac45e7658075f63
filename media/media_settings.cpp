// The medium settings of the settings file, and the recorder that each disc of a batch
// is written to.
#include <sys/stat.h>

#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "media/job_control.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/program_folder.h"

namespace vrk {

namespace {

constexpr const char* kStdio = "stdio:";

}  // namespace

MediaSettings ReadMediaSettings(const std::string& settingsFile) {
  MediaSettings settings;
  platform::IniFile file(settingsFile);
  std::string image = Trim(file.ReadString(kDiscSection, "ImageRecorder", ""));
  if (image.empty()) return settings;
  if (image.front() != '/') image = platform::JoinPath(platform::ProgramFolder(), image);
  // The image file is the recorder: no optical drive takes a batch meant for it.
  settings.disc.scanDrives = false;
  settings.disc.pseudoDrives = {kStdio + image};
  return settings;
}

bool RecordsImagesOnly(const MediaSettings& settings) {
  return !settings.disc.scanDrives && !settings.disc.pseudoDrives.empty();
}

std::string RecorderOfDisc(const std::string& recorderId, int32_t number) {
  if (number <= 0 || recorderId.rfind(kStdio, 0) != 0) return recorderId;
  const size_t slash = recorderId.rfind('/');
  const size_t dot = recorderId.rfind('.');
  const size_t end = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : recorderId.size();
  return recorderId.substr(0, end) + "-" + std::to_string(number + 1) + recorderId.substr(end);
}

}  // namespace vrk
