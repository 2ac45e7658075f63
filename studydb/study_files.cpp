/*
 * Looks up what the study database and the image store hold for one study UID: its record, its
 * object file paths with their total size, or its tree node. The functions share no state, and
 * each binds the UID as a query parameter. The file listing goes from Series rows to a checked
 * folder and from there to Objects rows, so a rejected folder adds neither paths nor size.
 */
#include "studydb/study_files.h"

#include "core/file_helpers.h"
#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "studydb/image_store.h"
#include "studydb/log_text.h"
#include "studydb/record_fields.h"

namespace vrk {

namespace {

constexpr const char* kDeletedStudyColumns = "StudyInstanceUID, PatientID, PatientName";
// SeriesPath, the store's own, is no field of the record and comes last.
constexpr const char* kSeriesFolderColumns = "SeriesInstanceUID, SeriesPath";
// Counted from 1 in kSeriesFolderColumns; the two must change together.
constexpr int32_t kSeriesPathColumn = 2;
constexpr const char* kObjectColumns = "SOPInstanceUID";

}  // namespace

// A failed query and an unknown UID both give false, without a log entry, and leave the record
// untouched.
bool ReadStudyRow(SQLdb& db, const std::string& studyInstanceUID, StudyDB& study) {
  RowList rows;
  if (db.Query(std::string("SELECT ") + kDeletedStudyColumns + " FROM Study WHERE StudyInstanceUID = ?", rows,
               {StoredText(studyInstanceUID)}) != 0 ||
      rows.empty())
    return false;
  ReadRow(static_cast<StudyInfo&>(study), kDeletedStudyColumns, rows.front());
  return true;
}

int64_t ListStudyFiles(SQLdb& db, const std::string& studyInstanceUID, std::vector<std::string>& files) {
  RowList series;
  if (db.Query(std::string("SELECT ") + kSeriesFolderColumns +
                   " FROM Series WHERE StudyInstanceUID = ? ORDER BY CAST(SeriesNumber AS INTEGER)",
               series, {StoredText(studyInstanceUID)}) != 0)
    WriteLog("ERROR, GetCheckedStudies, " + db.errorText);
  int64_t kilobytes = 0;
  for (const std::string& row : series) {
    SeriesInfo info;
    ReadRow(info, kSeriesFolderColumns, row);
    std::string folder = GetToken(kSeriesPathColumn, ";", row);
    // Done before the folder check, so that the check sees the same text the file paths are built
    // from.
    for (char& c : folder)
      if (c == '\\') c = '/';
    folder = WithClosingSlash(folder);
    if (!IsSafeSeriesFolder(folder)) {
      WriteLog("ERROR, GetCheckedStudies, not a folder of the image store: " + LogSafe(folder));
      continue;
    }
    RowList objects;
    if (db.Query(std::string("SELECT ") + kObjectColumns +
                     " FROM Objects WHERE StudyInstanceUID = ? AND SeriesInstanceUID = ?",
                 objects, {StoredText(studyInstanceUID), info.SeriesInstanceUID}) != 0)
      WriteLog("ERROR, GetCheckedStudies, " + db.errorText);
    for (const std::string& row : objects) {
      ImageInfo object;
      ReadRow(object, kObjectColumns, row);
      // The path is listed whether or not the file is found; only the size depends on the search.
      files.push_back(folder + object.SOPInstanceUID + ".dcm");
      const std::string found = FindObjectFile(folder, object.SOPInstanceUID);
      // Rounded down file by file: two files of 1,500 bytes add 1 each, giving 2 and not 3.
      if (!found.empty()) kilobytes += FileSizeOf(found) / 1000;
    }
  }
  return kilobytes;
}

std::unique_ptr<DCMStudy> LoadStudy(const std::string& studyInstanceUID) {
  StudyNodes found;
  // Only a result of exactly 1 goes on to front(), whose node then passes from the local list to
  // the caller.
  if (Cargadb(found, "SELECT * FROM Study WHERE StudyInstanceUID = ?", {StoredText(studyInstanceUID)}, true) != 1)
    return nullptr;
  return std::move(found.front());
}

}  // namespace vrk
