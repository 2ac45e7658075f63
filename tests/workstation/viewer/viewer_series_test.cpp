// The viewer's studies and series found by their UIDs, and the studies arranged in the
// cells of a layout, without a window.
#include "workstation/viewer/viewer_series.h"

#include <gtest/gtest.h>

namespace vrk {
namespace {

std::unique_ptr<DCMSeries> Series(const std::string& uid, const std::string& number, const std::string& modality,
                                  int images) {
  auto series = std::make_unique<DCMSeries>();
  series->SeriesInstanceUID = uid;
  series->SeriesNumber = number;
  series->Modality = modality;
  for (int i = 0; i < images; ++i) series->Images.push_back(std::make_unique<TImages>());
  return series;
}

std::unique_ptr<DCMStudy> Study(const std::string& uid) {
  auto study = std::make_unique<DCMStudy>();
  study->StudyInstanceUID = uid;
  return study;
}

TEST(ViewerSeries, StudiesAndSeriesAreFoundByTheirUIDs) {
  StudyNodes studies;
  studies.push_back(Study("1.1"));
  studies.push_back(nullptr);
  studies.push_back(Study("1.3"));
  studies.push_back(Study("1.1"));  // the same study twice: the hint decides
  const struct {
    const char* uid;
    int hint, position;
  } cases[] = {
      {"1.3", -1, 2}, {"1.3", 0, 2}, {"1.1", 3, 3}, {"1.1", 2, 0}, {"1.1", 9, 0}, {"1.9", 0, -1}, {"1.1", 1, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StudyPosition(studies, c.uid, c.hint), c.position) << c.uid << " at " << c.hint;

  DCMStudy study;
  study.Series.push_back(Series("2.1", "1", "CT", 1));
  study.Series.push_back(nullptr);
  study.Series.push_back(Series("2.3", "3", "CT", 1));
  EXPECT_EQ(SeriesPosition(study, "2.3"), 2);
  EXPECT_EQ(SeriesPosition(study, "2.9"), -1);
}

// The series are sorted by number first; with several studies a cell starts at its
// study's first series that is not audio.
TEST(ViewerSeries, StudiesAreArrangedInTheCellsAfterTheirSeriesAreSorted) {
  StudyNodes studies;
  studies.push_back(Study("1.1"));
  studies[0]->Series.push_back(Series("2.2", "2", "CT", 3));
  studies[0]->Series.push_back(Series("2.1", "1", "AU", 1));
  studies.push_back(Study("1.2"));
  studies[1]->Series.push_back(Series("3.1", "1", "MR", 2));
  // Study k goes to cell k when that cell shows none yet.
  const std::vector<CellStart> starts = ArrangeStudies(studies, 4, {false, false, true, false});
  EXPECT_EQ(studies[0]->Series[0]->SeriesInstanceUID, "2.1");
  const CellStart none{-1, -1, -1};
  EXPECT_EQ(starts, (std::vector<CellStart>{{0, 1, 0}, {1, 0, 0}, none, none}));

  // One study of several series: series after series, the audio one left out.
  StudyNodes one;
  one.push_back(Study("1.1"));
  one[0]->Series.push_back(Series("2.3", "3", "CT", 1));
  one[0]->Series.push_back(Series("2.1", "1", "CT", 1));
  one[0]->Series.push_back(Series("2.2", "2", "AU", 1));
  EXPECT_EQ(ArrangeStudies(one, 2, {true, true}), (std::vector<CellStart>{{0, 0, 0}, {0, 2, 0}}));

  // A study that is missing from its place gets no cell.
  StudyNodes gap;
  gap.push_back(Study("1.1"));
  gap.push_back(nullptr);
  EXPECT_EQ(ArrangeStudies(gap, 2, {false, false}), (std::vector<CellStart>{{0, 0, 0}, none}));
}

}  // namespace
}  // namespace vrk
