#include "studydb/record_fields.h"

#include <set>

#include "core/text_helpers.h"
#include "store_flow.h"
#include "studydb/find_keys.h"
#include "studydb_fixture.h"

namespace vrk::test {
namespace {

using RecordFieldsTest = StudyDbTest;

template <typename Record>
std::string SelectList() {
  std::string list;
  for (const RecordField<Record>& field : RecordTable<Record>::Fields())
    if (field.column != nullptr) list += (list.empty() ? "" : ", ") + std::string(field.column);
  return list;
}

// Every column a table names is one of the database's, and the tags come in ascending
// order, as the identifiers need them.
template <typename Record>
void ExpectTableFitsTheSchema(const std::vector<std::string>& schemaColumns) {
  const std::set<std::string> known(schemaColumns.begin(), schemaColumns.end());
  uint32_t previous = 0;
  for (const RecordField<Record>& field : RecordTable<Record>::Fields()) {
    if (field.column != nullptr) {
      EXPECT_TRUE(known.count(field.column)) << field.column;
    }
    EXPECT_TRUE((field.text == nullptr) != (field.number == nullptr));
    EXPECT_FALSE(field.column != nullptr && field.number != nullptr);
    if (!field.HasTag()) continue;
    const uint32_t tag = uint32_t{field.group} << 16 | field.element;
    EXPECT_GT(tag, previous) << ElementKey(field.group, field.element);
    previous = tag;
  }
}

std::vector<std::string> SchemaColumns(const std::string& table) {
  SQLdb db(kStudyDatabase, kOpenReadOnly, false);
  RowList rows;
  EXPECT_EQ(db.Query("SELECT name FROM pragma_table_info('" + table + "')", rows), 0);
  for (std::string& row : rows) row.pop_back();
  return rows;
}

TEST_F(RecordFieldsTest, TablesFitTheSchema) {
  CreateDB();
  ExpectTableFitsTheSchema<StudyInfo>(SchemaColumns("Study"));
  ExpectTableFitsTheSchema<SeriesInfo>(SchemaColumns("Series"));
  ExpectTableFitsTheSchema<ImageInfo>(SchemaColumns("Objects"));
}

// A C-FIND key selects the column under which the record stores the same tag, so a
// response goes out under the tag its value was read from.
template <typename Record>
void ExpectFindKeysAgree(const char* level) {
  for (const FindKey& key : KeysOfLevel(level)) {
    bool found = false;
    for (const RecordField<Record>& field : RecordTable<Record>::Fields())
      if (field.group == key.group && field.element == key.element && field.column != nullptr)
        found = std::string(field.column) == key.column;
    EXPECT_TRUE(found) << level << " " << key.column;
  }
}

TEST(RecordFieldsAgreement, FindKeysSelectTheRecordsColumns) {
  ExpectFindKeysAgree<StudyInfo>("STUDY");
  ExpectFindKeysAgree<SeriesInfo>("SERIES");
  ExpectFindKeysAgree<ImageInfo>("IMAGE");
}

// What registration writes from a data set comes back from the row into the same
// fields; numbers stored as integers come back as their decimal text.
TEST_F(RecordFieldsTest, RowsReadBackIntoTheRecords) {
  CreateDB();
  ObjectSpec fields;
  fields.patientName = "O'Neil^Ann";
  fields.instanceNumber = "+0012";
  DcmObj ds = MakeObject(fields);
  ds.SetTag(0x0008, 0x1030, "Head; no contrast");
  ds.SetTag(0x0018, 0x1210, "B30f");
  ds.SetTag(0x0020, 0x0012, "x");
  ds.SetTag(0x0008, 0x0061, "CT\\PT");
  ASSERT_TRUE(RegisterinDB("AE", ds, SeriesFolderOf(fields.date, CRC32Key(fields.study), CRC32Key(fields.series))));

  StudyInfo study, storedStudy;
  study.ReadDcmObj(ds);
  const std::string studyColumns = SelectList<StudyInfo>();
  const auto studyRows = Rows("SELECT " + studyColumns + " FROM Study");
  ASSERT_EQ(studyRows.size(), 1u);
  ReadRow(storedStudy, studyColumns, studyRows[0]);
  EXPECT_EQ(storedStudy.PatientName, "O Neil^Ann");
  EXPECT_EQ(storedStudy.StudyDescription, "Head  no contrast");  // as the database keeps it
  EXPECT_EQ(storedStudy.Modality, "CT\\PT");
  EXPECT_EQ(storedStudy.StudyInstanceUID, study.StudyInstanceUID);
  EXPECT_EQ(storedStudy.AccessionNumber, study.AccessionNumber);
  EXPECT_TRUE(storedStudy.PatientAge.empty());  // no column

  ImageInfo storedImage;
  const std::string imageColumns = SelectList<ImageInfo>();
  const auto imageRows = Rows("SELECT " + imageColumns + " FROM Objects");
  ASSERT_EQ(imageRows.size(), 1u);
  ReadRow(storedImage, imageColumns, imageRows[0]);
  EXPECT_EQ(storedImage.InstanceNumber, "12");
  EXPECT_EQ(storedImage.AcquisitionNumber, "0");
  EXPECT_EQ(storedImage.ConvolutionKernel, "B30f");
  EXPECT_EQ(storedImage.SOPInstanceUID, fields.sop);

  SeriesInfo storedSeries;
  ReadRow(storedSeries, "SeriesPath, SeriesNumber, Nothing", "20240102/x/y/;1;z;");
  EXPECT_EQ(storedSeries.SeriesNumber, "1");  // columns without a field are passed over
}

}  // namespace
}  // namespace vrk::test
