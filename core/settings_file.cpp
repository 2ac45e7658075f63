/*
 * Moves the two settings records between memory and the settings file. Reading fills local records
 * key by key and puts them in force only at the end, so other threads do not see a half-read
 * record. Writing goes the other way round: the records take effect first, then all keys are
 * written as one batch. The refusal check opens the file by itself and only reports.
 */
#include "core/settings_file.h"

#include "core/log_writer.h"
#include "platform/program_folder.h"

namespace vrk {

namespace {

// Reading and writing share these section names, so a changed name would leave values in existing
// files unread.
constexpr const char* kScp = "SCPCfg";
constexpr const char* kPrint = "PrintCfg";

}  // namespace

// The suffix is added to the whole path, so a program at /opt/app uses /opt/app.ini.
std::string SettingsFilePath() { return platform::ExecutablePath() + ".ini"; }

void ReadSettings(platform::IniFile& file) {
  const ScpSetup defaults = DefaultScpSetup();
  ScpSetup scp = defaults;
  scp.AET = file.ReadString(kScp, "AET", defaults.AET);
  scp.Port = file.ReadString(kScp, "Port", defaults.Port);
  scp.Imagebox = file.ReadString(kScp, "Imagebox", defaults.Imagebox);
  scp.loglevel = file.ReadInteger(kScp, "loglevel", defaults.loglevel);
  scp.compression = file.ReadInteger(kScp, "compression", defaults.compression);
  scp.deleteolder = file.ReadInteger(kScp, "deleteolder", defaults.deleteolder);
  // -1 is the position of an empty selection; here it becomes 0, the code for never deleting.
  if (scp.deleteolder == -1) scp.deleteolder = 0;
  const int32_t drive = file.ReadInteger(kScp, "OutDrive", 0);
  // The drive is stored as a character code, so 68 means D. Codes outside 1 to 127 give 0, no
  // drive, before the narrowing to char could alter them.
  scp.OutDrive = drive > 0 && drive < 128 ? static_cast<char>(drive) : 0;
  scp.AcceptEmptyPatientName = 1;
  scp.AcceptEmptyPatientID = 1;
  scp.CheckPatientIdentity = false;

  const PrintSetup printDefaults;
  PrintSetup print;
  print.AET = file.ReadString(kPrint, "AET", printDefaults.AET);
  print.IP = file.ReadString(kPrint, "IP", printDefaults.IP);
  print.Port = file.ReadString(kPrint, "Port", printDefaults.Port);
  print.gamma = file.ReadInteger(kPrint, "gamma", printDefaults.gamma);
  print.contrast = file.ReadInteger(kPrint, "contrast", printDefaults.contrast);
  print.FilmDestination = file.ReadInteger(kPrint, "FilmDestination", printDefaults.FilmDestination);
  print.FilmOrientation = file.ReadInteger(kPrint, "FilmOrientation", printDefaults.FilmOrientation);
  print.MediumType = file.ReadInteger(kPrint, "MediumType", printDefaults.MediumType);
  print.FilmSizeID = file.ReadInteger(kPrint, "FilmSizeID", printDefaults.FilmSizeID);
  print.TrueSize = file.ReadBool(kPrint, "TrueSize", printDefaults.TrueSize);

  SetScpSetup(scp);
  // Also derives the gamma and contrast numbers, so they match the positions just read.
  SetPrintSetup(print);
}

bool LogRefusedSettingsFile(const std::string& path) {
  platform::IniFile file(path);
  if (!file.Refused()) return false;
  WriteLog("ERROR, the settings file is not read and every setting keeps its default: " + file.LastError());
  return true;
}

bool WriteSettings(platform::IniFile& file, const ScpSetup& scp, const PrintSetup& print) {
  // Done before the file is touched, so a failed commit below leaves the new settings in force.
  SetScpSetup(scp);
  SetPrintSetup(print);
  platform::IniFile::Batch batch(file);
  file.WriteString(kScp, "AET", scp.AET);
  file.WriteString(kScp, "Port", scp.Port);
  file.WriteInteger(kScp, "loglevel", scp.loglevel);
  file.WriteInteger(kScp, "compression", scp.compression);
  file.WriteInteger(kScp, "deleteolder", scp.deleteolder);
  // Going through unsigned char keeps the number from being negative where char is signed.
  file.WriteInteger(kScp, "OutDrive", static_cast<unsigned char>(scp.OutDrive));
  file.WriteString(kPrint, "AET", print.AET);
  file.WriteString(kPrint, "IP", print.IP);
  file.WriteString(kPrint, "Port", print.Port);
  file.WriteInteger(kPrint, "gamma", print.gamma);
  file.WriteInteger(kPrint, "contrast", print.contrast);
  file.WriteInteger(kPrint, "FilmDestination", print.FilmDestination);
  file.WriteInteger(kPrint, "FilmOrientation", print.FilmOrientation);
  file.WriteInteger(kPrint, "MediumType", print.MediumType);
  file.WriteInteger(kPrint, "FilmSizeID", print.FilmSizeID);
  file.WriteBool(kPrint, "TrueSize", print.TrueSize);
  if (!batch.Commit()) {
    WriteLog("ERROR, WriteSettings, " + file.LastError());
    return false;
  }
  return true;
}

}  // namespace vrk
