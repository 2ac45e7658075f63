// The archive window's walks without the window: scan, folder and list import, database
// regeneration, and the verified copy and move of studies.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "../studydb/studydb_fixture.h"
#include "core/crc32.h"
#include "core/frame_reader.h"
#include "core/uids.h"
#include "media/archive_header.h"
#include "platform/drives.h"
#include "media/archive_copy.h"
#include "media/archive_import.h"
#include "media/archive_regen.h"
#include "studydb/image_store.h"
#include "studydb/schema.h"
#include "studydb/store_pipeline.h"

namespace vrk {
namespace {

namespace fs = std::filesystem;
using test::ObjectSpec;

// Reads in binary, so the bytes come back unchanged. A file that cannot be opened gives an empty
// string, so a comparison with a source file that has content fails for a missing copy too.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Creates the parent folders first, because an ofstream does not make them, and replaces a file
// that already stands at the path.
void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

ObjectSpec Spec(const std::string& study, int series, int image, const std::string& name = "DOE^JOHN") {
  ObjectSpec spec;
  spec.study = study;
  spec.series = study + "." + std::to_string(series);
  spec.sop = spec.series + "." + std::to_string(image);
  spec.patientName = name;
  spec.seriesNumber = std::to_string(series);
  spec.instanceNumber = std::to_string(image);
  return spec;
}

// A Part 10 file of the object at `path`.
void WriteObject(const std::string& path, const ObjectSpec& spec) {
  // The ASSERT in this helper leaves only the helper: the calling test is marked as failed but
  // runs on.
  fs::create_directories(fs::path(path).parent_path());
  DcmObj object = test::MakeObject(spec);
  ASSERT_TRUE(object.Save(path, spec.sopClass, spec.sop)) << path;
}

// Every file below a folder, relative to it.
std::vector<std::string> FilesBelow(const fs::path& root) {
  // A root that does not exist gives an empty list, so a store that was never created counts as
  // empty. The result is sorted because directory iteration has no defined order and tests compare
  // whole lists.
  std::vector<std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).string());
  std::sort(files.begin(), files.end());
  return files;
}

// Gives each test a fresh database and a walk whose stop flag is the member stop_. A test ends a
// running walk by setting stop_ from one of the walk's callbacks.
class ArchiveTest : public test::StudyDbTest {
 protected:
  void SetUp() override {
    StudyDbTest::SetUp();
    CreateDB();
    walk_.stopRequested = &stop_;
  }

  std::string Store() const { return ProgramFolder() + "imagebox/"; }

  // All rows of the three tables, sorted.
  std::vector<std::string> AllRows() {
    // Each row gets its table's name in front, so that rows with equal values in two tables stay
    // distinct, and sorting makes the comparison independent of the order in which the database
    // returns them.
    std::vector<std::string> rows;
    for (const char* table : {"Study", "Series", "Objects"})
      for (const std::string& row : Rows(std::string("SELECT * FROM ") + table)) rows.push_back(table + (";" + row));
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  void ImportTree(const std::string& folder) {
    // The connection lives only for this call, so the import's database handle is closed before
    // the test looks at the rows or replaces the database.
    SQLdb db(kStudyDatabase, kOpenReadWrite, true);
    FolderImport import(db);
    import.ImportFolder(folder, walk_);
  }

  test::TempDir source_;
  // walk_ holds a pointer to this flag, so both have to live in the fixture for as long as a walk
  // runs.
  bool stop_ = false;
  ArchiveWalk walk_;
};

TEST_F(ArchiveTest, ScanListsOneRowPerRunOfAStudyAndEveryDicomFile) {
  // The first UID is a textual prefix of the second, which a lookup by plain prefix would confuse.
  const std::string a = "1.2.3", b = "1.2.34";
  WriteObject(source_.file("1.dcm"), Spec(a, 1, 1, "ZED"));
  WriteObject(source_.file("sub/2.dcm"), Spec(b, 1, 1, "adam"));
  WriteText(source_.file("notes.txt"), "not DICOM");
  // The extension alone must not make a file an object: these 200 zero bytes are named .dcm but
  // carry no DICOM prefix.
  WriteText(source_.file("raw.dcm"), std::string(200, '\0'));
  FolderScan scan;
  // The caller supplies the total that the percentage is based on. The two files that are not
  // DICOM belong to it, since they count as processed; with a total of 2 the progress would not
  // end at 100 with the fourth file.
  scan.FilesTotal = 4;
  std::vector<int32_t> progress;
  walk_.progress = [&](int32_t p) { progress.push_back(p); };
  scan.ScanFolderStudies(source_.path().string(), walk_);
  EXPECT_EQ(scan.FilesProcessed, 4);
  EXPECT_EQ(progress.back(), 100);
  ASSERT_EQ(scan.ArchiveList.size(), 2u);
  ASSERT_EQ(scan.rows.size(), 2u);
  // The order ignores case: by character codes "ZED" would come before "adam", because 'Z' is 0x5A
  // and 'a' is 0x61.
  scan.SortRows();
  EXPECT_EQ(scan.rows[0].patientName, "adam");
  // A UID that begins another one selects only its own files.
  EXPECT_EQ(scan.FilesOfStudy(a), std::vector<std::string>{source_.file("1.dcm")});
  EXPECT_EQ(scan.FilesOfStudy(b), std::vector<std::string>{source_.file("sub/2.dcm")});
}

TEST_F(ArchiveTest, ScanGivesAStudyARowForEachRunOfItsFiles) {
  // One folder level each, so that the walk order is fixed: a, then sub b, then sub/sub a.
  WriteObject(source_.file("x/1.dcm"), Spec("1.2.5", 1, 1));
  // The walk meets the studies as 1.2.5, 1.2.6, 1.2.5. The change of study in between ends the
  // first run, so 1.2.5 gets two of the three rows, while FilesOfStudy still gathers its files
  // from both runs.
  WriteObject(source_.file("x/y/2.dcm"), Spec("1.2.6", 1, 1));
  WriteObject(source_.file("x/y/z/3.dcm"), Spec("1.2.5", 1, 2));
  FolderScan scan;
  scan.ScanFolderStudies(source_.path().string(), walk_);
  ASSERT_EQ(scan.rows.size(), 3u);
  EXPECT_EQ(scan.FilesOfStudy("1.2.5").size(), 2u);
}

TEST_F(ArchiveTest, FoldersInOrAroundTheProgramFolderAreRefused) {
  const std::string program = ProgramFolder();
  fs::create_directories(program + "imagebox");
  fs::create_directories(source_.file("sibling"));
  // The link lies outside the program folder by its text and leads into it, so the check has to
  // resolve links before it compares paths.
  fs::create_symlink(program, source_.file("link"));
  // The program folder's path ends in a slash, and the first parent_path only removes that slash;
  // the second one gives the real parent. The "-other" folder shares all of the program folder's
  // text but is its sibling, so a comparison of strings without regard to the separator would
  // refuse it wrongly.
  const struct {
    std::string folder;
    bool refused;
  } cases[] = {
      {program, true},
      {program + "imagebox", true},
      {program + "imagebox/../imagebox/", true},
      {fs::path(program).parent_path().parent_path().string(), true},
      {"/", true},
      {source_.file("link"), true},
      {source_.file("sibling"), false},
      {program.substr(0, program.size() - 1) + "-other", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsProgramFolderTree(c.folder, program), c.refused) << c.folder;
}

TEST_F(ArchiveTest, FolderImportCopiesEachObjectIntoTheStoreAndRegistersIt) {
  // Three objects share one study and series, the fourth lies a folder deeper in another study,
  // and the text file must be passed over without ending the walk.
  for (int i = 1; i <= 3; ++i) WriteObject(source_.file("a/" + std::to_string(i)), Spec("1.2.7", 1, i));
  WriteObject(source_.file("a/b/4"), Spec("1.2.8", 2, 1));
  WriteText(source_.file("a/readme"), "text");
  ImportTree(source_.path().string());
  EXPECT_EQ(Count("Study"), 2u);
  EXPECT_EQ(Count("Objects"), 4u);
  const auto stored = FilesBelow(Store());
  ASSERT_EQ(stored.size(), 4u);
  // <study date>/<CRC-32 of the study UID "1.2.7">/<CRC-32 of the series UID "1.2.7.1">/<SOP UID>.dcm
  for (int i = 1; i <= 3; ++i) {
    // The folder names are the checksums as eight hexadecimal digits, written out here as
    // constants so that a change of the store's layout shows up even if the code that builds paths
    // changes with it.
    const std::string path = Store() + "20240102/8EDB23FB/4E2FDC36/1.2.7.1." + std::to_string(i) + ".dcm";
    EXPECT_EQ(ReadAll(path), ReadAll(source_.file("a/" + std::to_string(i)))) << path;
  }
  // The same folder again replaces the files and adds no row.
  ImportTree(source_.path().string());
  EXPECT_EQ(Count("Objects"), 4u);
  EXPECT_EQ(FilesBelow(Store()), stored);
}

TEST_F(ArchiveTest, ImportRefusesNamesThatWouldLeaveTheStore) {
  // The study date and the SOP UID both become parts of the stored path, so a separator or ".." in
  // either could lead out of the object's folder. The date with plain slashes would not climb out
  // but would add folder levels.
  const struct {
    const char* field;
    std::string value;
  } cases[] = {{"date", "../../x"}, {"date", "2024/01/02"}, {"sop", "1.2/../../9"}, {"sop", "../9"}};
  int n = 0;
  // Each object gets its own image number, so the two with a bad date are still distinct objects
  // and cannot pass as one replaced by the other.
  for (const auto& c : cases) {
    ObjectSpec spec = Spec("1.2.9", 1, ++n);
    (std::string(c.field) == "date" ? spec.date : spec.sop) = c.value;
    WriteObject(source_.file("f" + std::to_string(n)), spec);
  }
  WriteObject(source_.file("good"), Spec("1.2.9", 1, 9));
  ImportTree(source_.path().string());
  // The same folder goes through the second route, the list import with every row ticked, which
  // has to refuse the same names. The good object is imported twice by now and still gives one row
  // and one file.
  SQLdb db(kStudyDatabase, kOpenReadWrite, true);
  FolderScan scan;
  scan.ScanFolderStudies(source_.path().string(), walk_);
  for (auto& row : scan.rows) row.ticked = true;
  ImportListedStudies(db, scan, walk_);
  EXPECT_EQ(Count("Objects"), 1u);
  EXPECT_EQ(FilesBelow(Store()).size(), 1u);
  // All files below the program folder must be accounted for by the store and the database folder.
  // A file that had climbed out of the store but stayed in the program folder would make the left
  // side larger.
  EXPECT_EQ(FilesBelow(ProgramFolder()).size(), FilesBelow(Store()).size() + FilesBelow(ProgramFolder() + "database").size());
}

// Files f100, f101, … of one series whose objects differ only in their SOP Instance
// UID "<series>.<n>" (the numbers all of three digits, so that lengths stay), written
// without a flush each.
void WriteSeries(const test::TempDir& folder, const std::string& study, int count) {
  // The first object is made properly and serves as the pattern for the others. With a count of
  // 900 the names run from f100 to f999, the last number of three digits; a larger count would
  // change the UID's length.
  WriteObject(folder.file("f100"), Spec(study, 1, 100));
  const std::string first = ReadAll(folder.file("f100"));
  const std::string uid = study + ".1.100";
  for (int n = 101; n < 100 + count; ++n) {
    std::string bytes = first;
    const std::string other = study + ".1." + std::to_string(n);
    // Replaces every occurrence, since the SOP UID stands both in the file meta information and in
    // the data set. The new text is as long as the old one, so element lengths stay valid and the
    // search can go on from the next byte.
    for (size_t at = bytes.find(uid); at != std::string::npos; at = bytes.find(uid, at + 1))
      bytes.replace(at, uid.size(), other);
    WriteText(folder.file("f" + std::to_string(n)), bytes);
  }
}

// The names in the store that are not final names, files and folders: temporaries and
// staging folders begin with a ".".
std::vector<std::string> HiddenBelow(const fs::path& root) {
  // Looks at the last part of each path only. A file with a plain name inside a staging folder is
  // not listed itself, but its folder is, so an empty result means that neither kind is left.
  std::vector<std::string> hidden;
  if (!fs::exists(root)) return hidden;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.path().filename().string().front() == '.') hidden.push_back(fs::relative(entry.path(), root).string());
  return hidden;
}

TEST_F(ArchiveTest, TheImportReadsTheHeaderAsTheHeaderReaderDoesAndCopiesEveryByte) {
  // The three syntaxes differ in how an element is laid out: with or without a written VR, and in
  // either byte order. The reader has to give the same tags for each.
  for (const char* syntax : {kImplicitVRLittleEndian, kExplicitVRLittleEndian, kExplicitVRBigEndian}) {
    DcmObj object = test::MakeObject(Spec("1.2.40", 1, 1));
    object.SetTag(0x0028, 0x0010, "64");
    object.SetTag(0x0028, 0x0011, "64");
    // The multiplier is odd, so the byte pattern repeats only after 256 bytes, and a copy shifted
    // by a smaller amount would not compare equal.
    std::vector<uint8_t> pixels(300 * 1024);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
    object.Append(DcmTag(0x7FE0, 0x0010, static_cast<uint32_t>(pixels.size()), pixels.data(), "OW"));
    object.transferSyntax = syntax;
    const std::string path = source_.file(std::string("object-") + syntax);
    ASSERT_TRUE(object.Save(path, test::kCTImageStorage, "1.2.40.1.1")) << syntax;

    // GetDICOMHeader serves as the reference: the import's own reader must find the same tags in
    // the same order with the same data.
    DcmObj expected;
    int64_t pixelOffset = 0;
    ASSERT_TRUE(GetDICOMHeader(path, expected, pixelOffset)) << syntax;
    ImportedFile file;
    DcmObj header;
    std::string error;
    ASSERT_TRUE(file.Open(path, error) && file.ReadHeader(header, error)) << syntax << ": " << error;
    EXPECT_EQ(header.transferSyntax, syntax);
    ASSERT_EQ(header.tags.size(), expected.tags.size()) << syntax;
    for (size_t i = 0; i < header.tags.size(); ++i) {
      EXPECT_TRUE(header.tags[i]->Is(expected.tags[i]->group, expected.tags[i]->element)) << syntax << " " << i;
      EXPECT_EQ(header.tags[i]->data, expected.tags[i]->data) << syntax << " " << i;
    }
    // The header ends before the pixel data, which is not kept as a tag, while the elements just
    // ahead of it, such as the columns at 0028,0011, must still be there.
    EXPECT_EQ(header.FindTag(0x7FE0, 0x0010), nullptr);
    EXPECT_EQ(header.GetString(0x0008, 0x0018), "1.2.40.1.1");
    EXPECT_NE(header.FindTag(0x0028, 0x0011), nullptr);
    // The copy is made from the same open file after its header was read. It must still begin at
    // the first byte and include the pixel data that ReadHeader left out.
    ASSERT_TRUE(file.CopyTo(path + ".copy", error)) << error;
    EXPECT_EQ(ReadAll(path + ".copy"), ReadAll(path)) << syntax;
  }
}

TEST_F(ArchiveTest, TheImportRefusesFilesWhoseHeaderItCannotRead) {
  WriteObject(source_.file("whole"), Spec("1.2.41", 1, 1, "TRUNCATED^HERE"));
  const std::string whole = ReadAll(source_.file("whole"));
  const size_t name = whole.find("TRUNCATED");
  ASSERT_NE(name, std::string::npos);
  // Ends the file three bytes into the value of the patient's name, so that the element's length
  // promises more bytes than follow. It is recognisably DICOM up to that point, hence a reason is
  // expected.
  WriteText(source_.file("cut"), whole.substr(0, name + 3));
  // The 300 characters are enough to reach the place of the DICM prefix at offset 128, which holds
  // other bytes. The short file has the four letters at offset 0, where they mean nothing.
  WriteText(source_.file("text"), std::string(300, 'x'));
  WriteText(source_.file("short"), "DICM");
  const struct {
    const char* file;
    bool reason;  // a file that is no DICOM at all is passed over without one
  } cases[] = {{"cut", true}, {"text", false}, {"short", false}};
  for (const auto& c : cases) {
    ImportedFile file;
    DcmObj header;
    std::string error;
    // Opening must succeed for each of them, so the refusal comes from the header and not from the
    // file access.
    ASSERT_TRUE(file.Open(source_.file(c.file), error)) << c.file;
    EXPECT_FALSE(file.ReadHeader(header, error)) << c.file;
    EXPECT_EQ(!error.empty(), c.reason) << c.file << ": " << error;
  }
  // The intact file has to go first, or the import below would rightly register one object.
  fs::remove(source_.file("whole"));
  ImportTree(source_.path().string());
  EXPECT_EQ(Count("Objects"), 0u);
  EXPECT_TRUE(FilesBelow(Store()).empty());
}

TEST_F(ArchiveTest, AStoppedImportRegistersEveryFileItBeganAndNoOther) {
  // More than a batch: the copying threads may take the whole first batch before the
  // stop reaches them on a busy machine, but the second is never begun.
  constexpr int kFiles = FolderImport::kBatchFiles + 100;
  // The files' numbers start at 100, so the refused object's number 999 must stay above the last
  // one written here.
  WriteSeries(source_, "1.2.42", kFiles);
  // One object of the batch is refused by the registration: its copy goes again.
  ObjectSpec bad = Spec("1.2.42", 1, 999);
  // A study UID may hold only digits and dots, so this one fails although the file itself can be
  // read and copied.
  bad.study = "1.2.x";
  WriteObject(source_.file("bad"), bad);
  int events = 0;
  walk_.pendingEvents = [&] { stop_ = ++events == 3; };
  SQLdb db(kStudyDatabase, kOpenReadWrite, true);
  FolderImport import(db);
  import.ImportFolder(source_.path().string(), walk_);
  const size_t rows = Count("Objects");
  // Both bounds matter: no rows would mean that the stop discarded work already begun, and all
  // rows would mean that it had no effect.
  EXPECT_GT(rows, 0u);
  EXPECT_LT(rows, static_cast<size_t>(kFiles));
  EXPECT_EQ(import.ObjectsImported, static_cast<int64_t>(rows));
  EXPECT_LE(import.FilesProcessed - import.ObjectsImported, 1);  // the refused one, if it was begun
  const auto stored = FilesBelow(Store());
  // Together with the lookup of each stored file below, equal numbers show that no row lacks its
  // file and no file its row.
  EXPECT_EQ(stored.size(), rows);
  EXPECT_TRUE(HiddenBelow(Store()).empty());
  for (const std::string& file : stored) {
    // For 1.2.42.1.137.dcm the stem is the SOP UID 1.2.42.1.137, and the text behind its last dot
    // leads back to the source file f137.
    const std::string sop = fs::path(file).stem().string();
    EXPECT_EQ(Count("Objects WHERE SOPInstanceUID = '" + sop + "'"), 1u) << file;
    EXPECT_EQ(ReadAll(Store() + file), ReadAll(source_.file("f" + sop.substr(sop.rfind('.') + 1)))) << file;
  }
}

TEST_F(ArchiveTest, AnImportKilledInItsSecondBatchLeavesTheFirstWholeAndNoOtherFileInPlace) {
  constexpr int kFiles = FolderImport::kBatchFiles * 3 / 2;  // more than one batch
  WriteSeries(source_, "1.2.43", kFiles);
  // The import runs in a child process so that it can be killed without ending the test. The child
  // opens its own connection after the fork, since a database handle must not be shared by two
  // processes, and leaves by _exit so that it does not run the fixture's cleanup on folders the
  // parent still uses.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SQLdb db(kStudyDatabase, kOpenReadWrite, true);
    FolderImport import(db);
    walk_.pendingEvents = [&] {
      // The count passes the batch size only once the second batch is under way. SIGKILL cannot be
      // caught, so no destructor or rollback in the process gets a chance to tidy up.
      if (import.FilesProcessed > static_cast<int64_t>(FolderImport::kBatchFiles)) ::raise(SIGKILL);
    };
    import.ImportFolder(source_.path().string(), walk_);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child that got through the whole folder would end by _exit(0), and the checks below would
  // then say nothing about an interruption.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the import was not killed";
  const size_t rows = Count("Objects");
  EXPECT_GT(rows, 0u);
  EXPECT_LT(rows, static_cast<size_t>(kFiles));
  // Every final name has its rows and the source's bytes; what the kill cut short
  // stands under temporary names only, which the next start removes.
  size_t placed = 0;
  for (const std::string& file : FilesBelow(Store())) {
    // The paths are relative to the store, so a leading "." marks files in a hidden folder at its
    // top. They are not in place yet and need no rows.
    if (file.front() == '.') continue;
    ++placed;
    const std::string sop = fs::path(file).stem().string();
    EXPECT_EQ(Count("Objects WHERE SOPInstanceUID = '" + sop + "'"), 1u) << file;
    EXPECT_EQ(ReadAll(Store() + file), ReadAll(source_.file("f" + sop.substr(sop.rfind('.') + 1)))) << file;
  }
  EXPECT_EQ(placed, rows);
  // Shows that the kill did leave temporaries behind; without them the recovery below would have
  // nothing to prove.
  EXPECT_FALSE(HiddenBelow(Store()).empty());
  RecoverInterruptedStores();
  EXPECT_EQ(HiddenBelow(Store()), std::vector<std::string>{});
  // The recovery removes only the hidden names: the files already placed stay as many as there are
  // rows.
  EXPECT_EQ(FilesBelow(Store()).size(), rows);
  // The folder imported again completes the store.
  ImportTree(source_.path().string());
  EXPECT_EQ(Count("Objects"), static_cast<size_t>(kFiles));
}

// Killed at random moments (while copies are made, flushed, renamed or registered, not
// only between two files), an import leaves, once the next start has cleaned up, only
// final files that have their rows and the source's bytes, a row for each of them, no
// pending row and no hidden file or folder. Every other round begins on an empty store,
// the others import again over what stands (files replaced after their rows).
TEST_F(ArchiveTest, AnImportKilledAtAnyMomentLeavesNothingAfterTheNextStart) {
  constexpr int kFiles = 900;  // two batches; as many as WriteSeries numbers
  static_assert(kFiles > static_cast<int>(FolderImport::kBatchFiles));
  // Rounds go on until this many imports were killed: an import into a store that the
  // round before left partly full, or one on a busy machine, may end before its moment.
  constexpr int kKills = 6;
  // Limits the loop if imports keep ending before their moment; the check of the number of kills
  // after the loop then fails instead of the test running on without end.
  constexpr int kMostRounds = 60;
  WriteSeries(source_, "1.2.44", kFiles);
  // The seed differs in each run and is added to every failure message, so that the moments drawn
  // in a failing run can be drawn again.
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  // Imports in a child process, killed after `delay` unless it ended before; true when
  // it was killed.
  const auto importKilledAfter = [this](std::chrono::microseconds delay) {
    const pid_t child = ::fork();
    if (child == 0) {
      SQLdb db(kStudyDatabase, kOpenReadWrite, true);
      FolderImport import(db);
      import.ImportFolder(source_.path().string(), walk_);
      ::_exit(0);
    }
    if (delay.count() >= 0) {
      // If the child has ended by now, it remains as a zombie until the waitpid below, so its
      // process number is not reused and the signal cannot hit another process.
      std::this_thread::sleep_for(delay);  // the moment of the kill, not a wait for an event
      ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status);
  };
  const auto start = std::chrono::steady_clock::now();
  // A complete import is timed first, and each kill is drawn between 0 and that duration, so that
  // it can fall into any phase of the work. The count after it shows that the timed run was a full
  // one.
  ASSERT_FALSE(importKilledAfter(std::chrono::microseconds(-1)));
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_EQ(Count("Objects"), static_cast<size_t>(kFiles));
  int killed = 0;
  for (int round = 0; killed < kKills && round < kMostRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Round 0 clears what the timing run stored. The connection is closed at the end of this
    // block, before the next fork.
    if (round % 2 == 0) {
      fs::remove_all(Store());
      SQLdb db(kStudyDatabase, kOpenReadWrite, false);
      for (const char* table : {"Objects", "Series", "Study"})
        ASSERT_EQ(db.Exec(std::string("DELETE FROM ") + table), 0);
    }
    std::uniform_int_distribution<int64_t> moment(0, whole.count());
    // Only imports that were really cut short count towards the goal, but the state after the
    // recovery is checked in every round.
    if (importKilledAfter(std::chrono::microseconds(moment(random)))) ++killed;
    RecoverInterruptedStores();  // as the listener's start does
    EXPECT_EQ(Count("PendingStores"), 0u);
    EXPECT_EQ(HiddenBelow(Store()), std::vector<std::string>{});
    std::set<std::string> registered;
    for (const std::string& row : Rows("SELECT SOPInstanceUID FROM Objects"))
      registered.insert(row.substr(0, row.size() - 1));  // without the closing ";"
    const std::vector<std::string> files = FilesBelow(Store());
    // The numbers are equal and each file's UID is among the registered ones, so files and rows
    // match one to one.
    EXPECT_EQ(files.size(), registered.size());
    for (const std::string& file : files) {
      const std::string sop = fs::path(file).stem().string();
      EXPECT_EQ(registered.count(sop), 1u) << file;
      EXPECT_EQ(ReadAll(Store() + file), ReadAll(source_.file("f" + sop.substr(sop.rfind('.') + 1)))) << file;
    }
  }
  EXPECT_EQ(killed, kKills);
  // After all the interruptions an undisturbed import must still be able to fill in whatever is
  // absent.
  ImportTree(source_.path().string());
  EXPECT_EQ(Count("Objects"), static_cast<size_t>(kFiles));
  EXPECT_EQ(HiddenBelow(Store()), std::vector<std::string>{});
}

TEST_F(ArchiveTest, ListImportStoresOnlyTheTickedStudies) {
  WriteObject(source_.file("1"), Spec("1.2.3", 1, 1));
  WriteObject(source_.file("2"), Spec("1.2.34", 1, 1));
  WriteObject(source_.file("3"), Spec("1.2.3", 1, 2));
  FolderScan scan;
  scan.ScanFolderStudies(source_.path().string(), walk_);
  // Both rows of 1.2.3 (its files are not consecutive) are ticked: each file once.
  ASSERT_EQ(scan.rows.size(), 3u);
  // Ticks both rows of 1.2.3 and leaves 1.2.34 out, whose UID begins with the same text. Taking
  // the files once per ticked row would import the two files twice and return 4.
  for (auto& row : scan.rows) row.ticked = row.studyInstanceUID == "1.2.3";
  SQLdb db(kStudyDatabase, kOpenReadWrite, true);
  EXPECT_EQ(ImportListedStudies(db, scan, walk_), 2);
  EXPECT_EQ(Rows("SELECT StudyInstanceUID, StationName FROM Study"), std::vector<std::string>{"1.2.3;FROMFOLDER;"});
  EXPECT_EQ(FilesBelow(Store()).size(), 2u);
  // The import clears the ticks, so a second start with the same list would not store the studies
  // again.
  for (const auto& row : scan.rows) EXPECT_FALSE(row.ticked);
}

TEST_F(ArchiveTest, RegenerationGivesTheRowsOfTheDatabaseItReplaces) {
  // The number goes in as the series, so this study has three series of one image each. With the
  // second study that makes the 2 studies, 4 series and 4 objects expected below.
  for (int i = 1; i <= 3; ++i) WriteObject(source_.file("s/" + std::to_string(i)), Spec("1.2.10", i, 1));
  WriteObject(source_.file("t/1"), Spec("1.2.11", 1, 1, "SMITH"));
  ImportTree(source_.path().string());
  const auto before = AllRows();
  ASSERT_EQ(before.size(), 2u + 4u + 4u);
  {
    // The connection is closed at the end of the block, before the regeneration puts another
    // database in place.
    SQLdb db(kStudyDatabase, kOpenReadWrite, false);
    ASSERT_EQ(db.Exec("DELETE FROM Objects WHERE SOPInstanceUID = '1.2.10.1.1'"), 0);
    // A report cannot be rebuilt from the stored files, so the regeneration has to carry it over
    // from the old database.
    ASSERT_EQ(db.Exec("INSERT INTO Reports (StudyInstanceUID, UserName) VALUES ('1.2.10', 'DR')"), 0);
  }
  // A stale row whose file is gone, and a misplaced file: neither comes back.
  {
    SQLdb db(kStudyDatabase, kOpenReadWrite, false);
    ASSERT_EQ(db.Exec("INSERT INTO Objects (SOPInstanceUID, SeriesInstanceUID, StudyInstanceUID) VALUES "
                      "('9.9', '1.2.10.1', '1.2.10')"), 0);
  }
  // The object is readable, but the folder names do not match the checksums of its UIDs. It must
  // be reported in the log and get no rows.
  WriteObject(Store() + "20240102/00000000/00000000/1.2.12.1.1.dcm", Spec("1.2.12", 1, 1));
  WriteText(Store() + "notes.txt", "x");
  DatabaseRegeneration regeneration;
  // The store holds six files: the four imported ones, the misplaced object and the text file.
  // Five of them count as processed.
  regeneration.FilesTotal = 6;
  ASSERT_TRUE(regeneration.Run(walk_));
  EXPECT_EQ(AllRows(), before);
  EXPECT_EQ(regeneration.FilesProcessed, 5);
  EXPECT_EQ(Rows("SELECT UserName FROM Reports"), std::vector<std::string>{"DR;"});
  // The replaced database is kept as a backup, and the working file must be gone once it has taken
  // the old one's place.
  EXPECT_TRUE(fs::exists(ProgramFolder() + "database/zelvanipacs_db.bak"));
  EXPECT_FALSE(fs::exists(ProgramFolder() + "database/zelvanipacs_regen.db"));
  EXPECT_TRUE(LinesContaining("does not lie where its UIDs place it").size() == 1);
}

TEST_F(ArchiveTest, AStoppedRegenerationLeavesTheDatabaseAsItWas) {
  WriteObject(source_.file("1"), Spec("1.2.13", 1, 1));
  ImportTree(source_.path().string());
  {
    SQLdb db(kStudyDatabase, kOpenReadWrite, false);
    // Makes the database differ from the store. A regeneration that took effect despite the stop
    // would bring the object's row back, so unchanged rows show that nothing was replaced.
    ASSERT_EQ(db.Exec("DELETE FROM Objects"), 0);
  }
  const auto before = AllRows();
  walk_.pendingEvents = [this] { stop_ = true; };
  DatabaseRegeneration regeneration;
  EXPECT_FALSE(regeneration.Run(walk_));
  EXPECT_EQ(AllRows(), before);
  EXPECT_FALSE(fs::exists(ProgramFolder() + "database/zelvanipacs_regen.db"));
}

TEST_F(ArchiveTest, RegenerationKeepsObjectsStoredWhileItWalked) {
  WriteObject(source_.file("1"), Spec("1.2.14", 1, 1));
  ImportTree(source_.path().string());
  // The listener stores an object once the walk has passed: its rows are in the live
  // database only, its file in the store.
  test::TempDir late;
  WriteObject(late.file("2"), Spec("1.2.15", 1, 1));
  bool stored = false;
  // The import inside uses the same walk_ and may therefore call this callback again. The flag is
  // set before the import starts, so that such a nested call returns at once.
  walk_.pendingEvents = [&] {
    if (stored) return;
    stored = true;
    ImportTree(late.path().string());
  };
  DatabaseRegeneration regeneration;
  ASSERT_TRUE(regeneration.Run(walk_));
  // The late study was not in the store when the regeneration began; its rows must reach the new
  // database all the same.
  EXPECT_EQ(Count("Study"), 2u);
  EXPECT_EQ(Count("Objects"), 2u);
}

// Runs the copy against a filled store with its surroundings replaced by callbacks: the deletion
// is only counted, and log lines and messages are collected. The source files thus stay in place
// and can be compared after a move.
class StudyCopyTest : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    // The division is by integers: images 1 and 2 go to series 1 and image 3 to series 2, so the
    // ticked study spans two folders of the store. The object after it belongs to a study that is
    // not ticked and must not be copied.
    for (int i = 1; i <= 3; ++i) WriteObject(source_.file(std::to_string(i)), Spec("1.2.20", 1 + i / 3, i));
    WriteObject(source_.file("4"), Spec("1.2.21", 1, 1));
    ImportTree(source_.path().string());
    // Reads ticked_ and the database afresh at each call, so a test can change the selection, and
    // a study that grows during a run shows up in a later call. The lines are paths relative to
    // the store.
    copy_.checkedStudies = [this](int64_t& size) {
      SQLdb db(kStudyDatabase, kOpenReadOnly, false);
      return StudyFileLines(db, ticked_, size);
    };
    copy_.deleteStudies = [this] {
      ++deletions_;
      return true;
    };
    // Source and destination are both temporary folders and may share a disk, which the real check
    // would refuse.
    copy_.onProgramDisk = [](const std::string&) { return false; };
    copy_.memo = [this](const std::string& text) { memo_.push_back(text); };
    copy_.message = [this](const std::string& text) { messages_.push_back(text); };
  }

  std::string Target(ArchiveCopyKind kind, const std::string& line) {
    return StudyCopy::TargetOf(kind, destination_.path().string(), LocalDate(), line);
  }
  std::vector<std::string> Lines() {
    int64_t size = 0;
    return copy_.checkedStudies(size);
  }

  std::vector<std::string> ticked_{"1.2.20"};
  test::TempDir destination_;
  StudyCopy copy_;
  int deletions_ = 0;
  std::vector<std::string> memo_, messages_;
};

TEST_F(StudyCopyTest, CopyPutsVerifiedCopiesUnderTheDayFolder) {
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  ASSERT_TRUE(copy_.Run(ArchiveCopyKind::Copy, destination_.path().string(), walk_));
  for (const std::string& line : lines) {
    const std::string target = Target(ArchiveCopyKind::Copy, line);
    // The two characters added to the folder's length are the "cp" that begins the day folder's
    // name.
    EXPECT_EQ(target.substr(0, destination_.folder().size() + 2), destination_.folder() + "cp");
    EXPECT_EQ(ReadAll(target), ReadAll(Store() + line)) << line;
  }
  EXPECT_EQ(FilesBelow(destination_.path()).size(), 3u);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(memo_.front(), "Copying 3 files");
  EXPECT_EQ(memo_.back(), "Finished Copying Process.");
  EXPECT_EQ(deletions_, 0);
}

TEST_F(StudyCopyTest, MoveDeletesOnlyAfterEveryCopyMatched) {
  ASSERT_TRUE(copy_.Run(ArchiveCopyKind::Move, destination_.path().string(), walk_));
  EXPECT_EQ(deletions_, 1);
  // The deletion is announced in the entry before the last, after all lines about copying.
  EXPECT_EQ(memo_[memo_.size() - 2], "Deleting 3 files");
  for (const std::string& line : Lines()) EXPECT_TRUE(fs::exists(Target(ArchiveCopyKind::Move, line)));
}

TEST_F(StudyCopyTest, AMoveThatMeetsACorruptedCopyKeepsTheSource) {
  int n = 0;
  // Stands in for the checksum of the finished copy and damages the second one just before it is
  // read. XOR with 0xFF changes every bit, so the byte differs whatever it was, for example 0x41
  // becomes 0xBE. The stream is closed at the end of the block, so the change is on disk when the
  // real checksum is taken.
  copy_.targetCRC = [&n](const std::string& target, uint32_t& crc) {
    if (++n == 2) {  // the medium spoils the second copy
      std::fstream file(target, std::ios::in | std::ios::out | std::ios::binary);
      file.seekg(200);
      const char byte = static_cast<char>(file.get() ^ 0xFF);
      // Reading moved the position on by one, and a stream needs a seek between a read and a
      // write.
      file.seekp(200);
      file.put(byte);
    }
    return DiskFileCRC(target, crc);
  };
  // The run still returns true: the result does not tell of a failed comparison, the message and
  // the log do.
  ASSERT_TRUE(copy_.Run(ArchiveCopyKind::Move, destination_.path().string(), walk_));
  EXPECT_EQ(deletions_, 0);
  EXPECT_EQ(messages_, std::vector<std::string>{"ERROR moving files, please check log file"});
  // Just one entry starts with this text, so the other two copies were compared and found equal.
  EXPECT_EQ(std::count_if(memo_.begin(), memo_.end(), [](auto& m) { return m.rfind("ERROR, comparing", 0) == 0; }), 1);
  for (const std::string& line : Lines()) EXPECT_TRUE(fs::exists(Store() + line));
}

TEST_F(StudyCopyTest, MoveRefusesToDeleteStudiesThatGrewDuringTheRun) {
  bool grown = false;
  walk_.pendingEvents = [&] {
    if (grown) return;
    grown = true;
    test::TempDir late;
    // Adds a fourth file to the ticked study after the run has begun. It has not been copied, so
    // deleting the study then would lose it.
    WriteObject(late.file("5"), Spec("1.2.20", 3, 1));
    ImportTree(late.path().string());
  };
  ASSERT_TRUE(copy_.Run(ArchiveCopyKind::Move, destination_.path().string(), walk_));
  EXPECT_EQ(deletions_, 0);
  EXPECT_EQ(messages_, std::vector<std::string>{"ERROR, the studies changed while moving; nothing deleted"});
}

TEST_F(StudyCopyTest, RefusalsAndEmptyRuns) {
  // Each case has one reason to be turned down: the first has enough space, the second another
  // disk, the third both but no study.
  const struct {
    bool sameDisk;
    uint32_t freeMB;
    std::vector<std::string> ticked;
    std::vector<std::string> messages;
  } cases[] = {
      {true, 1000, {"1.2.20"}, {"ERROR, cannot save to same disk"}},
      {false, 0, {"1.2.20"}, {"ERROR, not enough space in destination: 0 MBytes"}},
      {false, 1000, {}, {"WARNING, no files found!"}},
  };
  for (const auto& c : cases) {
    messages_.clear();
    ticked_ = c.ticked;
    // The callbacks refer to the current case and are replaced in the next pass, before another
    // run uses them.
    copy_.onProgramDisk = [&c](const std::string&) { return c.sameDisk; };
    copy_.freeSpace = [&c](const std::string&) { return c.freeMB; };
    copy_.Run(ArchiveCopyKind::Move, destination_.path().string(), walk_);
    EXPECT_EQ(messages_, c.messages);
  }
  EXPECT_EQ(deletions_, 0);
  EXPECT_TRUE(FilesBelow(destination_.path()).empty());
}

TEST_F(StudyCopyTest, TheSameDiskIsFoundByDevice) {
  // A copy object without the fixture's replacements, so that its own disk check is the one
  // tested.
  StudyCopy plain;
  EXPECT_TRUE(plain.onProgramDisk(ProgramFolder() + "imagebox/../database"));
  std::error_code error;
  // On Linux /dev/shm is usually a file system in memory and so another device. Where it is absent
  // or shares the root's device this part is left out.
  if (fs::is_directory("/dev/shm", error) && !platform::SameDevice("/dev/shm", "/")) {
    EXPECT_FALSE(plain.onProgramDisk("/dev/shm"));
  }
}

TEST_F(StudyCopyTest, CopyWithCRCGivesTheSourceSumAndLeavesNoPartialFile) {
  const std::string line = Lines().front();
  uint32_t crc = 0, expected = 0;
  std::string error;
  ASSERT_TRUE(CopyWithCRC(Store() + line, destination_.file("x.dcm"), crc, error));
  // The sum gathered while copying is compared with one taken from the source file on its own.
  ASSERT_TRUE(CCRC32().FileCRC(Store() + line, expected));
  EXPECT_EQ(crc, expected);
  // The target's folder does not exist and is not created by the copy, so the call fails with an
  // error text and leaves only the first copy behind.
  EXPECT_FALSE(CopyWithCRC(Store() + line, destination_.file("missing/x.dcm"), crc, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(FilesBelow(destination_.path()), std::vector<std::string>{"x.dcm"});
}

}  // namespace
}  // namespace vrk
