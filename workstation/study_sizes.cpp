/*
 * Measures how much disk space a study takes and remembers the result by UID. Measure reads the
 * study date from the database, builds the folder path from date and hashed UID, and adds up that
 * folder under each object root. Of calls it only for a UID not yet in the map.
 */
#include "workstation/study_sizes.h"

#include <algorithm>
#include <filesystem>

#include "core/file_helpers.h"
#include "core/log_writer.h"
#include "studydb/image_store.h"
#include "studydb/schema.h"
#include "studydb/sqldb.h"
#include "studydb/study_list_query.h"

namespace vrk {

uint32_t StudySizes::Measure(const std::string& studyInstanceUID) {
  if (studyInstanceUID.empty()) {
    WriteLog("ERROR, GetStudySize, Study InstanceUID is Empty");
    return 0;
  }
  std::string studyDate;
  {
    SQLdb db(kStudyDatabase, kOpenReadOnly, false);
    if (!db.isOpen) {
      WriteLog("ERROR, GetStudyPath, couldn't open database");
      return 0;
    }
    // A failed read is only logged; the date check below decides whether measuring goes on.
    if (ReadStudyDate(db, studyInstanceUID, studyDate) != 0) WriteLog("ERROR, GetStudyPath: " + db.errorText);
  }
  // The date names a folder: only a date of eight digits may.
  if (!IsStoreDate(studyDate)) return 0;
  uint64_t size = 0;
  // The study's objects may stand under the configured image folder and under the
  // program's own (objects the workstation made itself).
  for (StoreRoot root : ObjectRoots()) {
    const std::string folder = RootFolder(root) + "/" + studyDate + "/" + CRC32Key(studyInstanceUID);
    std::error_code error;
    // The error_code form reports a missing folder as false instead of throwing; the other root
    // still counts.
    if (!std::filesystem::is_directory(folder, error)) continue;
    if (LogLevel > 1) WriteLog("INFO, GetStudySize, StudyDir: " + folder);
    const int32_t folderSize = DirectorySize(folder);
    if (LogLevel > 1) WriteLog("INFO, GetStudySize, DirectorySize: " + std::to_string(folderSize));
    if (folderSize > 0) size += static_cast<uint64_t>(folderSize);
  }
  return static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
}

// A result of 0 is remembered as well, so a study that could not be measured is not tried again
// until Forget.
uint32_t StudySizes::Of(const std::string& studyInstanceUID) {
  const auto known = sizes_.find(studyInstanceUID);
  if (known != sizes_.end()) return known->second;
  const uint32_t size = Measure(studyInstanceUID);
  sizes_.emplace(studyInstanceUID, size);
  return size;
}

}  // namespace vrk
