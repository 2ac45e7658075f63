#pragma once
// The process-wide settings records: `scpsetup`, the local DICOM service (section
// "SCPCfg" of the settings file), and `printsetup`, DICOM printing (section
// "PrintCfg"), with the print values derived from it. Only the setup dialog changes
// them; every other thread reads a whole copy taken under the one settings lock.
#include <cstdint>
#include <string>

namespace vrk {

struct ScpSetup {
  // The workstation's own AE title: the listener's, and the calling AE title of every
  // association the workstation opens.
  std::string AET = "VRK";
  // The listener's TCP port, as text (a number or a service name).
  std::string Port = "104";
  // The configured image folder, without a trailing "/".
  std::string Imagebox;
  // Position in the log-level list (LogLevelTexts).
  int32_t loglevel = 0;
  // Position in the storage transfer-syntax list (StorageTransferSyntax).
  int32_t compression = 0;
  // Retention period code: 0 never, 1 two years, 2 one year, 3 six months, 4 three
  // months, 5 two months, 6 one month, 7 seven days.
  int32_t deleteolder = 0;
  // 1 lets the check of received values fill an empty Patient's Name or Patient ID;
  // any other value makes it refuse the object.
  uint8_t AcceptEmptyPatientName = 1;
  uint8_t AcceptEmptyPatientID = 1;
  // True: an object added to a stored study must carry the study's patient name and ID.
  bool CheckPatientIdentity = false;
  // Upper-case letter of the output drive media jobs are copied to; 0 for none.
  char OutDrive = 0;
};

// The defaults on the current program folder: Imagebox is ProgramFolder() + "imagebox".
ScpSetup DefaultScpSetup();

// A copy of the settings in force: the last ones set, or the defaults when none were.
ScpSetup CurrentScpSetup();

void SetScpSetup(const ScpSetup& setup);

struct PrintSetup {
  // Called AE title, host and port of the DICOM print server.
  std::string AET = "PRINTSCP";
  std::string IP = "127.0.0.1";
  std::string Port = "11112";
  // Positions in the lists of print_lists (GammaTexts, ContrastTexts, …); -1 for none.
  int32_t gamma = 5;
  int32_t contrast = 5;
  int32_t FilmDestination = 0;
  int32_t FilmOrientation = 0;
  int32_t MediumType = 0;
  int32_t FilmSizeID = 0;
  bool TrueSize = false;
};

// The values derived from `printsetup`'s lists, and the calibration switch that no
// file keeps.
struct PrintValues {
  // The gamma text at its position as a number ("1.00" is 1.0); 0 without one.
  float PrintGammaValue = 1.0f;
  // The contrast text at its position as a whole number ("+3" is 3); 0 without one.
  int32_t PrintContrastValue = 0;
  // While true, print jobs print a calibration film or page instead of the images.
  bool PrintCalibration = false;
};

PrintSetup CurrentPrintSetup();
PrintValues CurrentPrintValues();

// Sets the record and derives PrintGammaValue and PrintContrastValue from it.
void SetPrintSetup(const PrintSetup& setup);
void SetPrintCalibration(bool calibration);

}  // namespace vrk
