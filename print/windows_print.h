#pragma once
// Printing a film as one page on a Qt printer (a CUPS printer, or a PDF file): the film
// through its print table on a white page of 1700 pixels across its short side, the
// optional header band above it, drawn over the whole printable area. The caller
// (the print window's print dialog, on the window thread) chooses and owns the printer;
// one printer serves one job. FilmBox::WindowsPrint is declared in film_box.h.
#include <QPrinter>
#include <cstdint>
#include <string>

#include "print/film_box.h"

namespace vrk {

// Paper size codes of the printing interface the settings were written for (and the
// log names them by): 1 letter, 8 A3, 9 A4, ….
inline constexpr int16_t kPaperLetter = 1;
inline constexpr int16_t kPaperA3 = 8;
inline constexpr int16_t kPaperA4 = 9;
// Orientation codes: 1 portrait, 2 landscape. Colour mode 2: colour.
inline constexpr int16_t kOrientationPortrait = 1;
inline constexpr int16_t kOrientationLandscape = 2;
inline constexpr int16_t kColourMode = 2;

// The name of a paper size code for the log ("LETTER", "A4", …; any other code in
// decimal).
std::string PaperSizeCode(int16_t code);

// Applies orientation, copies, paper size and colour mode (-1 leaves it) to the
// printer; what the printer does not support stays its own. Logs the paper size asked
// for (always) and the one the printer kept (with information lines). False, logged,
// when the printer is not usable.
bool SetPrinter(QPrinter& printer, int16_t orientation, int16_t paperSize, int16_t colourMode, int16_t copies);

// The calibration page: a 3 x 3 page of the first box's image through nine print tables
// around the film's gamma and contrast, each labelled, titled "Calibration Test", on the
// printer's own paper. 0 when printed, else 258. The film is not changed.
int WindowsCalibration(const FilmBox& film, QPrinter& printer);

// The page bitmap's size for a printable area: 1700 pixels across the short side of the
// film's orientation, the other side in the area's proportion.
QSize PageBitmapSize(bool portrait, int areaWidth, int areaHeight);

}  // namespace vrk
