#pragma once
// The settings of the local DICOM service that the database and the image store read.
// The window layer loads them from the settings file and hands them over here; every
// thread reads a copy.
#include <cstdint>
#include <string>

namespace vrk {

struct ScpSetup {
  // The configured image folder, without a trailing "/".
  std::string Imagebox;
  // Retention period code: 0 never, 1 two years, 2 one year, 3 six months, 4 three
  // months, 5 two months, 6 one month, 7 seven days.
  int32_t deleteolder = 0;
  // 1 lets the check of received values fill an empty Patient's Name or Patient ID;
  // any other value makes it refuse the object.
  uint8_t AcceptEmptyPatientName = 1;
  uint8_t AcceptEmptyPatientID = 1;
};

// The defaults on the current program folder: Imagebox is ProgramFolder() + "imagebox".
ScpSetup DefaultScpSetup();

// A copy of the settings in force: the last ones set, or the defaults when none were.
ScpSetup CurrentScpSetup();

void SetScpSetup(const ScpSetup& setup);

}  // namespace vrk
