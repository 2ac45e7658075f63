/*
 * Builds reports from a study record and plain text, stores them and reads them back through the
 * text reader and the report model. An empty SOP Instance UID asks Text2SR for a new report and
 * receives the new UID; a filled one asks for a rewrite of a stored report, whose series is looked
 * up in the database. A report therefore has to be stored before it can be rewritten. The
 * remaining tests cover refusals, where neither the data set nor the UID passed in may change, and
 * the way empty text, 8-bit text and the numbering are handled.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text_helpers.h"
#include "reports/report_template.h"
#include "reports/sr_text.h"
#include "reports/study_report.h"
#include "studydb/self_made_object.h"
#include "studydb/store_fixture.h"

namespace vrk {
namespace {

class Text2SRTest : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The counter is global and outlives a test. Without the reset, the UID endings expected below
    // would depend on which tests ran before.
    ReportInstanceCounter = 0;
    // Puts an image into the database first. It counts as one of the objects there, and it also
    // serves as the SOP instance that is no report.
    Receive(test::StoreTest::ObjectAt(1, 1, 1));
    study_.StudyInstanceUID = "1.2.826.0.1.3680043.2.5.1";
    study_.PatientID = "P1";
    study_.PatientName = "DOE^JOHN";
    study_.PatientBD = "19700101";
    study_.PatientSex = "M";
    study_.StudyDate = "20240102";
    study_.StudyTime = "101500";
    study_.AccessionNumber = "ACC1";
    study_.InstitutionName = "General";
    study_.StudyDescription = "CT HEAD";
    study_.ReferPhysician = "REF^ERRING";
    study_.StudyID = "S1";
  }

  // A new report, built and stored; its data set.
  DcmObj NewReport(const std::string& text, bool complete = false) {
    DcmObj report;
    std::string sop;
    // The UID string goes in empty, which asks for a new report, and comes back holding the one
    // written to (0008,0018).
    EXPECT_TRUE(Text2SR(study_, report, text, "OBS^ONE", complete, sop));
    EXPECT_EQ(sop, report.GetString(0x0008, 0x0018));
    // Storing lets a later call find this report by its SOP Instance UID.
    EXPECT_TRUE(StoreSelfMadeObject(report, "FROMREPORT", SelfMadeWrite::NewObject));
    return report;
  }

  DCMStudy study_;
};

// "1.2.30" gives "30". Without a dot, rfind returns npos, adding 1 wraps it to 0, and the whole
// string comes back.
std::string LastComponent(const std::string& uid) { return uid.substr(uid.rfind('.') + 1); }

std::vector<std::string> Keys(const DcmObj& ds) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < ds.Count(); ++i) keys.push_back(ds.Key(i));
  return keys;
}

TEST_F(Text2SRTest, TheReportHoldsTheStudyItsFlagsAndTwoContentItems) {
  DcmObj report;
  std::string sop;
  ASSERT_TRUE(Text2SR(study_, report, "Normal.", "OBS^ONE", true, sop));
  EXPECT_EQ(Keys(report), (std::vector<std::string>{
      "(0008,0012)", "(0008,0013)", "(0008,0016)", "(0008,0018)", "(0008,0020)", "(0008,0021)",
      "(0008,0023)", "(0008,0030)", "(0008,0031)", "(0008,0033)", "(0008,0050)", "(0008,0060)",
      "(0008,0070)", "(0008,0080)", "(0008,0090)", "(0008,1030)", "(0008,103E)", "(0008,1111)",
      "(0010,0010)", "(0010,0020)", "(0010,0030)", "(0010,0040)", "(0020,000D)", "(0020,000E)",
      "(0020,0010)", "(0020,0011)", "(0020,0013)", "(0040,A040)", "(0040,A043)", "(0040,A050)",
      "(0040,A372)", "(0040,A491)", "(0040,A493)", "(0040,A730)"}));
  // The completion flag passed as true becomes COMPLETE, while the verification flag stays
  // UNVERIFIED. Series number 900 is the first one given to reports.
  const struct {
    uint16_t group, element;
    std::string value;
  } values[] = {{0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.88.11"}, {0x0008, 0x0020, "20240102"},
                {0x0008, 0x0030, "101500"}, {0x0008, 0x0050, "ACC1"}, {0x0008, 0x0060, "SR"},
                {0x0008, 0x0080, "General"}, {0x0008, 0x0090, "REF^ERRING"}, {0x0008, 0x1030, "CT HEAD"},
                {0x0008, 0x103E, "REPORT"}, {0x0010, 0x0010, "DOE^JOHN"}, {0x0010, 0x0020, "P1"},
                {0x0010, 0x0030, "19700101"}, {0x0010, 0x0040, "M"}, {0x0020, 0x000D, study_.StudyInstanceUID},
                {0x0020, 0x0010, "S1"}, {0x0020, 0x0011, "900"}, {0x0020, 0x0013, "1"},
                {0x0040, 0xA491, "COMPLETE"}, {0x0040, 0xA493, "UNVERIFIED"}};
  for (const auto& v : values) EXPECT_EQ(report.GetString(v.group, v.element), v.value) << Hex4(v.element);
  EXPECT_EQ(report.FindTag(0x0008, 0x0005), nullptr);  // nothing but ASCII
  SRText reader;
  // By default the reader indents the text by five spaces and ends it with a line break. Passing
  // false as second argument, as other tests do, gives the text as it was entered.
  EXPECT_EQ(reader.ToText(report), "     Normal.\r\n");
  EXPECT_EQ(reader.observerName, "OBS^ONE");
  EXPECT_TRUE(reader.complete);
}

TEST_F(Text2SRTest, ReportSeriesAreNumberedFrom900Up) {
  const DcmObj first = NewReport("first");
  EXPECT_EQ(first.GetString(0x0020, 0x0011), "900");
  EXPECT_EQ(first.GetString(0x0008, 0x0031).size(), 6u);
  const DcmObj second = NewReport("second");
  EXPECT_EQ(second.GetString(0x0020, 0x0011), "901");
  EXPECT_EQ(second.GetString(0x0008, 0x0031), first.GetString(0x0008, 0x0031));
  // Each of the two reports opens a series of its own, so the series UIDs differ along with the
  // numbers.
  EXPECT_NE(second.GetString(0x0020, 0x000E), first.GetString(0x0020, 0x000E));
  // The last UID component follows the report counter, which started at 0: 1 for the first report,
  // 2 for the second.
  EXPECT_EQ(LastComponent(first.GetString(0x0008, 0x0018)), "1");
  EXPECT_EQ(LastComponent(second.GetString(0x0008, 0x0018)), "2");
}

TEST_F(Text2SRTest, TheCounterWrapsAfterAHundred) {
  // From 99 the first report takes 100. The second would be 101 and starts again at 1, not at 0.
  ReportInstanceCounter = 99;
  std::vector<std::string> endings;
  for (int i = 0; i < 2; ++i) {
    DcmObj report;
    std::string sop;
    ASSERT_TRUE(Text2SR(study_, report, "x", "", false, sop));
    endings.push_back(LastComponent(sop));
  }
  EXPECT_EQ(endings, (std::vector<std::string>{"100", "1"}));
}

TEST_F(Text2SRTest, ARewriteKeepsItsUIDsSeriesNumberAndTime) {
  const DcmObj first = NewReport("first version");
  DcmObj again;
  // A filled UID turns the call into a rewrite: series UID, series number and series time come
  // from the stored report, while text, observer and completion are new.
  std::string sop = first.GetString(0x0008, 0x0018);
  ASSERT_TRUE(Text2SR(study_, again, "second version", "OBS^TWO", true, sop));
  EXPECT_EQ(sop, first.GetString(0x0008, 0x0018));
  EXPECT_EQ(again.GetString(0x0020, 0x000E), first.GetString(0x0020, 0x000E));
  EXPECT_EQ(again.GetString(0x0020, 0x0011), "900");
  EXPECT_EQ(again.GetString(0x0008, 0x0031), first.GetString(0x0008, 0x0031));
  std::string path;
  // ReplaceOwn puts the new version in the place of the stored one, so the object count at the end
  // stays at 2 rather than 3.
  ASSERT_TRUE(StoreSelfMadeObject(again, "FROMREPORT", SelfMadeWrite::ReplaceOwn, &path));
  DcmObj stored;
  // Reads the file from disk again, which proves that the replacement reached it and not just the
  // rows.
  ASSERT_TRUE(stored.Read(path));
  SRText reader;
  EXPECT_EQ(reader.ToText(stored, false), "second version");
  EXPECT_EQ(Count("Objects"), 2u);  // the image and the one report
}

TEST_F(Text2SRTest, ItemsWithoutValueAreLeftOut) {
  // A Person Name or Text Value item must hold a value to be valid.
  const struct {
    // Blank strings count as empty: two spaces of text and one of observer give no items, the same
    // as two empty strings.
    std::string text, observer;
    std::vector<std::string> types;
  } cases[] = {{"text", "", {"TEXT"}}, {"", "OBS", {"PNAME"}}, {"", "", {}}, {"  ", " ", {}}};
  for (const auto& c : cases) {
    DcmObj report;
    std::string sop;
    // A report with neither text nor observer is still built; it merely has no content items.
    ASSERT_TRUE(Text2SR(study_, report, c.text, c.observer, false, sop));
    EXPECT_EQ(report.GetString(0x0040, 0xA491), "PARTIAL");
    std::vector<std::string> types;
    // The types stay empty when the sequence is missing, which is what the cases without items
    // expect.
    if (const DcmTag* content = report.FindTag(0x0040, 0xA730)) {
      DcmObj items;
      items.explicitVR = true;
      ASSERT_TRUE(DcmObj::ParseItem(*content, items));
      // The sequence was parsed into items above; each item now needs a parse of its own, with the
      // encoding flag set again, to reach its value type.
      for (const auto& item : items.tags) {
        DcmObj parsed;
        parsed.explicitVR = true;
        ASSERT_TRUE(DcmObj::ParseItem(*item, parsed));
        types.push_back(parsed.GetString(0x0040, 0xA040));
      }
    }
    EXPECT_EQ(types, c.types) << c.text << "|" << c.observer;
    SRText reader;
    EXPECT_EQ(reader.ToText(report, false), Trim(c.text).empty() ? "" : c.text);
    EXPECT_EQ(reader.observerName, Trim(c.observer));
    // The document's root is read as a container even when nothing is inside it.
    EXPECT_EQ(reader.containers.size(), 1u);
  }
}

TEST_F(Text2SRTest, EightBitTextNamesItsCharacterSet) {
  DcmObj report;
  std::string sop;
  // Both strings hold single bytes above 0x7F, which make the writer add (0008,0005). The hex
  // escapes end before the letter l, as it is no hex digit.
  ASSERT_TRUE(Text2SR(study_, report, "Befund: unauff\xe4llig", "M\xfcller", false, sop));
  EXPECT_EQ(report.GetString(0x0008, 0x0005), "ISO_IR 100");
}

TEST_F(Text2SRTest, WithoutUIDsNothingIsBuilt) {
  DcmObj untouched;
  // Holds one tag before the calls. A count that is still 1 afterwards shows that a refused build
  // left the caller's data set alone.
  AddDcmTag(untouched, 0x0010, 0x0010, "KEEP^ME");
  // The cases are no study UID at all, a SOP Instance UID the database doesn't know, and one that
  // it knows but that belongs to an image.
  const struct {
    std::string sop;
    std::string studyUID;
    std::string line;
  } cases[] = {
      {"", "", "ERROR, DCMStudy::Text2SR, Study, Series or SOP UID is empty"},
      {"1.2.3.4.5.6", study_.StudyInstanceUID,
       "ERROR, DCMStudy::Text2SR, can't find SeriesInstanceUID for SOPInstance=1.2.3.4.5.6"},
      // An image of the study is no report to rewrite.
      {test::StoreTest::ObjectAt(1, 1, 1).sop, study_.StudyInstanceUID, "is no structured report of study"},
  };
  for (const auto& c : cases) {
    DCMStudy study;
    study.StudyInstanceUID = c.studyUID;
    std::string sop = c.sop;
    EXPECT_FALSE(Text2SR(study, untouched, "text", "", false, sop));
    EXPECT_EQ(untouched.Count(), 1u);
    EXPECT_EQ(sop, c.sop);
    EXPECT_FALSE(LinesContaining(c.line).empty()) << c.line;
  }
}

TEST_F(Text2SRTest, AReportOfAnotherStudyIsNotRewritten) {
  const DcmObj report = NewReport("of study 1");
  // Gives the second study an object of its own, so the refusal is not simply due to an empty
  // study.
  Receive(test::StoreTest::ObjectAt(2, 1, 1));
  DCMStudy other;
  other.StudyInstanceUID = "1.2.826.0.1.3680043.2.5.2";
  DcmObj rewritten;
  std::string sop = report.GetString(0x0008, 0x0018);
  EXPECT_FALSE(Text2SR(other, rewritten, "moved", "", false, sop));
}

TEST_F(Text2SRTest, WithoutADatabaseNothingIsBuilt) {
  // SQLite can neither open nor create a database file where a folder stands. The failure then
  // shows up as the message about empty UIDs, since no series could be determined.
  std::filesystem::remove(DatabasePath());
  std::filesystem::create_directory(DatabasePath());  // a folder where the file should be
  DcmObj report;
  std::string sop;
  EXPECT_FALSE(Text2SR(study_, report, "x", "", false, sop));
  EXPECT_FALSE(LinesContaining("Study, Series or SOP UID is empty").empty());
}

TEST_F(Text2SRTest, TheReportModelReadsTheReport) {
  const DcmObj report = NewReport("Line 1\r\nLine 2", true);
  ReportTemplate model;
  ASSERT_TRUE(model.ReadSR(report));
  // The indent goes before the first line alone; the break inside the text is kept and one more is
  // added at the end.
  EXPECT_EQ(model.ReportText.text, "     Line 1\r\nLine 2\r\n");
  EXPECT_EQ(model.PatientData.PatientName.value, "DOE^JOHN");
  EXPECT_EQ(model.PatientData.PatientBD.value, "19700101");
  EXPECT_EQ(model.StudyData.StudyDescription.value, "CT HEAD");
  EXPECT_EQ(model.StudyData.ReferringPhysician.value, "REF^ERRING");
  // The report date is taken from (0008,0012), the day the report was made, and not from the study
  // date 20240102.
  EXPECT_EQ(model.StudyData.ReportDate.date, report.GetString(0x0008, 0x0012));
  EXPECT_EQ(model.ReportSignature.signer, "OBS^ONE");
  EXPECT_TRUE(model.StudyData.Completion.complete);
  EXPECT_EQ(model.PatientData.PatientName.label, "Patient Name: ");  // labels stay
  // A data set without any text makes the model return false and log a warning.
  DcmObj empty;
  EXPECT_FALSE(model.ReadSR(empty));
  EXPECT_FALSE(LinesContaining("WARNING, ReportTemplate::ReadSR, text is empty").empty());
}

}  // namespace
}  // namespace vrk
