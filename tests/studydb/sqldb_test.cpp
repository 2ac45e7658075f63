/*
 * Exercises SQLdb, ScopedTransaction, dbInsert and StoredText against real SQLite files below the
 * fixture's program folder. A typical test builds table t with MakeScratch, whose connection
 * closes at once, then opens its own connections to the same file. Results are mostly read back
 * through Scratch, which opens a fresh read-only connection per call and so sees committed rows
 * alone. Failures are checked twice: by the returned SQLite code (0 done, 1 error, 5 busy) and by
 * the lines written to the captured log.
 */
#include "studydb/sqldb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "studydb/transaction.h"
#include "studydb_fixture.h"

namespace vrk::test {
namespace {

namespace fs = std::filesystem;

// lstat looks at a link itself, not at its target. The mask drops the file type bits, so a regular
// file with st_mode 0100600 gives 0600. When lstat fails, the zeroed struct gives 0 beside the
// failed expectation.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Whether some other process holds a lock on any byte of the file, asked from a child
// process: F_GETLK never reports the asking process's own locks.
bool LockedByAnotherProcess(const std::string& path) {
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    // Zeroed l_start and l_len mean from the first byte to the end of the file, however long it
    // grows.
    struct flock probe {};
    // A write lock conflicts with read and write locks alike; probing with a read lock would
    // overlook the shared locks that open connections hold.
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    // F_GETLK overwrites the probe with the lock that stands in the way, or sets l_type to F_UNLCK
    // when there is none.
    const bool locked = fd >= 0 && fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    // _exit skips the exit handlers and the stdio buffers inherited from the parent, which would
    // otherwise run or be written twice.
    _exit(locked ? 0 : 1);
  }
  int status = 0;
  // False also covers a failed fork and a file the child could not open, so a true answer is the
  // stronger one.
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class SQLdbTest : public StudyDbTest {
 protected:
  // A scratch database with one table t (k primary key, v text, n integer).
  void MakeScratch() {
    SQLdb db("scratch", kOpenCreate, false);
    ASSERT_TRUE(db.isOpen);
    ASSERT_EQ(db.Exec("CREATE TABLE t (k VARCHAR(64) PRIMARY KEY, v VARCHAR(64), n INTEGER)"), 0);
  }
  RowList Scratch(const std::string& sql, const SqlParams& params = {}) {
    SQLdb db("scratch", kOpenReadOnly, false);
    RowList rows;
    EXPECT_EQ(db.Query(sql, rows, params), 0) << db.errorText;
    return rows;
  }
};

TEST_F(SQLdbTest, MissingFileOpensOnlyWhenCreating) {
  struct Case {
    int32_t mode;
    bool opens;
  };
  for (const Case c : {Case{kOpenReadOnly, false}, Case{kOpenReadWrite, false}, Case{kOpenCreate, true}}) {
    // Each mode starts without the folder, which shows that the constructor makes it even when the
    // open then fails.
    fs::remove_all(ProgramFolder() + "database");
    SQLdb db("missing", c.mode, false);
    EXPECT_EQ(db.isOpen, c.opens) << "mode " << c.mode;
    EXPECT_TRUE(fs::is_directory(ProgramFolder() + "database")) << "mode " << c.mode;
    if (!c.opens) {
      EXPECT_NE(db.result, 0);
      EXPECT_FALSE(db.errorText.empty());
    }
  }
  // The two modes that fail log one line each, in the order of the loop, and the creating mode
  // logs none.
  const auto failures = LinesContaining("ERROR, SQLdb(), ");
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_NE(failures[0].find(ProgramFolder() + "database/missing.db"), std::string::npos);
}

TEST_F(SQLdbTest, DatabaseFolderAndFilesAreOwnerOnly) {
  const mode_t oldMask = umask(0);  // nothing left to the umask
  MakeScratch();
  const std::string path = ProgramFolder() + "database/scratch.db";
  EXPECT_EQ(ModeOf(ProgramFolder() + "database"), 0700u);
  EXPECT_EQ(ModeOf(path), 0600u);
  {
    SQLdb db("scratch", kOpenReadWrite, false);
    // The transaction stays open over the next check because SQLite deletes the rollback journal
    // at the commit.
    ASSERT_EQ(db.Exec("BEGIN IMMEDIATE; INSERT INTO t VALUES ('1', 'a', 1)"), 0);
    EXPECT_EQ(ModeOf(path + "-journal"), 0600u);  // the journal takes the file's mode
    ASSERT_EQ(db.Exec("COMMIT"), 0);
  }
  {
    // The log and its shared-memory file are removed when the last connection closes, so their
    // modes are read while this one is open.
    SQLdb wal("scratch", kOpenReadWrite, true);
    ASSERT_EQ(wal.Exec("INSERT INTO t VALUES ('2', 'b', 2)"), 0);
    EXPECT_EQ(ModeOf(path + "-wal"), 0600u);
    EXPECT_EQ(ModeOf(path + "-shm"), 0600u);
  }
  // The umask belongs to the whole process and would carry over into later tests.
  umask(oldMask);
}

// A connection in write-ahead logging holds a read lock on the shared-memory file for as
// long as it is open; another program that finds no lock there believes itself the last
// user and deletes the log with the commits in it.
TEST_F(SQLdbTest, NewConnectionsLeaveTheLocksOfOpenOnesInPlace) {
  MakeScratch();
  const std::string shm = ProgramFolder() + "database/scratch.db-shm";
  // POSIX record locks of a process go as soon as it closes any descriptor of the file. A later
  // connection that merely opened and closed the shared-memory file would therefore drop the locks
  // of this one.
  SQLdb first("scratch", kOpenReadWrite, true);
  ASSERT_EQ(first.Exec("INSERT INTO t VALUES ('1', 'a', 1)"), 0);
  // Establishes that there is a lock to lose before the other connections come and go.
  ASSERT_TRUE(LockedByAnotherProcess(shm));
  for (int32_t mode : {kOpenReadOnly, kOpenReadWrite, kOpenCreate}) {
    SQLdb other("scratch", mode, mode != kOpenReadOnly);
    ASSERT_TRUE(other.isOpen) << "mode " << mode;
    RowList rows;
    ASSERT_EQ(other.Query("SELECT k FROM t", rows), 0);
    EXPECT_TRUE(LockedByAnotherProcess(shm)) << "mode " << mode;
  }
  // Each connection of the loop was destroyed at the end of its round, so this covers closing as
  // well as opening.
  EXPECT_TRUE(LockedByAnotherProcess(shm)) << "after the other connections closed";
}

TEST_F(SQLdbTest, LooseModesLeftByAnOlderInstallationAreTightened) {
  MakeScratch();
  const std::string path = ProgramFolder() + "database/scratch.db";
  chmod(path.c_str(), 0644);
  chmod((ProgramFolder() + "database").c_str(), 0755);
  // Opening for reading alone is enough to tighten both the file and its folder.
  SQLdb db("scratch", kOpenReadOnly, false);
  ASSERT_TRUE(db.isOpen);
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ModeOf(ProgramFolder() + "database"), 0700u);
}

TEST_F(SQLdbTest, SymbolicLinkInPlaceOfTheFileIsRefused) {
  const std::string elsewhere = ProgramFolder() + "elsewhere.db";
  // The target exists, so a refusal in the modes that need a file cannot be put down to a missing
  // one.
  std::ofstream(elsewhere).put('x');
  fs::create_directories(ProgramFolder() + "database");
  fs::create_symlink(elsewhere, ProgramFolder() + "database/linked.db");
  for (int32_t mode : {kOpenReadOnly, kOpenReadWrite, kOpenCreate}) {
    SQLdb db("linked", mode, false);
    EXPECT_FALSE(db.isOpen) << "mode " << mode;
  }
  std::ifstream in(elsewhere);  // still there, untouched
  EXPECT_EQ(in.get(), 'x');
}

TEST_F(SQLdbTest, UnsafeNameOpensNothing) {
  // The name gets ".db" appended inside database/, so "../outside" would land at outside.db in the
  // program folder, which is checked below.
  for (const char* name : {"../outside", "a/b", "", "x.db"}) {
    SQLdb db(name, kOpenCreate, false);
    EXPECT_FALSE(db.isOpen) << name;
  }
  EXPECT_FALSE(fs::exists(ProgramFolder() + "outside.db"));
}

TEST_F(SQLdbTest, DescriptorsAreClosedOnExec) {
  MakeScratch();
  SQLdb db("scratch", kOpenReadWrite, false);
  ASSERT_TRUE(db.isOpen);
  int seen = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const fs::path target = fs::read_symlink(entry.path(), error);
    // Skips descriptors that closed during the walk and those of other files. The substring also
    // matches companions such as scratch.db-journal.
    if (error || target.string().find("scratch.db") == std::string::npos) continue;
    const int fd = std::stoi(entry.path().filename().string());
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << target;
    ++seen;
  }
  // Without this the test would pass when the walk matched no descriptor at all.
  EXPECT_GT(seen, 0);
}

TEST_F(SQLdbTest, FailedConnectionRefusesQuietly) {
  SQLdb db("missing", kOpenReadWrite, false);
  ASSERT_FALSE(db.isOpen);
  // Counted after the constructor, which logs its own failure; the refused calls below must add
  // nothing.
  const size_t linesBefore = log_.Messages().size();
  // The row put in beforehand shows that a refused query neither clears nor extends the list.
  RowList rows{"kept"};
  EXPECT_EQ(db.Exec("CREATE TABLE x (a)"), 1);
  EXPECT_EQ(db.Exec("INSERT INTO x VALUES (?)", {"1"}), 1);
  EXPECT_EQ(db.Query("SELECT 1", rows), 1);
  EXPECT_EQ(db.Query("SELECT ?", rows, {"1"}), 1);
  EXPECT_EQ(rows, RowList{"kept"});
  EXPECT_EQ(log_.Messages().size(), linesBefore);
}

TEST_F(SQLdbTest, RowsComeBackInTheRowFormat) {
  MakeScratch();
  {
    SQLdb db("scratch", kOpenReadWrite, false);
    ASSERT_EQ(db.Exec("INSERT INTO t VALUES (?, NULL, ?)", {"1.2.3", "4"}), 0);
    ASSERT_EQ(db.Exec("INSERT INTO t (k, v) VALUES (?, ?)", {"2", "A;B"}), 0);
  }
  // Every column ends in ";", and NULL leaves nothing before it: 1.2.3, NULL and 4 give
  // "1.2.3;;4;".
  EXPECT_EQ(Scratch("SELECT k, v, n FROM t WHERE k = ?", {"1.2.3"}), RowList{"1.2.3;;4;"});
  // A ";" inside a value comes back as ":", so that it cannot be taken for the end of a column.
  EXPECT_EQ(Scratch("SELECT v FROM t WHERE k = '2'"), RowList{"A:B;"});
  EXPECT_TRUE(Scratch("SELECT * FROM t WHERE k = ?", {"none"}).empty());
  SQLdb db("scratch", kOpenReadOnly, false);
  // Query appends to the list it is given, so a caller that reuses one must clear it first.
  RowList rows{"first"};
  EXPECT_EQ(db.Query("SELECT k FROM t ORDER BY k", rows), 0);
  EXPECT_EQ(db.columnCount, 1);
  EXPECT_EQ(rows, (RowList{"first", "1.2.3;", "2;"}));
}

// The row reader sees each column as stored: a ";" stays itself, NULL is an empty text,
// numbers read as numbers, a column past the last reads as NULL. The values are bound
// as with the row format, and a failing statement reads no row.
TEST_F(SQLdbTest, RowReaderGetsTypedColumns) {
  MakeScratch();
  {
    SQLdb db("scratch", kOpenReadWrite, false);
    ASSERT_EQ(db.Exec("INSERT INTO t VALUES (?, NULL, ?)", {"1.2.3", "-4"}), 0);
    ASSERT_EQ(db.Exec("INSERT INTO t (k, v) VALUES (?, ?)", {"2", "A;B"}), 0);
  }
  // Holds copies, since SQLite's column text lasts only until the next step of the statement.
  struct Read {
    std::string k, v;
    bool vNull, nNull;
    int64_t n;
    std::string past;
  };
  std::vector<Read> read;
  SQLdb db("scratch", kOpenReadOnly, false);
  const auto reader = [&read](const SqlRow& row) {
    // Index 3 is one past the last column and -1 lies before the first. The two answers are
    // joined, so "null" comes out only if the text is empty and the column reads as NULL.
    read.push_back({std::string(row.Text(0)), std::string(row.Text(1)), row.IsNull(1), row.IsNull(2),
                    row.Integer(2), std::string(row.Text(3)) + (row.IsNull(-1) ? "null" : "")});
  };
  ASSERT_EQ(db.Query("SELECT k, v, n FROM t WHERE k > ? ORDER BY k", {"0"}, reader), 0);
  EXPECT_EQ(db.columnCount, 3);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].k, "1.2.3");
  EXPECT_EQ(read[0].v, "");
  EXPECT_TRUE(read[0].vNull);
  EXPECT_FALSE(read[0].nNull);
  // The value was bound as the text "-4"; the INTEGER column turned it into a number when it was
  // stored.
  EXPECT_EQ(read[0].n, -4);
  EXPECT_EQ(read[0].past, "null");
  EXPECT_EQ(read[1].v, "A;B");
  EXPECT_FALSE(read[1].vNull);
  EXPECT_TRUE(read[1].nNull);
  // NULL reads as 0 here, so IsNull is what tells it from a stored zero.
  EXPECT_EQ(read[1].n, 0);

  read.clear();
  // Compared as plain text, the value matches no key: the query succeeds with no rows.
  EXPECT_EQ(db.Query("SELECT k FROM t WHERE k = ?", {"x'); DROP TABLE t; --"}, reader), 0);
  EXPECT_TRUE(read.empty());
  EXPECT_NE(db.Query("SELECT k FROM t WHERE k = ?", {}, reader), 0);
  EXPECT_NE(db.Query("SELECT k FROM nowhere", {}, reader), 0);
  EXPECT_TRUE(read.empty());
  EXPECT_EQ(Scratch("SELECT COUNT(*) FROM t"), RowList{"2;"});
}

TEST_F(SQLdbTest, BoundValuesAreDataNeverSql) {
  MakeScratch();
  const std::string hostile = "x'); DROP TABLE t; --";
  {
    SQLdb db("scratch", kOpenReadWrite, false);
    ASSERT_EQ(db.Exec("INSERT INTO t (k, v) VALUES (?, ?)", {"1", hostile}), 0);
  }
  // The match in the WHERE clause shows the text was stored unchanged; the two ":" come from the
  // row format on reading.
  EXPECT_EQ(Scratch("SELECT v FROM t WHERE v = ?", {hostile}),
            RowList{"x'): DROP TABLE t: --;"});
}

TEST_F(SQLdbTest, WrongNumberOfValuesIsAnError) {
  MakeScratch();
  SQLdb db("scratch", kOpenReadWrite, false);
  // SQLite itself takes an unbound placeholder as NULL, so without a count check this would store
  // a row lacking its v.
  EXPECT_NE(db.Exec("INSERT INTO t (k, v) VALUES (?, ?)", {"1"}), 0);
  RowList rows;
  EXPECT_NE(db.Query("SELECT * FROM t WHERE k = ?", rows, {}), 0);
  EXPECT_EQ(LinesContaining("ERROR, SQldb::Exec, command: INSERT INTO t (k, v) VALUES (?, ?)").size(), 1u);
}

TEST_F(SQLdbTest, SyntaxErrorIsLoggedOnceAndNotRetried) {
  MakeScratch();
  SQLdb db("scratch", kOpenReadWrite, false);
  EXPECT_EQ(db.Exec("CREATE TABL oops"), 1);
  const auto lines = LinesContaining("ERROR, SQldb::Exec, command: CREATE TABL oops, ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("syntax error"), std::string::npos);
  // Waiting cannot cure a syntax error, so the busy loop must not be entered.
  EXPECT_TRUE(LinesContaining("SQLITE_BUSY").empty());
  RowList rows;
  EXPECT_EQ(db.Query("SELEC 1", rows), 1);
  EXPECT_EQ(LinesContaining("ERROR, SQLdb::Query, sqlite3_prepare_v2, ").size(), 1u);
}

// Four tries with a pause after each (a second each in the program; shortened here).
TEST_F(SQLdbTest, LockedDatabaseIsTriedFourTimes) {
  MakeScratch();
  SQLdb holder("scratch", kOpenReadWrite, false);
  // Keeps every other connection from writing until the rollback at the end.
  ASSERT_EQ(holder.Exec("BEGIN EXCLUSIVE"), 0);
  SQLdb db("scratch", kOpenReadWrite, false,
           {.perTry = std::chrono::milliseconds(20), .pause = std::chrono::milliseconds(20)});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(db.Exec("INSERT INTO t (k) VALUES (?)", {"1"}), 5);
  const auto waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(LinesContaining("WARNING, SQldb::Exec, SQLITE_BUSY: sleeping for a while...").size(), 4u);
  // The line states the wait as it was: four busy waits of SQLite's and four pauses.
  const auto lines = LinesContaining("ERROR, SQldb::Exec, SQLITE_BUSY: time_out reached (");
  ASSERT_EQ(lines.size(), 1u);
  int stated = -1;
  char command[64] = "";
  const char* line = lines[0].c_str() + lines[0].find("ERROR");
  ASSERT_EQ(std::sscanf(line, "ERROR, SQldb::Exec, SQLITE_BUSY: time_out reached (%d sec), command: %63[^\n]",
                        &stated, command),
            2)
      << lines[0];
  // The line gives whole seconds, while the wait is a fraction: four tries and four pauses of 20
  // ms come to about 0.16 s. The tolerance takes up the rounding.
  EXPECT_NEAR(stated, waited, 1.0) << lines[0];
  EXPECT_GE(waited, 0.08) << lines[0];  // the four pauses alone
  EXPECT_STREQ(command, "INSERT INTO t (k) VALUES (?)");
  holder.Exec("ROLLBACK");
}

TEST_F(SQLdbTest, WalSwitchChangesTheJournalMode) {
  MakeScratch();
  SQLdb db("scratch", kOpenReadWrite, true);
  RowList rows;
  ASSERT_EQ(db.Query("PRAGMA journal_mode", rows), 0);
  EXPECT_EQ(rows, RowList{"wal;"});
}

TEST_F(SQLdbTest, InsertBlanksQuotesAndSemicolons) {
  MakeScratch();
  SQLdb db("scratch", kOpenReadWrite, false);
  dbInsert row;
  row.AddText("k", "1");
  row.AddText("v", "O'Neil;X");
  row.AddNumber("n", -7);
  // Names gather with a trailing ", " that Post leaves out of the statement.
  EXPECT_EQ(row.columns, "k, v, n, ");
  ASSERT_TRUE(row.Post(db, "t"));
  // Numbers are bound too: the statement is one text whatever the values.
  EXPECT_EQ(row.statement, "INSERT OR IGNORE INTO t (k, v, n) VALUES (?, ?, CAST(? AS INTEGER))");
  // Post empties both lists, so one object can serve row after row.
  EXPECT_TRUE(row.columns.empty());
  EXPECT_TRUE(row.values.empty());
  row.AddText("k", "2");
  row.AddText("v", "a, b, c");
  ASSERT_TRUE(row.Post(db, "t"));
  row.AddText("k", "1");
  row.AddText("v", "changed");
  // OR IGNORE skips the duplicate key without an error, so true does not mean that a row was
  // added.
  EXPECT_TRUE(row.Post(db, "t"));  // the stored key stays as it was
  EXPECT_EQ(Scratch("SELECT k, v, n FROM t ORDER BY k"), (RowList{"1;O Neil X;-7;", "2;a, b, c;;"}));
  EXPECT_EQ(Scratch("SELECT typeof(n) FROM t WHERE k = '1'"), RowList{"integer;"});
}

TEST_F(SQLdbTest, InsertRefusesNamesThatAreNotNames) {
  MakeScratch();
  SQLdb db("scratch", kOpenReadWrite, false);
  dbInsert row;
  row.AddText("k) VALUES ('1'); DROP TABLE t; --", "x");
  EXPECT_FALSE(row.Post(db, "t"));
  row.AddText("k", "x");
  EXPECT_FALSE(row.Post(db, "t; DROP TABLE t"));
  EXPECT_TRUE(Scratch("SELECT name FROM sqlite_master WHERE name = 't'").size() == 1);
}

TEST_F(SQLdbTest, TransactionIsAllOrNothing) {
  MakeScratch();
  SQLdb db("scratch", kOpenReadWrite, false);
  {
    // Left without Commit, the destructor rolls the insert back.
    ScopedTransaction transaction(db);
    ASSERT_TRUE(transaction.active());
    db.Exec("INSERT INTO t (k) VALUES (?)", {"dropped"});
  }
  {
    ScopedTransaction transaction(db);
    db.Exec("INSERT INTO t (k) VALUES (?)", {"kept"});
    EXPECT_TRUE(transaction.Commit());
  }
  ASSERT_EQ(db.Exec("BEGIN"), 0);
  db.Exec("INSERT INTO t (k) VALUES (?)", {"outer"});
  {
    // Its end undoes "inner" alone: "outer" stays pending and the caller's transaction stays open
    // for its own COMMIT.
    ScopedTransaction inner(db);  // a savepoint of the caller's transaction
    ASSERT_TRUE(inner.active());
    db.Exec("INSERT INTO t (k) VALUES (?)", {"inner"});
  }
  EXPECT_TRUE(db.InTransaction());
  ASSERT_EQ(db.Exec("COMMIT"), 0);
  EXPECT_EQ(Scratch("SELECT k FROM t ORDER BY k"), (RowList{"kept;", "outer;"}));
}

TEST(StoredTextTest, BlanksOnlyQuotesAndSemicolons) {
  EXPECT_EQ(StoredText("O'Neil;X"), "O Neil X");
  // Commas, backslashes and double quotes pass through unchanged.
  EXPECT_EQ(StoredText("a,b\\c\"d"), "a,b\\c\"d");
  EXPECT_EQ(StoredText(""), "");
}

}  // namespace
}  // namespace vrk::test
