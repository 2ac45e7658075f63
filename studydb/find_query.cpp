#include "studydb/find_query.h"

#include "core/log_writer.h"
#include "studydb/find_keys.h"
#include "studydb/log_text.h"
#include "studydb/schema.h"
#include "studydb/top_level.h"

namespace vrk {

namespace {

const FindKey* KeyOf(std::span<const FindKey> keys, const DcmTag& tag) {
  for (const FindKey& key : keys)
    if (tag.Is(key.group, key.element)) return &key;
  return nullptr;
}

// One scheme for the three levels; they differ in their keys, ordering and trace level.
struct LevelQuery {
  const char* level;
  const char* name;     // for the log lines
  const char* orderBy;  // "" for none
  int32_t traceLevel;   // the trace line is written above this log level
};

// Studies come by patient name as the name index holds them (ASCII case ignored, as
// the name search ignores it): read in index order, never sorted into a temporary
// B-tree, which for the whole list is most of the query's time.
constexpr LevelQuery kStudyQuery{"STUDY", "QueryStudyDB", " ORDER BY PatientName COLLATE NOCASE", 0};
constexpr LevelQuery kSeriesQuery{"SERIES", "QuerySeriesDB", "", 1};
constexpr LevelQuery kObjectsQuery{"IMAGE", "QueryObjectsDB", "", 1};

bool RunLevelQuery(const LevelQuery& query, SQLdb& db, const DcmObj& identifier, RowList& rows,
                   std::string& fields, int32_t& count) {
  FindStatement statement;
  const bool made = MakeFindStatement(query.level, identifier, statement);
  fields = statement.fields;
  count = statement.count;
  if (!made) {
    WriteLog(std::string("ERROR, ") + query.name + ", " + statement.error);
    db.errorText = statement.error;
    return false;
  }
  if (LogLevel.load(std::memory_order_relaxed) > query.traceLevel)
    WriteLog(std::string("INFO, ") + query.name + ", Query=" + statement.sql);
  if (db.Query(statement.sql, rows, statement.params) != 0) {
    WriteLog(std::string("ERROR, ") + query.name + ", Query=" + statement.sql);
    return false;
  }
  return true;
}

}  // namespace

bool MakeFindStatement(std::string_view level, const DcmObj& identifier, FindStatement& statement) {
  const std::span<const FindKey> keys = KeysOfLevel(level);
  if (keys.empty()) return false;
  std::string conditions;
  statement = FindStatement();
  // The elements of a sequence's items belong to that item, not to the identifier:
  // taken as keys they would select a column twice and put a duplicate element in the
  // response.
  ForEachTopLevelElement(identifier, [&](const DcmTag& tag) {
    const FindKey* key = KeyOf(keys, tag);
    if (key == nullptr) return;
    if (!statement.fields.empty()) statement.fields += ", ";
    statement.fields += key->column;
    ++statement.count;
    const std::string value = tag.GetString();
    if (!IsMatchableValue(*key, value)) {
      if (statement.error.empty())
        statement.error = std::string(key->column) + " is not a valid date or time range: " + LogSafe(value);
      return;
    }
    std::string condition;
    if (!BuildKeyCondition(*key, value, condition, statement.params)) return;
    conditions += (conditions.empty() ? " WHERE " : " AND ") + condition;
  });
  statement.fields += " ";
  if (!statement.error.empty()) {
    statement.params.clear();
    return false;
  }
  statement.sql = "SELECT " + statement.fields + "FROM " + std::string(TableOfLevel(level)) + conditions;
  if (level == "STUDY") statement.sql += kStudyQuery.orderBy;
  return true;
}

bool QueryStudyDB(SQLdb& db, const DcmObj& identifier, RowList& rows, std::string& fields,
                  int32_t& count) {
  return RunLevelQuery(kStudyQuery, db, identifier, rows, fields, count);
}

bool QuerySeriesDB(SQLdb& db, const DcmObj& identifier, RowList& rows, std::string& fields,
                   int32_t& count) {
  return RunLevelQuery(kSeriesQuery, db, identifier, rows, fields, count);
}

bool QueryObjectsDB(SQLdb& db, const DcmObj& identifier, RowList& rows, std::string& fields,
                    int32_t& count) {
  return RunLevelQuery(kObjectsQuery, db, identifier, rows, fields, count);
}

bool QuerySQL(const DcmObj& identifier, RowList& rows, std::string& fields, int32_t& count,
              const std::string& level) {
  SQLdb db(kStudyDatabase, kOpenReadOnly, false);
  if (!db.isOpen) {
    WriteLog("ERROR, Couldn't open zelvani database");
    return false;
  }
  return QuerySQL(db, identifier, rows, fields, count, level);
}

bool QuerySQL(SQLdb& db, const DcmObj& identifier, RowList& rows, std::string& fields, int32_t& count,
              const std::string& level) {
  if (!db.isOpen) {
    WriteLog("ERROR, Couldn't open zelvani database");
    return false;
  }
  EnsureQueryIndexes(db);
  bool ran = false;
  db.errorText.clear();
  if (level == "IMAGE")
    ran = QueryObjectsDB(db, identifier, rows, fields, count);
  else if (level == "SERIES")
    ran = QuerySeriesDB(db, identifier, rows, fields, count);
  else if (level == "STUDY")
    ran = QueryStudyDB(db, identifier, rows, fields, count);
  if (!ran) WriteLog("ERROR, QuerySQL, " + db.errorText);
  return ran;
}

}  // namespace vrk
