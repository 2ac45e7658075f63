#pragma once
// The settings records in the settings file: section "SCPCfg" for `scpsetup` and
// "PrintCfg" for `printsetup`. Other sections of the file belong to the windows that
// own them and are left as they stand.
#include <string>

#include "core/scp_setup.h"
#include "platform/ini_file.h"

namespace vrk {

// The one settings file: the executable's path with ".ini".
std::string SettingsFilePath();

// Reads both records with their defaults (a missing key, or a number that is no whole
// number, gives the default; "deleteolder" -1 reads as 0), sets the flags that no key
// holds to their defaults, derives the print values and puts the records in force.
void ReadSettings(platform::IniFile& file);

// Logs, once the log is open, that the settings file exists but was not read (larger
// than platform::IniFile::kMaxFileSize, or unreadable): every setting then keeps its
// default and the program never writes the file. True when it was refused.
bool LogRefusedSettingsFile(const std::string& path);

// Writes both records in one replacement of the file ("Imagebox" is never written:
// only a hand edit sets it) and puts them in force. False when the file could not be
// written; the records are in force either way, as the dialog shows them.
bool WriteSettings(platform::IniFile& file, const ScpSetup& scp, const PrintSetup& print);

}  // namespace vrk
