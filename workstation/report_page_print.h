#pragma once
// Ctrl+P in the viewer: every page of the shown series (a report turned into images:
// each display state, each of its frames) on its own sheet of the printer the user
// chose, the page across the sheet's width on white, in one document "REPORT".
#include <QPrinter>

#include "studydb/study_tree.h"

namespace vrk {

// The number of sheets printed; -1 when the document could not be started or ended
// (logged). States without a decoded image are passed over.
int PrintSeriesPages(const DCMSeries& series, QPrinter& printer);

}  // namespace vrk
