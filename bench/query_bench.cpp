// Search times on a large study database (built by vrk_query_database; see
// run_query_bench.sh): every study (the local list), a patient-name prefix, a patient
// ID, a one-week date range and the series of one study.
//   QuerySQL/...   the whole C-FIND path: its own read-only connection, the statement,
//                  the rows, the connection closed (it creates missing search indexes)
//   Statement/...  the same statements on one open connection, nothing else: what the
//                  indexes change
//   CargarSeries   the series grid's listing of one study (series rows and image counts)
// The database is the one under $VRK_BENCH_PROGRAM/database/. Extra options, each
// instead of running the benchmarks:
//   --explain                  prints EXPLAIN QUERY PLAN of each statement
//   --create-search-indexes    creates the search indexes that are missing
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "core/text_helpers.h"
#include "platform/program_folder.h"
#include "studydb/find_query.h"
#include "studydb/schema.h"
#include "studydb/study_tree.h"

namespace {

// Both the LIMIT of the sampling queries and the modulus of the benchmark loops. LoadSamples
// insists on this many studies, which is what keeps the unchecked indexing within the vectors.
constexpr size_t kSamples = 64;

// Values of each search, taken from the database so that every search finds something.
struct Samples {
  // Each search uses one of these vectors on its own. The sampling queries have no ORDER BY, so
  // entries at the same index need not belong to the same study.
  std::vector<std::string> namePrefixes, patientIDs, dateRanges, studies;
};

// Filled once by LoadSamples before a benchmark runs, and only read after that.
Samples& TheSamples() {
  static Samples samples;
  return samples;
}

// Returns the first column of a query's result. A row arrives as one string with ";" between its
// fields, and GetToken counts from 1. Each call opens and closes its own read-only connection.
std::vector<std::string> Column(const std::string& sql) {
  vrk::SQLdb db(vrk::kStudyDatabase, vrk::kOpenReadOnly, false);
  vrk::RowList rows;
  db.Query(sql, rows);
  std::vector<std::string> values;
  for (const std::string& row : rows) values.push_back(vrk::GetToken(1, ";", row));
  return values;
}

// Spreads the samples over the table by taking every 1543rd rowid: 7, 1550, 3093 and so on. With
// rowids counted from 1 without gaps, the 64th is 7 + 63 * 1543 = 97216, so the default 100,000
// studies suffice but a much smaller database makes this return false.
bool LoadSamples() {
  const std::string every = " FROM Study WHERE rowid % 1543 = 7 LIMIT " + std::to_string(kSamples);
  Samples& samples = TheSamples();
  samples.patientIDs = Column("SELECT PatientID" + every);
  samples.studies = Column("SELECT StudyInstanceUID" + every);
  // Four characters and the DICOM wildcard: "KAMORI^ANNA" becomes "KAMO*", which can match many
  // patients.
  for (const std::string& name : Column("SELECT PatientName" + every)) samples.namePrefixes.push_back(name.substr(0, 4) + "*");
  for (const std::string& date : Column("SELECT StudyDate" + every)) {
    std::tm day{};
    day.tm_year = std::stoi(date.substr(0, 4)) - 1900;
    day.tm_mon = std::stoi(date.substr(4, 2)) - 1;
    // Six days later gives a range of seven days with both ends included. mktime carries the
    // overflow into month and year: 20231228 becomes day 34 of December and yields
    // "20231228-20240103". Noon keeps a daylight saving shift from changing the day.
    day.tm_mday = std::stoi(date.substr(6, 2)) + 6;
    day.tm_hour = 12;
    std::mktime(&day);
    char end[16];
    std::strftime(end, sizeof end, "%Y%m%d", &day);
    samples.dateRanges.push_back(date + "-" + end);
  }
  // Checking one column is enough, since the others were read with the same WHERE and LIMIT.
  return samples.studies.size() == kSamples;
}

// Builds the same set of keys for each study search, so the searches return the same columns and
// differ only in what they match. At most one key gets `value`; the empty ones match everything
// and ask for the attribute to be returned. Group 0 selects no key and so lists all studies. For
// group 0x0008 the element is not looked at: the value goes to the study date.
vrk::DcmObj StudyIdentifier(uint16_t group, uint16_t element, const std::string& value) {
  vrk::DcmObj identifier;
  identifier.Append(vrk::DcmTag(0x0008, 0x0020, std::string_view(group == 0x0008 ? value : "")));
  identifier.Append(vrk::DcmTag(0x0008, 0x0052, std::string_view("STUDY")));
  identifier.Append(vrk::DcmTag(0x0008, 0x0061, std::string_view()));
  identifier.Append(vrk::DcmTag(0x0010, 0x0010, std::string_view(group == 0x0010 && element == 0x0010 ? value : "")));
  identifier.Append(vrk::DcmTag(0x0010, 0x0020, std::string_view(group == 0x0010 && element == 0x0020 ? value : "")));
  identifier.Append(vrk::DcmTag(0x0020, 0x000D, std::string_view()));
  return identifier;
}

// The study UID is the one matching key besides the level; the empty attributes are only requested
// back.
vrk::DcmObj SeriesIdentifier(const std::string& study) {
  vrk::DcmObj identifier;
  identifier.Append(vrk::DcmTag(0x0008, 0x0052, std::string_view("SERIES")));
  identifier.Append(vrk::DcmTag(0x0008, 0x0060, std::string_view()));
  identifier.Append(vrk::DcmTag(0x0008, 0x103E, std::string_view()));
  identifier.Append(vrk::DcmTag(0x0020, 0x000D, std::string_view(study)));
  identifier.Append(vrk::DcmTag(0x0020, 0x000E, std::string_view()));
  identifier.Append(vrk::DcmTag(0x0020, 0x0011, std::string_view()));
  return identifier;
}

// One row of the search table: `name` becomes part of the benchmark's name, `level` selects the
// query level, and `identifier` builds the request for a sample index, which must be below
// kSamples.
struct Search {
  const char* name;
  const char* level;
  std::function<vrk::DcmObj(size_t)> identifier;
};

// The lambdas look up the samples when called, not when the table is built, so LoadSamples must
// have succeeded before one of them runs.
const std::vector<Search>& Searches() {
  static const std::vector<Search> searches = {
      {"AllStudies", "STUDY", [](size_t) { return StudyIdentifier(0, 0, ""); }},
      {"PatientNamePrefix", "STUDY", [](size_t i) { return StudyIdentifier(0x0010, 0x0010, TheSamples().namePrefixes[i]); }},
      {"PatientID", "STUDY", [](size_t i) { return StudyIdentifier(0x0010, 0x0020, TheSamples().patientIDs[i]); }},
      {"StudyDateRange", "STUDY", [](size_t i) { return StudyIdentifier(0x0008, 0x0020, TheSamples().dateRanges[i]); }},
      {"SeriesOfStudy", "SERIES", [](size_t i) { return SeriesIdentifier(TheSamples().studies[i]); }},
  };
  return searches;
}

// Steps through the samples in turn, so that one search is not repeated on the same value.
// Building the identifier is part of the measured time, here and in RunStatement.
void RunQuerySQL(benchmark::State& state, const Search& search) {
  size_t i = 0, rows = 0;
  for (auto _ : state) {
    vrk::RowList found;
    std::string fields;
    int32_t count = 0;
    if (!vrk::QuerySQL(search.identifier(i++ % kSamples), found, fields, count, search.level))
      state.SkipWithError("query failed");
    rows += found.size();
  }
  // kAvgIterations divides the sum by the iterations: 3 iterations with 2 rows each are reported
  // as 2, which helps to judge a time by the size of its result.
  state.counters["rows"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
}

void RunStatement(benchmark::State& state, const Search& search) {
  // Opened outside the timed loop, so connection setup is not measured and SQLite's page cache
  // stays warm between iterations.
  vrk::SQLdb db(vrk::kStudyDatabase, vrk::kOpenReadOnly, false);
  size_t i = 0, rows = 0;
  for (auto _ : state) {
    vrk::FindStatement statement;
    vrk::MakeFindStatement(search.level, search.identifier(i++ % kSamples), statement);
    vrk::RowList found;
    if (db.Query(statement.sql, found, statement.params) != 0) state.SkipWithError("query failed");
    rows += found.size();
  }
  state.counters["rows"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
}

void RunCargarSeries(benchmark::State& state) {
  vrk::SQLdb db(vrk::kStudyDatabase, vrk::kOpenReadOnly, false);
  size_t i = 0;
  for (auto _ : state) {
    // A new study for each iteration, so that the series are loaded into an empty one each time.
    vrk::DCMStudy study;
    study.StudyInstanceUID = TheSamples().studies[i++ % kSamples];
    // 2 is kSeriesPerStudy of query_database.cpp; change both together.
    if (vrk::CargarSeries(db, study, false, nullptr) != 2) state.SkipWithError("series missing");
  }
}

void Explain() {
  vrk::SQLdb db(vrk::kStudyDatabase, vrk::kOpenReadOnly, false);
  for (const Search& search : Searches()) {
    vrk::FindStatement statement;
    vrk::MakeFindStatement(search.level, search.identifier(0), statement);
    vrk::RowList plan;
    db.Query("EXPLAIN QUERY PLAN " + statement.sql, plan, statement.params);
    std::printf("%s: %s\n", search.name, statement.sql.c_str());
    // SQLite's plan rows are id, parent, an unused column and the readable detail, so the fourth
    // token is the text worth printing.
    for (const std::string& step : plan) std::printf("    %s\n", vrk::GetToken(4, ";", step).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = std::getenv("VRK_BENCH_PROGRAM");
  if (program == nullptr) {
    std::fprintf(stderr, "VRK_BENCH_PROGRAM must name the program folder that vrk_query_database filled\n");
    return 2;
  }
  // Must come before LoadSamples, the first to open the database under this folder.
  vrk::platform::SetProgramFolder(program);
  if (!LoadSamples()) {
    std::fprintf(stderr, "no study database with enough studies under %s\n", program);
    return 1;
  }
  // The two extra options are recognised only as the first argument, and before
  // benchmark::Initialize sees the command line. Both still need a database that passed
  // LoadSamples.
  if (argc > 1 && std::strcmp(argv[1], "--explain") == 0) {
    Explain();
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--create-search-indexes") == 0) {
    vrk::SQLdb db(vrk::kStudyDatabase, vrk::kOpenReadWrite, false);
    return vrk::CreateQueryIndexes(db) ? 0 : 1;
  }
  // Registered at run time because the names come from the table. QuerySQL/ is registered ahead of
  // Statement/ for each search, and by the note at the top it creates missing indexes; to time
  // statements without indexes, filter for Statement/ on a database where QuerySQL/ has not run.
  for (const Search& search : Searches()) {
    benchmark::RegisterBenchmark((std::string("QuerySQL/") + search.name).c_str(), RunQuerySQL, search)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Statement/") + search.name).c_str(), RunStatement, search)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("CargarSeries", RunCargarSeries)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
