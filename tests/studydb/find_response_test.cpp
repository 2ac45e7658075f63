/*
 * Checks how a row of query results becomes a DICOM response: names and values are paired by
 * position, each name is mapped to a tag, and values are padded to even length. Most tests write
 * field lists and rows by hand in the form QuerySQL produces, with names separated by a comma and
 * a space and values each closed by a semicolon. One test runs a real query and takes its response
 * through the network encoding and back. The rest cover a row's UID, the maps from names to tags
 * and the summary of a single study; tests that read a database call CreateDB themselves.
 */
#include "studydb/find_response.h"

#include "core/buf_data.h"
#include "query_rows.h"
#include "studydb/find_query.h"
#include "studydb_fixture.h"

namespace vrk::test {
namespace {

// Each element as "(GGGG,EEEE)=value bytes", in list order.
std::vector<std::string> Elements(const DcmObj& response) {
  // Values are copied byte for byte with their padding, so expected texts must include the
  // trailing space or zero byte.
  std::vector<std::string> out;
  for (const auto& tag : response.tags)
    out.push_back(ElementKey(tag->group, tag->element) + "=" + std::string(tag->data.begin(), tag->data.end()));
  return out;
}

using FindResponseTest = StudyDbTest;

struct ResponseCase {
  std::string level;
  std::string fields;
  std::string row;
  std::vector<std::string> expected;
};

TEST_F(FindResponseTest, ElementsStandInFieldOrderWithTheLevelInTagOrder) {
  using namespace std::string_literals;
  // Odd lengths are padded by one byte: STUDY gets a space, the UID 1.2.3 a zero byte, and 1.22
  // stays as it is. The s suffix matters, because an ordinary literal would end at that zero byte
  // when made into a string. Only the level is placed by tag number; in the SERIES case
  // (0020,0011) comes before (0008,103E) because the fields do.
  const ResponseCase cases[] = {
      {"STUDY", "StudyDate, PatientName, StudyInstanceUID ", "20240101;DOE^JOHN;1.2.3;",
       {"(0008,0020)=20240101", "(0008,0052)=STUDY ", "(0010,0010)=DOE^JOHN", "(0020,000D)=1.2.3\0"s}},
      {"STUDY", "StudyDate, StudyTime ", "20240101;10150;",
       {"(0008,0020)=20240101", "(0008,0030)=10150 ", "(0008,0052)=STUDY "}},
      {"IMAGE", "SOPInstanceUID, StudyInstanceUID, SeriesInstanceUID ", "1.2.3.4.5;1.22;1.2.3;",
       {"(0008,0018)=1.2.3.4.5\0"s, "(0008,0052)=IMAGE ", "(0020,000D)=1.22", "(0020,000E)=1.2.3\0"s}},
      {"SERIES", "Modality, SeriesNumber, SeriesDescription ", "CT;;AXIAL;",
       {"(0008,0052)=SERIES", "(0008,0060)=CT", "(0020,0011)=", "(0008,103E)=AXIAL "}},
      // Modalities in Study is a multi-valued CS: backslashes, whatever the stored form.
      {"STUDY", "StudyModality ", "CT-PT;", {"(0008,0052)=STUDY ", "(0008,0061)=CT\\PT "}},
      {"STUDY", "StudyModality ", "-CT;", {"(0008,0052)=STUDY ", "(0008,0061)=CT"}},
      {"STUDY", "StudyModality ", "CT\\MR-SR;", {"(0008,0052)=STUDY ", "(0008,0061)=CT\\MR\\SR"}},
      // A row shorter than the field list gives empty elements.
      {"STUDY", "PatientID, PatientName ", "P1;", {"(0008,0052)=STUDY ", "(0010,0020)=P1", "(0010,0010)="}},
  };
  for (const ResponseCase& c : cases) {
    DcmObj response;
    // One more than the commas: "StudyDate, StudyTime " has one comma and gives 2.
    const int32_t count = static_cast<int32_t>(std::count(c.fields.begin(), c.fields.end(), ',') + 1);
    EXPECT_TRUE(BuildFindResponse(response, c.fields, c.row, count, c.level)) << c.fields;
    EXPECT_EQ(Elements(response), c.expected) << c.fields << " | " << c.row;
  }
}

TEST_F(FindResponseTest, UnknownNameStopsTheResponse) {
  DcmObj response;
  // SeriesNumber is no field of the STUDY level. What was built before it stays in the response,
  // and PatientName after it is never reached, so a caller must look at the return value.
  EXPECT_FALSE(BuildFindResponse(response, "PatientID, SeriesNumber, PatientName ", "P1;3;DOE;", 3, "STUDY"));
  EXPECT_EQ(Elements(response), (std::vector<std::string>{"(0008,0052)=STUDY ", "(0010,0020)=P1"}));
  EXPECT_EQ(LinesContaining("ERROR, group&element ==0 for DICOMField SeriesNumber").size(), 1u);
}

TEST_F(FindResponseTest, QueryRowsBecomeResponsesThatReadBack) {
  CreateDB();
  InsertRow("Study", {{"StudyInstanceUID", "1.2.826.0.1.3680043.2.77"}, {"PatientName", "O BRIEN^ANNE"},
                      {"PatientID", "ID7"}, {"StudyModality", "CT-PT"}, {"PatientBD", ""}});
  DcmObj identifier;
  identifier.Append(DcmTag(0x0008, 0x0052, std::string_view("STUDY")));
  const std::pair<uint16_t, uint16_t> returnKeys[] = {
      {0x0008, 0x0061}, {0x0010, 0x0010}, {0x0010, 0x0020}, {0x0010, 0x0030}, {0x0020, 0x000D}};
  for (const auto& [group, element] : returnKeys) identifier.Append(DcmTag(group, element, std::string_view()));
  RowList rows;
  std::string fields;
  int32_t count = 0;
  ASSERT_TRUE(QuerySQL(identifier, rows, fields, count, "STUDY"));
  ASSERT_EQ(rows.size(), 1u);
  DcmObj response;
  ASSERT_TRUE(BuildFindResponse(response, fields, rows[0], count, "STUDY"));

  // Through the network encoding (implicit VR little endian) and back.
  BufData out;
  ASSERT_TRUE(out.WriteDataSet(response));
  BufData in;
  // Only the encoded bytes pass to a second buffer, so the reader cannot profit from anything the
  // writer still holds.
  in.ms.bytes = out.ms.bytes;
  DcmObj parsed;
  ASSERT_TRUE(in.ReadDataSet(parsed));
  // The response holds "STUDY " with its padding space, and GetString returns the text without it.
  EXPECT_EQ(parsed.GetString(0x0008, 0x0052), "STUDY");
  EXPECT_EQ(parsed.GetString(0x0008, 0x0061), "CT\\PT");
  EXPECT_EQ(parsed.GetString(0x0010, 0x0010), "O BRIEN^ANNE");
  EXPECT_EQ(parsed.GetString(0x0010, 0x0020), "ID7");
  EXPECT_EQ(parsed.GetString(0x0020, 0x000D), "1.2.826.0.1.3680043.2.77");
  // The birth date was asked for but is empty. Its element must still arrive, with length 0, and
  // not be left out.
  ASSERT_NE(parsed.FindTag(0x0010, 0x0030), nullptr);
  EXPECT_EQ(parsed.FindTag(0x0010, 0x0030)->length, 0u);
  // The five return keys and the level.
  EXPECT_EQ(parsed.Count(), 6u);
}

TEST_F(FindResponseTest, RowUIDIsTheLevelsUniqueKey) {
  // The level picks the name to look for, and the value is taken from the same position in the
  // row. Blanks around a UID are removed. When the name is absent or the level unknown, the result
  // is empty.
  const struct {
    std::string fields, row, level, uid;
    int32_t count;
  } cases[] = {
      {"StudyInstanceUID, SeriesInstanceUID ", "1.2;1.2.3;", "SERIES", "1.2.3", 2},
      {"StudyInstanceUID, SeriesInstanceUID ", "1.2;1.2.3;", "STUDY", "1.2", 2},
      {"PatientName, StudyDate ", "DOE;20240101;", "STUDY", "", 2},
      {"SOPInstanceUID ", " 1.2.3.4 ;", "IMAGE", "1.2.3.4", 1},
      {"PatientName, StudyInstanceUID ", "DOE;1.2;", "STUDY", "", 1},  // beyond the count
      {"", "1.2;", "STUDY", "", 1},
      {"StudyInstanceUID ", "", "STUDY", "", 1},
      {"StudyInstanceUID ", "1.2;", "PATIENT", "", 1},
  };
  for (const auto& c : cases) {
    // Starts with a wrong value, so that the cases without a UID show that the output is cleared
    // and not just left alone.
    std::string uid = "stale";
    GetRowUIDs(uid, c.fields, c.row, c.count, c.level);
    EXPECT_EQ(uid, c.uid) << c.fields << " | " << c.row << " | " << c.level;
  }
}

TEST_F(FindResponseTest, FieldTagsComeFromTheLevelsKeys) {
  const struct {
    // A pointer to the map under test lets all three levels share one loop.
    void (*map)(const std::string&, uint16_t&, uint16_t&);
    std::string name;
    uint16_t group, element;
  } cases[] = {
      {StudyFieldTag, "PatientBD", 0x0010, 0x0030},   {StudyFieldTag, "StudyModality", 0x0008, 0x0061},
      {StudyFieldTag, "SeriesNumber", 0, 0},          {StudyFieldTag, "patientbd", 0, 0},
      {SeriesFieldTag, "ProtocolName", 0x0018, 0x1030}, {SeriesFieldTag, "StudyDate", 0, 0},
      {ImageFieldTag, "ImageNumber", 0x0020, 0x0013}, {ImageFieldTag, "ContentTime", 0x0008, 0x0033},
  };
  for (const auto& c : cases) {
    // Neither starts at 0, so an unknown name must really set both to 0. Names are unknown when
    // they belong to another level, as SeriesNumber for a study, or differ in case, as patientbd.
    uint16_t group = 1, element = 1;
    c.map(c.name, group, element);
    EXPECT_EQ(group, c.group) << c.name;
    EXPECT_EQ(element, c.element) << c.name;
  }
}

TEST_F(FindResponseTest, StudyDataForDictation) {
  CreateDB();
  InsertRow("Study", {{"StudyInstanceUID", "1.2.9"}, {"PatientID", "P9"}, {"PatientName", "ROE^RITA"},
                      {"StudyModality", "US"}, {"ReportTS", "4"}});
  // Columns without a stored value keep their place as empty fields, so a reader can rely on
  // positions.
  EXPECT_EQ(QueryStudyData("1.2.9"), "P9;ROE^RITA;;;;;;;;US;4;");
  EXPECT_EQ(QueryStudyData("1.2.10"), "");
  EXPECT_EQ(LinesContaining("ERROR, QueryStudyData, no results").size(), 1u);
  std::filesystem::remove(DatabasePath());
  // A missing database gives the same empty string as an unknown study; only the log line tells
  // them apart.
  EXPECT_EQ(QueryStudyData("1.2.9"), "");
  EXPECT_EQ(LinesContaining("ERROR, QueryStudyData, Couldn't open database").size(), 1u);
}

}  // namespace
}  // namespace vrk::test
