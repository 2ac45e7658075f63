#pragma once
// The workstation's printing for its viewers: the print window on snapshots of the
// active cell (its wheel steps the viewer, Screen Capture takes the viewer window), the
// arrow keys that fill and empty its film, and Ctrl+P for a shown report series.
#include <QPrinter>
#include <functional>
#include <memory>

#include "workstation/viewer/viewer_form.h"

namespace vrk {

// Ctrl+P prints on the printer that `chooser` gives (null for Cancel); without one, on
// the printer the user picks in the print dialog.
using PaperPrinterChooser = std::function<std::unique_ptr<QPrinter>()>;
TViewerFrm::PrintHooks ViewerPrintHooks(PaperPrinterChooser chooser = {});

}  // namespace vrk
