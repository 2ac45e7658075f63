/*
 * Answers whether a value is present in a table column, and extends a study's joined list of
 * modalities. The lookup keeps a failure apart from an absent value, so a caller need not take a
 * broken database for a missing row. The list function works on texts alone and does not touch the
 * database.
 */
#include <exception>

#include "core/log_writer.h"
#include "studydb/log_text.h"
#include "studydb/tables.h"

namespace vrk {

Lookup dbLocate(SQLdb& db, const std::string& table, const std::string& column,
                std::string_view value) {
  // Names cannot be bound as parameters and are joined into the SQL text, so they are checked
  // first; the value is bound.
  if (!IsSqlName(table) || !IsSqlName(column)) {
    WriteLog("ERROR, dbLocate, not a table or column name: " + LogSafe(table + "." + column));
    return Lookup::Failed;
  }
  const std::string sql =
      "SELECT 1 FROM " + table + " WHERE " + table + "." + column + " = ? LIMIT 1";
  try {
    RowList rows;
    if (db.Query(sql, rows, {StoredText(value)}) != 0) {
      WriteLog("ERROR, dbLocate for: " + LogSafe(value) + ", " + db.errorText);
      return Lookup::Failed;
    }
    return rows.empty() ? Lookup::Absent : Lookup::Present;
  } catch (const std::exception& e) {
    WriteLog("ERROR, Exception at dbLocate, " + sql + ", " + e.what());
    return Lookup::Failed;
  }
}

std::string ModalityListWith(std::string_view stored, std::string_view modality) {
  const auto listed = [stored](std::string_view value) {
    size_t start = 0;
    while (start <= stored.size()) {
      const size_t end = stored.find_first_of("-\\", start);
      const std::string_view entry =
          stored.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      // Whole entries are compared: "R" is not found in "CR", as a plain text search would have
      // it.
      if (entry == value) return true;
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    return false;
  };
  size_t start = 0;
  while (start <= modality.size()) {
    const size_t end = modality.find('\\', start);
    const std::string_view value =
        modality.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // With "CT" stored, "MR" gives "CT-MR"; with "CT-MR" stored, "MR" changes nothing.
    if (!value.empty() && !listed(value)) return std::string(stored) + "-" + std::string(modality);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::string(stored);
}

}  // namespace vrk
