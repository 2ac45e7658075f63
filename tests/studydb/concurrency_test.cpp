#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "studydb/image_store.h"
#include "studydb/registration.h"
#include "studydb/store_pipeline.h"
#include "studydb_fixture.h"

namespace vrk::test {
namespace {

constexpr int kThreads = 8;
constexpr int kObjects = 2000;
constexpr int kStudies = 50;
constexpr int kSeriesPerStudy = 3;

// Object k: study k % 50, one of its three series, its own SOP Instance UID. Threads
// take every eighth object, so every study is filled by several threads at once.
ObjectSpec SpecOf(int k) {
  ObjectSpec fields;
  const int study = k % kStudies;
  fields.study = "1.2.40." + std::to_string(study);
  fields.series = fields.study + "." + std::to_string((k / kStudies) % kSeriesPerStudy);
  fields.sop = fields.series + "." + std::to_string(k);
  fields.modality = (k / kStudies) % 2 ? "CT" : "MR";
  fields.patientID = "P" + std::to_string(study);
  return fields;
}

// The same series claimed by a study of its own: refused, and that study must not
// appear.
ObjectSpec IntruderOf(int k) {
  ObjectSpec fields = SpecOf(k);
  fields.study = "1.2.41." + std::to_string(k);
  fields.sop = fields.study + ".1";
  return fields;
}

std::string FolderOf(const ObjectSpec& fields) {
  return SeriesFolderOf(fields.date, CRC32Key(fields.study), CRC32Key(fields.series));
}

class ConcurrencyTest : public StudyDbTest {
 protected:
  void SetUp() override {
    StudyDbTest::SetUp();
    CreateDB();
  }

  // Runs `registerOne` for every object (and every tenth intruder) on eight threads. A
  // registration that reports failure may be tried again `retries` times, as an
  // importer would after a busy database; a reported failure never leaves rows behind.
  template <typename Register>
  void RegisterEverything(Register registerOne, int retries = 0) {
    std::atomic<int> failures{0}, intrudersAccepted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int k = t; k < kObjects; k += kThreads) {
          bool done = registerOne(SpecOf(k));
          for (int attempt = 0; !done && attempt < retries; ++attempt) done = registerOne(SpecOf(k));
          if (!done) ++failures;
          if (k % 10 == 0 && registerOne(IntruderOf(k))) ++intrudersAccepted;
        }
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(intrudersAccepted.load(), 0);
  }

  void ExpectCompleteStore() {
    EXPECT_EQ(Count("Objects"), static_cast<size_t>(kObjects));
    EXPECT_EQ(Count("Series"), static_cast<size_t>(kStudies * kSeriesPerStudy));
    EXPECT_EQ(Count("Study"), static_cast<size_t>(kStudies));
    // No study without series, no series without objects, no object without both.
    EXPECT_TRUE(Rows("SELECT StudyInstanceUID FROM Study WHERE StudyInstanceUID NOT IN "
                     "(SELECT StudyInstanceUID FROM Series)").empty());
    EXPECT_TRUE(Rows("SELECT SeriesInstanceUID FROM Series WHERE SeriesInstanceUID NOT IN "
                     "(SELECT SeriesInstanceUID FROM Objects)").empty());
    EXPECT_TRUE(Rows("SELECT o.SOPInstanceUID FROM Objects o LEFT JOIN Series s ON "
                     "s.SeriesInstanceUID = o.SeriesInstanceUID LEFT JOIN Study t ON "
                     "t.StudyInstanceUID = o.StudyInstanceUID WHERE s.SeriesInstanceUID IS NULL "
                     "OR t.StudyInstanceUID IS NULL OR s.StudyInstanceUID <> o.StudyInstanceUID").empty());
    const auto lists = Rows("SELECT DISTINCT StudyModality FROM Study");
    for (const auto& list : lists) EXPECT_TRUE(list == "CT-MR;" || list == "MR-CT;") << list;
  }
};

TEST_F(ConcurrencyTest, RegistrationsUnderTheLockLoseNothing) {
  RegisterEverything([](const ObjectSpec& fields) {
    return RegisterinDB("AE" + fields.patientID, MakeObject(fields), FolderOf(fields));
  });
  ExpectCompleteStore();
}

// Bulk imports register on connections of their own without the lock; the database's
// own locking must keep them whole all the same. A writer that waited too long for the
// others reports failure and leaves nothing; the importer tries it again.
TEST_F(ConcurrencyTest, RegistrationsOnTheirOwnConnectionsLoseNothing) {
  RegisterEverything(
      [](const ObjectSpec& fields) {
        SQLdb db(kStudyDatabase, kOpenReadWrite, false);
        return db.isOpen && RegisterDB(db, MakeObject(fields), "FROMFOLDER", FolderOf(fields));
      },
      5);
  ExpectCompleteStore();
}

// The storage service's path, file and rows: each association stores on its own
// connection while the others do. A refused intruder takes back its own rows and file
// alone, and no store leaves its pending row behind.
TEST_F(ConcurrencyTest, StoresOnTheirOwnConnectionsLoseNothing) {
  RegisterEverything([](const ObjectSpec& fields) {
    SQLdb db(kStudyDatabase, kOpenReadWrite, false);
    DcmObj dataSet = MakeObject(fields);
    const std::string path = ObjectFilePath(StoreRoot::Configured, FolderOf(fields), fields.sop);
    const bool stored = db.isOpen && StoreObjectFile(db, dataSet, path, FolderOf(fields), "AE" + fields.patientID,
                                                     ExistingFile::Refuse) == StoreFileResult::Stored;
    EXPECT_EQ(std::filesystem::exists(path), stored) << path;
    return stored;
  });
  ExpectCompleteStore();
  EXPECT_EQ(Count("PendingStores"), 0u);
}

}  // namespace
}  // namespace vrk::test
