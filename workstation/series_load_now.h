#pragma once
// The reading of a series' images on the calling thread: header, attributes and first
// frame of every image not read yet, each marked loaded when complete. The viewer uses
// it where no background loader is given (SetSeriesLoadStarter).
#include <atomic>

#include "studydb/study_tree.h"

namespace vrk {

// Reads the series' unread images in list order; an image that cannot be read is
// logged and left unloaded (no cell shows it), the others still read. Marks the series
// loaded and sets `refresh`.
void LoadSeriesNow(DCMSeries& series, std::atomic<bool>& refresh);

}  // namespace vrk
