#include "print/print_pdf.h"

#include <vector>

#include "core/dcm_obj.h"
#include "core/log_writer.h"
#include "core/scp_setup.h"
#include "core/sop_classes.h"
#include "print/film_box.h"
#include "print/film_pdf.h"
#include "print/jpeg_image.h"
#include "print/pdf_writer.h"

namespace vrk {

namespace {

// The film of one box that a stored film prints as, with the print setup's medium,
// destination, gamma and contrast.
FilmBox StoredFilm() {
  FilmBox film;
  const PrintSetup setup = CurrentPrintSetup();
  const PrintValues values = CurrentPrintValues();
  if (const std::string medium = MediumText(setup.MediumType); !medium.empty()) film.Medium = medium;
  if (const std::string destination = DestinationText(setup.FilmDestination); !destination.empty())
    film.Destination = destination;
  film.Gamma = values.PrintGammaValue;
  film.Contrast = values.PrintContrastValue;
  film.FilmColumns = film.FilmRows = 1;
  return film;
}

bool PrintFilm(FilmBox& film, bool paper, const PrinterChooser& choosePrinter) {
  if (paper) {
    QPrinter printer(QPrinter::HighResolution);
    if (!choosePrinter || !choosePrinter(printer)) return false;
    return film.WindowsPrint(printer, "PDF Print") == 0;
  }
  const PrintSetup setup = CurrentPrintSetup();
  return film.Print(CurrentScpSetup().AET, setup.AET, setup.IP, setup.Port, false) == 0;
}

}  // namespace

bool PrintPDF(const std::string& path, bool paper, const PrinterChooser& choosePrinter) {
  FilmBox film = StoredFilm();
  DcmObj dataSet;
  if (!dataSet.Read(path)) {
    WriteLog("ERROR, DICOMPrintPDF, can't read " + path);
    return false;
  }
  if (!IsPDFClass(dataSet.GetString(0x0008, 0x0016))) {
    WriteLog("ERROR, PrintPDF, not DICOM Encapsulated PDF");
    return false;
  }
  std::vector<uint8_t> pdf;
  std::string title;
  if (!DICOM2PDF(dataSet, pdf, title)) {
    WriteLog("ERROR, PrintPDF, Couldn't extract PDF from DICOM");
    return false;
  }
  // The title is the film size the film was kept under; an object made elsewhere may
  // carry any text there, and then the setup's film size is used.
  film.SizeID = IsFilmSizeID(title) ? title : SizeIDText(CurrentPrintSetup().FilmSizeID);
  JpegImage picture;
  QImage bitmap;
  if (PDF2JPEG(pdf, picture)) bitmap = picture.Bitmap();
  if (bitmap.isNull()) {
    WriteLog("ERROR, PrintPDF, Couldn't extract JPEG from PDF");
    return false;
  }
  film.Orientation = bitmap.width() > bitmap.height() ? "LANDSCAPE" : "PORTRAIT";
  film.Boxes[0].Bitmap = std::move(bitmap);
  film.Boxes[0].Filled = true;
  return PrintFilm(film, paper, choosePrinter);
}

}  // namespace vrk
