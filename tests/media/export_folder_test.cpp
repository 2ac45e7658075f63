/*
 * Checks the export of a study as files a browser can show: the index page, the rule for file
 * names, and getting a PDF or MP4 back out of a DICOM object. The page tests pass invented paths
 * straight to the text builder, so they need no files; the extract tests write to a temporary
 * folder and compare bytes. The last test runs the whole path: MakeStudy stores corpus objects,
 * SaveAs_IHE_PDI turns their paths into pictures and a PDF below the job folder, and the page read
 * back must link only to files that exist there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "core/dcm_obj.h"
#include "media/export_folder.h"
#include "media_fixture.h"
#include "reports/mp4_dicom.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

// Binary mode keeps the page's \r\n pairs and the JPEG bytes as they are on disk. A file that
// cannot be opened gives an empty string, so it shows up as a failed comparison in the caller.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The folder is absolute on purpose: the links expected on the page keep only IHE_PDI/ and the
// file name, so /job/ must have been cut off.
std::vector<std::string> Names(const std::string& prefix, int count, const std::string& extension) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back("/job/IHE_PDI/" + prefix + std::to_string(i) + extension);
  return names;
}

TEST(IndexHtmlTest, SevenPicturesMakeARowOfFiveAndOneOfTwo) {
  const std::string page = IndexHtmlText("P1", "DOE^J", "20240102", Names("1.2.", 7, ".jpg"));
  // Pictures count from 0, so 1.2.4 is the fifth and closes the first row; 1.2.5 and 1.2.6 make up
  // the second.
  const std::string expectedTail =
      "<td><a href=\"IHE_PDI/1.2.4.jpg\"><img src=\"IHE_PDI/1.2.4.jpg\" width=\"200\"></a></td>\r\n"
      "</tr><tr>\r\n"
      "<td><a href=\"IHE_PDI/1.2.5.jpg\"><img src=\"IHE_PDI/1.2.5.jpg\" width=\"200\"></a></td>\r\n"
      "<td><a href=\"IHE_PDI/1.2.6.jpg\"><img src=\"IHE_PDI/1.2.6.jpg\" width=\"200\"></a></td>\r\n"
      "</tr></table>\r\n</body>\r\n</html>\r\n";
  EXPECT_EQ(page.substr(page.size() - expectedTail.size()), expectedTail);
  // rfind with position 0 can match at the start only, so this asks whether the page begins with
  // the text.
  EXPECT_EQ(page.rfind("<HTML><HEAD>\r\n<TITLE>DOE^J</TITLE>\r\n</HEAD><body>\r\n", 0), 0u);
  EXPECT_NE(page.find("<div><b>Patient ID:</b> P1</div><br>\r\n"), std::string::npos);
}

TEST(IndexHtmlTest, DocumentsFirstThenPicturesCountingEveryEntry) {
  // The second PDF comes last in the list but before the pictures on the page, so page order is
  // not list order. The row break still goes by list position: 9.pdf is entry 1 and 1.3.jpg entry
  // 5.
  std::vector<std::string> list = {"/j/IHE_PDI/9.pdf"};
  for (const auto& name : Names("1.", 5, ".jpg")) list.push_back(name);
  list.push_back("/j/IHE_PDI/8.pdf");
  const std::string page = IndexHtmlText("", "", "", list);
  const size_t pdf9 = page.find("<tr><td><a href=\"IHE_PDI/9.pdf\">PDF</a></td></tr>");
  const size_t pdf8 = page.find("<tr><td><a href=\"IHE_PDI/8.pdf\">PDF</a></td></tr>");
  const size_t pic3 = page.find("IHE_PDI/1.3.jpg\"><img");
  const size_t rowBreak = page.find("</tr><tr>");
  const size_t pic4 = page.find("IHE_PDI/1.4.jpg\"><img");
  // find gives npos, the largest size_t, for a text that is absent, so a missing 8.pdf, 1.3.jpg or
  // row break fails the comparison that follows it.
  EXPECT_LT(pdf9, pdf8);
  EXPECT_LT(pdf8, pic3);
  EXPECT_LT(pic3, rowBreak);  // the fifth entry (the fourth picture) ends the row
  EXPECT_LT(rowBreak, pic4);
}

TEST(IndexHtmlTest, PatientTextsAreEscaped) {
  const std::string page = IndexHtmlText("<script>", "A&B \"x\"", "", {});
  // The ampersand of &quot; must not be escaped a second time, which would give &amp;quot; here.
  EXPECT_NE(page.find("<TITLE>A&amp;B &quot;x&quot;</TITLE>"), std::string::npos);
  EXPECT_NE(page.find("<b>Patient ID:</b> &lt;script&gt;</div>"), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
}

TEST(IndexHtmlTest, PageNamesByStudyNumber) {
  EXPECT_EQ(IndexHtmlName(0), "INDEX.HTML");
  // The number in the name is the argument itself, not one more; only 0 is left out.
  EXPECT_EQ(IndexHtmlName(2), "INDEX2.HTML");
}

TEST(ExportNameTest, OnlyUIDsNameFiles) {
  EXPECT_TRUE(IsExportName("1.2.840.10008.5"));
  // Slashes and backslashes would let a UID taken from an object lead out of the export folder.
  // The 65 digits below are one more than the 64 characters DICOM allows a UID.
  for (const char* bad : {"", "../x", "1.2/3", "1.2 ", "1.2\\3", "1.2.a"}) EXPECT_FALSE(IsExportName(bad)) << bad;
  EXPECT_FALSE(IsExportName(std::string(65, '1')));
}

TEST(ExtractTest, EncapsulatedPDFAtTopLevelOnly) {
  test::TempDir dir;
  DcmObj object;
  object.SetTag(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.104.1");
  // These are 14 bytes, an even length, so the element needs no padding and the file can be
  // compared exactly.
  const std::string pdf = "%PDF-1.4 test\n";
  object.InsertTag(std::make_unique<DcmTag>(0x0042, 0x0011, static_cast<uint32_t>(pdf.size()),
                                            reinterpret_cast<const uint8_t*>(pdf.data()), "OB"));
  ASSERT_TRUE(ExtractPDF(dir.file("a.pdf"), object));
  EXPECT_EQ(ReadText(dir.file("a.pdf")), pdf);

  // The same document element under another SOP class: the class decides, and a refusal must not
  // leave an empty file behind.
  DcmObj other;
  other.SetTag(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
  other.InsertTag(std::make_unique<DcmTag>(0x0042, 0x0011, static_cast<uint32_t>(pdf.size()),
                                           reinterpret_cast<const uint8_t*>(pdf.data()), "OB"));
  EXPECT_FALSE(ExtractPDF(dir.file("b.pdf"), other));
  EXPECT_FALSE(std::filesystem::exists(dir.file("b.pdf")));
}

TEST(ExtractTest, VideoObjectGivesItsMP4Back) {
  test::TempDir dir;
  // An odd size forces the padding byte checked below, and the pattern runs through all 256 byte
  // values.
  std::vector<uint8_t> mp4(1001);
  for (size_t i = 0; i < mp4.size(); ++i) mp4[i] = static_cast<uint8_t>(i * 7);
  DCMStudy study;
  study.StudyInstanceUID = "1.2.3";
  study.PatientName = "V^V";
  DcmObj video;
  ASSERT_TRUE(MP42DICOM(mp4, study, video));
  // Saving and reading again takes the video through the file encoding, not just through the
  // object in memory.
  ASSERT_TRUE(video.Save(dir.file("v.dcm"), video.GetString(0x0008, 0x0016), video.GetString(0x0008, 0x0018)));
  DcmObj read;
  ASSERT_TRUE(read.Read(dir.file("v.dcm")));
  ASSERT_TRUE(ExtractVideo(dir.file("v.mp4"), read));
  const std::string written = ReadText(dir.file("v.mp4"));
  ASSERT_EQ(written.size(), 1002u);  // padded to even length
  EXPECT_EQ(written.substr(0, 1001), std::string(mp4.begin(), mp4.end()));

  // The SOP class alone is not enough: without any video data there is nothing to extract.
  DcmObj none;
  none.SetTag(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.77.1.4.1");
  EXPECT_FALSE(ExtractVideo(dir.file("n.mp4"), none));
}

// Every href and src of the page names a file that exists beside it.
void ExpectLinksResolve(const std::string& folder, const std::string& page, size_t expectedLinks) {
  // Group 2 is the link's target. It is appended to the folder as it stands, so the folder must
  // end in a slash.
  const std::regex link(R"((href|src)=\"([^\"]+)\")");
  size_t count = 0;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), link); it != std::sregex_iterator(); ++it) {
    EXPECT_TRUE(std::filesystem::exists(folder + (*it)[2].str())) << (*it)[2].str();
    ++count;
  }
  // Without the count a page with no links at all would pass the loop.
  EXPECT_EQ(count, expectedLinks);
}

TEST(SaveAsIHEPDITest, CorpusStudyGivesPicturesAndReportPDF) {
  test::LogCapture log;
  test::TempDir dir;
  auto study = test::MakeStudy(dir.file("store"), "O'HARA^A&B", "1.2.826.0.1.3680043.2.1143.7",
                               {{"CT_small.dcm", "1.2.826.0.1.3680043.2.1143.7.1", "", 3},
                                {"test-SR.dcm", "1.2.826.0.1.3680043.2.1143.7.2", "", 1},
                                {"rtplan.dcm", "1.2.826.0.1.3680043.2.1143.7.3", "", 1}});
  std::vector<std::string> files;
  for (const auto& series : study->Series)
    for (const auto& image : series->Images) files.push_back(image->fileName);
  // A path with no file behind it must be passed over without ending the export of the others.
  files.push_back(dir.file("missing.dcm"));
  const std::string job = dir.folder() + "job/";
  std::filesystem::create_directories(job);
  const auto written = SaveAs_IHE_PDI(job, 1, files);
  ASSERT_EQ(written.size(), 4u);  // three pictures and the report; the plan has no copy
  EXPECT_EQ(written[0], job + "IHE_PDI/1.2.826.0.1.3680043.2.1143.7.1.1.jpg");
  EXPECT_EQ(written[3], job + "IHE_PDI/1.2.826.0.1.3680043.2.1143.7.2.1.pdf");
  EXPECT_EQ(ReadText(written[3]).rfind("%PDF", 0), 0u);
  // FF D8 is the marker that starts every JPEG file.
  EXPECT_EQ(ReadText(written[0]).substr(0, 2), "\xFF\xD8");
  const std::string page = ReadText(job + "INDEX1.HTML");
  EXPECT_NE(page.find("<TITLE>O'HARA^A&amp;B</TITLE>"), std::string::npos);
  // One href for the PDF, and an href and a src for each of three pictures: 7 links.
  ExpectLinksResolve(job, page, 1 + 3 * 2);
}

}  // namespace
}  // namespace vrk
