// The one way into the image store: file and rows together, and what a crash leaves
// cleaned up at the next start.
#include "studydb/store_pipeline.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "store_fixture.h"
#include "studydb/database_keeper.h"
#include "studydb/registration.h"

namespace vrk::test {
namespace {

class StorePipelineTest : public StoreTest {
 protected:
  void TearDown() override {
    ReleaseStudyDatabase();
    StoreTest::TearDown();
  }
  StoreFileResult Store(const ObjectSpec& spec, ExistingFile existing = ExistingFile::Replace,
                        PreparedFile* prepared = nullptr) {
    DcmObj ds = MakeObject(spec);
    const std::string folder = SeriesFolderOf(spec.date, CRC32Key(spec.study), CRC32Key(spec.series));
    SQLdb db(kStudyDatabase, kOpenReadWrite, false);
    return StoreObjectFile(db, ds, PathOf(spec), folder, "TEST", existing, prepared);
  }
  // Every file in the image store.
  static std::vector<std::string> FilesInStore() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(RootFolder(StoreRoot::Configured)))
      if (!entry.is_directory()) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
  }
  std::string PathOf(const ObjectSpec& spec) const {
    return ObjectFilePath(StoreRoot::Configured,
                          SeriesFolderOf(spec.date, CRC32Key(spec.study), CRC32Key(spec.series)), spec.sop);
  }
  // A store that a crash interrupted in another run: its pending row, and whatever files
  // it had made (the temporary and, killed while writing it, the writer's own temporary).
  void LeaveInterruptedStore(const ObjectSpec& spec, bool finalFile, bool temporaryFile) {
    const std::string path = PathOf(spec);
    const std::string temporary = std::filesystem::path(path).parent_path().string() + "/.incoming." + spec.sop + ".x";
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if (finalFile) std::ofstream(path) << "half";
    const std::filesystem::path writers = std::filesystem::path(path).parent_path() /
                                          ("." + std::filesystem::path(temporary).filename().string() + ".Ab12Cd");
    if (temporaryFile) std::ofstream(temporary) << "half";
    if (temporaryFile) std::ofstream(writers) << "ha";
    SQLdb db(kStudyDatabase, kOpenReadWrite, false);
    ASSERT_EQ(db.Exec("INSERT INTO PendingStores VALUES (?, ?, ?, ?)", {temporary, path, spec.sop, "another run"}), 0);
  }
};

TEST_F(StorePipelineTest, FileAndRowsComeTogether) {
  const ObjectSpec spec = ObjectAt(1, 1, 1);
  EXPECT_EQ(Store(spec), StoreFileResult::Stored);
  EXPECT_TRUE(std::filesystem::exists(PathOf(spec)));
  EXPECT_EQ(Count("Objects"), 1u);
  EXPECT_EQ(Count("PendingStores"), 0u);
}

// Written under its temporary name and renamed once: after the store the series folder
// holds the final file alone, owner-only, and it reads back as the object sent.
TEST_F(StorePipelineTest, TheFolderHoldsTheWholeFileAlone) {
  const ObjectSpec spec = ObjectAt(1, 1, 1);
  ASSERT_EQ(Store(spec), StoreFileResult::Stored);
  const std::filesystem::path path = PathOf(spec);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{path.filename().string()});
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  DcmObj stored;
  ASSERT_TRUE(stored.Read(path.string()));
  EXPECT_EQ(stored.GetString(0x0008, 0x0018), spec.sop);
  EXPECT_EQ(stored.GetString(0x0020, 0x000D), spec.study);
}

// A received object is written into the file made for it before it came, which has no
// name until it is whole: it then takes the object's final name, or replaces the stored
// file of the same object. Whatever fails, and a file never taken, leaves nothing; a
// folder on another file system, where no name could be given to it, is not given it.
TEST_F(StorePipelineTest, AReceivedObjectIsWrittenUnnamedAndNamedWhole) {
  const ObjectSpec spec = ObjectAt(1, 1, 1);
  PreparedFile prepared;
  prepared.Make();
  prepared.Make();
  EXPECT_TRUE(FilesInStore().empty());
  EXPECT_LT(prepared.TakeFor("/proc").get(), 0);
  ASSERT_EQ(Store(spec, ExistingFile::Replace, &prepared), StoreFileResult::Stored);
  EXPECT_LT(prepared.TakeFor(RootFolder(StoreRoot::Configured)).get(), 0);  // taken
  EXPECT_EQ(FilesInStore(), std::vector<std::string>{PathOf(spec)});
  DcmObj stored;
  ASSERT_TRUE(stored.Read(PathOf(spec)));
  EXPECT_EQ(stored.GetString(0x0008, 0x0018), spec.sop);

  ObjectSpec clash = ObjectAt(2, 1, 1);
  clash.sop = spec.sop;  // a stored object's UID in another study
  const struct {
    const char* what;
    ObjectSpec spec;
    ExistingFile existing;
    StoreFileResult result;
  } cases[] = {
      {"the same object again", spec, ExistingFile::Replace, StoreFileResult::Stored},
      {"a stored name, not to be replaced", spec, ExistingFile::Refuse, StoreFileResult::NotWritten},
      {"a refused registration", clash, ExistingFile::Replace, StoreFileResult::NotRegistered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    prepared.Make();
    EXPECT_EQ(Store(c.spec, c.existing, &prepared), c.result);
    EXPECT_EQ(FilesInStore(), std::vector<std::string>{PathOf(spec)});
    EXPECT_EQ(Count("Objects"), 1u);
    EXPECT_EQ(Count("PendingStores"), 0u);
  }
  prepared.Make();
  EXPECT_EQ(FilesInStore(), std::vector<std::string>{PathOf(spec)});
}

// Where an unnamed file stands, as the kernel names its descriptor.
std::string FolderOfUnnamed(const platform::UniqueFd& file) {
  std::error_code error;
  const std::string link = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(file.get()), error);
  return std::filesystem::path(link).parent_path().string();
}

// The next object is most often of the same series: its file is made in the folder of
// the object stored before, and in the store's root at first or when that folder went.
TEST_F(StorePipelineTest, APreparedFileIsMadeWhereTheObjectBeforeWent) {
  const ObjectSpec spec = ObjectAt(1, 1, 1);
  const std::string series = std::filesystem::path(PathOf(spec)).parent_path().string();
  const std::string root = std::filesystem::path(RootFolder(StoreRoot::Configured)).lexically_normal().string();
  PreparedFile prepared;
  prepared.Make();
  ASSERT_EQ(Store(spec, ExistingFile::Replace, &prepared), StoreFileResult::Stored);
  prepared.Make();
  platform::UniqueFd file = prepared.TakeFor(series);
  ASSERT_GE(file.get(), 0);
  EXPECT_EQ(FolderOfUnnamed(file), series);
  std::filesystem::remove_all(series);
  prepared.Make();
  file = prepared.TakeFor(root);
  ASSERT_GE(file.get(), 0);
  EXPECT_EQ(FolderOfUnnamed(file), root);
}

TEST_F(StorePipelineTest, ARefusedRegistrationTakesTheNewFileAway) {
  ASSERT_EQ(Store(ObjectAt(1, 1, 1)), StoreFileResult::Stored);
  ObjectSpec clash = ObjectAt(2, 1, 1);
  clash.sop = ObjectAt(1, 1, 1).sop;  // a stored object's UID in another study
  EXPECT_EQ(Store(clash), StoreFileResult::NotRegistered);
  EXPECT_FALSE(std::filesystem::exists(PathOf(clash)));
  EXPECT_EQ(Count("PendingStores"), 0u);
}

TEST_F(StorePipelineTest, AStoredFileIsReplacedOnlyAfterItsRowsAndNeverByANewObject) {
  const ObjectSpec spec = ObjectAt(1, 1, 1);
  ASSERT_EQ(Store(spec), StoreFileResult::Stored);
  EXPECT_EQ(Store(spec, ExistingFile::Refuse), StoreFileResult::NotWritten);
  EXPECT_EQ(Store(spec, ExistingFile::Replace), StoreFileResult::Stored);
  EXPECT_EQ(Count("Objects"), 1u);
  // A database that cannot take the rows leaves the stored file as it was.
  std::filesystem::remove(DatabasePath());
  EXPECT_EQ(Store(spec, ExistingFile::Replace), StoreFileResult::NotRegistered);
  EXPECT_TRUE(std::filesystem::exists(PathOf(spec)));
}

TEST_F(StorePipelineTest, RecoveryRemovesWhatNeverGotItsRows) {
  const ObjectSpec orphan = ObjectAt(1, 1, 1);
  const ObjectSpec registered = ObjectAt(1, 1, 2);
  ASSERT_EQ(Store(registered), StoreFileResult::Stored);
  LeaveInterruptedStore(orphan, true, true);
  // The same object being stored again when the crash came: its stored file stays.
  LeaveInterruptedStore(registered, false, true);
  EXPECT_EQ(RecoverInterruptedStores(), 2);
  EXPECT_FALSE(std::filesystem::exists(PathOf(orphan)));
  EXPECT_TRUE(std::filesystem::exists(PathOf(registered)));
  EXPECT_EQ(Count("PendingStores"), 0u);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(ProgramFolder() + "imagebox"))
    EXPECT_EQ(entry.path().filename().string().find(".incoming"), std::string::npos) << entry.path();
}

// What a killed batch import leaves: rows of copies in its staging folder (one renamed
// into place but never registered), and copies without rows. The next start removes
// them all and the staging folders of other runs; this run's own staging folder, and a
// registered object's file, stay.
TEST_F(StorePipelineTest, RecoveryRemovesWhatAKilledImportLeftInItsStagingFolder) {
  namespace fs = std::filesystem;
  const ObjectSpec registered = ObjectAt(1, 1, 1), orphan = ObjectAt(1, 1, 2);
  ASSERT_EQ(Store(registered), StoreFileResult::Stored);
  const fs::path store = RootFolder(StoreRoot::Configured);
  const fs::path earlier = store / ".incoming" / "1234";
  fs::create_directories(earlier);
  fs::create_directories(fs::path(PathOf(orphan)).parent_path());
  std::ofstream(PathOf(orphan)) << "renamed, never registered";
  for (const char* name : {"a.1", "b.2", "c.3"}) std::ofstream(earlier / name) << "copy";
  {
    SQLdb db(kStudyDatabase, kOpenReadWrite, false);
    for (const auto& [temporary, spec] : {std::pair{"a.1", orphan}, std::pair{"b.2", registered}})
      ASSERT_EQ(db.Exec("INSERT INTO PendingStores VALUES (?, ?, ?, ?)",
                        {(earlier / temporary).string(), PathOf(spec), spec.sop, "another run"}),
                0);
  }
  const std::string own = StagingFolder(StoreRoot::Configured);
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(RecoverInterruptedStores(), 2);
  EXPECT_EQ(Count("PendingStores"), 0u);
  EXPECT_FALSE(fs::exists(PathOf(orphan)));
  EXPECT_TRUE(fs::exists(PathOf(registered)));
  EXPECT_FALSE(fs::exists(earlier));
  EXPECT_TRUE(fs::is_directory(own));
  RemoveStagingFolder(StoreRoot::Configured);
  EXPECT_FALSE(fs::exists(store / ".incoming"));
}

TEST_F(StorePipelineTest, RecoveryNeverTouchesFilesOutsideTheStore) {
  const std::string victim = ProgramFolder() + "keep.dcm";
  std::ofstream(victim) << "mine";
  SQLdb db(kStudyDatabase, kOpenReadWrite, false);
  ASSERT_EQ(db.Exec("INSERT INTO PendingStores VALUES (?, ?, ?, ?)",
                    {ProgramFolder() + ".incoming.keep", victim, "1.2.3", "another run"}), 0);
  RecoverInterruptedStores();
  EXPECT_TRUE(std::filesystem::exists(victim));
}

// A reader in the middle of a long read no longer holds registrations back.
TEST_F(StorePipelineTest, AReaderNeverBlocksARegistration) {
  KeepStudyDatabaseOpen();
  ASSERT_EQ(Store(ObjectAt(1, 1, 1)), StoreFileResult::Stored);
  SQLdb reader(kStudyDatabase, kOpenReadOnly, false);
  ASSERT_EQ(reader.Exec("BEGIN"), 0);
  RowList rows;
  ASSERT_EQ(reader.Query("SELECT * FROM Objects", rows), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Store(ObjectAt(1, 1, 2)), StoreFileResult::Stored);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  reader.Exec("COMMIT");
  EXPECT_TRUE(LinesContaining("SQLITE_BUSY").empty());
}

}  // namespace
}  // namespace vrk::test
