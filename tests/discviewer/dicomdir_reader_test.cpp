// The DICOMDIR reader: the study tree of well-formed directories in every encoding, and
// hostile directories (loops, offsets outside the file, cut files, bad lengths) read
// without harm, keeping what could be read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "discviewer/dicomdir_builder.h"
#include "discviewer/dicomdir_loader.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

using test::Bytes;
using test::DicomdirBuilder;
using test::DicomdirStyle;
using test::RecordSpec;

// Builds DICOMDIR files in memory from lists of records, loads them and checks the study tree, the
// study count and the reported problems. A record's next and lower links are indexes into its
// list, -1 for none, which DicomdirBuilder turns into byte offsets. The fixture's Load opens the
// bytes with a new reader and fills the caller's tree and outcome. Damage is done either to the
// records before building or to the finished bytes, at offsets taken from a probe build. The last
// tests call the type, number and modality list helpers directly.
RecordSpec Patient(const std::string& name, const std::string& id, int next, int lower) {
  return {"PATIENT", {{0x00100010, name}, {0x00100020, id}}, next, lower};
}

RecordSpec Study(const std::string& uid, const std::string& date, int next, int lower) {
  return {"STUDY",
          {{0x00080020, date}, {0x00080030, "101010"}, {0x00080050, "ACC" + uid.substr(uid.size() - 1)},
           {0x00081030, "DESC"}, {0x0020000D, uid}, {0x00200010, "1"}},
          next, lower};
}

RecordSpec Series(const std::string& modality, const std::string& number, int next, int lower) {
  return {"SERIES",
          {{0x00080060, modality}, {0x0008103E, "S" + number}, {0x0020000E, "1.2.9." + number},
           {0x00200011, number}},
          next, lower};
}

RecordSpec Image(const std::string& fileID, const std::string& uid, const std::string& number, int next) {
  return {"IMAGE",
          {{0x00041500, fileID}, {0x00041510, "1.2.840.10008.5.1.4.1.1.7"}, {0x00041511, uid},
           {0x00200013, number}},
          next, -1};
}

// Two patients (ZED first in the file), three studies, a study with series CT 10, PR 2,
// CT 1 and MR 3.
std::vector<RecordSpec> SampleRecords() {
  // A record's position here is its index, so inserting or moving one means renumbering the links
  // and the tests that pick records by index. From ADAM, lower 3 leads to studies 3 and 4, lower 5
  // of study 3 to series 5 to 8, and lower 9 of series 5 to images 9 and 11.
  return {
      Patient("ZED^Z", "P2", 1, 2),                     // 0
      Patient("ADAM^A", "P1", -1, 3),                   // 1
      Study("1.2.3.2", "20240102", -1, -1),             // 2 (below ZED, no series)
      Study("1.2.3.1", "20240101", 4, 5),               // 3 (below ADAM)
      Study("1.2.3.3", "20230101", -1, -1),             // 4
      Series("CT", "10", 6, 9),                         // 5
      Series("PR", "2", 7, 12),                         // 6
      Series("CT", "1", 8, 10),                         // 7
      Series("MR", "3", -1, 13),                        // 8
      Image("S10\\IMG0001", "1.2.4.2", "2", 11),        // 9
      Image("S1\\IMG0000", "1.2.4.3", "1", -1),         // 10
      Image("S10\\IMG0000", "1.2.4.1", "1", -1),        // 11
      Image("PR\\IMG0000", "1.2.4.9", "1", -1),         // 12
      {"IMAGE", {{0x00041500, "MR\\IMG0000"}, {0x00041511, "1.2.4.5"}}, -1, -1},  // 13: no number
  };
}

class DicomdirReaderTest : public ::testing::Test {
 protected:
  int32_t Load(const Bytes& bytes, StudyNodes& studies, DicomdirOutcome& outcome,
               int32_t sortOrder = 1) {
    DicomdirReader reader;
    reader.file.OpenBytes(bytes);
    DicomdirOptions options;
    options.mediumFolder = dir_.folder();
    options.imageSortOrder = sortOrder;
    return LoadDicomdirStudies(studies, reader, options, outcome);
  }
  test::TempDir dir_;
};

void ExpectSampleTree(const StudyNodes& studies, const std::string& folder) {
  ASSERT_EQ(studies.size(), 3u);
  // Sorted by patient name: ADAM's two studies (in directory order), then ZED's.
  EXPECT_EQ(studies[0]->PatientName, "ADAM^A");
  EXPECT_EQ(studies[0]->PatientID, "P1");
  EXPECT_EQ(studies[0]->StudyInstanceUID, "1.2.3.1");
  EXPECT_EQ(studies[0]->StudyDate, "20240101");
  EXPECT_EQ(studies[0]->AccessionNumber, "ACC1");
  // The PR series counts here although it is missing from the series below, and the two CT series
  // give one entry.
  EXPECT_EQ(studies[0]->StudyModality, "CT\\PR\\MR");
  EXPECT_EQ(studies[2]->PatientName, "ZED^Z ");  // the padding blank is kept as stored
  EXPECT_EQ(studies[2]->StudyModality, "");
  const DCMStudy& study = *studies[0];
  ASSERT_EQ(study.Series.size(), 3u);  // the PR series is left out
  // Series numbers sort by value: 1, 3, 10. As text, "10" would come before "3".
  EXPECT_EQ(study.Series[0]->SeriesNumber, "1");
  EXPECT_EQ(study.Series[1]->SeriesNumber, "3");
  EXPECT_EQ(study.Series[2]->SeriesNumber, "10");
  EXPECT_EQ(study.Series[2]->SeriesInstanceUID, "1.2.9.10");
  EXPECT_EQ(study.Series[2]->StudyInstanceUID, "1.2.3.1");
  EXPECT_EQ(study.Series[2]->Modality, "CT");
  ASSERT_EQ(study.Series[2]->ImageCount, 2);
  // Directory order without ImageSortOrder 0.
  EXPECT_EQ(study.Series[2]->Images[0]->sopInstanceUID, "1.2.4.2");
  // Backslashes become slashes, and the folder is put in front without a separator, so it must end
  // in one.
  EXPECT_EQ(study.Series[2]->Images[0]->fileName, folder + "S10/IMG0001");
  EXPECT_EQ(study.Series[2]->Images[0]->sopClassUID, "1.2.840.10008.5.1.4.1.1.7");
  EXPECT_EQ(study.Series[1]->Images[0]->sopInstanceUID, "1.2.4.5");
}

TEST_F(DicomdirReaderTest, ReadsTheTreeInEveryEncoding) {
  // The flags are positional: explicit VR, big endian, undefined item lengths, implicit meta
  // group. Big endian is paired with explicit VR only, as DICOM defines no implicit big endian
  // syntax.
  const struct {
    const char* name;
    DicomdirStyle style;
  } cases[] = {
      {"explicit, defined items", {true, false, false, false}},
      {"explicit, undefined items", {true, false, true, false}},
      {"implicit", {false, false, false, false}},
      {"implicit, undefined items", {false, false, true, false}},
      {"big endian", {true, true, false, false}},
      {"implicit meta group", {false, false, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StudyNodes studies;
    DicomdirOutcome outcome;
    Load(DicomdirBuilder(SampleRecords(), c.style).Build(), studies, outcome);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(outcome.problems.empty()) << outcome.problems.front();
    ExpectSampleTree(studies, dir_.folder());
  }
}

TEST_F(DicomdirReaderTest, ImageSortOrderZeroSortsByInstanceNumberThenFileID) {
  StudyNodes studies;
  DicomdirOutcome outcome;
  Load(DicomdirBuilder(SampleRecords(), {}).Build(), studies, outcome, 0);
  const DCMSeries& series = *studies[0]->Series[2];
  EXPECT_EQ(series.Images[0]->sopInstanceUID, "1.2.4.1");
  EXPECT_EQ(series.Images[1]->sopInstanceUID, "1.2.4.2");
}

TEST_F(DicomdirReaderTest, NotADicomFileIsReportedAndGivesNothing) {
  Bytes bytes = DicomdirBuilder(SampleRecords(), {}).Build();
  // The "DICM" prefix follows the 128-byte preamble, so this spoils its first letter and leaves
  // the rest intact.
  bytes[128] = 'X';
  StudyNodes studies;
  DicomdirOutcome outcome;
  EXPECT_EQ(Load(bytes, studies, outcome), 0);
  EXPECT_TRUE(outcome.notDicom);
  EXPECT_TRUE(studies.empty());
  EXPECT_EQ(Load(Bytes(10, 0), studies, outcome), 0);
  EXPECT_TRUE(outcome.notDicom);
}

TEST_F(DicomdirReaderTest, EmptyDirectoryAndRecordsOfOtherTypes) {
  StudyNodes studies;
  DicomdirOutcome outcome;
  EXPECT_EQ(Load(DicomdirBuilder(SampleRecords(), {}).Build(-1), studies, outcome), 0);
  EXPECT_TRUE(outcome.problems.empty());
  // A root record that is no PATIENT is passed over; the padded type is recognised.
  std::vector<RecordSpec> records = SampleRecords();
  // ZED's study is lost with the skipped record, while that record's next link still leads to
  // ADAM, whose two studies make the count.
  records[0].type = "PRIVATE";
  records[1].type = "PATIENT ";
  EXPECT_EQ(Load(DicomdirBuilder(records, {}).Build(), studies, outcome), 2);
}

TEST_F(DicomdirReaderTest, MissingLinksAndClosingElementsKeepTheRecord) {
  std::vector<RecordSpec> records = {
      Patient("A", "1", -1, 1),
      {"STUDY", {{0x0020000D, "1.2"}}, -1, 2},  // no StudyID
      {"SERIES", {{0x00080060, "CT"}}, -1, 3},  // no series number
      Image("IMG1", "1.3", "", -1),
  };
  records[3].omitLinks = true;
  StudyNodes studies;
  DicomdirOutcome outcome;
  ASSERT_EQ(Load(DicomdirBuilder(records, {}).Build(), studies, outcome), 1);
  ASSERT_EQ(studies[0]->Series.size(), 1u);
  EXPECT_EQ(studies[0]->Series[0]->SeriesNumber, "0");
  ASSERT_EQ(studies[0]->Series[0]->ImageCount, 1);
}

TEST_F(DicomdirReaderTest, HostileLinksEndTheirLevelWithAProblem) {
  // Offsets 0 and 1 are placeholders that the loop replaces; the other two are used as written.
  // The first case gives one study because ZED's link to itself never reaches ADAM. In the others
  // the bent link belongs to study 3 or 4, which is itself kept, so all three studies remain.
  const struct {
    const char* name;
    int record;
    bool next;  // bend the next link, else the lower one
    uint32_t offset;
    int32_t studies;
  } cases[] = {
      {"patient chain loops on itself", 0, true, 0, 1},
      {"lower level points back to the root", 3, false, 0, 3},
      {"offset beyond the end", 4, true, 0x7FFFFFF0, 3},
      {"offset inside the preamble", 4, true, 8, 3},
      {"offset into the middle of a record", 4, true, 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RecordSpec> records = SampleRecords();
    // Byte offsets are known only after a build, so an undamaged copy is built first. Links have a
    // fixed width, so bending one leaves the records where the probe found them.
    DicomdirBuilder probe(records, {});
    probe.Build();
    uint32_t offset = c.offset;
    if (std::string(c.name).find("loops") != std::string::npos) offset = probe.Offsets()[0];
    if (std::string(c.name).find("back to the root") != std::string::npos) offset = probe.Offsets()[0];
    // Six bytes in falls within the record's 8-byte item header, where no item starts.
    if (c.offset == 1) offset = probe.Offsets()[4] + 6;
    (c.next ? records[c.record].nextOffset : records[c.record].lowerOffset) = offset;
    StudyNodes studies;
    DicomdirOutcome outcome;
    EXPECT_EQ(Load(DicomdirBuilder(records, {}).Build(), studies, outcome), c.studies);
    EXPECT_FALSE(outcome.problems.empty());
  }
}

TEST_F(DicomdirReaderTest, EveryCutOfTheFileIsReadWithoutHarm) {
  for (DicomdirStyle style : {DicomdirStyle{true, false, false, false}, DicomdirStyle{true, false, true, false},
                              DicomdirStyle{false, false, false, false}}) {
    const Bytes whole = DicomdirBuilder(SampleRecords(), style).Build();
    for (size_t size = 0; size < whole.size(); size += 3) {
      StudyNodes studies;
      DicomdirOutcome outcome;
      const int32_t count = Load(Bytes(whole.begin(), whole.begin() + size), studies, outcome);
      EXPECT_LE(count, 3);
      // Up to 132 bytes, the preamble and prefix, there is no directory to report on. Beyond that,
      // a missing study must come with a problem; a later cut may lose only series or images and
      // leave the count at 3.
      if (size > 132 && count < 3) {
        EXPECT_FALSE(outcome.problems.empty()) << size;
      }
    }
  }
}

TEST_F(DicomdirReaderTest, HugeLengthsInsideARecordAreRefused) {
  // A key whose length runs far past the record: the record is cut short, not read on.
  Bytes bytes = DicomdirBuilder(SampleRecords(), {}).Build();
  DicomdirBuilder probe(SampleRecords(), {});
  probe.Build();
  // The type element's 16-bit length of the third record (a study): 8 bytes of item
  // header, 12 + 10 + 12 bytes of links and flag, then "(0004,1430) CS" and its length.
  const size_t at = probe.Offsets()[2] + 8 + 12 + 10 + 12 + 6;
  // Both bytes are set, so the length is 65535 in either byte order.
  bytes[at] = 0xFF;
  bytes[at + 1] = 0xFF;
  StudyNodes studies;
  DicomdirOutcome outcome;
  // Record 2, ZED's only study, loses its type and drops out; ADAM's two studies remain.
  EXPECT_EQ(Load(bytes, studies, outcome), 2);
  EXPECT_FALSE(outcome.problems.empty());
}

TEST_F(DicomdirReaderTest, UnsafeFileIDsAreSkipped) {
  std::vector<RecordSpec> records = {Patient("A", "1", -1, 1), Study("1.2.3.1", "20240101", -1, 2),
                                     Series("CT", "1", -1, 3)};
  // Refused are parent steps, a leading backslash, an empty part, a "." part and a blank inside a
  // part; only the last ID is accepted.
  const char* ids[] = {"..\\..\\etc\\passwd", "\\ETC\\PASSWD", "A\\\\B", "A\\.\\B", "A B", "OK\\IMG1"};
  // Before each push, records.size() is the index the new image will take, so size() + 1 names its
  // successor: the first image is record 3 and links to 4. The last gets -1.
  for (size_t i = 0; i < std::size(ids); ++i)
    records.push_back(Image(ids[i], "1.2." + std::to_string(i), "1", i + 1 < std::size(ids) ? int(records.size()) + 1 : -1));
  StudyNodes studies;
  DicomdirOutcome outcome;
  ASSERT_EQ(Load(DicomdirBuilder(records, {}).Build(), studies, outcome), 1);
  const DCMSeries& series = *studies[0]->Series[0];
  ASSERT_EQ(series.ImageCount, 1);
  EXPECT_EQ(series.Images[0]->fileName, dir_.folder() + "OK/IMG1");
  EXPECT_EQ(outcome.problems.size(), 5u);
}

TEST(DicomdirTypeTest, PaddingBlankIsIgnored) {
  EXPECT_FALSE(DicomdirTypeDiffers("PATIENT", "PATIENT "));
  EXPECT_FALSE(DicomdirTypeDiffers("SERIES", "SERIES"));
  EXPECT_TRUE(DicomdirTypeDiffers("SERIES", "SERIESX"));
  EXPECT_TRUE(DicomdirTypeDiffers("SERIES", ""));
  EXPECT_TRUE(DicomdirTypeDiffers("PATIENT", "PRIVATE "));
}

TEST(DicomdirIntTest, ParsesAsTheDirectoryWritesNumbers) {
  // Empty and unreadable text both give 0, so the result cannot tell them from a written zero. A
  // value too large for 32 bits stops at INT32_MAX instead of wrapping.
  const std::pair<const char*, int32_t> cases[] = {
      {"12", 12}, {"  7 ", 7}, {"-3", -3}, {"+4", 4}, {"", 0}, {"x1", 0}, {"99999999999", INT32_MAX}};
  for (const auto& [text, value] : cases) EXPECT_EQ(DicomdirIntOf(text), value) << text;
}

TEST(ModalityListTest, EachModalityOnceBySubstring) {
  TDirSeries series(4);
  // "US" is found inside "IVUS" and left out, so order matters: with US first, both would be
  // listed.
  const char* modalities[] = {"IVUS", "US", "CT", "CT"};
  for (size_t i = 0; i < 4; ++i) series[i].Modality = modalities[i];
  EXPECT_EQ(ModalityList(series), "IVUS\\CT");
}

// A hundred thousand series of distinct modalities made the list's growing text be
// searched once per series; the list is bounded and keeps the first modalities.
TEST(ModalityListTest, ManyDistinctModalitiesGiveABoundedList) {
  TDirSeries series(100000);
  for (size_t i = 0; i < series.size(); ++i) series[i].Modality = "M" + std::to_string(i);
  const std::string list = ModalityList(series);
  EXPECT_LE(list.size(), kMaxModalityList);
  // The longest entry is seven characters, a separator and "M99999", so a list that stops for lack
  // of room ends fewer than eight characters short of the limit.
  EXPECT_GT(list.size(), kMaxModalityList - 8);
  EXPECT_EQ(list.rfind("M0\\M1\\M2\\", 0), 0u);
  series.assign(3, SeriesStruct{});
  // A single modality of twice the limit is cut to exactly the limit, which leaves no room for CT.
  series[0].Modality = std::string(2 * kMaxModalityList, 'X');
  series[1].Modality = "CT";
  EXPECT_EQ(ModalityList(series), std::string(kMaxModalityList, 'X'));
}

}  // namespace
}  // namespace vrk
