#pragma once
// The film: a grid of up to 24 image boxes in rows and columns, the texts that a DICOM
// print session sends (film session and film box attributes), the identifiers the
// printer hands back, and the gamma and contrast of its print table.
//
// A FilmBox is a value: copying it copies every box (the bitmaps are shared until one
// side changes, so a copy is cheap). A print job takes its own copy of the print
// window's film when it starts and works on that alone; the window may go on composing
// meanwhile, and nothing the job does to its copy reaches the window's film.
#include <QColor>
#include <QImage>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class QPrinter;

namespace vrk {

struct PrintLUT;
class JpegImage;

inline constexpr int kFilmBoxCount = 24;

struct ImageBox {
  // The requested image size in millimetres that the image box N-SET sends; 0 for none.
  float RequestedSize = 0.0f;
  // The image box SOP instance and class UIDs the printer listed for this box.
  std::string BoxUID;
  std::string BoxClassUID;
  // The box's image: 8-bit grey or 24-bit colour (display/canvas.h), of whatever size
  // it was rendered at; composition scales it into its cell.
  QImage Bitmap;
  bool Filled = false;
};

class FilmBox {
 public:
  // Set by a DICOM print session: the film session and film box instance UIDs the
  // printer returned, the display format "STANDARD\C,R" and the magnification type.
  std::string SessionUID;
  std::string FilmBoxUID;
  std::string DisplayFormat;
  std::string Magnification;
  // The grid; only the first FilmRows x FilmColumns boxes, row by row, belong to the
  // film. The owner sets both before any other use.
  int32_t FilmRows = 0;
  int32_t FilmColumns = 0;
  // Exactly kFilmBoxCount boxes; box n is at row n / FilmColumns, column n % FilmColumns.
  std::vector<ImageBox> Boxes;
  std::string Orientation;   // "PORTRAIT" or "LANDSCAPE"
  std::string SizeID;        // "14INX17IN", … "A4"
  std::string Destination;   // "MAGAZINE", "PROCESSOR", "BIN_1" … "BIN_3"
  // "PAPER" (exactly) composes on white; every other medium on black.
  std::string Medium;
  std::string SessionLabel;
  float Gamma = 1.0f;
  int32_t Contrast = 0;

  // An empty film: 24 unfilled boxes of 100 x 100 black grey, gamma 1.0, contrast 0.
  FilmBox();

  // Every box back to a 100 x 100 black grey bitmap, not filled (after a print, or once
  // the film was kept as a DICOM PDF).
  void ClearBoxes();
  // Whether the grid is one that composition and printing can use: 1 to 24 boxes.
  bool ValidGrid() const;
  // The background of composition: white for paper, black otherwise.
  QColor Background() const;

  // Draws the grid into `target`, which the caller has sized and filled: each cell of
  // ((W - (C + 1)) / C) x ((H - (R + 1)) / R) pixels, one pixel apart, the grid centred.
  // An unfilled box's bitmap becomes a blank one of the cell's size in the background
  // colour. Cells and lines of a target too small for the grid are left as they are.
  void Compose(QImage& target);

  // The film through its own print table, composed on a white 24-bit picture of
  // width x height, as the JPEG image's bitmap (compressed when it is written). The
  // film's own box bitmaps are not changed.
  void SaveJPEG(JpegImage& image, int width, int height) const;

  // DICOM printing (print/dicom_print.cpp): 0 when the printer accepted the print
  // action, 258 otherwise. The film's session fields are written; its grid is not.
  int Print(const std::string& callingAET, const std::string& calledAET, const std::string& host,
            const std::string& port, bool colour);
  int PrintCalibration(const std::string& callingAET, const std::string& calledAET, const std::string& host,
                       const std::string& port, bool colour);

  // One page on a Qt printer (print/windows_print.cpp): 0 when printed; -1 when the
  // document did not start or the printing failed; 531 no usable printer or no
  // resolution; 532 the printer's settings could not be applied.
  int WindowsPrint(QPrinter& printer, const std::string& documentName) const;
};

// A copy of the film whose grid boxes went through the table (the boxes outside the
// grid are copied as they are).
FilmBox WithPrintTable(const FilmBox& film, const PrintLUT& lut);

// The five film session texts of a DICOM print session: number of copies, print
// priority, medium type, film destination, film session label.
using FilmSessioncfg = std::array<std::string, 5>;

// The texts the settings' positions stand for; "" for a position outside the list, which
// leaves the film's text as it was.
std::string MediumText(int32_t mediumType);
std::string DestinationText(int32_t filmDestination);
std::string OrientationText(int32_t orientationIndex);
std::string SizeIDText(int32_t filmSizeIndex);
// Whether a text is one of the nine film size IDs.
bool IsFilmSizeID(const std::string& text);

}  // namespace vrk
