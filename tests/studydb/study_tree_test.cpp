/*
 * Loads the study list, the series of a study and the images of a series from a test database, and
 * checks their content, order and ownership. Rows come from direct inserts, or from objects
 * received and imported as in real use when files matter. Cargadb fills a list of studies,
 * CargarSeries fills one study and, when asked, its images, and CargarImagenes fills one series.
 * The sort choice and the display setup are shared by the whole process, so the fixture resets
 * them around each test. The last part probes freed memory to show that nodes release what they
 * own.
 */
#include "studydb/study_tree.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "support/address_sanitizer.h"
#if defined(VRK_TEST_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

#include "query_rows.h"
#include "store_fixture.h"
#include "studydb/display_setup.h"
#include "studydb/study_list.h"

namespace vrk::test {
namespace {

namespace fs = std::filesystem;

// The sort choice and the display setup live outside the fixture object, so without these resets a
// click or an order set in one test would change the next one. The base store is set up first and
// torn down last.
class StudyTreeTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ResetStudySort();
    SetDisplaySetup(DisplaySetup());
  }
  void TearDown() override {
    ResetStudySort();
    SetDisplaySetup(DisplaySetup());
    StoreTest::TearDown();
  }
  // Several fields are derived from the UID, so a value read into the wrong study or field shows:
  // "1.1" gives "ID1.1", "A1.1" and "D1.1". The reportTS text is what later comes back as the
  // number ReportStatus.
  void AddStudy(const std::string& uid, const std::string& name, const std::string& date, const std::string& time,
                const std::string& reportTS = "") {
    InsertRow("Study", {{"StudyInstanceUID", uid}, {"PatientName", name}, {"PatientID", "ID" + uid},
                        {"StudyDate", date}, {"StudyTime", time}, {"ReportTS", reportTS},
                        {"StudyModality", "CT-SR"}, {"StudyPath", "0000ABCD"}, {"PatientSex", "F"},
                        {"PatientBD", "19700101"}, {"AccessionNumber", "A" + uid}, {"StudyDescription", "D" + uid}});
  }
  static std::vector<std::string> UIDsOf(const StudyNodes& list) {
    std::vector<std::string> uids;
    for (const auto& study : list) uids.push_back(study->StudyInstanceUID);
    return uids;
  }
  static std::vector<std::string> UIDsOf(const DCMSeries& series) {
    std::vector<std::string> uids;
    for (const auto& image : series.Images) uids.push_back(image->sopInstanceUID);
    return uids;
  }
};

TEST_F(StudyTreeTest, StudyListIsFilledAndSorted) {
  AddStudy("1.1", "ZED^A", "20240102", "080000", "4");
  AddStudy("1.2", "\xC9" "BERT^B", "20240101", "090000", "");
  AddStudy("1.3", "ZED", "20240102", "070000", "x");
  // The list is held outside the test and outlives it, which is why it is cleared at the end.
  StudyNodes& list = StudyList();
  list.push_back(std::make_unique<DCMStudy>());  // whatever was shown before goes

  EXPECT_EQ(Cargadb(list, "SELECT * FROM STUDY ORDER BY PatientName", {}, true), 3);
  // "ZED" is a prefix of "ZED^A" and comes first. The byte 0xC9 is 201 unsigned, above 'Z' at 90,
  // so that name comes last; compared as signed char it would be -55 and come first.
  EXPECT_EQ(UIDsOf(list), (std::vector<std::string>{"1.3", "1.1", "1.2"}));  // bytes unsigned, prefix first
  const DCMStudy& zed = *list[1];
  EXPECT_EQ(zed.PatientID, "ID1.1");
  EXPECT_EQ(zed.PatientSex, "F");
  EXPECT_EQ(zed.PatientBD, "19700101");
  EXPECT_EQ(zed.StudyDate, "20240102");
  EXPECT_EQ(zed.StudyTime, "080000");
  EXPECT_EQ(zed.StudyModality, "CT-SR");
  EXPECT_EQ(zed.StudyDescription, "D1.1");
  EXPECT_EQ(zed.AccessionNumber, "A1.1");
  EXPECT_EQ(zed.StudyPath, "0000ABCD");
  EXPECT_EQ(zed.ReportStatus, 4);
  // This study was stored with "x" as its report text, and text that is no number reads as 0.
  EXPECT_EQ(list[0]->ReportStatus, 0);
  EXPECT_TRUE(zed.Series.empty());

  ClickStudySortColumn(kSortStudyDate);
  EXPECT_EQ(Cargadb(list, "SELECT * FROM Study", {}, true), 3);
  EXPECT_EQ(UIDsOf(list), (std::vector<std::string>{"1.2", "1.3", "1.1"}));  // date, then time
  // The last argument gives the direction: false turns the same date and time order round, without
  // touching the column chosen by the click.
  EXPECT_EQ(Cargadb(list, "SELECT * FROM Study", {}, false), 3);
  EXPECT_EQ(UIDsOf(list), (std::vector<std::string>{"1.1", "1.3", "1.2"}));

  // The pattern is bound to the placeholder, and LIKE ignores the case of ASCII letters, so "zed%"
  // finds both "ZED" and "ZED^A".
  EXPECT_EQ(Cargadb(list, "SELECT * FROM Study WHERE PatientName LIKE ?", {"zed%"}, true), 2);
  list.clear();
}

// A column added to the table, or a statement that names the columns in its own order,
// shifts no field into another.
TEST_F(StudyTreeTest, StudiesAreReadByColumnName) {
  {
    // The inner block ends this writing connection before the row is added and the list is read.
    SQLdb db(kStudyDatabase, kOpenReadWrite, false);
    ASSERT_EQ(db.Exec("DROP TABLE Study"), 0);
    ASSERT_EQ(db.Exec("CREATE TABLE Study (Extra TEXT, ReportTS TEXT, PatientBD TEXT, PatientSex TEXT, "
                      "PatientName TEXT, PatientID TEXT, StudyPath TEXT, StudyModality TEXT, AccessionNumber TEXT, "
                      "StudyDescription TEXT, StudyTime TEXT, StudyDate TEXT, StudyInstanceUID TEXT PRIMARY KEY)"),
              0);
  }
  AddStudy("1.1", "ZED^A", "20240102", "080000", "3");
  // The second statement puts the columns in an order of its own and writes studydate in lower
  // case, yet the same fields must be filled from both.
  const char* statements[] = {
      "SELECT * FROM Study",
      "SELECT studydate, PatientName, StudyInstanceUID, PatientID, StudyTime, ReportTS, StudyModality, StudyPath, "
      "PatientSex, PatientBD, AccessionNumber, StudyDescription FROM Study"};
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    StudyNodes list;
    ASSERT_EQ(Cargadb(list, sql, {}, true), 1);
    const DCMStudy& study = *list[0];
    EXPECT_EQ(study.StudyInstanceUID, "1.1");
    EXPECT_EQ(study.PatientName, "ZED^A");
    EXPECT_EQ(study.PatientID, "ID1.1");
    EXPECT_EQ(study.PatientSex, "F");
    EXPECT_EQ(study.PatientBD, "19700101");
    EXPECT_EQ(study.StudyDate, "20240102");
    EXPECT_EQ(study.StudyTime, "080000");
    EXPECT_EQ(study.StudyModality, "CT-SR");
    EXPECT_EQ(study.StudyDescription, "D1.1");
    EXPECT_EQ(study.AccessionNumber, "A1.1");
    EXPECT_EQ(study.StudyPath, "0000ABCD");
    EXPECT_EQ(study.ReportStatus, 3);
  }
}

TEST_F(StudyTreeTest, FailuresLeaveAnEmptyList) {
  AddStudy("1.1", "A", "20240101", "");
  StudyNodes list;
  // A node is put in before each failing call, so a loader that returned early without clearing
  // would leave it behind. The first failure is in the statement; the second is in opening the
  // database, whose file has been removed.
  list.push_back(std::make_unique<DCMStudy>());
  EXPECT_EQ(Cargadb(list, "SELECT * FROM Nowhere", {}, true), 0);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(LinesContaining("ERROR, Query Cargadb, no such table: Nowhere").size(), 1u);
  list.push_back(std::make_unique<DCMStudy>());
  fs::remove(DatabasePath());
  EXPECT_EQ(Cargadb(list, "SELECT * FROM Study", {}, true), 0);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(LinesContaining("ERROR, Couldn't open zelvani database").size(), 1u);
}

TEST_F(StudyTreeTest, SortColumnsAndClicks) {
  DCMStudy a, b;
  a.PatientName = "DOE";
  b.PatientName = "DOE^J";
  a.StudyDate = b.StudyDate = "20240101";
  a.StudyTime = "2";
  b.StudyTime = "1";
  a.PatientID = "\xE9";
  b.PatientID = "z";
  EXPECT_TRUE(CompareStudiesBy(kSortPatientName, a, b));
  EXPECT_FALSE(CompareStudiesBy(kSortPatientName, b, a));
  EXPECT_TRUE(CompareStudiesBy(kSortStudyDate, b, a));
  // The byte 0xE9 is 233 unsigned and so comes after 'z' at 122.
  EXPECT_TRUE(CompareStudiesBy(kSortPatientID, b, a));
  // For an unknown column neither study comes before the other. They count as equal, which keeps
  // the comparison valid for a sort.
  EXPECT_FALSE(CompareStudiesBy(7, a, b));
  EXPECT_FALSE(CompareStudiesBy(7, b, a));

  EXPECT_EQ(CurrentStudySort().column, kSortPatientName);
  EXPECT_TRUE(CurrentStudySort().ascending);
  // A click on the current column reverses it; a click on another column starts that one
  // ascending.
  ClickStudySortColumn(kSortPatientName);
  EXPECT_FALSE(CurrentStudySort().ascending);
  ClickStudySortColumn(kSortStudyDate);
  EXPECT_EQ(CurrentStudySort().column, kSortStudyDate);
  EXPECT_TRUE(CurrentStudySort().ascending);
  EXPECT_TRUE(CompareStudies(b, a));
}

TEST_F(StudyTreeTest, SeriesComeInNumberOrderWithoutPresentationStates) {
  InsertRow("Study", {{"StudyInstanceUID", "1.5"}});
  // Number "x" counts as 0, and 9 precedes 10 because the order is numeric. The PR series is
  // neither counted nor listed. Series 3 gets no object: it is counted but not listed. That gives
  // a result of 4 with three nodes: x, 9, 10.
  const std::pair<std::string, std::string> series[] = {{"10", "CT"}, {"9", "CT"}, {"x", "MR"}, {"2", "PR"}, {"3", "CT"}};
  for (const auto& [number, modality] : series) {
    const std::string uid = "1.5." + number;
    InsertRow("Series", {{"SeriesInstanceUID", uid}, {"StudyInstanceUID", "1.5"}, {"SeriesNumber", number},
                         {"Modality", modality}, {"SeriesPath", "20240101/0000000A/0000000B"}});
    if (number != "3")
      InsertRow("Objects", {{"SOPInstanceUID", uid + ".1"}, {"SeriesInstanceUID", uid}, {"StudyInstanceUID", "1.5"}});
  }
  InsertRow("Objects", {{"SOPInstanceUID", "1.5.10.2"}, {"SeriesInstanceUID", "1.5.10"}, {"StudyInstanceUID", "1.5"}});
  SQLdb db(kStudyDatabase, kOpenReadOnly, false);
  DCMStudy study;
  study.StudyInstanceUID = "1.5";
  study.Series.push_back(std::make_unique<DCMSeries>());
  EXPECT_EQ(CargarSeries(db, study, false, nullptr), 4);  // the empty series 3 counts, PR does not
  ASSERT_EQ(study.Series.size(), 3u);
  EXPECT_EQ(study.Series[0]->SeriesInstanceUID, "1.5.x");
  EXPECT_EQ(study.Series[1]->SeriesInstanceUID, "1.5.9");
  EXPECT_EQ(study.Series[2]->SeriesInstanceUID, "1.5.10");
  EXPECT_EQ(study.Series[2]->ImageCount, 2);
  EXPECT_EQ(study.Series[2]->StudyInstanceUID, "1.5");
  // The stored path has no slash at its end; the loader adds it, so a file name can be appended
  // directly.
  EXPECT_EQ(study.Series[2]->Folder, "20240101/0000000A/0000000B/");
  EXPECT_TRUE(study.Series[2]->Images.empty());
}

// A table whose columns stand in another order, with one more before them, is read
// the same: the rows are taken by column name.
TEST_F(StudyTreeTest, SeriesAndImagesAreReadByColumnName) {
  {
    SQLdb db(kStudyDatabase, kOpenReadWrite, false);
    ASSERT_EQ(db.Exec("DROP TABLE Series"), 0);
    ASSERT_EQ(db.Exec("CREATE TABLE Series (Extra TEXT, SeriesPath TEXT, Modality TEXT, SeriesDescription TEXT, "
                      "SeriesTime TEXT, SeriesDate TEXT, SeriesNumber TEXT, StudyInstanceUID TEXT, "
                      "SeriesInstanceUID TEXT)"),
              0);
    ASSERT_EQ(db.Exec("DROP TABLE Objects"), 0);
    ASSERT_EQ(db.Exec("CREATE TABLE Objects (Extra TEXT, SOPClassUID TEXT, StudyInstanceUID TEXT, "
                      "SeriesInstanceUID TEXT, SOPInstanceUID TEXT, ConvolutionKernel TEXT, AcquisitionNumber TEXT, "
                      "ImageNumber TEXT, SliceLocation TEXT, AcquisitionTime TEXT)"),
              0);
  }
  InsertRow("Series", {{"Extra", "x"}, {"SeriesInstanceUID", "1.7.1"}, {"StudyInstanceUID", "1.7"},
                       {"SeriesNumber", "4"}, {"SeriesDate", "20240101"}, {"SeriesTime", "101010"},
                       {"SeriesDescription", "AXIAL"}, {"Modality", "CT"}, {"SeriesPath", "20240101/0000000A/0000000B"}});
  InsertRow("Objects", {{"Extra", "x"}, {"SOPInstanceUID", "1.7.1.1"}, {"SOPClassUID", kCTImageStorage},
                        {"SeriesInstanceUID", "1.7.1"}, {"StudyInstanceUID", "1.7"}});
  SQLdb db(kStudyDatabase, kOpenReadOnly, false);
  DCMStudy study;
  study.StudyInstanceUID = "1.7";
  ASSERT_EQ(CargarSeries(db, study, false, nullptr), 1);
  ASSERT_EQ(study.Series.size(), 1u);
  const DCMSeries& series = *study.Series[0];
  EXPECT_EQ(series.SeriesInstanceUID, "1.7.1");
  EXPECT_EQ(series.SeriesNumber, "4");
  EXPECT_EQ(series.SeriesDate, "20240101");
  EXPECT_EQ(series.SeriesTime, "101010");
  EXPECT_EQ(series.SeriesDescription, "AXIAL");
  EXPECT_EQ(series.Modality, "CT");
  EXPECT_EQ(series.Folder, "20240101/0000000A/0000000B/");
  EXPECT_EQ(series.ImageCount, 1);
  // A series filled by hand with its two UIDs and its folder is enough for CargarImagenes; it need
  // not come from CargarSeries.
  DCMSeries images;
  images.StudyInstanceUID = "1.7";
  images.SeriesInstanceUID = "1.7.1";
  images.Folder = series.Folder;
  ASSERT_EQ(CargarImagenes(db, images, nullptr), 1);
  EXPECT_EQ(images.Images[0]->sopInstanceUID, "1.7.1.1");
  EXPECT_EQ(images.Images[0]->sopClassUID, kCTImageStorage);
}

TEST_F(StudyTreeTest, ImagesFollowTheSortOrderSetting) {
  InsertRow("Series", {{"SeriesInstanceUID", "1.6.1"}, {"StudyInstanceUID", "1.6"}, {"SeriesPath", "20240101/0000000A/0000000B/"}});
  // uid, kernel, acquisition, image, slice, acquisition time
  const std::vector<std::vector<std::string>> objects = {
      {"1.6.1.1", "B30", "2", "1", "-5.5", "100002"}, {"1.6.1.2", "B30", "1", "2", "10", "100001"},
      {"1.6.1.3", "B30", "1", "10", "-10", "100003"}, {"1.6.1.4", "A10", "3", "3", "0", "100000"}};
  for (const auto& o : objects)
    InsertRow("Objects", {{"SOPInstanceUID", o[0]}, {"SeriesInstanceUID", "1.6.1"}, {"StudyInstanceUID", "1.6"},
                          {"ConvolutionKernel", o[1]}, {"AcquisitionNumber", o[2]}, {"ImageNumber", o[3]},
                          {"SliceLocation", o[4]}, {"AcquisitionTime", o[5]}});
  // The kernel decides first, so A10 (image 4) leads in all five orders. Among the B30 images,
  // order 1 goes by acquisition and then image number: (1,2), (1,10), (2,1). Order 2 goes by image
  // number: 1, 2, 10. Order 3 goes by rising slice location: -10, -5.5, 10. Orders 4 and 5 expect
  // images 2, 1, 3, which is falling slice location as well as rising acquisition time.
  const std::pair<int32_t, std::vector<std::string>> orders[] = {
      {1, {"1.6.1.4", "1.6.1.2", "1.6.1.3", "1.6.1.1"}},
      {2, {"1.6.1.4", "1.6.1.1", "1.6.1.2", "1.6.1.3"}},
      {3, {"1.6.1.4", "1.6.1.3", "1.6.1.1", "1.6.1.2"}},
      {4, {"1.6.1.4", "1.6.1.2", "1.6.1.1", "1.6.1.3"}},
      {5, {"1.6.1.4", "1.6.1.2", "1.6.1.1", "1.6.1.3"}},
  };
  SQLdb db(kStudyDatabase, kOpenReadOnly, false);
  DCMSeries series;
  series.StudyInstanceUID = "1.6";
  series.SeriesInstanceUID = "1.6.1";
  series.Folder = "20240101/0000000A/0000000B/";
  for (const auto& [order, expected] : orders) {
    SetDisplaySetup({order});
    // The setting takes effect at the next load, and the same series is reused: a load replaces
    // the images of the one before, so the count stays 4.
    EXPECT_EQ(CargarImagenes(db, series, nullptr), 4);
    EXPECT_EQ(UIDsOf(series), expected) << "order " << order;
  }
  // No file behind the rows: listed where the program's own store would hold them.
  EXPECT_EQ(series.Images[0]->fileName, ProgramFolder() + "imagebox/20240101/0000000A/0000000B/1.6.1.4.dcm");
  EXPECT_EQ(series.Images[0]->numberOfFrames, 1);
  // Five loads of four images without a readable file log one line per image, 5 x 4 = 20.
  EXPECT_EQ(LinesContaining("ERROR, CargarImagenes, reading DICOM Header for: ").size(), 20u);
}

TEST_F(StudyTreeTest, ImagesAreFoundUnderEitherRootWithTheirFrames) {
  UseSeparateRoots();
  ObjectSpec multi = ObjectAt(1, 1, 1);
  DcmObj ds = MakeObject(multi);
  // This tag is the number of frames. "12" is read as 12, while the text "many" in the next object
  // falls back to 1.
  ds.SetTag(0x0028, 0x0008, "12");
  ASSERT_TRUE(ReceiveObject(ds, "AE").accepted);
  ObjectSpec odd = ObjectAt(1, 1, 2);
  DcmObj notNumber = MakeObject(odd);
  notNumber.SetTag(0x0028, 0x0008, "many");
  ASSERT_TRUE(ReceiveObject(notNumber, "AE").accepted);
  const std::string imported = Import(ObjectAt(1, 2, 1));

  SQLdb db(kStudyDatabase, kOpenReadOnly, false);
  DCMStudy study;
  study.StudyInstanceUID = multi.study;
  EXPECT_EQ(CargarSeries(db, study, true, nullptr), 2);
  ASSERT_EQ(study.Series.size(), 2u);
  ASSERT_EQ(study.Series[0]->Images.size(), 2u);
  EXPECT_EQ(study.Series[0]->ImageCount, 2);
  // Searching backwards from position 0 can only match at the start, so a result of 0 means the
  // name begins with the store folder.
  EXPECT_EQ(study.Series[0]->Images[0]->fileName.rfind(ProgramFolder() + "store/", 0), 0u);
  EXPECT_EQ(study.Series[0]->Images[0]->numberOfFrames, 12);
  EXPECT_EQ(study.Series[0]->Images[1]->numberOfFrames, 1);
  EXPECT_EQ(study.Series[0]->Images[0]->sopClassUID, kCTImageStorage);
  EXPECT_EQ(study.Series[1]->Images[0]->fileName, imported);
  EXPECT_TRUE(LinesContaining("ERROR").empty());
}

TEST_F(StudyTreeTest, DocumentsOpenInsteadOfBeingListed) {
  ObjectSpec fields = ObjectAt(1, 1, 1);
  fields.sopClass = "1.2.840.10008.5.1.4.1.1.104.1";
  DcmObj pdf = MakeObject(fields);
  pdf.SetTag(0x0042, 0x0012, "application/pdf");
  const std::string document = "%PDF-1.4 test";
  pdf.InsertTag(std::make_unique<DcmTag>(0x0042, 0x0011, static_cast<uint32_t>(document.size()),
                                         reinterpret_cast<const uint8_t*>(document.data()), "OB"));
  ASSERT_TRUE(ReceiveObject(pdf, "AE").accepted);
  SQLdb db(kStudyDatabase, kOpenReadOnly, false);
  DCMStudy study;
  study.StudyInstanceUID = fields.study;
  EXPECT_EQ(CargarSeries(db, study, true, nullptr), 1);
  ASSERT_EQ(study.Series.size(), 1u);  // without an opener it is listed like an image
  EXPECT_EQ(study.Series[0]->Images[0]->sopInstanceUID, fields.sop);

  struct Opened {
    std::string sop, sopClass, document;
  };
  std::vector<Opened> opened;
  // The opener copies what the checks need into strings, as it is handed the object only by
  // reference for the length of the call.
  const DocumentOpener opener = [&opened](const DcmObj& object, const std::string& sopClassUID) {
    const DcmTag* document = object.FindTag(0x0042, 0x0011);
    opened.push_back({object.GetString(0x0008, 0x0018), sopClassUID,
                      document ? std::string(document->data.begin(), document->data.end()) : ""});
  };
  // The series still counts in the result although it is not listed, because its row and its
  // object are in the database.
  EXPECT_EQ(CargarSeries(db, study, true, opener), 1);
  EXPECT_TRUE(study.Series.empty());  // its only object went to the viewer
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].sop, fields.sop);
  EXPECT_EQ(opened[0].sopClass, fields.sopClass);
  // Only the first 13 bytes are compared: DICOM values have an even length, so the stored document
  // may carry a padding byte at its end.
  EXPECT_EQ(opened[0].document.substr(0, document.size()), document);
  EXPECT_FALSE(fs::exists(ProgramFolder() + "work"));  // nothing written or started here

  // A document whose file cannot be read goes nowhere, and is not listed either.
  const std::string file =
      FindObjectFile(SeriesFolderOf(fields.date, CRC32Key(fields.study), CRC32Key(fields.series)), fields.sop);
  ASSERT_FALSE(file.empty());
  // Ten bytes are fewer than the 128-byte preamble of a DICOM file, so no object can be read from
  // it. The rows remain, so the series is still counted, and the opener is not called again.
  fs::resize_file(file, 10);
  EXPECT_EQ(CargarSeries(db, study, true, opener), 1);
  EXPECT_TRUE(study.Series.empty());
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(StudyTreeTest, StructuredReportsAreSeenInTheModalities) {
  // The match is case-sensitive: "SR" counts alone or beside another modality, "sr" does not.
  const std::pair<std::string, bool> cases[] = {{"CT-SR", true}, {"SR", true}, {"sr", false}, {"CT-MR", false}, {"", false}};
  for (const auto& [modalities, hasSR] : cases) {
    DCMStudy study;
    study.StudyModality = modalities;
    EXPECT_EQ(StudyHasSR(study), hasSR) << modalities;
  }
}

// Whether the memory of a block has been given back. AddressSanitizer poisons what is
// freed; elsewhere a block of kOwnBlock bytes, above glibc's largest mmap threshold,
// lives in a mapping of its own, which free unmaps.
#if defined(VRK_TEST_ADDRESS_SANITIZER)
constexpr size_t kOwnBlock = 4096;
bool IsReleased(const void* block) { return __asan_address_is_poisoned(block) != 0; }
#else
constexpr size_t kOwnBlock = size_t{40} << 20;
// mincore needs an address on a page boundary, hence the rounding down; the mask works because
// page sizes are powers of two. It fails with ENOMEM when the page is not mapped, which is how a
// released block shows. Ask soon after the release, as a new mapping at the same address would
// read as still held.
bool IsReleased(const void* block) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  unsigned char resident = 0;
  void* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(block) & ~(page - 1));
  return mincore(start, page, &resident) != 0 && errno == ENOMEM;
}
#endif

// A series of images and display states, each holding a block whose release shows that
// the node went; the blocks are reserved, never touched, so they cost no memory.
std::unique_ptr<DCMSeries> SeriesWithBlocks(std::vector<const void*>& blocks) {
  auto series = std::make_unique<DCMSeries>();
  for (int i = 0; i < 2; ++i) {
    auto image = std::make_unique<TImages>();
    // Reserving allocates the block but leaves the frame empty, so data() gives its address while
    // nothing is written to it. The address stays the same when the image's unique_ptr is moved
    // into the list.
    image->LFrames.emplace_back().reserve(kOwnBlock);
    blocks.push_back(image->LFrames.back().data());
    auto presentation = std::make_unique<DCMPresentation>();
    presentation->image = image.get();
    auto annotation = std::make_unique<Annotation>();
    annotation->text.reserve(kOwnBlock);
    blocks.push_back(annotation->text.data());
    presentation->annotations.push_back(std::move(annotation));
    presentation->annotations.push_back(nullptr);
    series->Images.push_back(std::move(image));
    series->Presentations.push_back(std::move(presentation));
  }
  series->Images.push_back(nullptr);
  return series;
}

bool AllReleased(const std::vector<const void*>& blocks) {
  return std::all_of(blocks.begin(), blocks.end(), IsReleased);
}
// This is not the opposite of AllReleased: a partly released set fails both. Both are true for an
// empty list, so the blocks must be recorded first.
bool NoneReleased(const std::vector<const void*>& blocks) {
  return std::none_of(blocks.begin(), blocks.end(), IsReleased);
}

// A study owns its series, and each series its display states and images: destroying
// the study, or replacing its series or a series' images, releases all they held;
// null entries anywhere are passed over.
TEST_F(StudyTreeTest, NodesOwnTheirParts) {
  std::vector<const void*> first, second;
  auto study = std::make_unique<DCMStudy>();
  study->Series.push_back(nullptr);
  study->Series.push_back(SeriesWithBlocks(first));
  study->Series.push_back(SeriesWithBlocks(second));
  StudyNodes list;
  list.push_back(std::move(study));
  list.push_back(nullptr);
  EXPECT_TRUE(NoneReleased(first));
  EXPECT_TRUE(NoneReleased(second));
  // Clearing the list has to reach through study, series, images and states down to the
  // annotations for all eight blocks to go.
  list.clear();
  EXPECT_TRUE(AllReleased(first));
  EXPECT_TRUE(AllReleased(second));

  // The loaders rebuild what they fill.
  InsertRow("Series", {{"SeriesInstanceUID", "1.7.1"}, {"StudyInstanceUID", "1.7"}, {"SeriesPath", "20240101/0000000A/0000000B/"}});
  InsertRow("Objects", {{"SOPInstanceUID", "1.7.1.1"}, {"SeriesInstanceUID", "1.7.1"}, {"StudyInstanceUID", "1.7"}});
  SQLdb db(kStudyDatabase, kOpenReadOnly, false);
  std::vector<const void*> replacedSeries, replacedImages;
  DCMStudy loaded;
  loaded.StudyInstanceUID = "1.7";
  // The old series has no row in the database, so it can only vanish by being replaced; its blocks
  // must be gone after the load.
  loaded.Series.push_back(SeriesWithBlocks(replacedSeries));
  EXPECT_EQ(CargarSeries(db, loaded, false, nullptr), 1);
  EXPECT_TRUE(AllReleased(replacedSeries));
  ASSERT_EQ(loaded.Series.size(), 1u);

  // The reference stays valid below because CargarImagenes rebuilds the images inside this series,
  // not the study's list of series.
  DCMSeries& series = *loaded.Series[0];
  auto image = std::make_unique<TImages>();
  image->LFrames.emplace_back().reserve(kOwnBlock);
  replacedImages.push_back(image->LFrames.back().data());
  series.Images.push_back(std::move(image));
  EXPECT_EQ(CargarImagenes(db, series, nullptr), 1);
  EXPECT_TRUE(AllReleased(replacedImages));
  EXPECT_EQ(series.Images[0]->sopInstanceUID, "1.7.1.1");
}

}  // namespace
}  // namespace vrk::test
