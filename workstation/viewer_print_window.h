#pragma once
// The workstation's printing for its viewers: the print window on snapshots of the
// active cell (its wheel steps the viewer, Screen Capture takes the viewer window), the
// arrow keys that fill and empty its film, and Ctrl+P for a shown report series.
#include "workstation/viewer_form.h"

namespace vrk {

TViewerFrm::PrintHooks ViewerPrintHooks();

}  // namespace vrk
