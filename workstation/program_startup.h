#pragma once
// The start-up and closing work of the workstation that touches the disk: its folders,
// the day's log and the study database. The main window runs these in its start-up
// order; none of them needs a window.
#include <ctime>
#include <string>

namespace vrk {

// The executable's file version, as the start and closing lines and the About box
// show it.
std::string ProgramVersion();

// "INFO, VRK V" + version, and the closing line "INFO, **** VRK V" + version +
// " is finishing ****".
std::string StartLine(const std::string& version);
std::string ClosingLine(const std::string& version);

// Creates ProgramFolder() + "logs/" and + "work/" when missing; the work folder.
std::string CreateProgramFolders();

// Points the log writer at the day's file (logs/yyyymmdd_vrk.log) and the mirror
// named "VRK"; the mirror's window class stays as it was.
void SetDayLogTarget(const std::tm& localDate);

// Creates database/ and an empty study database when database/zelvanipacs.db does not
// exist; an existing file is never touched. True when it had to be created.
bool CreateDatabaseWhenMissing();

// Creates the image folder with its missing parents when it does not exist; false
// when it still does not exist afterwards.
bool CreateImageFolder(const std::string& folder);

// Today in local time.
std::tm LocalToday();

}  // namespace vrk
