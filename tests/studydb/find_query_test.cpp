/*
 * Runs DICOM query identifiers against a freshly filled study database and checks which rows come
 * back, in what field and sort order, which queries fail, and which indexes SQLite picks. SetUp
 * stores six studies with series and objects before each test, and Identifier turns a short key
 * list into a DICOM object that ends in the level's unique key, so that Find can reduce the rows
 * to a set of UIDs. Find runs each search through both QuerySQL overloads, which also doubles the
 * log lines it causes. Tests that look at field lists, counts or row order call QuerySQL directly,
 * and the plan tests put EXPLAIN QUERY PLAN before the text from MakeFindStatement.
 */
#include "studydb/find_query.h"

#include <set>

#include "core/text_helpers.h"
#include "query_rows.h"
#include "studydb_fixture.h"

namespace vrk::test {
namespace {

using UIDs = std::set<std::string>;

// The brace lists in the tables below fill the members by position, so the order group, element,
// value must stay as it is.
struct Key {
  uint16_t group;
  uint16_t element;
  std::string value;
};

// An identifier of the level's (0008,0052), the keys, and the level's unique key as an
// empty return key at the end, so that each row's last field names the entity.
DcmObj Identifier(const std::string& level, const std::vector<Key>& keys) {
  DcmObj identifier;
  identifier.Append(DcmTag(0x0008, 0x0052, std::string_view(level)));
  for (const Key& key : keys) identifier.Append(DcmTag(key.group, key.element, std::string_view(key.value)));
  // At most one of these three lines applies. For a level outside them no unique key is added, and
  // LastField would return whatever key came last. A search on the unique key itself puts the tag
  // in the list twice: once with its value as the condition, once empty as the last column.
  if (level == "STUDY") identifier.Append(DcmTag(0x0020, 0x000D, std::string_view()));
  if (level == "SERIES") identifier.Append(DcmTag(0x0020, 0x000E, std::string_view()));
  if (level == "IMAGE") identifier.Append(DcmTag(0x0008, 0x0018, std::string_view()));
  return identifier;
}

// Rows close every field with a semicolon, so the final one is cut off before looking for the one
// before it: "123;1.1;" becomes "123;1.1" and gives "1.1". With a single field no semicolon is
// left, rfind returns npos, and npos + 1 wraps to 0, so the whole text is returned. An empty row
// gives an empty string.
std::string LastField(const std::string& row) {
  const std::string trimmed = row.substr(0, row.size() - 1);
  return trimmed.substr(trimmed.rfind(';') + 1);
}

// Fills the tables for every test and holds the long-lived connection that Find compares with
// QuerySQL's own. The expected UIDs in the tests depend on exactly these rows: a seventh study,
// for example, would break each case that expects all of them, and the row count checked after the
// DROP TABLE search.
class FindQueryTest : public StudyDbTest {
 protected:
  void SetUp() override {
    StudyDbTest::SetUp();
    CreateDB();
    // Patients whose IDs hold one another, SQL's wildcard characters and other cases.
    AddStudy("1.1", "123", "DOE^JOHN", "20240101", "101500", "CT-MR", "A1", "Head CT",
             "General Hospital", "SMITH^A");
    // This ID contains 123, so a search for 123 that found it would show a substring match instead
    // of an exact one.
    AddStudy("1.2", "91234", "DOE^JANE", "20240215", "083000", "MR", "A2", "Knee", "", "");
    // The percent sign is part of the ID. Taken as SQL's wildcard, the key 12%3 would also find
    // 123; it must find only this study, while 12* finds both.
    AddStudy("1.3", "12%3", "O BRIEN^ANNE", "20231231", "235959", "CT", "A3", "", "", "");
    // The accession number is a stored asterisk. The key A* finds this study but not A1, A2 or A3,
    // which shows that accession numbers are compared as they stand, except for a lone asterisk,
    // which finds every study.
    AddStudy("1.4", "1_23", "MILLER^BOB", "20240301", "", "SR", "A*", "", "", "");
    // Lower case in both ID and name: the name key DOE finds this study because names ignore case,
    // while the ID key ABC finds nothing because IDs do not.
    AddStudy("1.5", "abc", "doe^lower", "20240101", "120000", "PT", "", "", "", "");
    // Only the UID has a value here. An empty date sorts before any other text, so the open range
    // -20240101 includes this study and 20240101- leaves it out.
    AddStudy("1.6", "", "", "", "", "", "", "", "", "");
    AddSeries("1.1.1", "1.1", "CT", "1", "AXIAL T1", "20240101", "HEAD");
    // The key AX% must find this series alone. As a wildcard pattern it would find AXIAL T1 as
    // well.
    AddSeries("1.1.2", "1.1", "MR", "2", "AX%PROBE", "20240102", "HEAD");
    AddSeries("1.1.3", "1.1", "PR", "3", "", "20240103", "");
    AddSeries("1.2.1", "1.2", "MR", "1", "SAG", "20240215", "KNEE");
    AddObject("1.1.1.1", "1.1.1", "1.1", "20240101", "101600");
    AddObject("1.1.1.2", "1.1.1", "1.1", "20240102", "101700");
    // The one object with a content time before 100000, which is what the range -100000 picks out.
    AddObject("1.1.2.1", "1.1.2", "1.1", "20240102", "090000");
  }

  // Ten strings in a row mean that the compiler accepts swapped arguments. The patient ID comes
  // before the name, and the accession number after the modalities.
  void AddStudy(const std::string& uid, const std::string& id, const std::string& name, const std::string& date,
                const std::string& time, const std::string& modalities, const std::string& accession,
                const std::string& description, const std::string& institution, const std::string& physician) {
    InsertRow("Study", {{"StudyInstanceUID", uid}, {"PatientID", id}, {"PatientName", name},
                        {"StudyDate", date}, {"StudyTime", time}, {"StudyModality", modalities},
                        {"AccessionNumber", accession}, {"StudyDescription", description},
                        {"InstitutionName", institution}, {"ReferPhysician", physician}});
  }
  void AddSeries(const std::string& uid, const std::string& study, const std::string& modality,
                 const std::string& number, const std::string& description, const std::string& date,
                 const std::string& bodyPart) {
    InsertRow("Series", {{"SeriesInstanceUID", uid}, {"StudyInstanceUID", study}, {"Modality", modality},
                         {"SeriesNumber", number}, {"SeriesDescription", description},
                         {"SeriesDate", date}, {"BodyPartExamined", bodyPart}});
  }
  // The series UID comes before the study UID, and both are stored as given, so a caller has to
  // pass a study that matches the series. All objects share one SOP class, as no search here looks
  // at it.
  void AddObject(const std::string& uid, const std::string& series, const std::string& study,
                 const std::string& contentDate, const std::string& contentTime) {
    InsertRow("Objects", {{"SOPInstanceUID", uid}, {"SeriesInstanceUID", series}, {"StudyInstanceUID", study},
                          {"SOPClassUID", kCTImageStorage}, {"ContentDate", contentDate},
                          {"ContentTime", contentTime}});
  }

  // Every search runs twice: on a connection of its own and on the one connection an
  // association keeps for all its queries; both must give the same rows in the same order.
  UIDs Find(const std::string& level, const std::vector<Key>& keys) {
    // Use this only for searches that should succeed: a QuerySQL that returns false is recorded as
    // a test failure, even where no rows are expected. The result is a set, so a test that cares
    // about order or repeated rows must compare the RowList itself.
    RowList rows, keptRows;
    std::string fields, keptFields;
    int32_t count = 0, keptCount = 0;
    EXPECT_TRUE(QuerySQL(Identifier(level, keys), rows, fields, count, level));
    EXPECT_TRUE(QuerySQL(Kept(), Identifier(level, keys), keptRows, keptFields, keptCount, level));
    // Compared as lists, so a difference in order between the two connections shows up here
    // although the returned set would hide it.
    EXPECT_EQ(keptRows, rows);
    EXPECT_EQ(keptFields, fields);
    EXPECT_EQ(keptCount, count);
    UIDs found;
    for (const std::string& row : rows) found.insert(LastField(row));
    return found;
  }

  SQLdb& Kept() {
    // Opened at the first search, when SetUp has already made the database, and reused after that.
    // A test can therefore change the tables between two Find calls and see how an already open
    // connection reacts.
    if (!kept_) kept_ = std::make_unique<SQLdb>(kStudyDatabase, kOpenReadWrite, false);
    return *kept_;
  }

  void TearDown() override {
    // The fixture object is destroyed only after TearDown, so without this reset the connection
    // would still be open while the base class cleans up.
    kept_.reset();
    StudyDbTest::TearDown();
  }

 private:
  // Null until the first call of Kept(), and null again after TearDown.
  std::unique_ptr<SQLdb> kept_;
};

// A connection kept open between queries sees what other connections commit meanwhile:
// a study stored by the listener's other workers is found by the next query.
TEST_F(FindQueryTest, KeptConnectionSeesRowsCommittedSinceItsLastQuery) {
  // This search is more than a check for an empty result: it opens the kept connection and runs a
  // query on it before the row exists. Without it, the connection would be opened after the insert
  // and the test would prove nothing.
  EXPECT_EQ(Find("STUDY", {{0x0010, 0x0020, "777"}}), UIDs{});
  AddStudy("1.7", "777", "NEW^PATIENT", "20240401", "", "CT", "", "", "", "");
  EXPECT_EQ(Find("STUDY", {{0x0010, 0x0020, "777"}}), UIDs{"1.7"});
}

// The UIDs in expected belong to the level searched: study UIDs for STUDY, series UIDs for SERIES,
// object UIDs for IMAGE.
struct MatchCase {
  std::string level;
  std::vector<Key> keys;
  UIDs expected;
};

TEST_F(FindQueryTest, KeysMatchAsDicomMatchingSays) {
  // Includes 1.6, whose other columns are empty: a lone asterisk or an empty key value must not
  // turn into a condition that drops it.
  const UIDs all = {"1.1", "1.2", "1.3", "1.4", "1.5", "1.6"};
  // Some results need a second look. The name key O'Brien finds O BRIEN^ANNE because the quote is
  // turned into a space before the comparison. Of 20231231-20240101-20240301 only the first two
  // dates count, so 1.2 and 1.4 stay out. 20240101--20240102 gives the same studies as the open
  // range 20240101-, with no upper end. Blanks around the hyphen of a range change nothing.
  const std::vector<MatchCase> cases = {
      // Patient ID: exact unless it holds wildcards; SQL's own wildcards are characters.
      {"STUDY", {{0x0010, 0x0020, "123"}}, {"1.1"}},
      {"STUDY", {{0x0010, 0x0020, "12*"}}, {"1.1", "1.3"}},
      {"STUDY", {{0x0010, 0x0020, "1?23"}}, {"1.4"}},
      {"STUDY", {{0x0010, 0x0020, "12%3"}}, {"1.3"}},
      {"STUDY", {{0x0010, 0x0020, "1_23"}}, {"1.4"}},
      {"STUDY", {{0x0010, 0x0020, "%"}}, {}},
      {"STUDY", {{0x0010, 0x0020, "ABC"}}, {}},
      {"STUDY", {{0x0010, 0x0020, "*"}}, all},
      // Patient's Name: a prefix, ASCII case ignored, quotes as the database keeps them.
      {"STUDY", {{0x0010, 0x0010, "DOE"}}, {"1.1", "1.2", "1.5"}},
      {"STUDY", {{0x0010, 0x0010, "DOE^J*"}}, {"1.1", "1.2"}},
      {"STUDY", {{0x0010, 0x0010, "D?E^JOHN"}}, {"1.1"}},
      {"STUDY", {{0x0010, 0x0010, "O'Brien"}}, {"1.3"}},
      {"STUDY", {{0x0010, 0x0010, "D_E"}}, {}},
      {"STUDY", {{0x0010, 0x0010, "*"}}, all},
      {"STUDY", {{0x0010, 0x0010, "x' OR '1'='1"}}, {}},
      // Dates and times: single values and ranges, both ends inclusive.
      {"STUDY", {{0x0008, 0x0020, "20240101"}}, {"1.1", "1.5"}},
      {"STUDY", {{0x0008, 0x0020, "20240101-"}}, {"1.1", "1.2", "1.4", "1.5"}},
      {"STUDY", {{0x0008, 0x0020, "-20240101"}}, {"1.1", "1.3", "1.5", "1.6"}},
      {"STUDY", {{0x0008, 0x0020, "20240101-20240215"}}, {"1.1", "1.2", "1.5"}},
      {"STUDY", {{0x0008, 0x0020, "20240101 - 20240215"}}, {"1.1", "1.2", "1.5"}},
      {"STUDY", {{0x0008, 0x0020, "20231231-20240101-20240301"}}, {"1.1", "1.3", "1.5"}},
      {"STUDY", {{0x0008, 0x0020, "20240101--20240102"}}, {"1.1", "1.2", "1.4", "1.5"}},
      {"STUDY", {{0x0008, 0x0030, "080000-110000"}}, {"1.1", "1.2"}},
      // Contains, prefix and equality keys.
      {"STUDY", {{0x0008, 0x0061, "MR"}}, {"1.1", "1.2"}},
      {"STUDY", {{0x0008, 0x1030, "ead"}}, {"1.1"}},
      {"STUDY", {{0x0008, 0x0080, "general"}}, {"1.1"}},
      {"STUDY", {{0x0008, 0x0090, "SMI"}}, {"1.1"}},
      {"STUDY", {{0x0008, 0x0050, "A*"}}, {"1.4"}},
      {"STUDY", {{0x0008, 0x0050, "*"}}, all},
      {"STUDY", {{0x0020, 0x000D, "1.2"}}, {"1.2"}},
      {"STUDY", {{0x0010, 0x0010, "DOE*"}, {0x0008, 0x0020, "20240101"}}, {"1.1", "1.5"}},
      // A key with an empty value only asks for the column.
      {"STUDY", {{0x0010, 0x0010, ""}, {0x0010, 0x0030, ""}}, all},
      // Series and images.
      {"SERIES", {{0x0020, 0x000D, "1.1"}}, {"1.1.1", "1.1.2", "1.1.3"}},
      {"SERIES", {{0x0008, 0x0060, "MR"}}, {"1.1.2", "1.2.1"}},
      {"SERIES", {{0x0008, 0x103E, "ax*t1"}}, {"1.1.1"}},
      {"SERIES", {{0x0008, 0x103E, "AX%"}}, {"1.1.2"}},
      {"SERIES", {{0x0008, 0x103E, "A_"}}, {}},
      {"SERIES", {{0x0008, 0x0021, "20240102-"}}, {"1.1.2", "1.1.3", "1.2.1"}},
      {"SERIES", {{0x0018, 0x0015, "HE"}, {0x0020, 0x000D, "1.1"}}, {"1.1.1", "1.1.2"}},
      {"IMAGE", {{0x0020, 0x000D, "1.1"}, {0x0020, 0x000E, "1.1.1"}}, {"1.1.1.1", "1.1.1.2"}},
      {"IMAGE", {{0x0008, 0x0023, "20240102"}}, {"1.1.1.2", "1.1.2.1"}},
      {"IMAGE", {{0x0008, 0x0033, "-100000"}}, {"1.1.2.1"}},
      {"IMAGE", {{0x0008, 0x0018, "1.1.2.1"}}, {"1.1.2.1"}},
  };
  for (const MatchCase& c : cases) {
    std::string shown;
    // The level and keys go into the failure message, since the line number is the same for every
    // case of the table.
    for (const Key& key : c.keys) shown += ElementKey(key.group, key.element) + "=" + key.value + " ";
    EXPECT_EQ(Find(c.level, c.keys), c.expected) << c.level << " " << shown;
  }
}

// A date or time key whose value is no date or time range would match stored texts
// by accident ("2020-2021" is between "2020" and "2021" as text): the query fails,
// so that the peer hears of a failure instead of a successful search without matches.
TEST_F(FindQueryTest, RangeKeysThatAreNoDatesOrTimesFailTheQuery) {
  struct Case {
    std::string level;
    Key key;
    bool valid;
  };
  // Shape alone is not enough: 20240230 has eight digits but is no day, while 20240229 passes
  // because 2024 is a leap year. Times may stop after the hour or the minute, so 10 and 1015-
  // pass, whereas 25 and 1260 are out of range. A fraction needs seconds before it, which fails
  // 1015.5, and has at most six digits, which fails 101500.1234567. A seconds value of 60 is
  // accepted. A lone asterisk is no range but still valid.
  const Case cases[] = {
      {"STUDY", {0x0008, 0x0020, "-"}, false},
      {"STUDY", {0x0008, 0x0020, "2020-2021"}, false},
      {"STUDY", {0x0008, 0x0020, "today"}, false},
      {"STUDY", {0x0008, 0x0020, "2024*"}, false},
      {"STUDY", {0x0008, 0x0020, "20240230"}, false},
      {"STUDY", {0x0008, 0x0020, "20241301-"}, false},
      {"STUDY", {0x0008, 0x0020, "20240101-2024"}, false},
      {"STUDY", {0x0008, 0x0020, "2024.01.01"}, false},
      {"STUDY", {0x0008, 0x0020, "20240101\20240102"}, false},
      {"STUDY", {0x0008, 0x0030, "25"}, false},
      {"STUDY", {0x0008, 0x0030, "10:15"}, false},
      {"STUDY", {0x0008, 0x0030, "1260"}, false},
      {"STUDY", {0x0008, 0x0030, "1015.5"}, false},
      {"STUDY", {0x0008, 0x0030, "101500.1234567"}, false},
      {"SERIES", {0x0008, 0x0021, "x-"}, false},
      {"IMAGE", {0x0008, 0x0033, "-99"}, false},
      {"STUDY", {0x0008, 0x0020, "20240229"}, true},
      {"STUDY", {0x0008, 0x0020, "20240101 - 20240215"}, true},
      {"STUDY", {0x0008, 0x0020, "*"}, true},
      {"STUDY", {0x0008, 0x0030, "10"}, true},
      {"STUDY", {0x0008, 0x0030, "1015-"}, true},
      {"STUDY", {0x0008, 0x0030, "-235960.123456"}, true},
      {"IMAGE", {0x0008, 0x0023, "20240102"}, true},
  };
  for (const Case& c : cases) {
    RowList rows;
    std::string fields;
    int32_t count = 0;
    // Log lines of earlier cases are still there, so each case measures the increase and not the
    // total.
    const size_t errorsBefore = LinesContaining("is not a valid date or time range: ").size();
    // Called directly and not through Find, which would record the expected failures as errors and
    // log each of them twice.
    EXPECT_EQ(QuerySQL(Identifier(c.level, {c.key}), rows, fields, count, c.level), c.valid) << c.key.value;
    // The count is filled in for refused queries too, so a count above zero says nothing about
    // success.
    EXPECT_EQ(count, 2) << c.key.value;  // the key and the unique key
    if (c.valid) continue;
    EXPECT_TRUE(rows.empty()) << c.key.value;
    // Each refusal is reported twice, once by the function of the level and once by QuerySQL. The
    // three checks after the loop pin the exact texts.
    EXPECT_EQ(LinesContaining("is not a valid date or time range: ").size(), errorsBefore + 2) << c.key.value;
  }
  EXPECT_EQ(LinesContaining("ERROR, QueryStudyDB, StudyDate is not a valid date or time range: 2020-2021").size(), 1u);
  EXPECT_EQ(LinesContaining("ERROR, QuerySQL, StudyDate is not a valid date or time range: 2020-2021").size(), 1u);
  EXPECT_EQ(LinesContaining("ERROR, QueryObjectsDB, ContentTime is not a valid date or time range: -99").size(), 1u);
}

TEST_F(FindQueryTest, FieldsFollowTheIdentifierAndStudiesComeByName) {
  DcmObj identifier;
  identifier.Append(DcmTag(0x0008, 0x0005, std::string_view("ISO_IR 100")));
  identifier.Append(DcmTag(0x0008, 0x0020, std::string_view("20240101-20240301")));
  identifier.Append(DcmTag(0x0008, 0x0052, std::string_view("STUDY")));
  identifier.Append(DcmTag(0x0010, 0x0010, std::string_view("D*")));
  identifier.Append(DcmTag(0x0020, 0x000D, std::string_view()));
  RowList rows;
  std::string fields;
  int32_t count = 0;
  ASSERT_TRUE(QuerySQL(identifier, rows, fields, count, "STUDY"));
  // Five elements went in but only three fields come out: the character set (0008,0005) and the
  // level (0008,0052) are not columns. The list ends in a space, not a comma.
  EXPECT_EQ(fields, "StudyDate, PatientName, StudyInstanceUID ");
  EXPECT_EQ(count, 3);
  // Study 1.4 lies within the dates too, but its name does not begin with D.
  EXPECT_EQ(rows, (RowList{"20240215;DOE^JANE;1.2;", "20240101;DOE^JOHN;1.1;", "20240101;doe^lower;1.5;"}));
}

TEST_F(FindQueryTest, ValuesNeverEnterTheStatementText) {
  // Set before the first query, as the last check of this test counts INFO lines that show the
  // statement.
  LogLevel = 2;
  DcmObj identifier = Identifier("STUDY", {{0x0010, 0x0010, "DOE*"}, {0x0010, 0x0020, "1'; DROP TABLE Study; --"}});
  FindStatement statement;
  ASSERT_TRUE(MakeFindStatement("STUDY", identifier, statement));
  EXPECT_EQ(statement.sql.find("DOE"), std::string::npos);
  EXPECT_EQ(statement.sql.find("DROP"), std::string::npos);
  // One parameter for each key, in key order. DOE* becomes DOE%%, one percent sign for the
  // asterisk and one for the prefix match that names always get. In the ID the quote and the
  // semicolons each become a space, so 1'; DROP turns into 1, three spaces and DROP.
  EXPECT_EQ(statement.params, (SqlParams{"DOE%%", "1   DROP TABLE Study  --"}));
  EXPECT_EQ(Find("STUDY", {{0x0010, 0x0020, "1'; DROP TABLE Study; --"}}), UIDs{});
  EXPECT_EQ(Count("Study"), 6u);
  // One trace line for each of Find's two runs (own connection, kept connection).
  EXPECT_EQ(LinesContaining("INFO, QueryStudyDB, Query=SELECT PatientID, StudyInstanceUID FROM Study WHERE "
                            "PatientID = ? ORDER BY PatientName COLLATE NOCASE")
                .size(),
            2u);
}

TEST_F(FindQueryTest, OnlyTopLevelElementsAreKeys) {
  // Other Patient IDs Sequence: its items' Patient IDs are not the patient's.
  DcmObj identifier = Identifier("STUDY", {{0x0010, 0x0020, "123"}});
  // The sequence is laid out flat in the list: the sequence tag, an item start, the nested Patient
  // ID, the item end and the sequence end. Both lengths are undefined, so only the two closing
  // tags tell where the nesting stops.
  identifier.Append(DcmTag(0x0010, 0x1002, kUndefinedLength, nullptr, "SQ"));
  identifier.Append(DcmTag(0xFFFE, 0xE000, kUndefinedLength, nullptr));
  identifier.Append(DcmTag(0x0010, 0x0020, std::string_view("91234")));
  identifier.Append(DcmTag(0xFFFE, 0xE00D, 0, nullptr));
  identifier.Append(DcmTag(0xFFFE, 0xE0DD, 0, nullptr));
  // A key after the sequence shows that elements count as top level again once it is closed. If
  // the end tags were missed, PatientSex would be absent from the fields.
  identifier.Append(DcmTag(0x0010, 0x0040, std::string_view()));
  RowList rows;
  std::string fields;
  int32_t count = 0;
  ASSERT_TRUE(QuerySQL(identifier, rows, fields, count, "STUDY"));
  EXPECT_EQ(fields, "PatientID, StudyInstanceUID, PatientSex ");
  EXPECT_EQ(rows, RowList{"123;1.1;;"});
}

TEST_F(FindQueryTest, KeyTwiceIsSelectedTwiceWithBothConditions) {
  RowList rows;
  std::string fields;
  int32_t count = 0;
  // DOE alone would find 1.1, 1.2 and 1.5. Only DOE^JANE also begins with DOE^JA, so a single row
  // shows that the conditions are joined by AND and that the second does not replace the first.
  const DcmObj identifier = Identifier("STUDY", {{0x0010, 0x0010, "DOE"}, {0x0010, 0x0010, "DOE^JA"}});
  ASSERT_TRUE(QuerySQL(identifier, rows, fields, count, "STUDY"));
  EXPECT_EQ(fields, "PatientName, PatientName, StudyInstanceUID ");
  EXPECT_EQ(rows, RowList{"DOE^JANE;DOE^JANE;1.2;"});
}

TEST_F(FindQueryTest, RefusedLevelsAndEmptyIdentifiersGiveNoRows) {
  RowList rows;
  // These starting values show whether QuerySQL touched its outputs. A refused level leaves fields
  // alone, while an identifier without keys gets as far as a statement and overwrites both.
  std::string fields = "untouched";
  int32_t count = -1;
  // The level argument decides, not the (0008,0052) in the identifier, which is STUDY in both
  // calls. Its case matters, so "study" is refused.
  EXPECT_FALSE(QuerySQL(Identifier("STUDY", {}), rows, fields, count, "study"));
  EXPECT_FALSE(QuerySQL(Identifier("STUDY", {}), rows, fields, count, "PATIENT"));
  EXPECT_EQ(fields, "untouched");
  EXPECT_EQ(LinesContaining("ERROR, QuerySQL, ").size(), 2u);

  DcmObj levelOnly;
  levelOnly.Append(DcmTag(0x0008, 0x0052, std::string_view("STUDY")));
  // With no columns the statement reads SELECT  FROM Study, which SQLite rejects as a syntax
  // error. What is left of the field list is its closing space.
  EXPECT_FALSE(QuerySQL(levelOnly, rows, fields, count, "STUDY"));
  EXPECT_EQ(fields, " ");
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(LinesContaining("ERROR, QueryStudyDB, Query=SELECT  FROM Study").size(), 1u);
}

TEST_F(FindQueryTest, MissingDatabaseIsReported) {
  std::filesystem::remove(DatabasePath());
  RowList rows;
  std::string fields;
  int32_t count = 0;
  EXPECT_FALSE(QuerySQL(Identifier("STUDY", {}), rows, fields, count, "STUDY"));
  EXPECT_EQ(LinesContaining("ERROR, Couldn't open zelvani database").size(), 1u);
}

// The statement of a STUDY identifier with its query plan, one step a line.
std::string StudyQueryPlan(SQLdb& db, const std::vector<Key>& keys) {
  FindStatement statement;
  EXPECT_TRUE(MakeFindStatement("STUDY", Identifier("STUDY", keys), statement));
  RowList plan;
  // SQLite only plans the statement here and does not run it. The text still has its placeholders,
  // so the parameters are passed along.
  EXPECT_EQ(db.Query("EXPLAIN QUERY PLAN " + statement.sql, plan, statement.params), 0);
  std::string shown = statement.sql + "\n";
  // A plan row holds an id, a parent id, an unused column and the description. The fourth token is
  // that description, where the index names and the sort steps appear.
  for (const std::string& step : plan) shown += "    " + GetToken(4, ";", step) + "\n";
  return shown;
}

// Studies come in the name index's order, ASCII case ignored, whatever the search.
TEST_F(FindQueryTest, StudiesComeByNameWithoutRegardToCase) {
  RowList rows;
  std::string fields;
  int32_t count = 0;
  ASSERT_TRUE(QuerySQL(Identifier("STUDY", {{0x0010, 0x0010, ""}}), rows, fields, count, "STUDY"));
  // In plain byte order doe^lower would come last, after O BRIEN^ANNE. With case ignored it stands
  // between DOE^JOHN and MILLER^BOB, and the empty name comes first.
  EXPECT_EQ(rows, (RowList{";1.6;", "DOE^JANE;1.2;", "DOE^JOHN;1.1;", "doe^lower;1.5;", "MILLER^BOB;1.4;",
                           "O BRIEN^ANNE;1.3;"}));
}

// The study searches that the name index can serve read the studies in its order: no
// temporary B-tree sorts them. A search by ID or date reads few rows through its own
// index and sorts those.
TEST_F(FindQueryTest, StudySearchesAreOrderedByTheNameIndex) {
  SQLdb db(kStudyDatabase, kOpenReadOnly, false);
  // The flag says whether the name index should serve the search. The third case filters by
  // modality, a contains match that no index can narrow, yet the rows should still be read in name
  // order.
  const std::pair<std::vector<Key>, bool> cases[] = {
      {{{0x0010, 0x0010, ""}}, true},
      {{{0x0010, 0x0010, "DOE^J*"}}, true},
      {{{0x0010, 0x0010, "*"}, {0x0008, 0x0061, "CT"}}, true},
      {{{0x0010, 0x0020, "123"}}, false},
      {{{0x0008, 0x0020, "20240101-20240215"}}, false},
  };
  for (const auto& [keys, byNameIndex] : cases) {
    const std::string plan = StudyQueryPlan(db, keys);
    EXPECT_EQ(plan.find("USE TEMP B-TREE") == std::string::npos, byNameIndex) << plan;
    EXPECT_EQ(plan.find("USING INDEX study_patientname_index") != std::string::npos, byNameIndex) << plan;
  }
}

TEST_F(FindQueryTest, SearchesUseTheirIndexes) {
  // A file made before the search indexes gets them with its first search.
  for (const IndexStatement& index : kQueryIndexes) ExecSql(std::string("DROP INDEX ") + index.name);
  // Has to run before the plans are read: this search creates the dropped indexes again, which the
  // read-only connection below could not do.
  EXPECT_EQ(Find("STUDY", {{0x0010, 0x0020, "123"}}), UIDs{"1.1"});

  SQLdb db(kStudyDatabase, kOpenReadOnly, false);
  const std::pair<std::vector<Key>, std::string> cases[] = {
      {{{0x0010, 0x0010, "DOE^J"}}, "study_patientname_index"},
      {{{0x0010, 0x0020, "123"}}, "study_patientid_index"},
      {{{0x0010, 0x0020, "12*"}}, "study_patientid_index"},
      {{{0x0008, 0x0020, "20240101-20240215"}}, "study_date_index"},
  };
  for (const auto& [keys, index] : cases) {
    const std::string plan = StudyQueryPlan(db, keys);
    // Searching for "INDEX " and the name accepts both of SQLite's wordings, USING INDEX and USING
    // COVERING INDEX.
    EXPECT_NE(plan.find("INDEX " + index), std::string::npos) << plan;
  }
}

}  // namespace
}  // namespace vrk::test
