// Registration throughput in objects per second (wall clock, commits included), into an
// empty study database and into one that already holds 100,000 studies (each with one
// series and one object). Which is which:
//   - BM_ListenerRegistration*: what the listener does for every received object. Its
//     worker opens one read-write connection per association and registers each object on
//     it, under the database lock, in one transaction (RegisterDB). This is the figure to
//     compare with the store path.
//   - BM_ListenerStoreStep100kStudies: the listener's whole store step of a small object on
//     that same connection (StoreObjectFile: the pending row committed, the file written,
//     flushed and renamed, the rows registered in a second commit), without the network.
//   - BM_ConnectionPerObject*: RegisterinDB, which opens and closes a connection for each
//     object. No path of the program registers this way; with no other connection open,
//     every close checkpoints the write-ahead log and removes it, which is what it shows.
// The database lives under $VRK_BENCH_DIR (default: the system's temporary folder); put it
// on the disk you want to measure, since every registration is one commit.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <mutex>
#include <vector>

#include "core/dcm_obj.h"
#include "core/scp_setup.h"
#include "platform/program_folder.h"
#include "studydb/database_lock.h"
#include "studydb/image_store.h"
#include "studydb/registration.h"
#include "studydb/schema.h"
#include "studydb/sqldb.h"
#include "studydb/store_pipeline.h"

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

// As the listener's worker registers: every object on the association's one open
// connection, under the database lock.
void RegisterAsListener(benchmark::State& state, int64_t first) {
  vrk::SQLdb db(vrk::kStudyDatabase, vrk::kOpenReadWrite, false);
  int64_t n = 0;
  for (auto _ : state) {
    const vrk::DcmObj ds = ObjectOf(n++, first);
    const std::lock_guard<std::mutex> lock(vrk::DatabaseLock());
    if (!vrk::RegisterDB(db, ds, "BENCH", FolderOf(ds))) state.SkipWithError("registration failed");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ListenerRegistrationEmptyDatabase(benchmark::State& state) {
  const ScratchProgramFolder folder;
  RegisterAsListener(state, 0);
}

void BM_ListenerRegistration100kStudies(benchmark::State& state) {
  const ScratchProgramFolder folder;
  Fill(kFilledStudies);
  RegisterAsListener(state, kFilledStudies);
}

// The listener's store step of an object of 8 KB of pixels: the file's flush dominates.
void BM_ListenerStoreStep100kStudies(benchmark::State& state) {
  const ScratchProgramFolder folder;
  Fill(kFilledStudies);
  vrk::SQLdb db(vrk::kStudyDatabase, vrk::kOpenReadWrite, false);
  std::vector<uint8_t> pixels(64 * 64 * 2, 0x20);
  int64_t n = 0;
  for (auto _ : state) {
    vrk::DcmObj ds = ObjectOf(n++, kFilledStudies);
    ds.transferSyntax = "1.2.840.10008.1.2.1";
    ds.explicitVR = true;
    ds.InsertTag(std::make_unique<vrk::DcmTag>(0x7FE0, 0x0010, static_cast<uint32_t>(pixels.size()),
                                               pixels.data(), "OW"));
    const std::string seriesFolder = FolderOf(ds);
    const std::string path =
        vrk::ObjectFilePath(vrk::StoreRoot::Configured, seriesFolder, ds.GetString(0x0008, 0x0018));
    if (vrk::StoreObjectFile(db, ds, path, seriesFolder, "BENCH", vrk::ExistingFile::Refuse) !=
        vrk::StoreFileResult::Stored)
      state.SkipWithError("store failed");
  }
  state.SetItemsProcessed(state.iterations());
}

// RegisterinDB: a connection of its own for each object.
void RegisterConnectionPerObject(benchmark::State& state, int64_t first) {
  int64_t n = 0;
  for (auto _ : state) {
    const vrk::DcmObj ds = ObjectOf(n++, first);
    if (!vrk::RegisterinDB("BENCH", ds, FolderOf(ds))) state.SkipWithError("registration failed");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ConnectionPerObjectEmptyDatabase(benchmark::State& state) {
  const ScratchProgramFolder folder;
  RegisterConnectionPerObject(state, 0);
}

void BM_ConnectionPerObject100kStudies(benchmark::State& state) {
  const ScratchProgramFolder folder;
  Fill(kFilledStudies);
  RegisterConnectionPerObject(state, kFilledStudies);
}

BENCHMARK(BM_ListenerRegistrationEmptyDatabase)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_ListenerRegistration100kStudies)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_ListenerStoreStep100kStudies)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_ConnectionPerObjectEmptyDatabase)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_ConnectionPerObject100kStudies)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
