// Builds a large study database for the query benchmark: generated rows, written in one
// transaction through the program's own connection class.
//   vrk_query_database <program folder> [--studies N] [--without-search-indexes]
// Each study has 2 series of 5 objects, so the default 100,000 studies give 200,000
// series and 1,000,000 objects. About 50,000 patients, two studies each, with names
// made of three of twenty syllables and a given name, IDs "P" + 7 digits, and study
// dates spread over ten years (2014 to 2023). The same arguments give the same rows.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>

#include "core/scp_setup.h"
#include "platform/program_folder.h"
#include "studydb/image_store.h"
#include "studydb/schema.h"
#include "studydb/sqldb.h"

namespace {

// The CargarSeries benchmark in query_bench.cpp expects exactly this number of series in each
// study.
constexpr int kSeriesPerStudy = 2;
constexpr int kObjectsPerSeries = 5;
// Ten years of 365 days plus the leap days of 2016 and 2020. Draws are taken modulo this, so the
// largest offset, 3651, is the last day of 2023.
constexpr int kDays = 3652;  // 2014-01-01 to 2023-12-31

constexpr const char* kSyllables[] = {"KA",  "MO",  "RI",  "NA",  "TE",  "SU",  "LO",  "VE",  "DA",  "PI",
                                      "BER", "GAN", "SOL", "MIR", "TOR", "LEN", "FAR", "QUI", "ZEN", "HOL"};
constexpr const char* kGiven[] = {"ANNA", "BEN", "CARLA", "DAVID", "EVA", "FRANK", "GINA", "HUGO", "IDA", "JON",
                                  "KIM", "LEA", "MAX", "NINA", "OTTO", "PIA", "RUTH", "SAM", "TINA", "UWE"};
constexpr const char* kModalities[] = {"CT", "MR", "CR", "US", "PT", "DX", "MG", "NM"};

// The root of all UIDs below: series s of the study appends ".s", and object o of that series
// ".s.o", so uniqueness rests on the study number alone.
std::string StudyUID(int study) { return "1.2.826.0.1.3680043.9.12." + std::to_string(study); }

// Uses a generator of its own, seeded from the patient number, so that both studies of a patient
// get the same name without disturbing the main random sequence. The multiplier is odd and the
// product wraps at 32 bits, so different patients get different seeds. Names can still coincide:
// there are 20 * 20 * 20 * 20 = 160,000 combinations.
std::string PatientName(int patient) {
  std::mt19937 pick(static_cast<uint32_t>(patient) * 2654435761u);
  std::string name;
  for (int i = 0; i < 3; ++i) name += kSyllables[pick() % std::size(kSyllables)];
  return name + "^" + kGiven[pick() % std::size(kGiven)];
}

// Scatters consecutive patients over the ID range: patient 1 gets P0007919, and patient 1263 gets
// 10001697 modulo 10000000, P0001697. As 7919 shares no factor with 10,000,000, IDs do not repeat
// below ten million patients. The 64-bit product keeps large patient numbers from overflowing.
std::string PatientID(int patient) {
  char id[16];
  std::snprintf(id, sizeof id, "P%07d", static_cast<int>((static_cast<int64_t>(patient) * 7919) % 10000000));
  return id;
}

// Counts days from 2014-01-01 and lets mktime turn the day overflow into a month and year: 0 gives
// 20140101, 31 gives 20140201, 365 gives 20150101. Noon keeps clock changes from moving the date.
std::string DateOf(int day) {
  std::tm date{};
  date.tm_year = 2014 - 1900;
  date.tm_mday = 1 + day;
  date.tm_hour = 12;
  std::mktime(&date);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &date);
  return text;
}

struct Options {
  std::string folder;
  int studies = 100000;
  bool searchIndexes = true;
};

// The folder must come first. "--studies" without a number after it falls through to the last
// branch and is refused, as is a count that atoi reads as 0.
bool ParseOptions(int argc, char** argv, Options& options) {
  if (argc < 2) return false;
  options.folder = argv[1];
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--studies") == 0 && i + 1 < argc)
      options.studies = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--without-search-indexes") == 0)
      options.searchIndexes = false;
    else
      return false;
  }
  return options.studies > 0;
}

// Inserts one study with its series and objects, and returns false at the first failing statement.
// The rows depend on how many numbers were drawn from `random` before, so an added draw changes
// all the studies after it.
bool FillStudy(vrk::SQLdb& db, int study, std::mt19937& random) {
  // Studies 0 and 1 belong to patient 0, 2 and 3 to patient 1; with an odd count the last patient
  // has one study.
  const int patient = study / 2;
  const std::string uid = StudyUID(study);
  const std::string date = DateOf(static_cast<int>(random() % kDays));
  char time[16];
  std::snprintf(time, sizeof time, "%02u%02u%02u", static_cast<unsigned>(random() % 24),
                static_cast<unsigned>(random() % 60), static_cast<unsigned>(random() % 60));
  std::string modalities;
  std::string seriesModality[kSeriesPerStudy];
  for (auto& modality : seriesModality) {
    modality = kModalities[random() % std::size(kModalities)];
    // Lists each modality once: CT and MR give "CT-MR", CT twice gives "CT". The substring test is
    // enough because all codes have two letters and a dash separates them.
    if (modalities.find(modality) == std::string::npos) modalities += (modalities.empty() ? "" : "-") + modality;
  }
  // The birth date is a date of the same ten years with its century replaced, 20170305 becoming
  // 19170305, so patients are born from 1914 to 1923.
  bool ok = db.Exec("INSERT INTO Study (StudyInstanceUID, StudyDate, StudyTime, StudyID, StudyDescription, "
                    "AccessionNumber, StudyModality, StationName, StudyPath, PatientID, PatientName, PatientSex, "
                    "PatientBD, ReportTS) VALUES (?, ?, ?, ?, ?, ?, ?, 'BENCH', '00000000', ?, ?, ?, ?, '')",
                    {uid, date, time, std::to_string(study % 10000), "STUDY " + seriesModality[0],
                     "A" + std::to_string(study), modalities, PatientID(patient), PatientName(patient),
                     patient % 2 ? "F" : "M", DateOf(static_cast<int>(random() % kDays)).replace(0, 2, "19")}) == 0;
  // Both loops test `ok`, so no statement follows a failed one and `db.errorText` still describes
  // that failure when main prints it.
  for (int s = 1; ok && s <= kSeriesPerStudy; ++s) {
    const std::string series = uid + "." + std::to_string(s);
    // The folder is built from the study date and the CRC keys of both UIDs; no such folder or
    // image file is created here.
    const std::string folder = vrk::SeriesFolderOf(date, vrk::CRC32Key(uid), vrk::CRC32Key(series));
    ok = db.Exec("INSERT INTO Series (SeriesInstanceUID, SeriesNumber, SeriesDate, SeriesTime, SeriesDescription, "
                 "Modality, BodyPartExamined, SeriesPath, StudyInstanceUID) VALUES (?, ?, ?, ?, ?, ?, 'CHEST', ?, ?)",
                 {series, std::to_string(s), date, time, "SERIES " + std::to_string(s), seriesModality[s - 1], folder,
                  uid}) == 0;
    for (int o = 1; ok && o <= kObjectsPerSeries; ++o) {
      ok = db.Exec("INSERT INTO Objects (SOPInstanceUID, SOPClassUID, ImageNumber, ContentDate, ContentTime, "
                   "AcquisitionNumber, ReceivedDate, SeriesInstanceUID, StudyInstanceUID, KeyObject) "
                   "VALUES (?, '1.2.840.10008.5.1.4.1.1.2', ?, ?, ?, 1, ?, ?, ?, 'N')",
                   {series + "." + std::to_string(o), std::to_string(o), date, time, date, series, uid}) == 0;
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: vrk_query_database <program folder> [--studies N] [--without-search-indexes]\n");
    return 2;
  }
  // Starts from nothing, as rows left from an earlier run would collide with the same UIDs. It
  // deletes the whole database folder, and only after the options were accepted.
  std::filesystem::remove_all(std::filesystem::path(options.folder) / "database");
  // CreateDB takes no arguments, so the folder has to be set before it.
  vrk::platform::SetProgramFolder(options.folder);
  vrk::SetScpSetup(vrk::DefaultScpSetup());
  vrk::CreateDB();
  const auto start = std::chrono::steady_clock::now();
  vrk::SQLdb db(vrk::kStudyDatabase, vrk::kOpenReadWrite, false);
  if (!db.isOpen) return 1;
  // CreateDB has made the indexes, so they are dropped again while the tables are still empty.
  if (!options.searchIndexes)
    for (const vrk::IndexStatement& index : vrk::kQueryIndexes) db.Exec(std::string("DROP INDEX ") + index.name);
  // The fixed seed is what makes runs repeatable.
  std::mt19937 random(20240101);
  // Without a surrounding transaction SQLite would commit each INSERT separately, and a study
  // takes 13 of them (1 + 2 + 10), 1.3 million at the default size. The early return on failure
  // leaves it uncommitted, so no partial set of rows is kept.
  if (db.Exec("BEGIN") != 0) return 1;
  for (int study = 0; study < options.studies; ++study) {
    if (!FillStudy(db, study, random)) {
      std::fprintf(stderr, "insert failed: %s\n", db.errorText.c_str());
      return 1;
    }
  }
  if (db.Exec("COMMIT") != 0) return 1;
  // Taken after COMMIT, so the time includes writing the transaction out, but not CreateDB.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d studies, %d series, %d objects in %.1f s (%s search indexes): %s\n", options.studies,
              options.studies * kSeriesPerStudy, options.studies * kSeriesPerStudy * kObjectsPerSeries, seconds,
              options.searchIndexes ? "with" : "without", db.path().c_str());
  return 0;
}
