/*
 * Runs received data sets through VerifyDICOMValues and checks what it accepts, repairs, coerces
 * to stored values or refuses. A case usually takes the default ObjectSpec, changes a field,
 * builds the data set with MakeObject and hands it to Verify. The outcome is read from the return
 * value, from the data set, which is edited in place, and from the captured log. The log keeps
 * growing through a test, so an expected line count covers the earlier calls of that test too.
 * Tests about conflicts with stored values put an object in the database with Store first.
 */
#include "studydb/verify_values.h"

#include "core/uid.h"
#include "studydb/image_store.h"
#include "studydb/log_text.h"
#include "studydb/registration.h"
#include "studydb_fixture.h"

namespace vrk::test {
namespace {

class VerifyValuesTest : public StudyDbTest {
 protected:
  void SetUp() override {
    StudyDbTest::SetUp();
    // Has to follow the base set-up, which points the program folder at this test's own directory;
    // the database belongs below that folder.
    CreateDB();
  }
  // Checks the object on a connection of its own; the record and the data set stay.
  bool Verify(DcmObj& ds, uint8_t acceptName = 1, uint8_t acceptID = 1) {
    SQLdb db(kStudyDatabase, kOpenReadWrite, false);
    // Cleared before each check, so that a value left by an earlier call can't satisfy an
    // expectation about this one.
    record = StudyInfo();
    return VerifyDICOMValues(db, ds, record, acceptName, acceptID);
  }
  void Store(const ObjectSpec& fields) {
    // ASSERT_TRUE in a helper leaves only the helper: the calling test records the failure but
    // runs on.
    ASSERT_TRUE(RegisterinDB("AE", MakeObject(fields),
                             SeriesFolderOf(fields.date, CRC32Key(fields.study), CRC32Key(fields.series))));
  }
  StudyInfo record;
};

// The repair has two steps: Content Date (0008,0023) stands in for a missing Study Date, and
// today's date is used when that is missing too. Both repairs log the same warning, hence the
// count of 2 at the end.
TEST_F(VerifyValuesTest, MissingStudyDateIsRepaired) {
  ObjectSpec fields;
  fields.date = "";
  DcmObj withContentDate = MakeObject(fields);
  withContentDate.SetTag(0x0008, 0x0023, "20230405");
  ASSERT_TRUE(Verify(withContentDate));
  EXPECT_EQ(withContentDate.GetString(0x0008, 0x0020), "20230405");
  EXPECT_EQ(record.StudyDate, "20230405");
  DcmObj withoutDates = MakeObject(fields);
  ASSERT_TRUE(Verify(withoutDates));
  EXPECT_EQ(withoutDates.GetString(0x0008, 0x0020), LocalDate());
  EXPECT_EQ(LinesContaining("WARNING, VerifyDICOMValues, Added StudyDate").size(), 2u);
}

// Flag value 1 fills an empty name or ID, here with the text of the Study Date, and logs a
// warning; 0 refuses the object with an error.
TEST_F(VerifyValuesTest, EmptyPatientIsFilledOrRefusedByTheFlags) {
  ObjectSpec fields;
  fields.patientName = "";
  fields.patientID = "";
  DcmObj filled = MakeObject(fields);
  ASSERT_TRUE(Verify(filled));
  EXPECT_EQ(filled.GetString(0x0010, 0x0010), "20240102");
  EXPECT_EQ(filled.GetString(0x0010, 0x0020), "20240102");
  EXPECT_EQ(record.PatientID, "20240102");
  EXPECT_EQ(LinesContaining("WARNING, VerifyDICOMValues, PatientName is empty").size(), 1u);
  EXPECT_EQ(LinesContaining("WARNING, PatientID is empty").size(), 1u);

  DcmObj refused = MakeObject(fields);
  // The name is judged before the ID, so a refusal here leaves the freshly cleared record without
  // a PatientID. The next case accepts the name in order to get as far as the ID.
  EXPECT_FALSE(Verify(refused, 0, 1));
  EXPECT_EQ(LinesContaining("ERROR, VerifyDICOMValues, PatientName is empty").size(), 1u);
  EXPECT_TRUE(record.PatientID.empty());  // never looked at
  DcmObj noID = MakeObject(fields);
  EXPECT_FALSE(Verify(noID, 1, 0));
  EXPECT_EQ(LinesContaining("ERROR, PatientID is empty").size(), 1u);
}

TEST_F(VerifyValuesTest, PatientNameCharactersAreJudgedByByte) {
  struct Case {
    std::string name;
    int refusedByte;  // 0 when accepted
  };
  // The literal after \xB4 is split because a hex escape takes every hex digit that follows, and
  // the A of Angelo is one. The refused bytes are expected as unsigned decimals: \xB5 is logged as
  // 181, not as a negative char.
  for (const Case& c : {Case{"M\xE9nez^Ana", 0}, Case{"D\xB4" "Angelo", 0}, Case{"O'Brien", 0},
                        Case{"Smith~John", 126}, Case{"Mu\xB5", 181}, Case{"A&B", 38}, Case{"A!B", 33},
                        Case{"Tab\tName", 9}}) {
    ObjectSpec fields;
    fields.patientName = c.name;
    DcmObj ds = MakeObject(fields);
    EXPECT_EQ(Verify(ds), c.refusedByte == 0) << c.name;
    if (c.refusedByte == 0) continue;
    const auto messages = log_.Messages();
    // Guards the index below: with fewer than two messages, size() - 2 would wrap around to a huge
    // number.
    ASSERT_GE(messages.size(), 2u);
    // A refusal writes two lines in this order: ValidName names the byte, then its caller names
    // the field.
    EXPECT_EQ(messages[messages.size() - 2], "ERROR, ValidName, Character: " + std::to_string(c.refusedByte));
    EXPECT_EQ(messages.back(), "ERROR, VerifyDICOMValues, PatientName has invalid characters");
  }
  // An empty name passes the character check; whether it is acceptable is left to the acceptName
  // flag.
  EXPECT_TRUE(ValidName(""));
}

TEST_F(VerifyValuesTest, PatientTextsReachTheLogOnlyFromTheInformationLevel) {
  ObjectSpec fields;
  fields.patientName = "SECRET&NAME";
  DcmObj ds = MakeObject(fields);
  EXPECT_FALSE(Verify(ds));
  // The same object is refused at level 0 and again at level 1. One matching line after both calls
  // shows that the first refusal kept the name out of the log.
  LogLevel = 1;
  EXPECT_FALSE(Verify(ds));
  EXPECT_EQ(LinesContaining("SECRET").size(), 1u);
  EXPECT_EQ(LinesContaining("PatientName has invalid characters: SECRET&NAME").size(), 1u);
}

TEST_F(VerifyValuesTest, LengthLimitsAreInclusive) {
  // The pointer to member lets one table overwrite a different field of ObjectSpec in each row.
  struct Case {
    std::string ObjectSpec::*field;
    std::string value;
    std::string refusal;  // empty when accepted
  };
  // Two characters of prefix plus 62 digits make exactly 64, the longest accepted UID; the next
  // one has 65. The accession rows test their limit in the same way with 16 and 17 characters.
  const std::string uid64 = "1." + std::string(62, '2');
  const std::string uid65 = "1." + std::string(63, '2');
  const Case cases[] = {
      {&ObjectSpec::sop, uid64, ""},
      {&ObjectSpec::sop, uid65, "Series or SOP UID size is bigger than 64 characters"},
      {&ObjectSpec::study, uid65, "Series or SOP UID size is bigger than 64 characters"},
      {&ObjectSpec::series, "", "Series or SOP UID is empty"},
      {&ObjectSpec::sopClass, "", "SOP Class UID is empty"},
      {&ObjectSpec::sopClass, uid65, "SOP Class UID size is bigger than 64 characters"},
      {&ObjectSpec::date, "202401021", "StudyDate Length is bigger than 8 characters: 202401021"},
      {&ObjectSpec::accession, std::string(16, 'A'), ""},
      {&ObjectSpec::accession, std::string(17, 'A'), "AccessionNumber Length is bigger than 16 characters"},
      {&ObjectSpec::patientID, std::string(65, 'P'), "PatientID Length is bigger than 64 characters"},
      {&ObjectSpec::patientName, std::string(65, 'N'), "PatientName Length is bigger than 64 characters"},
  };
  for (const Case& c : cases) {
    ObjectSpec fields;
    fields.*c.field = c.value;
    DcmObj ds = MakeObject(fields);
    EXPECT_EQ(Verify(ds), c.refusal.empty()) << c.value;
    if (!c.refusal.empty()) {
      // rfind with position 0 matches only at the start of the message, so the table can give just
      // the beginning of a refusal.
      EXPECT_EQ(log_.Messages().back().rfind("ERROR, VerifyDICOMValues, " + c.refusal, 0), 0u)
          << log_.Messages().back();
    }
  }
}

TEST_F(VerifyValuesTest, ValuesThatWouldNamePathsBadlyAreRefused) {
  // The rows cover path separators, empty components, stray letters and components with a leading
  // zero such as "01". "2024-1-2" has the right length of 8, so a length check alone would let it
  // through.
  const std::pair<std::string ObjectSpec::*, std::string> cases[] = {
      {&ObjectSpec::sop, "../../../tmp/x"}, {&ObjectSpec::sop, "1.2/3"},   {&ObjectSpec::sop, "1..2"},
      {&ObjectSpec::sop, ".1.2"},           {&ObjectSpec::sop, "1.2."},    {&ObjectSpec::sop, "1.2.3a"},
      {&ObjectSpec::study, "../1"},         {&ObjectSpec::series, "1/2"},  {&ObjectSpec::sopClass, "1.2.x"},
      {&ObjectSpec::date, "../../x"},       {&ObjectSpec::date, "2024010"}, {&ObjectSpec::date, "2024-1-2"},
      {&ObjectSpec::date, "/etc"},          {&ObjectSpec::series, "1.2.826.0.1.3680043.2.1.01"},
      {&ObjectSpec::sop, "1.2.826.0.01.3680043.2.1.1.1"},
  };
  for (const auto& [field, value] : cases) {
    ObjectSpec fields;
    fields.*field = value;
    DcmObj ds = MakeObject(fields);
    EXPECT_FALSE(Verify(ds)) << value;
  }
  // The 15 rows split into 11 UIDs and 4 dates. The exact counts show that each was refused for
  // its own reason and not by some other check.
  EXPECT_EQ(LinesContaining("ERROR, VerifyDICOMValues, SOP Class, Study, Series or SOP Instance UID is not a "
                            "valid UID: ")
                .size(),
            11u);
  EXPECT_EQ(LinesContaining("ERROR, VerifyDICOMValues, StudyDate is not 8 digits: ").size(), 4u);
}

// A NUL byte inside a value hides what follows it from every text getter: the checks
// judge the whole value, so "1.2\0/../x" is never registered as the UID "1.2", whose
// series would then refuse the study's real objects. Trailing NUL padding is no such byte.
TEST_F(VerifyValuesTest, NulInsideAUIDOrDateIsRefusedNotCutAway) {
  using namespace std::string_literals;
  struct Case {
    std::string ObjectSpec::*field;
    std::string value;
    bool accepted;
  };
  const ObjectSpec plain;
  // The s suffix builds each string with its full length; a plain literal would end at the first
  // NUL. "2024\0" and "0102" are separate literals because \0 followed by 01 would be read as the
  // single octal escape \001.
  const Case cases[] = {
      {&ObjectSpec::sop, plain.series + ".9\0/../../x"s, false},
      {&ObjectSpec::series, plain.study + "\0.7"s, false},
      {&ObjectSpec::study, "\0"s + plain.study, false},  // leading: GetString reads nothing
      {&ObjectSpec::sopClass, "1.2.840.10008.5.1.4.1.1.2\0x"s, false},
      {&ObjectSpec::date, "20240102\0/../x"s, false},
      {&ObjectSpec::date, "2024\0" "0102"s, false},
      {&ObjectSpec::sop, plain.series + ".8\0\0"s, true},  // padding
      {&ObjectSpec::date, "20240102\0 "s, true},
  };
  for (const Case& c : cases) {
    ObjectSpec fields;
    fields.*c.field = c.value;
    DcmObj ds = MakeObject(fields);
    EXPECT_EQ(Verify(ds), c.accepted) << LogSafe(c.value);
  }
  // Three rows count here: SOP, series and SOP class. The study UID with a leading NUL reads as
  // empty and gets the other message. In the logged dates the NUL appears as a question mark.
  EXPECT_EQ(LinesContaining("not a valid UID: ").size(), 3u);
  EXPECT_EQ(LinesContaining("Series or SOP UID is empty").size(), 1u);
  EXPECT_EQ(LinesContaining("StudyDate is not 8 digits: 20240102?/../x").size(), 1u);
  EXPECT_EQ(LinesContaining("StudyDate is not 8 digits: 2024?0102").size(), 1u);

  // A Content Date that stands in for a missing Study Date is judged whole as well.
  ObjectSpec undated;
  undated.date = "";
  DcmObj ds = MakeObject(undated);
  // These 14 bytes are refused for their length, whereas the same text as a Study Date was refused
  // above as not being 8 digits.
  ds.SetTag(0x0008, 0x0023, "20240102\0/../x"s);
  EXPECT_FALSE(Verify(ds));
  EXPECT_EQ(LinesContaining("StudyDate Length is bigger than 8 characters: 20240102?/../x").size(), 1u);
}

TEST_F(VerifyValuesTest, SeriesOfARefusedHiddenUIDStillTakesItsRealObjects) {
  using namespace std::string_literals;
  ObjectSpec hostile;
  hostile.series = hostile.series + "\0/../../x"s;
  DcmObj refused = MakeObject(hostile);
  EXPECT_FALSE(Verify(refused));
  DcmObj real = MakeObject(ObjectSpec());
  ASSERT_TRUE(Verify(real));
  SQLdb db(kStudyDatabase, kOpenReadWrite, false);
  // Registration is called directly with the refused object, and must turn it down as well. It
  // goes first, since a row stored under the visible part of its UID would be in the way of the
  // real series.
  EXPECT_FALSE(RegisterDB(db, refused, "AE", "20240102/0000000A/0000000B/"));
  EXPECT_EQ(Count("Series"), 0u);
  EXPECT_TRUE(RegisterDB(db, real, "AE", "20240102/0000000A/0000000B/"));
  // A row comes back as one string in which the column's value is followed by a semicolon.
  EXPECT_EQ(Rows("SELECT SeriesInstanceUID FROM Series"),
            std::vector<std::string>{ObjectSpec().series + ";"});
}

TEST_F(VerifyValuesTest, ClosedDatabaseRefusesOnlyAfterTheValueChecks) {
  // No database of this name has been made, so the connection can't open. The first object passes
  // the value checks and meets that error.
  SQLdb closed("missing", kOpenReadWrite, false);
  DcmObj fine = MakeObject(ObjectSpec());
  EXPECT_FALSE(VerifyDICOMValues(closed, fine, record, 1, 1));
  EXPECT_EQ(LinesContaining("ERROR, VerifyDICOMValues, can't open database").size(), 1u);
  ObjectSpec tooLong;
  tooLong.accession = std::string(17, 'A');
  DcmObj refused = MakeObject(tooLong);
  EXPECT_FALSE(VerifyDICOMValues(closed, refused, record, 1, 1));
  // Still 1: the 17-character accession number was refused before the connection was looked at.
  EXPECT_EQ(LinesContaining("ERROR, VerifyDICOMValues, can't open database").size(), 1u);
}

// The second object belongs to the stored study and series, so the stored values win over the
// received ABC and 2. An empty stored accession number wins as well, which is why that warning
// ends after "to ".
TEST_F(VerifyValuesTest, AccessionAndSeriesNumbersFollowTheStoredOnes) {
  ObjectSpec stored;
  stored.accession = "";
  Store(stored);
  ObjectSpec next;
  next.accession = "ABC";
  next.seriesNumber = "2";
  next.sop = next.series + ".2";
  DcmObj ds = MakeObject(next);
  ASSERT_TRUE(Verify(ds));
  EXPECT_EQ(ds.GetString(0x0008, 0x0050), "");
  EXPECT_EQ(record.AccessionNumber, "");
  EXPECT_EQ(ds.GetString(0x0020, 0x0011), "1");
  EXPECT_EQ(LinesContaining("WARNING, VerifyDICOMValues, coercing Accession Number, from ABC, to ").size(), 1u);
  EXPECT_EQ(LinesContaining("WARNING, VerifyDICOMValues, coercing Series Number, to 1").size(), 1u);
}

TEST_F(VerifyValuesTest, ApostropheInAStoredValueIsNoConflict) {
  ObjectSpec stored;
  // The apostrophe would end a text literal in SQL, and the semicolon also ends a column in a
  // result row. If either cut the stored value short, the identical received value would look like
  // a conflict and be coerced.
  stored.accession = "O'1;2";
  Store(stored);
  ObjectSpec next = stored;
  next.sop = stored.series + ".2";
  DcmObj ds = MakeObject(next);
  ASSERT_TRUE(Verify(ds));
  EXPECT_TRUE(LinesContaining("coercing").empty());
  EXPECT_EQ(ds.GetString(0x0008, 0x0050), "O'1;2");
}

// The stored study is dated 20240102. A series arriving for it with 20240103 gets another UID,
// while one with the same date keeps its own.
TEST_F(VerifyValuesTest, OtherStudyDateMovesTheSeriesToADistinctNewUID) {
  Store(ObjectSpec());
  const auto received = [this](const std::string& series, const std::string& sop, const std::string& date) {
    ObjectSpec fields;
    fields.series = series;
    fields.sop = sop;
    fields.date = date;
    DcmObj ds = MakeObject(fields);
    EXPECT_TRUE(Verify(ds));
    return ds.GetString(0x0020, 0x000E);
  };
  const std::string first = received("1.2.826.0.1.3680043.2.1.2", "1.9.1", "20240103");
  const std::string again = received("1.2.826.0.1.3680043.2.1.2", "1.9.2", "20240103");
  const std::string otherSeries = received("1.2.826.0.1.3680043.2.1.3", "1.9.3", "20240103");
  const std::string sameDate = received("1.2.826.0.1.3680043.2.1.4", "1.9.4", "20240102");
  EXPECT_NE(first, "1.2.826.0.1.3680043.2.1.2");
  EXPECT_TRUE(IsValidUID(first)) << first;
  // Objects of one series must get the same replacement UID each time, or the series would be
  // split up.
  EXPECT_EQ(again, first);
  EXPECT_NE(otherSeries, first);  // same Series Number, another series
  EXPECT_EQ(sameDate, "1.2.826.0.1.3680043.2.1.4");
  EXPECT_EQ(LinesContaining("WARNING, VerifyDICOMValues, coercing Series Instance UID, to " + first).size(), 2u);
}

TEST(ReplacementSeriesUIDTest, StaysValidForLongAndOddInputs) {
  // The value is 3421780262 in decimal, and the replacement UID is expected to end in these ten
  // digits. The tail made from the original series UID keeps two series apart when all other
  // inputs agree.
  const std::string crcOfSeries = std::to_string(0xCBF43926u);  // CRC-32 of "123456789"
  const std::string plain = ReplacementSeriesUID("PID", "ACC", "20240103", "101500", "1", "123456789");
  EXPECT_TRUE(IsValidUID(plain)) << plain;
  EXPECT_EQ(plain.substr(plain.size() - crcOfSeries.size()), crcOfSeries);
  // Copied into a UID unchanged, any of these would break it: empty components, letters or a
  // trailing dot.
  for (const std::string& odd : {std::string("..."), std::string(64, 'x'), std::string("0.0.")}) {
    const std::string uid = ReplacementSeriesUID(odd, odd, "20240103", odd, odd, "1.2");
    EXPECT_TRUE(IsValidUID(uid)) << uid;
    // Equal inputs give an equal UID.
    EXPECT_EQ(uid, ReplacementSeriesUID(odd, odd, "20240103", odd, odd, "1.2"));
  }
}

}  // namespace
}  // namespace vrk::test
