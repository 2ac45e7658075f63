#pragma once
// Path joining and the folders and files that the program keeps in its program folder.
#include <sys/types.h>

#include <ctime>
#include <string>
#include <string_view>

namespace vrk::platform {

// Joins a folder and a relative name with exactly one "/" between them. An empty
// folder gives the name unchanged.
std::string JoinPath(std::string_view folder, std::string_view name);

// Creates a folder and its missing parents, with `mode` (owner-only unless a medium is
// made) for those it creates. True when the folder exists afterwards.
bool MakeDirectories(const std::string& path, mode_t mode = 0700);

// The day's log file: ProgramFolder() + "logs/" + yyyymmdd + "_vrk.log", for the
// local date given.
std::string DailyLogFileName(const std::tm& localDate);

// The country name of the user's locale (from LC_ALL, LC_TIME or LANG, in that
// order): "United States" for the US territory; empty when no territory is set.
std::string LocaleCountryName();

}  // namespace vrk::platform
