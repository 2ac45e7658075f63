/*
 * Copies study trees and checks field by field what reaches the copy and what stays behind. Helper
 * functions build a source with telling values in its fields, so a dropped or wrongly carried
 * field shows. Assign is driven both through its two flags and through a TreeCopy that names the
 * wanted parts. Further cases fill a study from a single image and order series by their number
 * text. The cases share no state; each builds its own nodes.
 */
#include <gtest/gtest.h>

#include "studydb/study_tree.h"

namespace vrk {
namespace {

// Loaded and Loading are set, and ImageCount is 7 with no image in the list, so a copy that
// carried them over would fail the later checks for false and 0. The UID also ends the
// description: "1.2.3.CT" gives "AX 1.2.3.CT".
std::unique_ptr<DCMSeries> Series(const std::string& uid, const std::string& modality,
                                  const std::string& number = "1") {
  auto series = std::make_unique<DCMSeries>();
  series->SeriesInstanceUID = uid;
  series->StudyInstanceUID = "1.2.3";
  series->Modality = modality;
  series->InstitutionName = "Clinic";
  series->SeriesNumber = number;
  series->SeriesDescription = "AX " + uid;
  series->SeriesDate = "20240101";
  series->SeriesTime = "101010";
  series->Folder = "20240101/0A0B0C0D/01020304/";
  series->ImageCount = 7;
  series->Loaded = series->Loading = true;
  return series;
}

std::unique_ptr<DCMStudy> FullStudy() {
  auto made = std::make_unique<DCMStudy>();
  DCMStudy& study = *made;
  study.PatientID = "P1";
  study.PatientName = "DOE^JOHN";
  study.PatientBD = "19700101";
  study.PatientSex = "M";
  study.Reserved = "r";
  study.StudyInstanceUID = "1.2.3";
  study.StudyDate = "20240101";
  study.StudyTime = "101010";
  study.StudyModality = "CT-AU";
  study.InstitutionName = "Clinic";
  study.StudyDescription = "HEAD";
  study.AccessionNumber = "A7";
  study.ReferPhysician = "DR^WHO";
  study.StudyID = "42";
  study.StudyPath = "0A0B0C0D";
  study.ReportStatus = 4;
  study.MediumMark = "N";
  study.Loaded = true;
  // The UIDs become "1.2.3.CT", "1.2.3.AU" and so on. Only the second entry is exactly "AU"; the
  // last three differ from it by case or a blank. Leaving out that one turns five series into
  // four.
  for (const char* modality : {"CT", "AU", "au", " AU", "AU "})
    study.Series.push_back(Series(std::string("1.2.3.") + modality, modality));
  return made;
}

TEST(StudyTreeCopy, StudyTakesItsTextsButNotItsPlaceMarksOrFlags) {
  const auto source = FullStudy();
  DCMStudy copy;
  copy.Assign(*source, /*withSeries=*/false, /*deep=*/false);
  EXPECT_EQ(copy.PatientID, "P1");
  EXPECT_EQ(copy.PatientName, "DOE^JOHN");
  EXPECT_EQ(copy.PatientBD, "19700101");
  EXPECT_EQ(copy.PatientSex, "M");
  EXPECT_EQ(copy.Reserved, "r");
  EXPECT_EQ(copy.StudyInstanceUID, "1.2.3");
  EXPECT_EQ(copy.StudyDate, "20240101");
  EXPECT_EQ(copy.StudyTime, "101010");
  EXPECT_EQ(copy.StudyModality, "CT-AU");
  EXPECT_EQ(copy.InstitutionName, "Clinic");
  EXPECT_EQ(copy.StudyDescription, "HEAD");
  EXPECT_EQ(copy.AccessionNumber, "A7");
  EXPECT_EQ(copy.ReferPhysician, "DR^WHO");
  EXPECT_EQ(copy.StudyID, "42");
  // The source holds "0A0B0C0D", 4, "N" and true here. This form of Assign leaves the copy's
  // defaults in place, unlike a TreeCopy with studyMarks set.
  EXPECT_EQ(copy.StudyPath, "");
  EXPECT_EQ(copy.ReportStatus, 0);
  EXPECT_EQ(copy.MediumMark, "");
  EXPECT_FALSE(copy.Loaded);
  EXPECT_TRUE(copy.Series.empty());
}

TEST(StudyTreeCopy, SeriesOfModalityExactlyAUAreLeftOut) {
  const auto source = FullStudy();
  DCMStudy copy;
  copy.Series.push_back(Series("old", "MR"));  // replaced
  copy.Assign(*source, /*withSeries=*/true, /*deep=*/false);
  std::vector<std::string> modalities;
  for (const auto& series : copy.Series) modalities.push_back(series->Modality);
  EXPECT_EQ(modalities, (std::vector<std::string>{"CT", "au", " AU", "AU "}));
  EXPECT_EQ(source->Series.size(), 5u);  // the source keeps its own

  const DCMSeries& first = *copy.Series[0];
  EXPECT_EQ(first.SeriesInstanceUID, "1.2.3.CT");
  EXPECT_EQ(first.StudyInstanceUID, "1.2.3");
  EXPECT_EQ(first.SeriesNumber, "1");
  EXPECT_EQ(first.SeriesDescription, "AX 1.2.3.CT");
  EXPECT_EQ(first.SeriesDate, "20240101");
  EXPECT_EQ(first.SeriesTime, "101010");
  EXPECT_EQ(first.Folder, "20240101/0A0B0C0D/01020304/");
  // The institution and the count stay behind although the source series holds "Clinic" and 7;
  // seriesDetails has to be asked for to get them.
  EXPECT_EQ(first.InstitutionName, "");
  EXPECT_EQ(first.ImageCount, 0);
  EXPECT_FALSE(first.Loaded);
  EXPECT_FALSE(first.Loading);
}

TEST(StudyTreeCopy, DeepSeriesCopyMakesFreshStatesAndUnloadedImages) {
  DCMSeries source;
  source.SeriesInstanceUID = "9";
  auto image = std::make_unique<TImages>();
  image->fileName = "/store/a.dcm";
  image->sopClassUID = "1.2.840.10008.5.1.4.1.1.2";
  image->sopInstanceUID = "9.1";
  image->seriesNumber = 3;
  image->acquisitionNumber = 4;
  image->instanceNumber = 5;
  image->owningSeriesUID = "9";
  image->studyInstanceUID = "1.2.3";
  image->modality = "CT";
  image->institutionName = "Clinic";
  image->rows = 512;
  image->columns = 256;
  image->patientName = "NOT^COPIED";
  image->loaded = true;
  image->LFrames.emplace_back(16, 0);
  auto state = std::make_unique<DCMPresentation>();
  // The state points at the image without owning it. Moving the unique_ptr into the list below
  // does not move the image itself, so the pointer stays valid.
  state->image = image.get();
  state->sopInstanceUID = "9.1";
  state->zoom = 2.5;
  state->windowWidth = 400;
  state->windowLevel = 40;
  state->displayMode = 1;
  source.Images.push_back(std::move(image));
  source.Presentations.push_back(std::move(state));

  DCMSeries copy;
  copy.Images.push_back(std::make_unique<TImages>());  // replaced
  copy.Assign(source, /*deep=*/true);
  ASSERT_EQ(copy.Presentations.size(), 1u);
  ASSERT_EQ(copy.Images.size(), 1u);
  const DCMPresentation& copiedState = *copy.Presentations[0];
  // A pointer taken over from the source would name an image the copy does not own and would
  // dangle once the source is gone. The copied state therefore starts unlinked, while its zoom,
  // window and display mode are kept.
  EXPECT_EQ(copiedState.image, nullptr);
  EXPECT_EQ(copiedState.sopInstanceUID, "");
  EXPECT_EQ(copiedState.zoom, 2.5);
  EXPECT_EQ(copiedState.windowWidth, 400);
  EXPECT_EQ(copiedState.windowLevel, 40);
  EXPECT_EQ(copiedState.displayMode, 1);
  const TImages& shell = *copy.Images[0];
  EXPECT_EQ(shell.fileName, "/store/a.dcm");
  EXPECT_EQ(shell.sopClassUID, "1.2.840.10008.5.1.4.1.1.2");
  EXPECT_EQ(shell.sopInstanceUID, "9.1");
  EXPECT_EQ(shell.seriesNumber, 3);
  EXPECT_EQ(shell.acquisitionNumber, 4);
  EXPECT_EQ(shell.instanceNumber, 5);
  EXPECT_EQ(shell.owningSeriesUID, "9");
  EXPECT_EQ(shell.studyInstanceUID, "1.2.3");
  EXPECT_EQ(shell.modality, "CT");
  EXPECT_EQ(shell.institutionName, "Clinic");
  EXPECT_EQ(shell.rows, 512);
  EXPECT_EQ(shell.columns, 256);
  // What identifies the image and its size is copied; the patient name, the loaded flag and the
  // frame are not, so the copy holds no pixels yet.
  EXPECT_EQ(shell.patientName, "");
  EXPECT_FALSE(shell.loaded);
  EXPECT_TRUE(shell.LFrames.empty());

  DCMSeries empty, emptyCopy;
  emptyCopy.Assign(empty, /*deep=*/true);
  EXPECT_TRUE(emptyCopy.Images.empty());
  EXPECT_TRUE(emptyCopy.Presentations.empty());
}

// One copy serves every caller; each names what it takes besides the texts. The first
// series (CT) lists two images with their display states; the "AU" one never goes.
TEST(StudyTreeCopy, EachCallersCopyKeepsWhatItAsksFor) {
  auto source = FullStudy();
  // This refers to the node inside source, so images added through it belong to the tree copied
  // below. Its ImageCount stays 7 while its list grows to two, which tells apart the two places a
  // count could come from.
  DCMSeries& ct = *source->Series[0];
  for (int k = 1; k <= 2; ++k) {
    auto image = std::make_unique<TImages>();
    image->fileName = "/medium/CT/IMG000" + std::to_string(k);
    image->sopInstanceUID = "1.2.3.CT." + std::to_string(k);
    auto state = std::make_unique<DCMPresentation>();
    state->image = image.get();
    state->windowWidth = 400;
    ct.Images.push_back(std::move(image));
    ct.Presentations.push_back(std::move(state));
  }
  struct Row {
    const char* caller;
    TreeCopy parts;
    const char* studyPath;
    int32_t reportStatus;
    const char* mediumMark;
    size_t series;
    const char* institution;
    int32_t imageCount;
    size_t images;
  };
  // Parts not named in a TreeCopy stay off. With seriesDetails the expected count is 2, the length
  // of the source's image list, not the 7 in its ImageCount field. The viewer cell gets that 2
  // although it takes no images, so count and list may differ in a copy.
  const Row rows[] = {
      {"main window: texts", {}, "", 0, "", 0, "", 0, 0},
      {"main window: series", {.series = true}, "", 0, "", 4, "", 0, 0},
      {"main window: deep", {.series = true, .images = true}, "", 0, "", 4, "", 0, 2},
      {"disc browser", {.series = true, .images = true, .studyMarks = true, .seriesDetails = true},
       "0A0B0C0D", 4, "N", 4, "Clinic", 2, 2},
      {"viewer cell", {.series = true, .studyMarks = true, .seriesDetails = true}, "0A0B0C0D", 4, "N", 4, "Clinic", 2, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.caller);
    DCMStudy copy;
    copy.Assign(*source, row.parts);
    EXPECT_EQ(copy.PatientName, "DOE^JOHN");
    EXPECT_EQ(copy.Reserved, "r");
    EXPECT_EQ(copy.StudyID, "42");
    EXPECT_EQ(copy.StudyPath, row.studyPath);
    EXPECT_EQ(copy.ReportStatus, row.reportStatus);
    EXPECT_EQ(copy.MediumMark, row.mediumMark);
    // The study's Loaded flag travels with studyMarks, whereas the series flag checked at the end
    // of the loop is false whatever parts the row asks for.
    EXPECT_EQ(copy.Loaded, row.parts.studyMarks);
    ASSERT_EQ(copy.Series.size(), row.series);
    if (row.series == 0) continue;
    const DCMSeries& first = *copy.Series[0];
    EXPECT_EQ(first.SeriesInstanceUID, "1.2.3.CT");
    EXPECT_EQ(first.Folder, "20240101/0A0B0C0D/01020304/");
    EXPECT_EQ(first.InstitutionName, row.institution);
    EXPECT_EQ(first.ImageCount, row.imageCount);
    ASSERT_EQ(first.Images.size(), row.images);
    EXPECT_EQ(first.Presentations.size(), row.images);
    if (row.images > 0) {
      EXPECT_EQ(first.Images[1]->fileName, "/medium/CT/IMG0002");
      EXPECT_FALSE(first.Images[1]->loaded);
      EXPECT_EQ(first.Presentations[1]->image, nullptr);
      EXPECT_EQ(first.Presentations[1]->windowWidth, 400);
    }
    EXPECT_FALSE(first.Loaded);
  }
  EXPECT_EQ(ct.Images.size(), 2u);  // the source keeps its own
}

TEST(StudyTreeCopy, FillFromImageKeepsTheImagesOwnStudyID) {
  TImages image;
  image.patientID = "P9";
  image.patientName = "ROE^JANE";
  image.patientBirthDate = "19800202";
  image.patientSex = "F";
  image.studyInstanceUID = "1.2.840.99";
  image.seriesInstanceUID = "1.2.840.99.1.123456789012345678901234567890";
  image.studyDate = "20240303";
  image.studyTime = "0909";
  image.modality = "MR";
  image.studyDescription = "KNEE";
  image.institutionName = "Clinic";
  image.accessionNumber = "ACC1";
  image.referringPhysician = "DR^NO";
  image.studyID = "S1234";
  DCMStudy study;
  study.StudyPath = "kept";
  study.Series.push_back(Series("s", "MR"));
  // The path and the series list that the study had before are left alone. StudyModality comes
  // from this one image's modality, hence "MR".
  study.FillFromImage(image);
  EXPECT_EQ(study.PatientID, "P9");
  EXPECT_EQ(study.PatientName, "ROE^JANE");
  EXPECT_EQ(study.PatientBD, "19800202");
  EXPECT_EQ(study.PatientSex, "F");
  EXPECT_EQ(study.StudyInstanceUID, "1.2.840.99");
  EXPECT_EQ(study.StudyDate, "20240303");
  EXPECT_EQ(study.StudyTime, "0909");
  EXPECT_EQ(study.StudyModality, "MR");
  EXPECT_EQ(study.StudyDescription, "KNEE");
  EXPECT_EQ(study.InstitutionName, "Clinic");
  EXPECT_EQ(study.AccessionNumber, "ACC1");
  EXPECT_EQ(study.ReferPhysician, "DR^NO");
  EXPECT_EQ(study.StudyID, "S1234");  // never the series UID
  EXPECT_EQ(study.StudyPath, "kept");
  EXPECT_EQ(study.Series.size(), 1u);
}

TEST(StudyTreeCopy, SeriesOrderByNumber) {
  // Text that is no number counts as 0: "" sorts before "1" and "abc" equals "0". A blank in front
  // is skipped, and values beyond 32 bits still compare the right way round. In the last pair the
  // true difference is 4294967295, which does not fit int32_t, so a plain 32-bit subtraction could
  // not give the sign.
  struct Case {
    const char *a, *b;
    int sign;
  } cases[] = {
      {"1", "2", -1},      {"10", "9", 1},   {"3", "3", 0},   {"", "1", -1},
      {"abc", "0", 0},     {" 7", "7", 0},   {"-2", "0", -1}, {"99999999999", "-99999999999", 1},
      {"2147483647", "-2147483648", 1},
  };
  for (const Case& c : cases) {
    DCMSeries a, b;
    a.SeriesNumber = c.a;
    b.SeriesNumber = c.b;
    const int32_t result = CompareSeries(a, b);
    // Only the sign of the result is relied on; this reduces it to -1, 0 or 1.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
  }

  std::vector<std::unique_ptr<DCMSeries>> list;
  // The number is passed as the UID too, so the sorted order can be read back from the UIDs. Both
  // "x" and "" count as 0 and so precede "1".
  for (const char* number : {"3", "x", "1", "", "2"}) list.push_back(Series(number, "CT", number));
  SortSeries(list);
  std::vector<std::string> order;
  for (const auto& series : list) order.push_back(series->SeriesInstanceUID);
  EXPECT_EQ(order, (std::vector<std::string>{"x", "", "1", "2", "3"}));  // equal numbers keep their order
}

}  // namespace
}  // namespace vrk
