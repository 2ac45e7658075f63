// The study browser's logic: loading a medium at start-up, the grid fill, the header
// sort, and the copies handed to the viewer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/dcm_obj.h"
#include "core/text_helpers.h"
#include "discviewer/browser/disc_browser.h"
#include "support/temp_dir.h"
#include "support/vector_grid.h"

namespace vrk::disc {
namespace {

namespace fs = std::filesystem;

// The folder comes from a build macro; file names are joined to it with a slash in between.
const std::string kCorpus = VRK_PYDICOM_CORPUS;

// A grid with object words, as the window's grid has.
class MarkedGrid : public test::VectorGrid, public CellObjects {
 public:
  explicit MarkedGrid(int columns) : VectorGrid(columns, 2) {}
  uint32_t Objects(int column, int row) const override {
    // A cell that was never given a word reads as 0, and looking it up adds no entry to the map.
    auto found = words_.find({column, row});
    return found == words_.end() ? 0 : found->second;
  }
  void SetObjects(int column, int row, uint32_t word) override { words_[{column, row}] = word; }

 private:
  // Keyed by column, then row. Nothing here erases words when rows go away, so whoever fills the
  // grid has to reset them.
  std::map<std::pair<int, int>, uint32_t> words_;
};

// Builds a study with one CT series of one image. The UIDs and the file name derive from the id,
// so id "A" gives study 1.2.A, image 1.3.A and file /medium/A, and distinct ids stay distinct at
// each level.
std::unique_ptr<DCMStudy> Study(const std::string& id, const std::string& name, const std::string& date,
                                const std::string& time = "") {
  auto study = std::make_unique<DCMStudy>();
  study->PatientID = id;
  study->PatientName = name;
  study->StudyDate = date;
  study->StudyTime = time;
  study->StudyInstanceUID = "1.2." + id;
  auto series = std::make_unique<DCMSeries>();
  series->Modality = "CT";
  series->SeriesNumber = "1";
  auto image = std::make_unique<TImages>();
  image->fileName = "/medium/" + id;
  image->sopInstanceUID = "1.3." + id;
  series->Images.push_back(std::move(image));
  // A separate field, set by hand to agree with the one image pushed above.
  series->ImageCount = 1;
  study->Series.push_back(std::move(series));
  return study;
}

// Keeps the list's order, so comparing the result checks the sorting as well as the membership.
std::vector<std::string> Ids(const StudyNodes& studies) {
  std::vector<std::string> ids;
  for (const auto& study : studies) ids.push_back(study->PatientID);
  return ids;
}

TEST(DiscBrowserTest, GridFillLeavesOneRowPerStudyOrOneEmptyRow) {
  MarkedGrid grid(5);
  StudyNodes studies;
  studies.push_back(Study("A", "DOE^J", "20240102"));
  studies.push_back(Study("B", "ROE^R", "20240101"));
  FillDiscStudyGrid(grid, grid, studies);
  // Row 0 is the header, so two studies take rows 1 and 2.
  ASSERT_EQ(grid.RowCount(), 3);
  // The date as the workstation shows dates.
  EXPECT_EQ(grid.Row(1), (std::vector<std::string>{"A", "DOE^J", DisplayDate("20240102"), "", ""}));
  // The comparison above would also pass if DisplayDate returned its input unchanged; this rules
  // that out.
  EXPECT_NE(grid.Cell(2, 1), "20240102");
  EXPECT_TRUE(HasCellCheckBox(grid, 0, 2));
  EXPECT_FALSE(IsCellChecked(grid, 0, 2));

  // The tick is set just before the empty fill because MarkedGrid keeps old words: the check below
  // passes only if the fill clears the word of the blank row.
  SetCellChecked(grid, 0, 1, true);
  FillDiscStudyGrid(grid, grid, StudyNodes{});
  ASSERT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.Row(1), (std::vector<std::string>(5)));
  EXPECT_FALSE(HasCellCheckBox(grid, 0, 1));
}

TEST(DiscBrowserTest, HeaderSortTogglesPerColumnAndOrdersDatesByTime) {
  DiscBrowser browser;
  // Studies 2 and 1 share a date and differ in time, so sorting by date has to fall back on 090000
  // before 120000. Study 3 has no time but an earlier date, which puts it first in ascending
  // order.
  browser.DiscStudyList.push_back(Study("2", "B", "20240101", "120000"));
  browser.DiscStudyList.push_back(Study("1", "A", "20240101", "090000"));
  browser.DiscStudyList.push_back(Study("3", "C", "20231231"));
  struct Case {
    int column;
    bool ascending;
    std::vector<std::string> ids;
  };
  // The stored direction of the Name column starts ascending: its first click reverses.
  const Case cases[] = {{1, false, {"3", "2", "1"}},
                        {1, true, {"1", "2", "3"}},
                        {2, true, {"3", "1", "2"}},
                        {2, false, {"2", "1", "3"}},
                        {0, true, {"1", "2", "3"}}};
  // The cases are successive clicks on one browser, so their order matters: a column's second
  // click reverses its first, and the list enters each sort in the order the previous one left.
  for (const Case& c : cases) {
    EXPECT_TRUE(browser.HeaderSort(c.column));
    EXPECT_EQ(browser.StudySortColumn, c.column);
    EXPECT_EQ(browser.StudySortAscending, c.ascending);
    EXPECT_EQ(Ids(browser.DiscStudyList), c.ids) << "column " << c.column;
  }
  EXPECT_FALSE(browser.HeaderSort(-1));  // between columns: nothing changes
  EXPECT_EQ(browser.StudySortColumn, 0);
}

TEST(DiscBrowserTest, ViewOpensTheFirstSixTickedStudiesAndClearsEveryTick) {
  DiscBrowser browser;
  MarkedGrid grid(5);
  // Ids "0" to "7" land in grid rows 1 to 8, so a study's id is its row less one.
  for (int k = 0; k < 8; ++k) browser.DiscStudyList.push_back(Study(std::to_string(k), "P", "20240101"));
  FillDiscStudyGrid(grid, grid, browser.DiscStudyList);
  // Seven ticks, one more than are opened: rows 2 to 8 stand for ids 1 to 7. Id 7 is left out of
  // the opening, yet its tick has to be cleared too.
  for (int row = 2; row <= 8; ++row) SetCellChecked(grid, 0, row, true);
  const Opening opening = browser.OpenTicked(grid, grid.RowCount());
  EXPECT_EQ(Ids(opening.studies), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
  EXPECT_FALSE(AnyTicked(grid, grid.RowCount()));
  // Copies: the list keeps its own studies.
  EXPECT_NE(opening.studies[0].get(), browser.DiscStudyList[1].get());
  // The copy reaches down through the series to the images, so the viewer gets the file names as
  // well.
  EXPECT_EQ(opening.studies[0]->Series.at(0)->Images.at(0)->fileName, "/medium/1");
}

TEST(DiscBrowserTest, DoubleClicksOpenCopiesAndNothingOffTheList) {
  DiscBrowser browser;
  browser.DiscStudyList.push_back(Study("A", "P", "20240101"));
  // The audio series gets an image, so that its modality and not a lack of images is what leaves
  // it out of the copy.
  auto audio = std::make_unique<DCMSeries>();
  audio->Modality = "AU";
  audio->Images.push_back(std::make_unique<TImages>());
  browser.DiscStudyList[0]->Series.push_back(std::move(audio));
  browser.DiscStudyList[0]->Series.push_back(std::make_unique<DCMSeries>());  // no images

  // A new browser starts with HeaderPressed set, so even a valid row opens nothing until the flag
  // is cleared.
  EXPECT_TRUE(browser.OpenStudy(1).studies.empty()) << "the header was the last press";
  browser.HeaderPressed = false;
  const Opening study = browser.OpenStudy(1);
  ASSERT_EQ(study.studies.size(), 1u);
  // The CT series and the one without images remain of the three.
  EXPECT_EQ(study.studies[0]->Series.size(), 2u) << "audio series are not copied";
  // Row 2 lies past the single study, and row 0 is the header.
  EXPECT_TRUE(browser.OpenStudy(2).studies.empty());
  EXPECT_TRUE(browser.OpenStudy(0).studies.empty());

  const Opening series = browser.OpenSeries(1, 1);
  ASSERT_EQ(series.studies.size(), 1u);
  EXPECT_EQ(series.studies[0]->Series.size(), 1u);
  EXPECT_EQ(series.studies[0]->PatientID, "A");
  // Series rows count from 1 over the study's own list, audio included: 1 is CT, 2 audio, 3 the
  // series without images, and 4 is past the end.
  EXPECT_TRUE(browser.OpenSeries(1, 3).studies.empty()) << "a series without images";
  EXPECT_TRUE(browser.OpenSeries(1, 4).studies.empty());
  EXPECT_TRUE(browser.OpenSeries(2, 1).studies.empty());
}

TEST(DiscBrowserTest, PdfCopiesAreFoundOnlyUnderTheMediumsExportFolder) {
  test::TempDir dir;
  fs::create_directories(dir.path() / "IHE_PDI");
  std::ofstream(dir.file("IHE_PDI/1.2.3.pdf")) << "%PDF";
  // This file really exists one level above IHE_PDI, so an empty result for "../secret" means that
  // the text was refused, not that the file was missing.
  std::ofstream(dir.file("secret.pdf")) << "%PDF";
  struct Case {
    std::string uid;
    bool found;
  };
  const Case cases[] = {{"1.2.3", true}, {"1.2.4", false}, {"../secret", false},
                        {"..\\..\\etc\\x", false}, {"", false}, {"1.2.3/../../secret", false}};
  for (const Case& c : cases)
    EXPECT_EQ(!DiscBrowser::PdfCopyPath(dir.folder(), c.uid).empty(), c.found) << c.uid;

  // A study with an encapsulated PDF object hands its copy over with the study.
  DiscBrowser browser;
  browser.HeaderPressed = false;
  browser.CommandLineFolder = dir.folder();
  std::ofstream(dir.file("DICOMDIR")) << "";
  // The load has to come before the study is added: it sets the medium's folder, and the empty
  // DICOMDIR leaves the list empty, so that index 0 below is the study pushed next.
  browser.DiscStartupLoad(1);
  browser.DiscStudyList.push_back(Study("A", "P", "20240101"));
  browser.DiscStudyList[0]->Series[0]->Images[0]->sopClassUID = kEncapsulatedPdfClass;
  // The class marks the object as a PDF, and the instance UID selects the copy: 1.2.3 leads to
  // IHE_PDI/1.2.3.pdf.
  browser.DiscStudyList[0]->Series[0]->Images[0]->sopInstanceUID = "1.2.3";
  const Opening opening = browser.OpenStudy(1);
  EXPECT_EQ(opening.pdfFiles, (std::vector<std::string>{dir.file("IHE_PDI/1.2.3.pdf")}));
  EXPECT_EQ(opening.studies.size(), 1u);
}

// Creates the target's parent folders first. The copy throws if the source is missing or the
// target already exists, which fails the test.
void CopyCorpus(const std::string& name, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(kCorpus + "/" + name, to);
}

TEST(DiscBrowserTest, StartupLoadsTheArgumentsDicomdirOrScansTheProgramFolder) {
  const std::string dicomdirs = kCorpus + "/dicomdirtests";
  {
    // The argument's DICOMDIR, sorted by patient name.
    DiscBrowser browser;
    browser.CommandLineFolder = dicomdirs;
    EXPECT_EQ(browser.DiscStartupLoad(1), "");
    // Stops here on an empty list, since the order check below would pass with nothing to compare.
    ASSERT_FALSE(browser.DiscStudyList.empty());
    EXPECT_EQ(browser.MediumFolder(), dicomdirs + "/");
    for (size_t k = 1; k < browser.DiscStudyList.size(); ++k)
      EXPECT_LE(browser.DiscStudyList[k - 1]->PatientName, browser.DiscStudyList[k]->PatientName);
  }
  test::TempDir dir;
  // Two folders deep, so the scan further down has to descend to find it.
  CopyCorpus("CT_small.dcm", dir.path() / "a" / "b" / "ct.dcm");
  CopyCorpus("MR_small.dcm", dir.path() / "mr.dcm");
  std::ofstream(dir.file("readme.txt")) << "not DICOM";
  {
    // An argument folder without a DICOMDIR: nothing, no scan.
    DiscBrowser browser;
    browser.CommandLineFolder = dir.folder();
    EXPECT_EQ(browser.DiscStartupLoad(1), "");
    EXPECT_TRUE(browser.DiscStudyList.empty());
  }
  {
    // No argument and no DICOMDIR: the program's folder is scanned.
    DiscBrowser browser;
    browser.ProgramFolder = dir.folder();
    EXPECT_EQ(browser.DiscStartupLoad(1), "");
    // One study for each of the two images; the text file adds none.
    EXPECT_EQ(browser.DiscStudyList.size(), 2u);
  }
  {
    // A DICOMDIR that is no DICOM file: the message, no study, and no scan.
    std::ofstream(dir.file("DICOMDIR")) << std::string(300, 'x');
    // The 300 bytes reach past the 128-byte preamble and the four-byte mark after it, so the wrong
    // mark is what gets reported, not a short file. Both images are still in the folder, so a scan
    // would show up as studies.
    DiscBrowser browser;
    browser.ProgramFolder = dir.folder();
    EXPECT_EQ(browser.DiscStartupLoad(1), "Archivo no es DICOM");
    EXPECT_TRUE(browser.DiscStudyList.empty());
  }
}

TEST(DiscBrowserTest, HostileDicomdirsGiveAMessageOrNothingNeverACrash) {
  test::TempDir dir;
  std::string prefix(128, '\0');
  prefix += "DICM";
  // The third entry starts element (0002,0010) with VR UI and length 0xFFFF, then ends. Its size
  // of 8 is passed explicitly because the literal contains zero bytes, at which the string would
  // otherwise stop.
  const std::vector<std::string> files = {
      "",                                        // empty
      prefix,                                    // prefix only
      prefix + std::string("\x02\x00\x10\x00UI\xff\xff", 8),  // a length past the end
      prefix + std::string(64, '\xff'),          // garbage after the prefix
  };
  for (const std::string& bytes : files) {
    // The same name is rewritten on each pass, so old content is truncated. The temporary stream
    // closes at the end of the statement, which puts the bytes on disk before the load reads them.
    std::ofstream(dir.file("DICOMDIR"), std::ios::binary | std::ios::trunc) << bytes;
    DiscBrowser browser;
    browser.CommandLineFolder = dir.folder();
    // The returned message is not checked, because a damaged file may give one or none; the empty
    // list is what counts.
    browser.DiscStartupLoad(0);
    EXPECT_TRUE(browser.DiscStudyList.empty()) << bytes.size();
  }
}

}  // namespace
}  // namespace vrk::disc
