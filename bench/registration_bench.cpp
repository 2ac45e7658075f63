// Registration throughput in objects per second (wall clock, commits included): each object registered as the storage
// service does it (its own connection under the database lock, one transaction), into
// an empty study database and into one that already holds 100,000 studies (each with
// one series and one object). A third case registers on one open connection, as a
// folder import does, to show what opening a connection per object costs.
// The database lives under $VRK_BENCH_DIR (default: the system's temporary folder);
// put it on the disk you want to measure, since every registration is one commit.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/dcm_obj.h"
#include "core/scp_setup.h"
#include "platform/program_folder.h"
#include "studydb/image_store.h"
#include "studydb/registration.h"
#include "studydb/schema.h"
#include "studydb/sqldb.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFilledStudies = 100000;
constexpr int kObjectsPerStudy = 100;

// A fresh program folder with an empty study database; removed when done.
class ScratchProgramFolder {
 public:
  ScratchProgramFolder() {
    const char* base = std::getenv("VRK_BENCH_DIR");
    std::string pattern =
        ((base != nullptr ? fs::path(base) : fs::temp_directory_path()) / "vrk-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    vrk::platform::SetProgramFolder(path_.string());
    vrk::SetScpSetup(vrk::DefaultScpSetup());
    vrk::CreateDB();
  }
  ~ScratchProgramFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
    vrk::platform::SetProgramFolder("");
  }
  ScratchProgramFolder(const ScratchProgramFolder&) = delete;
  ScratchProgramFolder& operator=(const ScratchProgramFolder&) = delete;

 private:
  fs::path path_;
};

std::string StudyUID(int64_t study) { return "1.2.826.0.1.3680043.9.9." + std::to_string(study); }

// Object n of a run: studies of 100 objects in one series each; `first` keeps the UIDs
// clear of the rows filled in beforehand.
vrk::DcmObj ObjectOf(int64_t n, int64_t first) {
  const std::string study = StudyUID(first + n / kObjectsPerStudy);
  vrk::DcmObj ds;
  ds.SetTag(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.2");
  ds.SetTag(0x0008, 0x0018, study + ".1." + std::to_string(n % kObjectsPerStudy + 1));
  ds.SetTag(0x0008, 0x0020, "20240102");
  ds.SetTag(0x0008, 0x0060, "CT");
  ds.SetTag(0x0010, 0x0010, "BENCH^PATIENT");
  ds.SetTag(0x0010, 0x0020, "B" + std::to_string(n / kObjectsPerStudy));
  ds.SetTag(0x0020, 0x000D, study);
  ds.SetTag(0x0020, 0x000E, study + ".1");
  ds.SetTag(0x0020, 0x0013, std::to_string(n % kObjectsPerStudy + 1));
  return ds;
}

std::string FolderOf(const vrk::DcmObj& ds) {
  return vrk::SeriesFolderOf(ds.GetString(0x0008, 0x0020), vrk::GetStudyKey(ds), vrk::GetSeriesKey(ds));
}

// 100,000 studies, each with one series and one object, in one transaction.
void Fill(int studies) {
  vrk::SQLdb db(vrk::kStudyDatabase, vrk::kOpenReadWrite, false);
  db.Exec("BEGIN");
  for (int i = 0; i < studies; ++i) {
    const std::string study = StudyUID(i);
    const std::string patient = "P" + std::to_string(i);
    db.Exec("INSERT INTO Study (StudyInstanceUID, StudyDate, PatientID, PatientName, StudyModality) "
            "VALUES (?, '20200101', ?, ?, 'CT')",
            {study, patient, "FILL^" + patient});
    db.Exec("INSERT INTO Series (SeriesInstanceUID, SeriesPath, StudyInstanceUID) VALUES (?, ?, ?)",
            {study + ".1", "20200101/00000000/00000000/", study});
    db.Exec("INSERT INTO Objects (SOPInstanceUID, SeriesInstanceUID, StudyInstanceUID, KeyObject) "
            "VALUES (?, ?, ?, 'N')",
            {study + ".1.1", study + ".1", study});
  }
  db.Exec("COMMIT");
}

void RegisterEach(benchmark::State& state, int64_t first) {
  int64_t n = 0;
  for (auto _ : state) {
    const vrk::DcmObj ds = ObjectOf(n++, first);
    if (!vrk::RegisterinDB("BENCH", ds, FolderOf(ds))) state.SkipWithError("registration failed");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RegisterIntoEmptyDatabase(benchmark::State& state) {
  const ScratchProgramFolder folder;
  RegisterEach(state, 0);
}

void BM_RegisterInto100kStudies(benchmark::State& state) {
  const ScratchProgramFolder folder;
  Fill(kFilledStudies);
  RegisterEach(state, kFilledStudies);
}

void BM_RegisterOnOneConnection100kStudies(benchmark::State& state) {
  const ScratchProgramFolder folder;
  Fill(kFilledStudies);
  vrk::SQLdb db(vrk::kStudyDatabase, vrk::kOpenReadWrite, false);
  int64_t n = 0;
  for (auto _ : state) {
    const vrk::DcmObj ds = ObjectOf(n++, kFilledStudies);
    if (!vrk::RegisterDB(db, ds, "FROMFOLDER", FolderOf(ds))) state.SkipWithError("registration failed");
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_RegisterIntoEmptyDatabase)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_RegisterInto100kStudies)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_RegisterOnOneConnection100kStudies)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
