// The report editor and the dictation window as a user meets them: typing, the status
// line, saving at the close, reopening, addendum mode, printing to a PDF file; recording
// from a WAV file, the list, playing and sending.
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTextCursor>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>

#include "reports/study_report.h"
#include "reports/text_encoding.h"
#include "studydb/schema.h"
#include "studydb/self_made_object.h"
#include "studydb/store_flow.h"
#include "tools/tool_study.h"
#include "window_fixture.h"
#include "workstation/dictation_fakes.h"
#include "workstation/print_report.h"
#include "workstation/report_form.h"
#include "workstation/voice_form.h"

namespace vrk {
namespace {

// The pages of a PDF file that Qt wrote: its "/Type /Page" objects.
int PdfPages(const std::string& path) {
  // A file that is missing or does not begin with the PDF signature gives -1, which keeps it apart
  // from a document without pages.
  std::ifstream in(path, std::ios::binary);
  const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (pdf.rfind("%PDF-", 0) != 0) return -1;
  int pages = 0;
  // The search text is also the beginning of "/Type /Pages", the node of the page tree. Comparing
  // 12 characters tells them apart: one such node and two page objects add 0 + 1 + 1 and give 2.
  for (size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
    pages += pdf.compare(at, 12, "/Type /Pages") != 0;
  return pages;
}

// Each test starts with one CT study received into a new database, so that reports and dictations
// have a study to belong to. The member study describes the same study and is what the forms are
// opened with.
class ReportVoiceFormsTest : public test::ProgramFixture {
 protected:
  void SetUp() override {
    CreateDB();
    DcmObj corpus;
    ASSERT_TRUE(corpus.Read(std::string(VRK_PYDICOM_CORPUS) + "/CT_small.dcm"));
    ASSERT_TRUE(test::ReceiveObject(corpus, "STORESCU").accepted);
    ASSERT_TRUE(tools::StudyOf(std::string(VRK_PYDICOM_CORPUS) + "/CT_small.dcm", study));
    // These values are set in memory after the object was received, so the stored file keeps its
    // own. They give the tests known texts that do not depend on the corpus file.
    study.PatientBD = "19610224";
    study.StudyDescription = "CT HEAD";
    study.ReferPhysician = "SMITH^JANE";
    std::filesystem::create_directories(dir.folder() + "templates");
    // The stream is a temporary and closes at the end of the statement, so the template is
    // complete on disk before a form opens. Its line ends with CR LF, while the editor is expected
    // to show a plain "\n".
    std::ofstream(dir.file("templates/default.txt")) << "Findings:\r\n";
  }

  // The stored file of a SOP Instance UID.
  std::string StoredFile(const std::string& uid) {
    // The file is found by its name alone, so the tests do not depend on how the image folder is
    // divided. The result is empty when no file has that name.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.folder() + "imagebox"))
      if (entry.path().filename() == uid + ".dcm") return entry.path().string();
    return {};
  }

  DCMStudy study;
};

TEST_F(ReportVoiceFormsTest, AReportIsWrittenSavedReopenedAmendedAndPrinted) {
  TReportForm form(services);
  // An empty path opens a new report, which starts from the template and counts as not modified.
  form.OpenFor(study, "", 0);
  // Searching backwards from position 0 can match at the very start only, so this checks how the
  // title begins and leaves open what follows the bracket.
  EXPECT_EQ(form.windowTitle().toStdString().rfind(study.PatientID + ", " + study.PatientName + " (", 0), 0u);
  EXPECT_EQ(form.pos(), QPoint(0, 0));
  EXPECT_FALSE(form.RichEdit2->isVisible());
  EXPECT_EQ(form.RichEdit1->toPlainText(), "Findings:\n");
  EXPECT_EQ(form.StatusBar->currentMessage(), "Text: Non Modified, Status: Preliminary");
  form.RichEdit1->moveCursor(QTextCursor::End);
  QTest::keyClicks(form.RichEdit1, "No acute change.");
  EXPECT_EQ(form.StatusBar->currentMessage(), "Text: Modified, Status: Preliminary");
  // The index is set by code, and the handler is then called directly as if the user had chosen
  // the entry. The text must still count as modified after the change of status.
  form.ComboBox1->setCurrentIndex(3);
  form.ComboBox1Change();
  EXPECT_EQ(form.StatusBar->currentMessage(), "Text: Modified, Status: Final");
  test::SaveScreenshot(form, "report_form");

  // The answer has to be in place before the close, because the question is asked during it.
  prompt.okCancelAnswers = {true};
  form.close();
  EXPECT_EQ(prompt.Last(), "WARNING: Do you want to save the Report?");
  // The editor keeps the UID of the report after the form has closed, and the stored file is named
  // after it.
  const std::string uid = form.Editor().reportUID;
  const std::string file = StoredFile(uid);
  ASSERT_FALSE(file.empty());

  // Reopened from the viewer on the stored report: the text comes back as saved.
  form.OpenFor(study, file, 0);
  EXPECT_EQ(form.RichEdit1->toPlainText(), "Findings:\nNo acute change.");
  EXPECT_TRUE(form.ComboBox1->isEnabled());
  // The report was closed with "Final" chosen, yet on reopening the status box is enabled and
  // stands at its first entry.
  EXPECT_EQ(form.ComboBox1->currentIndex(), 0);
  // This line is not saved yet when the report is printed; it is stored by the second close
  // further down.
  form.RichEdit1->appendPlainText("Amended.");

  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(dir.file("report.pdf")));
  EXPECT_TRUE(form.PrintReportTo(printer));
  EXPECT_EQ(PdfPages(dir.file("report.pdf")), 1);
  // A text of many lines goes over as many sheets as it has pages.
  form.RichEdit1->setPlainText(QString("Line of a long report.\n").repeated(150));
  printer.setOutputFileName(QString::fromStdString(dir.file("long.pdf")));
  EXPECT_TRUE(form.PrintReportTo(printer));
  // The expected number of sheets comes from the paging function itself, applied to the same text
  // in code page 1252, so the test does not fix the lines per page. The lower bound of 2 makes
  // sure that a page break is really covered.
  const size_t pages = ReportTextPages(QStringToCp1252(form.RichEdit1->toPlainText())).size();
  EXPECT_GE(pages, 2u);
  EXPECT_EQ(PdfPages(dir.file("long.pdf")), static_cast<int>(pages));
  // The long text served the printing alone. Without this line the close below would store its 150
  // lines as the report.
  form.RichEdit1->setPlainText("Findings:\nNo acute change.\nAmended.");

  prompt.okCancelAnswers = {true};
  form.close();
  // Saving again keeps the UID, so the path found after the first save leads to the amended text.
  EXPECT_EQ(form.Editor().reportUID, uid);
  form.OpenFor(study, file, 0);
  EXPECT_EQ(form.RichEdit1->toPlainText(), "Findings:\nNo acute change.\nAmended.");
  prompt.okCancelAnswers = {false};  // No: nothing stored
  form.RichEdit1->setPlainText("Thrown away");
  form.close();
  form.OpenFor(study, file, 0);
  EXPECT_EQ(form.RichEdit1->toPlainText(), "Findings:\nNo acute change.\nAmended.");
  form.close();
}

TEST_F(ReportVoiceFormsTest, ACompleteReportOpensForAnAddendum) {
  DcmObj complete;
  std::string uid;
  // The argument true makes the report a complete one, which is what turns the form to addendum
  // mode when it is opened.
  ASSERT_TRUE(Text2SR(study, complete, "Final report text.", "", true, uid));
  std::string path;
  ASSERT_TRUE(StoreSelfMadeObject(complete, "FROMREPORT", SelfMadeWrite::NewObject, &path));
  TReportForm form(services);
  form.OpenFor(study, path, 1);
  // The finished text moves to the upper box for reading, and the editor below starts empty for
  // the addendum. The status is fixed to "Addendum", so its box is disabled.
  EXPECT_TRUE(form.RichEdit2->isVisible());
  EXPECT_EQ(form.RichEdit2->height(), 100);
  EXPECT_TRUE(form.RichEdit2->toPlainText().startsWith("REPORT - "));
  EXPECT_TRUE(form.RichEdit1->toPlainText().isEmpty());
  EXPECT_FALSE(form.ComboBox1->isEnabled());
  EXPECT_EQ(form.ComboBox1->currentText(), "Addendum");
  EXPECT_EQ(form.StatusBar->currentMessage(), "Text: Non Modified, Status: Addendum");
  QTest::keyClicks(form.RichEdit1, "Addendum: also a small fracture.");
  test::SaveScreenshot(form, "report_form_addendum");
  prompt.okCancelAnswers = {false};
  form.close();

  // The next report, one that is not complete, enables the status box again.
  form.OpenFor(study, "", 1);
  EXPECT_TRUE(form.ComboBox1->isEnabled());
  form.close();
}

TEST_F(ReportVoiceFormsTest, ADictationIsRecordedListedPlayedAndSent) {
  const std::string wav = dir.file("source.wav");
  ASSERT_TRUE(WriteWavFile(wav, 22050, 2, std::string(44100, '\2')));
  test::WriteConverter(dir.folder(), test::kWritingConverter);
  auto audio = std::make_unique<test::WavFileAudio>(wav);
  // The reference is taken before the form becomes the owner of the device. It stays valid as long
  // as the form lives and lets the test see what was played.
  test::WavFileAudio& device = *audio;
  TVoiceFrm form(services, std::move(audio));
  form.OpenFor(study.StudyInstanceUID, 0, 2);
  EXPECT_FALSE(form.Recorder().VoiceSetupPending);
  EXPECT_TRUE(form.Button1->isEnabled());
  EXPECT_FALSE(form.Save->isEnabled());

  form.Button1->click();
  EXPECT_FALSE(form.Button1->isEnabled());
  EXPECT_TRUE(form.Button6->isEnabled());
  // The timer's handler is called directly, so the test does not wait for real time. Twelve ticks
  // bring the display to one second.
  for (int i = 0; i < 12; ++i) form.Timer1Timer();
  EXPECT_EQ(form.Label1->text(), "00:01");
  EXPECT_EQ(form.Status->text(), "Recording...");
  EXPECT_EQ(form.ProgressBar1->value(), 42);
  form.Button6->click();
  EXPECT_EQ(form.Button1->text(), "Resume");
  form.Button1->click();
  // Twelve more ticks after the pause make 24 in all, and the list then shows 2 seconds: a resumed
  // recording goes on counting and stays one entry.
  for (int i = 0; i < 12; ++i) form.Timer1Timer();
  form.Button2->click();
  EXPECT_EQ(form.Button1->text(), "Record");
  ASSERT_EQ(form.ListBox1->count(), 1);
  EXPECT_EQ(form.ListBox1->item(0)->text(), "Record1- 2 seconds");
  EXPECT_TRUE(form.Save->isEnabled());
  // Selecting the row by code is followed by a direct call of the click handler, which is what
  // enables the play button.
  form.ListBox1->setCurrentRow(0);
  form.ListBox1Click();
  EXPECT_TRUE(form.Button4->isEnabled());
  form.Button4->click();
  ASSERT_EQ(device.played.size(), 1u);
  EXPECT_EQ(device.played[0], dir.folder() + "work/Record1.wav");
  test::SaveScreenshot(form, "voice_form");

  // The wheel steps the viewer's images, not faster than twice a second.
  std::vector<int> steps;
  form.SetImageStepper([&steps](int step) { steps.push_back(step); });
  // Both events arrive well within half a second, so the second is dropped and a single step is
  // left. A downward turn of -120 steps forward by 1.
  for (int delta : {-120, -120}) {
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&form, &wheel);
  }
  EXPECT_EQ(steps, std::vector<int>{1});

  // Saving stores the dictation, hides the window and empties the work folder, the recording
  // played above included.
  form.Save->click();
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(form.Recorder().storedPath.empty());
  EXPECT_TRUE(std::filesystem::exists(form.Recorder().storedPath));
  EXPECT_TRUE(std::filesystem::is_empty(dir.folder() + "work"));
  EXPECT_TRUE(form.Recorder().VoiceSetupPending);  // the next opening sets up again
}

TEST_F(ReportVoiceFormsTest, WithoutAMicrophoneRecordIsDisabled) {
  auto audio = std::make_unique<test::WavFileAudio>();
  // The device is told to fail before the form takes it over, so the failure already shows when
  // the window opens.
  audio->opens = false;
  TVoiceFrm form(services, std::move(audio));
  form.OpenFor(study.StudyInstanceUID, 0, 0);
  EXPECT_FALSE(form.Button1->isEnabled());
  EXPECT_EQ(prompt.Last(), "Another application is using the microphone\r\nPlease close it and try again");
  form.close();
}

}  // namespace
}  // namespace vrk
