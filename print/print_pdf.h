#pragma once
// Printing a stored film PDF again, without the print window: the picture is taken out of
// the object's PDF and printed as a film of one box, on the DICOM printer of the print
// setup or on a Qt printer that the caller's dialog chooses.
#include <QPrinter>
#include <functional>
#include <string>

namespace vrk {

// Chooses and sets up the printer of a paper print (the window layer runs its print
// dialog here); false when the user cancelled.
using PrinterChooser = std::function<bool(QPrinter& printer)>;

// True when the film of the Encapsulated PDF object in `path` was printed: with `paper`
// on the printer that `choosePrinter` sets up (no chooser, or a cancelled one, prints
// nothing and gives false), else on the DICOM printer of the print setup. The film is
// this call's own; an open print window's film is not touched.
bool PrintPDF(const std::string& path, bool paper, const PrinterChooser& choosePrinter = {});

}  // namespace vrk
