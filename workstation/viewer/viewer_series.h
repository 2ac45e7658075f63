#pragma once
// The viewer's studies and series as its cells reach them: found by their UIDs (a
// series the live update added, or the other viewer's order, may have moved them), and
// the studies arranged in the cells of a layout. Without windows.
#include <string>
#include <vector>

#include "studydb/study_tree.h"
#include "workstation/viewer/viewer_layout.h"

namespace vrk {

// The position of the study in the list: `hint` when that position still holds it,
// else the first that does; -1 when none does.
int StudyPosition(const StudyNodes& studies, const std::string& studyInstanceUID, int hint = -1);

// The position of the series in the study's list; -1 when it has none of that UID.
int SeriesPosition(const DCMStudy& study, const std::string& seriesInstanceUID);

// Where each cell of a layout of `cellCount` starts (ArrangeStarts; `cellHasStudy`
// tells which cells show a study already), after every study's series were sorted by
// their numbers. With several studies each cell starts at its study's first series that
// a cell can show. A cell left as it is, or whose study is missing, gets -1 for all three.
std::vector<CellStart> ArrangeStudies(StudyNodes& studies, int cellCount, const std::vector<bool>& cellHasStudy);

}  // namespace vrk
