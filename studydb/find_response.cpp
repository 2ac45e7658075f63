/*
 * Turns rows of a database query into DICOM response elements and reads single values back out of
 * them. A row is one text with ";" between its fields and the field list one text with "," between
 * names, so a position counted from 1 ties a value to its column. The key table of the level turns
 * each name into a tag; the response builder and the tag lookups share that one search. The study
 * query opens a connection of its own and hands back its first row as text.
 */
#include "studydb/find_response.h"

#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "studydb/find_keys.h"
#include "studydb/schema.h"
#include "studydb/sqldb.h"

namespace vrk {

namespace {

// Both outputs are zeroed before the search, so a name missing from the level's table leaves
// (0,0), which BuildFindResponse takes as unknown.
void FieldTagOf(std::string_view level, const std::string& name, uint16_t& group, uint16_t& element) {
  group = 0;
  element = 0;
  for (const FindKey& key : KeysOfLevel(level)) {
    if (name == key.column) {
      group = key.group;
      element = key.element;
      return;
    }
  }
}

// For example, (0008,0050) still goes before the level element, while (0008,0061) and the tags of
// group 0010 go after it.
bool IsAtOrAfterLevelTag(uint16_t group, uint16_t element) {
  return group > 0x0008 || (group == 0x0008 && element >= 0x0052);
}

// The database keeps a study's modalities joined by "-" (or, from an object that
// listed them, by "\"); a CS value with several values separates them by "\".
std::string ModalitiesValue(std::string_view stored) {
  std::string value;
  size_t start = 0;
  while (start <= stored.size()) {
    const size_t end = stored.find_first_of("-\\", start);
    const std::string_view entry =
        stored.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Empty entries are dropped, so "CT--MR-" becomes "CT\MR" with no empty value in between or at
    // the end.
    if (!entry.empty()) value.append(value.empty() ? "" : "\\").append(entry);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return value;
}

std::string FieldName(const std::string& fields, int32_t i) { return Trim(GetToken(i, ",", fields)); }

std::string RowField(const std::string& row, int32_t i) { return Trim(GetToken(i, ";", row)); }

}  // namespace

void StudyFieldTag(const std::string& name, uint16_t& group, uint16_t& element) {
  FieldTagOf("STUDY", name, group, element);
}

void SeriesFieldTag(const std::string& name, uint16_t& group, uint16_t& element) {
  FieldTagOf("SERIES", name, group, element);
}

void ImageFieldTag(const std::string& name, uint16_t& group, uint16_t& element) {
  FieldTagOf("IMAGE", name, group, element);
}

bool BuildFindResponse(DcmObj& response, const std::string& fields, const std::string& row,
                       int32_t count, const std::string& level) {
  // The level element goes in once, just before the first field that does not sort below it. The
  // response is therefore in tag order only if the field list is.
  bool levelAdded = false;
  const auto addLevel = [&] {
    response.Append(DcmTag(0x0008, 0x0052, std::string_view(level)));
    levelAdded = true;
  };
  for (int32_t i = 1; i <= count; ++i) {
    const std::string name = FieldName(fields, i);
    uint16_t group = 0, element = 0;
    FieldTagOf(level, name, group, element);
    if (group == 0 || element == 0) {
      WriteLog("ERROR, group&element ==0 for DICOMField " + name);
      return false;
    }
    if (!levelAdded && IsAtOrAfterLevelTag(group, element)) addLevel();
    std::string value = RowField(row, i);
    if (level == "STUDY" && name == "StudyModality") value = ModalitiesValue(value);
    response.Append(DcmTag(group, element, std::string_view(value)));
  }
  // Reached when every field sorts before (0008,0052), or when `count` is 0.
  if (!levelAdded) addLevel();
  return true;
}

void GetRowUIDs(std::string& uid, const std::string& fields, const std::string& row, int32_t count,
                const std::string& level) {
  // Cleared first, so that no early return leaves the caller's old value in place.
  uid.clear();
  if (fields.empty() || row.empty()) return;
  const char* key = level == "STUDY"    ? "StudyInstanceUID"
                    : level == "SERIES" ? "SeriesInstanceUID"
                    : level == "IMAGE"  ? "SOPInstanceUID"
                                        : nullptr;
  if (key == nullptr) return;
  for (int32_t i = 1; i <= count; ++i) {
    if (FieldName(fields, i) == key) {
      uid = RowField(row, i);
      return;
    }
  }
}

std::string QueryStudyData(const std::string& studyInstanceUID) {
  SQLdb db(kStudyDatabase, kOpenReadOnly, false);
  if (!db.isOpen) {
    WriteLog("ERROR, QueryStudyData, Couldn't open database");
    return {};
  }
  RowList rows;
  // The column order is the field order of the returned text: moving a column shifts the positions
  // for whoever reads it by number.
  if (db.Query("SELECT PatientID, PatientName, PatientBD, PatientSex, AccessionNumber, StudyDate, "
               "StudyDescription, InstitutionName, ReferPhysician, StudyModality, ReportTS FROM Study "
               "WHERE StudyInstanceUID = ?",
               rows, {StoredText(studyInstanceUID)}) != 0) {
    WriteLog("ERROR, QueryStudyData, " + db.errorText);
    return {};
  }
  if (rows.empty()) {
    WriteLog("ERROR, QueryStudyData, no results");
    return {};
  }
  return rows.front();
}

}  // namespace vrk
