#pragma once
// The table records of the study database: one row of a table with the operations on
// that table. Each is a plain local object of one operation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "studydb/records.h"
#include "studydb/sqldb.h"

namespace vrk {

class FileRemoval;

// The answer of a look-up: a failed one is never taken for an answer.
enum class Lookup { Absent, Present, Failed };

// Whether the table has a row whose column equals the value (compared as stored).
Lookup dbLocate(SQLdb& db, const std::string& table, const std::string& column,
                std::string_view value);

class StudyDB : public StudyInfo {
 public:
  static bool CreateTable(SQLdb& db);
  // Adds the study's row, or adds the data set's modality to the stored study's list.
  bool Insert(SQLdb& db, const DcmObj& dataSet, const std::string& origin);
  // Deletes the study with its series, objects and files (see deletion.h). True when
  // its rows, its files and its emptied folders are all gone.
  bool Delete(SQLdb& db);
};

class SeriesDB : public SeriesInfo {
 public:
  // The series' folder as a stored row names it, "{date}/{study key}/{series key}/"
  // (used when the series is deleted).
  std::string seriesFolder;

  // Creates the table and its index; true when the table was made.
  static bool CreateTable(SQLdb& db);
  // Adds the series' row; refuses a stored series of another study.
  bool Insert(SQLdb& db, const DcmObj& dataSet, const std::string& seriesPath);
  // The study stored for this record's series: empty when there is none, nothing when
  // the look-up failed.
  std::optional<std::string> GetStudyInstanceUID(SQLdb& db) const;
  // Deletes the series' objects with their files, then its row (see deletion.h). True
  // when its rows and files are gone.
  bool Delete(SQLdb& db);
  // Whether every object file of the series can be deleted: true when each one was
  // found under one of the roots and moved aside, ready to go once the deletion of
  // the rows is committed.
  bool DeleteObjects(SQLdb& db, FileRemoval& removal);
};

class ObjectsDB : public ImageInfo {
 public:
  // Creates the table and its two indexes; true when the table was made.
  static bool CreateTable(SQLdb& db);
  // Adds the object's row; refuses a stored object of another study or series.
  bool Insert(SQLdb& db, const DcmObj& dataSet);
  // The study stored for this record's object: empty when there is none, nothing when
  // the look-up failed.
  std::optional<std::string> GetStudyInstanceUID(SQLdb& db) const;
};

// One row of the Reports table.
class ReportsDB {
 public:
  std::string StudyInstanceUID;
  std::string UserName;
  int32_t Status = 0;
  std::string Preliminary;
  std::string Dictated;
  std::string Transcribed;
  std::string Final;

  // Creates the table when it is missing.
  static bool CreateTable(SQLdb& db);
  // Sets the study's report status in its Reports row (see reports.h), making the row
  // when the study has none.
  bool DateTime(SQLdb& db, const std::string& userName, int32_t status);
  // Adds this record as the study's Reports row; false when the study has one already.
  bool Insert(SQLdb& db);
};

// Creates the Users table (UserName, Signature) when it is missing.
bool CreateUsersTable(SQLdb& db);

// The stored modality list of a study with one more modality: unchanged when every
// value of `modality` is already one of the list's entries (entries are separated by
// "-"), otherwise the list + "-" + modality.
std::string ModalityListWith(std::string_view stored, std::string_view modality);

}  // namespace vrk
