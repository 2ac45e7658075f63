#pragma once
// The one way into SQLite. A SQLdb opens one database file under the program's
// database/ folder for one operation on one thread and closes it when destroyed; it
// never throws. Values that come from files, the network or the user go in as bound
// parameters, never as text inside the statement.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vrk {

// Open modes (SQLite's own flag values).
inline constexpr int32_t kOpenReadOnly = 1;
inline constexpr int32_t kOpenReadWrite = 2;
inline constexpr int32_t kOpenCreate = 6;  // read-write, created when missing

// How long SQLite itself waits on a locked database before it answers "busy".
inline constexpr int kBusyTimeoutMilliseconds = 1000;

// How long a connection waits on a database that another holds locked: SQLite's own
// wait (at opening, and at each of Exec's four tries), and Exec's pause after each try.
// The program keeps these; a test that holds a database locked on purpose shortens them
// for the connection it opens.
struct BusyWaits {
  std::chrono::milliseconds perTry{kBusyTimeoutMilliseconds};
  std::chrono::milliseconds pause{1000};
};

// Values bound to the "?" placeholders of a statement, in order, as text.
using SqlParams = std::vector<std::string>;

// Rows of a query: each column's text followed by ";" (NULL gives an empty text, a ";"
// inside a value comes back as ":"). Fields are read with GetToken(n, ";", row).
using RowList = std::vector<std::string>;

// One row of a query, read column by column where SQLite holds it, while the row
// reader runs. Columns count from 0; one out of range reads as NULL.
class SqlRow {
 public:
  int32_t Count() const { return count_; }
  // The column's text; NULL gives an empty text. Valid until the reader returns.
  std::string_view Text(int32_t column) const;
  int64_t Integer(int32_t column) const;
  bool IsNull(int32_t column) const;
  // The column's name as the statement gives it (the table's for "SELECT *").
  std::string_view Name(int32_t column) const;

 private:
  friend class SQLdb;
  SqlRow(sqlite3_stmt* statement, int32_t count) : statement_(statement), count_(count) {}
  sqlite3_stmt* statement_;
  int32_t count_;
};

// Called once per row of a query, in order.
using RowReader = std::function<void(const SqlRow& row)>;

class SQLdb {
 public:
  int32_t result = 0;       // SQLite's code of the last call
  int32_t columnCount = 0;  // columns of the last query
  std::string errorText;    // SQLite's message for the last failure
  bool isOpen = false;

  // Opens ProgramFolder() + "database/" + name + ".db" (the folder made when missing),
  // owner-only, never through a symbolic link. A failure is logged and leaves isOpen
  // false. `wal` switches the file to write-ahead logging (a study database is made in
  // that mode, which SQLite keeps in the file). Every connection syncs at NORMAL.
  SQLdb(const std::string& name, int32_t mode, bool wal, const BusyWaits& busyWaits = {});
  ~SQLdb();
  SQLdb(const SQLdb&) = delete;
  SQLdb& operator=(const SQLdb&) = delete;

  // Runs SQL of our own (no outside values), retrying while the database is busy.
  // SQLite's code; 1 when the connection is not open.
  int32_t Exec(const std::string& sql);
  // Runs one statement with its placeholders bound to `params`, with the same retries.
  int32_t Exec(const std::string& sql, const SqlParams& params);

  // Runs one SELECT and appends its rows to `list` (never cleared). 0 when every row
  // was read; otherwise the failing code, the rows read before staying in the list.
  int32_t Query(const std::string& sql, RowList& list);
  int32_t Query(const std::string& sql, RowList& list, const SqlParams& params);
  // The same, handing each row's typed columns to `reader` instead of gathering texts:
  // no row is copied or re-parsed.
  int32_t Query(const std::string& sql, const SqlParams& params, const RowReader& reader);

  // True inside an explicit transaction.
  bool InTransaction() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  int32_t Changes() const;
  // The database file's path.
  const std::string& path() const { return path_; }

 private:
  int32_t RunWithRetries(const std::string& sql, const SqlParams* params);
  int32_t RunOnce(const std::string& sql, const SqlParams* params);
  sqlite3_stmt* Prepared(const std::string& sql);
  int32_t Bind(sqlite3_stmt* statement, const SqlParams& params);
  int32_t ReadRows(sqlite3_stmt* statement, RowList& list);
  int32_t ReadRows(sqlite3_stmt* statement, const RowReader& reader);
  sqlite3_stmt* PreparedWithParams(const std::string& sql, const SqlParams& params);
  void Fail(const std::string& reason);
  void ApplyPragma(const char* sql, const char* warning);
  void FinalizeCached();

  sqlite3* handle = nullptr;
  std::string path_;
  BusyWaits busyWaits_;
  // Statements with placeholders, kept for the life of the connection.
  std::map<std::string, sqlite3_stmt*, std::less<>> cache_;
};

// The text that the database stores for a value written by dbInsert: every "'" and
// ";" becomes a blank. Every lookup of a stored value compares with this text, so a
// value is found again whatever it holds.
std::string StoredText(std::string_view value);

// Builds one "INSERT OR IGNORE INTO" row column by column; after Post the lists are
// empty again. Text values are stored as StoredText gives them; numbers are bound too,
// and stored as integers.
class dbInsert {
 public:
  std::string columns;    // the column names, each followed by ", "
  std::string values;     // "?" for each text, "CAST(? AS INTEGER)" for each number, each + ", "
  std::string statement;  // the last statement Post built

  void AddText(const std::string& column, std::string_view value);
  void AddNumber(const std::string& column, int32_t value);
  // True when the statement ran; a row whose key is already stored is left as it is
  // and counts as success.
  bool Post(SQLdb& db, const std::string& table);

 private:
  SqlParams params_;
};

// True for an SQL name of our own: a letter or "_" then letters, digits or "_".
bool IsSqlName(std::string_view name);

}  // namespace vrk
