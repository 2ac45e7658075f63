#include "workstation/viewer_print_window.h"

#include <QApplication>
#include <QPrintDialog>

#include "workstation/print_grid_form.h"
#include "workstation/report_page_print.h"
#include "workstation/viewport_image_source.h"

namespace vrk {

namespace {

QWidget* MakePrintWindow(TViewerFrm& viewer) {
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

void PaperPrint(TViewerFrm& viewer, TChildImage& cell, const PaperPrinterChooser& chooser) {
  const DCMSeries* series = cell.ShownSeries();
  if (!cell.ShowsImage() || series == nullptr) return;
  std::unique_ptr<QPrinter> printer;
  if (chooser) {
    printer = chooser();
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

TViewerFrm::PrintHooks ViewerPrintHooks(PaperPrinterChooser chooser) {
  TViewerFrm::PrintHooks hooks;
  hooks.make = MakePrintWindow;
  hooks.arrow = [](QWidget& printWindow, bool add) {
    // The window that `make` gave the viewer.
    auto& window = static_cast<TPrintGrid&>(printWindow);
    if (add) window.AddImage();
    else window.RemoveLastImage();
  };
  hooks.paperPrint = [chooser = std::move(chooser)](TViewerFrm& viewer, TChildImage& cell) {
    PaperPrint(viewer, cell, chooser);
  };
  return hooks;
}

}  // namespace vrk
