/*
 * Finds studies and series by UID and works out where the cells of a layout start. ArrangeStudies
 * sorts the series of the passed studies in place, reduces the first study to summaries for
 * ArrangeStarts, then checks the returned indices against the list. Since sorting moves series, an
 * index taken before it may point elsewhere afterwards; SeriesPosition recovers it from the UID.
 */
#include "workstation/viewer/viewer_series.h"

#include <algorithm>
#include <cstdlib>

namespace vrk {
namespace {

int SeriesNumber(const DCMSeries* series) { return series ? std::atoi(series->SeriesNumber.c_str()) : 0; }

void SortSeriesByNumber(DCMStudy& study) {
  // Numeric order puts 9 before 10; missing or non-numeric numbers count as 0, and equal numbers
  // keep their order.
  std::stable_sort(study.Series.begin(), study.Series.end(),
                   [](const auto& a, const auto& b) { return SeriesNumber(a.get()) < SeriesNumber(b.get()); });
}

std::vector<SeriesSummary> Summaries(const DCMStudy& study) {
  std::vector<SeriesSummary> out;
  // A null entry becomes an empty "AU" series rather than being skipped, so summary indices stay
  // equal to list indices.
  for (const auto& series : study.Series)
    out.push_back({series ? series->Modality : "AU", series ? static_cast<int>(series->Images.size()) : 0});
  return out;
}

}  // namespace

int StudyPosition(const StudyNodes& studies, const std::string& studyInstanceUID, int hint) {
  if (hint >= 0 && static_cast<size_t>(hint) < studies.size() && studies[static_cast<size_t>(hint)] &&
      studies[static_cast<size_t>(hint)]->StudyInstanceUID == studyInstanceUID)
    return hint;
  for (size_t i = 0; i < studies.size(); ++i)
    if (studies[i] && studies[i]->StudyInstanceUID == studyInstanceUID) return static_cast<int>(i);
  return -1;
}

int SeriesPosition(const DCMStudy& study, const std::string& seriesInstanceUID) {
  for (size_t j = 0; j < study.Series.size(); ++j)
    if (study.Series[j] && study.Series[j]->SeriesInstanceUID == seriesInstanceUID) return static_cast<int>(j);
  return -1;
}

std::vector<CellStart> ArrangeStudies(StudyNodes& studies, int cellCount, const std::vector<bool>& cellHasStudy) {
  if (studies.empty()) return std::vector<CellStart>(static_cast<size_t>(std::max(cellCount, 0)), CellStart{-1, -1, -1});
  for (auto& study : studies)
    if (study) SortSeriesByNumber(*study);
  const int count = static_cast<int>(studies.size());
  const std::vector<SeriesSummary> first = studies[0] ? Summaries(*studies[0]) : std::vector<SeriesSummary>{};
  std::vector<CellStart> starts = ArrangeStarts(count, first, cellCount, cellHasStudy);
  for (CellStart& start : starts) {
    if (start.study < 0 || start.study >= count || !studies[static_cast<size_t>(start.study)]) {
      start = {-1, -1, -1};
      continue;
    }
    if (count > 1) {
      // A study's first series that a cell can show (not an "AU" one).
      const std::vector<int> showable = ShowableSeries(Summaries(*studies[static_cast<size_t>(start.study)]));
      // With modalities AU, CT, MR the start is 1; with nothing but AU it falls back to 0.
      start.series = showable.empty() ? 0 : showable[0];
    }
  }
  return starts;
}

}  // namespace vrk
