/*
 * Prepares the disk for a run, with the work folder, logs folder and database placed under the
 * program folder, and supplies the log's target, texts and date.
 */
#include "workstation/program_startup.h"

#include "core/file_helpers.h"
#include "core/log_writer.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "studydb/schema.h"

namespace vrk {

std::string ProgramVersion() { return GetFileVersion(platform::ExecutablePath()); }

std::string StartLine(const std::string& version) { return "INFO, VRK V" + version; }

std::string ClosingLine(const std::string& version) {
  return "INFO, **** VRK V" + version + " is finishing ****";
}

std::string CreateProgramFolders() {
  const std::string folder = platform::ProgramFolder();
  platform::MakeDirectories(platform::JoinPath(folder, "logs"));
  const std::string work = platform::JoinPath(folder, "work/");
  // The outcome is not checked here: the path is returned either way.
  platform::MakeDirectories(work);
  return work;
}

void SetDayLogTarget(const std::tm& localDate) {
  SetLogTarget(platform::DailyLogFileName(localDate), "VRK", "");
}

bool CreateDatabaseWhenMissing() {
  const std::string folder = platform::JoinPath(platform::ProgramFolder(), "database");
  // The file decides, not the folder: an empty database folder still gets a new database.
  if (platform::FileExists(platform::JoinPath(folder, std::string(kStudyDatabase) + ".db")))
    return false;
  platform::MakeDirectories(folder);
  CreateDB();
  return true;
}

bool CreateImageFolder(const std::string& folder) {
  // An empty name gives false without touching the disk.
  return !folder.empty() && platform::MakeDirectories(folder);
}

std::tm LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  // Fills the caller's own struct, not localtime's shared one; tm_year counts from 1900 and tm_mon
  // from 0, so March 2024 is 124 and 2.
  localtime_r(&now, &today);
  return today;
}

}  // namespace vrk
