/*
 * Drives the report editor without its window, against a real store in a private program folder. A
 * test hands over a study and a report file, loads, looks at the text and status offered, saves,
 * and then reads the stored file and the database rows back. This covers new reports from
 * templates, amendments of partial reports, addenda to complete ones, and files or studies from
 * which no report can be read or built.
 */
#include "workstation/report_editor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/text_helpers.h"
#include "reports/sr_text.h"
#include "reports/study_report.h"
#include "studydb/image_store.h"
#include "studydb/self_made_object.h"
#include "studydb/store_fixture.h"

namespace vrk {
namespace {

class ReportEditorTest : public test::StoreTest {
 protected:
  // The base class comes first because it prepares the store that Receive fills. The study's texts
  // are set in full so that the caption test has a value for each part; tests change single fields
  // before they call Open.
  void SetUp() override {
    StoreTest::SetUp();
    Receive(ObjectAt(1, 1, 1));
    study.StudyInstanceUID = "1.2.826.0.1.3680043.2.5.1";
    study.PatientID = "P1";
    study.PatientName = "DOE^JOHN";
    study.PatientBD = "19700101";
    study.PatientSex = "M";
    study.StudyDate = "20240102";
    study.StudyTime = "101500";
    study.StudyDescription = "CT HEAD";
    study.ReferPhysician = "REF^ERRING";
    std::filesystem::create_directories(ProgramFolder() + "templates");
  }

  void Template(const std::string& name, const std::string& text) {
    // Binary mode keeps the line ends exactly as the case gives them, which the CR LF conversion
    // test depends on.
    std::ofstream(ProgramFolder() + "templates/" + name, std::ios::binary) << text;
  }

  // Opens the editor on `file` as the viewer does, and loads.
  void Open(const std::string& file) {
    // HandOver names the study and the file, and Load then works on them, so the order matters. An
    // empty file name asks for a new report.
    editor.HandOver(study, file, 1);
    editor.Load();
  }

  // Saves with the expectation that the report is stored and returns the path of its file. A test
  // that expects another result calls editor.Save itself.
  std::string Save(const std::string& text) {
    std::string path;
    EXPECT_EQ(editor.Save(text, &path), ReportEditor::SaveResult::kStored);
    return path;
  }

  // Reads the text from the file itself, not from the editor, so it shows what was really written.
  // The completion flag is set by ToText and is therefore fetched after it.
  static std::string StoredText(const std::string& path, bool* complete = nullptr) {
    DcmObj report;
    EXPECT_TRUE(report.Read(path)) << path;
    SRText reader;
    const std::string text = reader.ToText(report, false);
    if (complete) *complete = reader.complete;
    return text;
  }

  // One row for each stored report, its columns joined by ";". GetToken counts from 1, so token 1
  // is the object's UID and token 2 that of its series.
  std::vector<std::string> ReportRows() {
    return Rows("SELECT SOPInstanceUID, SeriesInstanceUID FROM Objects WHERE SOPClassUID = ?",
                {"1.2.840.10008.5.1.4.1.1.88.11"});
  }

  DCMStudy study;
  ReportEditor editor;
};

TEST_F(ReportEditorTest, ANewReportStartsFromTheTemplateOfItsStudyDescription) {
  const struct {
    const char* name;
    const char* description;
    std::vector<std::pair<std::string, std::string>> files;
    std::string text;
  } cases[] = {
      {"description's own", "CT HEAD", {{"CT HEAD.txt", "Head:\r\n"}, {"default.txt", "Default"}}, "Head:\r\n"},
      {"trimmed, case of a Windows file", " ct head\t", {{"CT HEAD.TXT", "Head"}}, "Head"},
      {"default without own", "MR KNEE", {{"default.txt", "Default"}}, "Default"},
      {"empty description", "", {{".txt", "no name"}, {"default.txt", "Default"}}, "Default"},
      {"slash leaves nothing", "CT CHEST/ABDOMEN", {{"default.txt", "Default"}}, "Default"},
      {"no way out of the folder", "../secret", {{"default.txt", "Default"}}, "Default"},
      {"hidden file", ".hidden", {{".hidden.txt", "no"}, {"default.txt", "Default"}}, "Default"},
      {"nothing at all", "CT HEAD", {}, ""},
      {"line feeds become CR LF, UTF-8 the 8-bit text", "CT HEAD", {{"CT HEAD.txt", "Caf\xC3\xA9\nEnd\r"}},
       "Caf\xE9\r\nEnd\r\n"},
  };
  // Lies beside the templates folder, where "../secret" with ".txt" added would lead. The case
  // passes only if the default template is taken instead.
  std::ofstream(ProgramFolder() + "secret.txt") << "outside";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so that no template of the case before can be picked up.
    std::filesystem::remove_all(ProgramFolder() + "templates");
    std::filesystem::create_directories(ProgramFolder() + "templates");
    for (const auto& [name, text] : c.files) Template(name, text);
    study.StudyDescription = c.description;
    Open("");
    bool fromTemplate = false;
    EXPECT_EQ(editor.EditText(&fromTemplate), c.text);
    // Each case with files ends in one of them being used, the default at least, so having files
    // is the same as starting from a template.
    EXPECT_EQ(fromTemplate, !c.files.empty());
    EXPECT_FALSE(editor.AddendumMode());
    EXPECT_TRUE(editor.reportUID.empty());
    EXPECT_EQ(editor.statusIndex, 0);
  }
}

TEST_F(ReportEditorTest, CaptionAndStatusLine) {
  Open("");
  EXPECT_EQ(editor.Caption(), "P1, DOE^JOHN (" + DisplayDate("19700101") + ", M) - CT HEAD - " +
                                  DisplayDate("20240102") + " - REF^ERRING");
  // Statuses 5 and -1 have no name, and the line then leaves out the status part altogether.
  const struct {
    bool modified;
    int32_t status;
    const char* text;
  } cases[] = {{false, 0, "Text: Non Modified, Status: Preliminary"},
               {true, 3, "Text: Modified, Status: Final"},
               {true, 4, "Text: Modified, Status: Addendum"},
               {false, 5, "Text: Non Modified"},
               {false, -1, "Text: Non Modified"}};
  for (const auto& c : cases) EXPECT_EQ(ReportStatusText(c.modified, c.status), c.text);
}

TEST_F(ReportEditorTest, ASavedReportReopensWithItsTextAndItsAmendmentReplacesIt) {
  Open("");
  // (Blanks at the very end are the value padding of DICOM texts and do not come back.)
  const std::string text = "Findings:\r\nNo bleed.\r\n\r\n  Caf\xE9 line  with  blanks.";
  const std::string first = Save(text);
  // Save gave the new report its UID; reopening and amending must both keep it.
  const std::string uid = editor.reportUID;
  ASSERT_FALSE(uid.empty());
  EXPECT_EQ(StoredText(first), text);
  ASSERT_EQ(ReportRows().size(), 1u);

  Open(first);
  EXPECT_EQ(editor.reportUID, uid);
  EXPECT_FALSE(editor.AddendumMode());
  EXPECT_EQ(editor.EditText(), text);  // unchanged, byte for byte
  const std::string amended = Save(text + "\r\nAmended.");
  EXPECT_EQ(amended, first);  // the same file, replaced
  EXPECT_EQ(editor.reportUID, uid);
  // Starts as true, so the false expected below can only come from the stored report.
  bool complete = true;
  EXPECT_EQ(StoredText(amended, &complete), text + "\r\nAmended.");
  EXPECT_FALSE(complete);  // stays PARTIAL
  const std::vector<std::string> rows = ReportRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(GetToken(1, ";", rows[0]), uid);
}

TEST_F(ReportEditorTest, TwoNewReportsOfOneStudyAreTwoObjectsInTwoSeries) {
  Open("");
  Save("One");
  Open("");
  Save("Two");
  const std::vector<std::string> rows = ReportRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(GetToken(1, ";", rows[0]), GetToken(1, ";", rows[1]));
  EXPECT_NE(GetToken(2, ";", rows[0]), GetToken(2, ";", rows[1]));
}

TEST_F(ReportEditorTest, AnAddendumToACompleteReportKeepsTheEarlierText) {
  DcmObj complete;
  std::string uid;
  // Built and stored without the editor, because the editor's own reports stay partial and an
  // addendum needs a complete one.
  ASSERT_TRUE(Text2SR(study, complete, "Final text.", "OBS^ONE", true, uid));
  std::string path;
  ASSERT_TRUE(StoreSelfMadeObject(complete, "FROMREPORT", SelfMadeWrite::NewObject, &path));

  Open(path);
  EXPECT_TRUE(editor.AddendumMode());
  // Index 4 is the one the status line shows as Addendum.
  EXPECT_EQ(editor.statusIndex, 4);
  EXPECT_EQ(editor.observer, "OBS^ONE");
  // rfind with position 0 matches only at the start, so the earlier text must begin with this
  // heading.
  EXPECT_EQ(editor.EarlierText().rfind("REPORT - ", 0), 0u);
  EXPECT_NE(editor.EarlierText().find(":\r\nFinal text."), std::string::npos);
  // The earlier text is kept apart from the editable one, so the addendum starts empty.
  EXPECT_EQ(editor.EditText(), "");

  EXPECT_EQ(Save("Also a fracture."), path);
  bool stillComplete = false;
  const std::string stored = StoredText(path, &stillComplete);
  // The final text stays in front, followed by a blank line, a heading with today's date and the
  // addendum.
  EXPECT_EQ(stored, "Final text.\r\n\r\nADDENDUM - " + DisplayDate(LocalDate()) + ":\r\nAlso a fracture.");
  EXPECT_TRUE(stillComplete);
  EXPECT_EQ(ReportRows().size(), 1u);

  // An empty addendum leaves the report as it was.
  Open(path);
  // Blanks and line ends alone count as empty. The save still reports kStored, which the helper
  // checks, but the text stays the same.
  Save("  \r\n");
  EXPECT_EQ(StoredText(path), stored);
}

TEST_F(ReportEditorTest, AReportFileThatCannotBeReadOpensANewReport) {
  // One path does not exist and the other holds no DICOM. Both end as a loaded editor without a
  // report UID, the state of a new report.
  std::ofstream(ProgramFolder() + "broken.dcm") << "not dicom";
  for (const std::string& file : {ProgramFolder() + "missing.dcm", ProgramFolder() + "broken.dcm"}) {
    Open(file);
    EXPECT_TRUE(editor.reportUID.empty());
    EXPECT_FALSE(editor.complete);
    EXPECT_TRUE(editor.loaded);
  }
}

TEST_F(ReportEditorTest, AReportThatCannotBeBuiltStoresNothing) {
  // Cleared before Open, since the editor gets the study there. Without a study UID the report
  // cannot be built, and neither a row nor a report UID may remain.
  study.StudyInstanceUID.clear();
  Open("");
  EXPECT_EQ(editor.Save("Text"), ReportEditor::SaveResult::kNotBuilt);
  EXPECT_TRUE(ReportRows().empty());
  EXPECT_TRUE(editor.reportUID.empty());
}

}  // namespace
}  // namespace vrk
