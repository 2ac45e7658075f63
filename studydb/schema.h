#pragma once
// The study database's format: the table and index statements, exactly as every
// database file of the system holds them. Readers take "SELECT *" rows by column
// position, so the column order is part of the format.
#include "studydb/sqldb.h"

namespace vrk {

// The study database's name under database/.
inline constexpr const char* kStudyDatabase = "zelvanipacs";

inline constexpr const char* kCreateStudyTable =
    "CREATE TABLE Study (StudyInstanceUID VARCHAR(64) PRIMARY KEY,StudyDate VARCHAR(8),"
    "StudyTime VARCHAR(16),StudyID VARCHAR(16),StudyDescription VARCHAR(64),AccessionNumber "
    "VARCHAR(16),ReferPhysician VARCHAR(64),StudyModality VARCHAR(64),StationName VARCHAR(16),"
    "InstitutionName VARCHAR(64),StudyPath VARCHAR(8),PatientID VARCHAR(64),PatientName "
    "VARCHAR(64),PatientSex VARCHAR(16),PatientBD VARCHAR(8),ReportTS VARCHAR(16),OperatorsName "
    "VARCHAR(64),PatientComments VARCHAR(1024));";

inline constexpr const char* kCreateSeriesTable =
    "CREATE TABLE Series (SeriesInstanceUID VARCHAR(64) PRIMARY KEY,SeriesNumber VARCHAR(12),"
    "SeriesDate VARCHAR(8),SeriesTime VARCHAR(16),SeriesDescription VARCHAR(64),Modality "
    "VARCHAR(16),InstitutionName VARCHAR(64),Manufacturer VARCHAR(64),ModelName VARCHAR(64),"
    "BodyPartExamined VARCHAR(64),ProtocolName VARCHAR(64),SeriesPath VARCHAR(64),"
    "StudyInstanceUID VARCHAR(64));";

inline constexpr const char* kCreateSeriesIndex =
    "CREATE INDEX series_index ON Series(StudyInstanceUID)";

inline constexpr const char* kCreateObjectsTable =
    "CREATE TABLE Objects (SOPInstanceUID VARCHAR(64) PRIMARY KEY,SOPClassUID VARCHAR(64),"
    "ImageNumber INTEGER,ContentDate VARCHAR(8),ContentTime VARCHAR(16),AcquisitionNumber "
    "INTEGER,AcquisitionDate VARCHAR(8),AcquisitionTime VARCHAR(16),SliceLocation VARCHAR(32),"
    "ReceivedDate VARCHAR(8),SeriesInstanceUID VARCHAR(64),StudyInstanceUID VARCHAR(64),"
    "ConvolutionKernel VARCHAR(32),BackupStatus INTEGER,KeyObject VARCHAR(1));";

inline constexpr const char* kCreateStudyObjectIndex =
    "CREATE INDEX st_object_index ON Objects(StudyInstanceUID)";
inline constexpr const char* kCreateSeriesObjectIndex =
    "CREATE INDEX se_object_index ON Objects(SeriesInstanceUID)";

// The report status of studies and the users who sign reports. Made only when missing,
// so that a database that already holds them keeps its rows.
inline constexpr const char* kCreateReportsTable =
    "CREATE TABLE IF NOT EXISTS Reports (StudyInstanceUID VARCHAR(64) PRIMARY KEY,UserName "
    "VARCHAR(16),Status INTEGER,Preliminary VARCHAR(12),Dictated VARCHAR(12),Transcribed "
    "VARCHAR(12),Final VARCHAR(12));";
inline constexpr const char* kCreateUsersTable =
    "CREATE TABLE IF NOT EXISTS Users (UserName VARCHAR(32) UNIQUE,Signature VARCHAR(128));";

// Indexes that keep the study searches (patient name prefix, patient ID, date ranges)
// from reading the whole Study table. A file made before them stays valid: they are
// made when missing (EnsureQueryIndexes). The name index ignores the case of ASCII
// letters, as the name search does.
struct IndexStatement {
  const char* name;
  const char* sql;
};
inline constexpr IndexStatement kQueryIndexes[] = {
    {"study_patientname_index",
     "CREATE INDEX IF NOT EXISTS study_patientname_index ON Study(PatientName COLLATE NOCASE)"},
    {"study_patientid_index", "CREATE INDEX IF NOT EXISTS study_patientid_index ON Study(PatientID)"},
    {"study_date_index", "CREATE INDEX IF NOT EXISTS study_date_index ON Study(StudyDate)"},
};

// The files of the image store being written at this moment: a row is committed
// before an object's file appears under its final name and removed in the transaction
// that registers the object, so that after a crash the files that never got their rows
// can be found and removed (RecoverInterruptedStores). Made only when missing.
inline constexpr const char* kCreatePendingStoresTable =
    "CREATE TABLE IF NOT EXISTS PendingStores (TemporaryPath VARCHAR(1024) PRIMARY KEY,"
    "FinalPath VARCHAR(1024),SOPInstanceUID VARCHAR(64),Owner VARCHAR(32));";

// Makes an empty study database in write-ahead logging mode: the three tables with
// their indexes, then Reports, Users, the search indexes and PendingStores. Each step
// runs whatever the others gave; every outcome is logged.
void CreateDB();

// Creates the search indexes that are missing, on a connection that may write; a
// failure is logged as "ERROR creating Index " + name + SQLite's message. True when
// all exist afterwards.
bool CreateQueryIndexes(SQLdb& db);

// Makes sure that the study database behind an open connection (of any mode) has the
// search indexes: when one is missing they are created on a read-write connection of
// its own. A file on which that failed is not tried again by this process (the only
// state kept: the paths of those files), so a read-only installation is not asked on
// every search.
void EnsureQueryIndexes(SQLdb& db);

}  // namespace vrk
