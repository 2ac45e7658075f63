#include "studydb/sqldb.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "core/log_writer.h"
#include "platform/program_folder.h"
#include "studydb/owner_only.h"

namespace vrk {

namespace {

// Exec tries a busy statement this many times, pausing between the tries.
constexpr int kBusyAttempts = 4;
// Prepared statements kept per connection; more distinct texts than this start over.
constexpr size_t kCachedStatements = 32;

// The companions SQLite keeps beside a database file.
constexpr const char* kCompanionSuffixes[] = {"", "-journal", "-wal", "-shm"};

// Database names are ours ("zelvanipacs", "zelvanirouter"); nothing else may name a file.
bool IsSafeDatabaseName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Resets a statement of the cache when the call that used it ends, so that it holds no
// lock and no bound value afterwards.
class StatementUse {
 public:
  explicit StatementUse(sqlite3_stmt* statement) : statement_(statement) {}
  ~StatementUse() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

 private:
  sqlite3_stmt* statement_;
};

// A statement prepared for one call and finalized after it.
class OwnedStatement {
 public:
  OwnedStatement() = default;
  ~OwnedStatement() { sqlite3_finalize(statement_); }
  OwnedStatement(const OwnedStatement&) = delete;
  OwnedStatement& operator=(const OwnedStatement&) = delete;
  sqlite3_stmt** out() { return &statement_; }
  sqlite3_stmt* get() const { return statement_; }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace

SQLdb::SQLdb(const std::string& name, int32_t mode, bool wal, const BusyWaits& busyWaits)
    : busyWaits_(busyWaits) {
  isOpen = true;
  errorText.clear();
  const std::string folder = platform::ProgramFolder() + "database/";
  PrepareOwnerOnlyFolder(folder);
  path_ = folder + name + ".db";
  if (!IsSafeDatabaseName(name)) {
    result = SQLITE_CANTOPEN;
    Fail("invalid database name");
    return;
  }
  // Other connections, in this process or another, may be open on these files: nothing
  // here may open and close them (that would drop those connections' locks). SQLite
  // gives the companions it creates the database file's mode.
  if ((mode & SQLITE_OPEN_CREATE) != 0) CreateOwnerOnlyFile(path_);
  for (const char* suffix : kCompanionSuffixes) RestrictToOwner(path_ + suffix);

  const int flags = (mode & (SQLITE_OPEN_READONLY | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) |
                    SQLITE_OPEN_NOFOLLOW;
  result = sqlite3_open_v2(path_.c_str(), &handle, flags, nullptr);
  if (result != SQLITE_OK) {
    Fail(handle != nullptr ? sqlite3_errmsg(handle) : "out of memory");
    return;
  }
  sqlite3_busy_timeout(handle, static_cast<int>(busyWaits_.perTry.count()));
  // The file is data, not code: no schema-defined functions or writable schema.
  sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  if (wal) ApplyPragma("PRAGMA journal_mode = WAL", "WARNING, Setting journal_mode to WAL, ");
  // In write-ahead logging a commit then appends to the log without waiting for the
  // disk, and a power loss can cost the last commits but never the file's integrity.
  // Unsynchronised writes (OFF) could leave a corrupt index behind, so no connection
  // uses them.
  ApplyPragma("PRAGMA synchronous = NORMAL", "WARNING, Setting synchronous to NORMAL, ");
  ApplyPragma("PRAGMA temp_store = MEMORY", "WARNING, Setting temp_store to MEMORY, ");
}

SQLdb::~SQLdb() {
  FinalizeCached();
  if (handle != nullptr) sqlite3_close(handle);
}

void SQLdb::Fail(const std::string& reason) {
  errorText = reason;
  WriteLog("ERROR, SQLdb(), " + errorText + ", " + path_);
  if (handle != nullptr) sqlite3_close(handle);
  handle = nullptr;
  isOpen = false;
}

void SQLdb::ApplyPragma(const char* sql, const char* warning) {
  char* message = nullptr;
  result = sqlite3_exec(handle, sql, nullptr, nullptr, &message);
  if (result != SQLITE_OK) {
    errorText = message != nullptr ? message : sqlite3_errmsg(handle);
    WriteLog(warning + errorText);
  }
  sqlite3_free(message);
}

void SQLdb::FinalizeCached() {
  for (auto& entry : cache_) sqlite3_finalize(entry.second);
  cache_.clear();
}

int32_t SQLdb::Exec(const std::string& sql) {
  if (!isOpen) return result = 1;
  return RunWithRetries(sql, nullptr);
}

int32_t SQLdb::Exec(const std::string& sql, const SqlParams& params) {
  if (!isOpen) return result = 1;
  return RunWithRetries(sql, &params);
}

int32_t SQLdb::RunWithRetries(const std::string& sql, const SqlParams* params) {
  errorText.clear();
  const auto start = std::chrono::steady_clock::now();
  for (int attempt = 1;; ++attempt) {
    result = RunOnce(sql, params);
    if (result == SQLITE_OK) return result;
    if (result != SQLITE_BUSY) {
      WriteLog("ERROR, SQldb::Exec, command: " + sql +
               (errorText.empty() ? ", code=" + std::to_string(result) : ", " + errorText));
      return result;
    }
    WriteLog("WARNING, SQldb::Exec, SQLITE_BUSY: sleeping for a while...");
    std::this_thread::sleep_for(busyWaits_.pause);
    if (attempt == kBusyAttempts) {
      // The wait as it was: SQLite's own busy waits and our pauses together.
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      WriteLog("ERROR, SQldb::Exec, SQLITE_BUSY: time_out reached (" + std::to_string((waited.count() + 500) / 1000) +
               " sec), command: " + sql);
      return result;
    }
  }
}

int32_t SQLdb::RunOnce(const std::string& sql, const SqlParams* params) {
  if (params == nullptr) {
    char* message = nullptr;
    const int code = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &message);
    errorText = message != nullptr ? message : "";
    sqlite3_free(message);
    return code;
  }
  sqlite3_stmt* statement = Prepared(sql);
  if (statement == nullptr) return result;
  const StatementUse use(statement);
  int code = Bind(statement, *params);
  if (code != SQLITE_OK) return code;
  do {
    code = sqlite3_step(statement);
  } while (code == SQLITE_ROW);
  if (code == SQLITE_DONE) return SQLITE_OK;
  errorText = sqlite3_errmsg(handle);
  return code;
}

sqlite3_stmt* SQLdb::Prepared(const std::string& sql) {
  if (const auto found = cache_.find(sql); found != cache_.end()) return found->second;
  if (cache_.size() >= kCachedStatements) FinalizeCached();
  sqlite3_stmt* statement = nullptr;
  result = sqlite3_prepare_v3(handle, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement,
                              nullptr);
  if (result != SQLITE_OK || statement == nullptr) {
    errorText = sqlite3_errmsg(handle);
    sqlite3_finalize(statement);
    if (result == SQLITE_OK) result = SQLITE_MISUSE;  // an empty text
    return nullptr;
  }
  cache_.emplace(sql, statement);
  return statement;
}

int32_t SQLdb::Bind(sqlite3_stmt* statement, const SqlParams& params) {
  if (sqlite3_bind_parameter_count(statement) != static_cast<int>(params.size())) {
    errorText = "the statement takes " + std::to_string(sqlite3_bind_parameter_count(statement)) +
                " values, " + std::to_string(params.size()) + " given";
    return SQLITE_RANGE;
  }
  for (size_t i = 0; i < params.size(); ++i) {
    // The values outlive the statement's use: SQLite need not copy them.
    const int code = sqlite3_bind_text(statement, static_cast<int>(i + 1), params[i].data(),
                                       static_cast<int>(params[i].size()), SQLITE_STATIC);
    if (code != SQLITE_OK) {
      errorText = sqlite3_errmsg(handle);
      return code;
    }
  }
  return SQLITE_OK;
}

int32_t SQLdb::Query(const std::string& sql, RowList& list) {
  if (!isOpen) return result = 1;
  OwnedStatement statement;
  result = sqlite3_prepare_v2(handle, sql.c_str(), -1, statement.out(), nullptr);
  if (result != SQLITE_OK || statement.get() == nullptr) {
    errorText = sqlite3_errmsg(handle);
    WriteLog("ERROR, SQLdb::Query, sqlite3_prepare_v2, " + errorText);
    return result == SQLITE_OK ? result = SQLITE_MISUSE : result;
  }
  return ReadRows(statement.get(), list);
}

sqlite3_stmt* SQLdb::PreparedWithParams(const std::string& sql, const SqlParams& params) {
  sqlite3_stmt* statement = Prepared(sql);
  if (statement == nullptr) {
    WriteLog("ERROR, SQLdb::Query, sqlite3_prepare_v2, " + errorText);
    return nullptr;
  }
  result = Bind(statement, params);
  if (result != SQLITE_OK) {
    WriteLog("ERROR, SQLdb::Query, sqlite3_bind_text, " + errorText);
    sqlite3_clear_bindings(statement);
    return nullptr;
  }
  return statement;
}

int32_t SQLdb::Query(const std::string& sql, RowList& list, const SqlParams& params) {
  if (!isOpen) return result = 1;
  sqlite3_stmt* statement = PreparedWithParams(sql, params);
  if (statement == nullptr) return result;
  const StatementUse use(statement);
  return ReadRows(statement, list);
}

int32_t SQLdb::Query(const std::string& sql, const SqlParams& params, const RowReader& reader) {
  if (!isOpen) return result = 1;
  sqlite3_stmt* statement = PreparedWithParams(sql, params);
  if (statement == nullptr) return result;
  const StatementUse use(statement);
  return ReadRows(statement, reader);
}

int32_t SQLdb::ReadRows(sqlite3_stmt* statement, RowList& list) {
  return ReadRows(statement, [&list](const SqlRow& row) {
    std::string text;
    for (int32_t column = 0; column < row.Count(); ++column) {
      for (const char c : row.Text(column)) text.push_back(c == ';' ? ':' : c);
      text.push_back(';');
    }
    list.push_back(std::move(text));
  });
}

int32_t SQLdb::ReadRows(sqlite3_stmt* statement, const RowReader& reader) {
  columnCount = sqlite3_column_count(statement);
  const SqlRow row(statement, columnCount);
  int code;
  while ((code = sqlite3_step(statement)) == SQLITE_ROW) reader(row);
  if (code == SQLITE_DONE) return result = SQLITE_OK;
  result = code;
  errorText = sqlite3_errmsg(handle);
  WriteLog("ERROR, SQLdb::Query, sqlite3_step, " + errorText);
  return result;
}

std::string_view SqlRow::Name(int32_t column) const {
  if (column < 0 || column >= count_) return {};
  const char* name = sqlite3_column_name(statement_, column);
  return name == nullptr ? std::string_view() : std::string_view(name);
}

std::string_view SqlRow::Text(int32_t column) const {
  if (column < 0 || column >= count_) return {};
  // The text first, then its size: asking for the size first could convert the value
  // a second time.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  if (text == nullptr) return {};
  return {text, static_cast<size_t>(sqlite3_column_bytes(statement_, column))};
}

int64_t SqlRow::Integer(int32_t column) const {
  if (column < 0 || column >= count_) return 0;
  return sqlite3_column_int64(statement_, column);
}

bool SqlRow::IsNull(int32_t column) const {
  return column < 0 || column >= count_ || sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

bool SQLdb::InTransaction() const { return handle != nullptr && sqlite3_get_autocommit(handle) == 0; }

int32_t SQLdb::Changes() const { return handle != nullptr ? sqlite3_changes(handle) : 0; }

std::string StoredText(std::string_view value) {
  std::string text(value);
  for (char& c : text)
    if (c == '\'' || c == ';') c = ' ';
  return text;
}

bool IsSqlName(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!letter && (i == 0 || c < '0' || c > '9')) return false;
  }
  return true;
}

void dbInsert::AddText(const std::string& column, std::string_view value) {
  columns += column + ", ";
  values += "?, ";
  params_.push_back(StoredText(value));
}

void dbInsert::AddNumber(const std::string& column, int32_t value) {
  columns += column + ", ";
  // Bound like a text, so that the statement's text is the same for every row, and
  // stored as an integer whatever the column's type.
  values += "CAST(? AS INTEGER), ";
  params_.push_back(std::to_string(value));
}

bool dbInsert::Post(SQLdb& db, const std::string& table) {
  bool namesOk = IsSqlName(table);
  for (size_t start = 0; namesOk && start < columns.size();) {
    const size_t end = columns.find(", ", start);
    if (end == std::string::npos) break;
    namesOk = IsSqlName(std::string_view(columns).substr(start, end - start));
    start = end + 2;
  }
  // Cut before the last "," of each list: the trailing ", " and nothing else.
  const auto cut = [](std::string& list) {
    const size_t comma = list.rfind(',');
    if (comma != std::string::npos) list.erase(comma);
  };
  cut(columns);
  cut(values);
  statement = "INSERT OR IGNORE INTO " + table + " (" + columns + ") VALUES (" + values + ")";
  columns.clear();
  values.clear();
  SqlParams params;
  params.swap(params_);
  if (!namesOk) {
    db.errorText = "not a table or column name";
    WriteLog("ERROR, dbInsert::Post, " + db.errorText + ": " + statement);
    return false;
  }
  return db.Exec(statement, params) == 0;
}

}  // namespace vrk
