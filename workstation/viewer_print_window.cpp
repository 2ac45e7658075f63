#include "workstation/viewer_print_window.h"

#include <QApplication>
#include <QPrintDialog>

#include "workstation/print_grid_form.h"
#include "workstation/report_page_print.h"
#include "workstation/viewport_image_source.h"

namespace vrk {

namespace {

TPrintGrid* MakePrintWindow(TViewerFrm& viewer) {
  auto* window = new TPrintGrid(&viewer);  // owned by the viewer, as its child
  // Each placement takes a snapshot of whichever cell is active at that moment; the
  // snapshot shares the study list, so a film outlives a viewer that closes.
  window->SetImageSource([&viewer]() -> std::shared_ptr<const FilmImageSource> {
    const TChildImage* active = viewer.ActiveCell();
    return active == nullptr ? nullptr : SnapshotOfCell(*active, viewer.studyList);
  });
  window->SetScreenCapture([&viewer] { return viewer.CaptureForPrint(); });
  window->SetNavigate([&viewer](int step) {
    if (viewer.ActiveCell() == nullptr) return;
    viewer.NavigateImage(viewer.activeCell, step);
    viewer.ShowReferenceLines();
  });
  return window;
}

void PaperPrint(TViewerFrm& viewer, TChildImage& cell) {
  const DCMSeries* series = cell.ShownSeries();
  if (!cell.ShowsImage() || series == nullptr) return;
  std::unique_ptr<QPrinter> printer;
  if (viewer.PrinterChooser()) {
    printer = viewer.PrinterChooser()();
  } else {
    printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrintDialog dialog(printer.get(), &viewer);
    if (dialog.exec() != QDialog::Accepted) printer.reset();
  }
  if (!printer) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  PrintSeriesPages(*series, *printer);
  QApplication::restoreOverrideCursor();
}

}  // namespace

TViewerFrm::PrintHooks ViewerPrintHooks() {
  TViewerFrm::PrintHooks hooks;
  hooks.make = MakePrintWindow;
  hooks.arrow = [](TPrintGrid& window, bool add) {
    if (add) window.AddImage();
    else window.RemoveLastImage();
  };
  hooks.paperPrint = PaperPrint;
  return hooks;
}

}  // namespace vrk
