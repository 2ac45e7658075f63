// A test driver over the printing library, for the interop tests. Box images are
// DICOM files drawn at their own size and window, or "grey:<level>" (a 64 x 64 box of
// one grey level); a film of R x C boxes takes them in order.
//   vrk_print_tool dicom <port> <R> <C> <out folder> <calibration 0|1> <gamma> <contrast> <images...>
//       prints the film on the print server PRINTSCP at 127.0.0.1:<port>; writes the
//       grey pixels that each box must arrive with as <out folder>/box-<n>.raw and
//       prints "box <TAB> n <TAB> width <TAB> height" lines, then "result <TAB> r"
//   vrk_print_tool paper <pdf file> <R> <C> <orientation> <size ID> <medium> <images...>
//       prints the film on a PDF printer: "result <TAB> r"
//   vrk_print_tool calpage <pdf file> <image>   the calibration page: "result <TAB> r"
//   vrk_print_tool filmpdf <program folder> <study file> <count> <width mm> <height mm> <R> <C> <images...>
//       keeps the film (of size ID 14INX17IN) `count` times as a film PDF of the study: one
//       "stored <TAB> path <TAB> SOP Instance UID <TAB> Series Instance UID" line each
//   vrk_print_tool dicom2pdf <object> <pdf file>   "title <TAB> text" or "failed"
//   vrk_print_tool pdfjpeg <pdf file> <jpeg file>  "jpeg <TAB> width <TAB> height" or "failed"
//   vrk_print_tool drawable <files...>   the files that draw as box images, one a line
//   vrk_print_tool printpdf <program folder> <object> <port | pdf file>
//       prints a stored film on the print server, or (a .pdf target) on a PDF printer:
//       "result <TAB> 0|1"
#include <QGuiApplication>
#include <QPrinter>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "core/log_writer.h"
#include "core/scp_setup.h"
#include "display/bitmap_helpers.h"
#include "display/image_display.h"
#include "display/numeric_locale.h"
#include "platform/files.h"
#include "platform/program_folder.h"
#include "print/calibration_label.h"
#include "print/film_box.h"
#include "print/film_pdf.h"
#include "print/jpeg_image.h"
#include "print/pdf_writer.h"
#include "print/print_lut.h"
#include "print/print_pdf.h"
#include "print/windows_print.h"
#include "studydb/schema.h"
#include "studydb/study_tree.h"
#include "tool_study.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

QImage BoxImage(const std::string& source) {
  QImage bitmap;
  if (source.rfind("grey:", 0) == 0) {
    const int level = std::stoi(source.substr(5));
    vrk::CreateGrayBitmap(bitmap, 64, 64, QColor(level, level, level));
    return bitmap;
  }
  vrk::ImageDisplay display;
  vrk::DcmObj header;
  if (!display.CreateBMP(header, bitmap, source, 1.0, 0, 0, 0)) std::fprintf(stderr, "cannot draw %s\n", source.c_str());
  return bitmap;
}

vrk::FilmBox MakeFilm(int rows, int columns, const Args& images) {
  vrk::FilmBox film;
  film.FilmRows = rows;
  film.FilmColumns = columns;
  film.Medium = "BLUE FILM";
  film.Destination = "MAGAZINE";
  film.Orientation = "PORTRAIT";
  film.SizeID = "14INX17IN";
  film.SessionLabel = "ACC-PRINT-TEST";
  for (size_t n = 0; n < images.size() && n < film.Boxes.size(); ++n) {
    film.Boxes[n].Bitmap = BoxImage(images[n]);
    film.Boxes[n].Filled = !film.Boxes[n].Bitmap.isNull();
  }
  return film;
}

void WriteBox(const std::string& folder, int n, const vrk::PrintLUT& lut, const QImage& bitmap) {
  std::vector<uint8_t> pixels(static_cast<size_t>(bitmap.width()) * bitmap.height());
  vrk::BitmapToPixels(lut, bitmap, pixels.data(), false);
  std::ofstream(folder + "/box-" + std::to_string(n) + ".raw", std::ios::binary)
      .write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  std::printf("box\t%d\t%d\t%d\n", n, bitmap.width(), bitmap.height());
}

int Dicom(const Args& a) {
  const std::string port = a[0], folder = a[3];
  vrk::FilmBox film = MakeFilm(std::stoi(a[1]), std::stoi(a[2]), Args(a.begin() + 7, a.end()));
  film.Gamma = std::stof(a[5]);
  film.Contrast = std::stoi(a[6]);
  fs::create_directories(folder);
  const bool calibration = a[4] == "1";
  // What each box must arrive as, computed before the print: the film is not changed by it.
  if (calibration) {
    QImage working = film.Boxes[0].Bitmap.copy();
    for (int i = 0; i < vrk::kCalibrationBoxes; ++i) {
      const float gamma = vrk::CalibrationGamma(film.Gamma, i);
      const int32_t contrast = vrk::CalibrationContrast(film.Contrast, i);
      vrk::DrawCalibrationLabel(working, vrk::CalibrationLabel(gamma, contrast));
      WriteBox(folder, i + 1, vrk::MakeGammaContrastLUT(gamma, contrast), working);
    }
  } else {
    const vrk::PrintLUT lut = vrk::MakeGammaContrastLUT(film.Gamma, film.Contrast);
    for (int n = 0; n < film.FilmRows * film.FilmColumns; ++n) WriteBox(folder, n + 1, lut, film.Boxes[n].Bitmap);
  }
  const int result = calibration ? film.PrintCalibration("VRKTEST", "PRINTSCP", "127.0.0.1", port, false)
                                 : film.Print("VRKTEST", "PRINTSCP", "127.0.0.1", port, false);
  std::printf("result\t%d\n", result);
  return result == 0 ? 0 : 1;
}

void PdfPrinter(QPrinter& printer, const std::string& file) {
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(file));
}

int Paper(const Args& a) {
  vrk::FilmBox film = MakeFilm(std::stoi(a[1]), std::stoi(a[2]), Args(a.begin() + 6, a.end()));
  film.Orientation = a[3];
  film.SizeID = a[4];
  film.Medium = a[5];
  QPrinter printer(QPrinter::HighResolution);
  PdfPrinter(printer, a[0]);
  const int result = film.WindowsPrint(printer, "Paper Test");
  std::printf("result\t%d\n", result);
  return result == 0 ? 0 : 1;
}

int CalibrationPage(const Args& a) {
  vrk::FilmBox film = MakeFilm(1, 1, Args(a.begin() + 1, a.end()));
  film.Medium = "PAPER";
  QPrinter printer(QPrinter::HighResolution);
  PdfPrinter(printer, a[0]);
  const int result = vrk::WindowsCalibration(film, printer);
  std::printf("result\t%d\n", result);
  return result == 0 ? 0 : 1;
}

using vrk::tools::StudyOf;
using vrk::tools::UseProgramFolder;

int FilmPdf(const Args& a) {
  UseProgramFolder(a[0]);
  vrk::DCMStudy study;
  if (!StudyOf(a[1], study)) return 2;
  const float width = std::stof(a[3]), height = std::stof(a[4]);
  const vrk::FilmBox film = MakeFilm(std::stoi(a[5]), std::stoi(a[6]), Args(a.begin() + 7, a.end()));
  bool all = true;
  for (int i = 0; i < std::stoi(a[2]); ++i) {
    std::string path;
    if (!vrk::StoreFilmPDF(film, study, width, height, "14INX17IN", &path)) {
      std::printf("failed\n");
      all = false;
      continue;
    }
    vrk::DcmObj stored;
    stored.Read(path);
    std::printf("stored\t%s\t%s\t%s\n", path.c_str(), stored.GetString(0x0008, 0x0018).c_str(),
                stored.GetString(0x0020, 0x000E).c_str());
  }
  return all ? 0 : 1;
}

int Dicom2Pdf(const Args& a) {
  vrk::DcmObj ds;
  std::vector<uint8_t> pdf;
  std::string title;
  if (!ds.Read(a[0]) || !vrk::DICOM2PDF(ds, pdf, title)) {
    std::printf("failed\n");
    return 1;
  }
  std::string error;
  vrk::platform::WriteFileAtomically(a[1], pdf.data(), pdf.size(), error);
  std::printf("title\t%s\n", title.c_str());
  return 0;
}

int PdfJpeg(const Args& a) {
  std::vector<uint8_t> pdf;
  std::string error;
  vrk::JpegImage image;
  if (!vrk::platform::ReadWholeFile(a[0], pdf, error) || !vrk::PDF2JPEG(pdf, image)) {
    std::printf("failed\n");
    return 1;
  }
  const auto& stream = image.Stream();
  vrk::platform::WriteFileAtomically(a[1], stream.data(), stream.size(), error);
  std::printf("jpeg\t%d\t%d\n", image.Width(), image.Height());
  return 0;
}

int PrintPdf(const Args& a) {
  UseProgramFolder(a[0]);
  const std::string target = a[2];
  bool printed = false;
  if (target.size() > 4 && target.substr(target.size() - 4) == ".pdf") {
    printed = vrk::PrintPDF(a[1], true, [&target](QPrinter& printer) {
      PdfPrinter(printer, target);
      return true;
    });
  } else {
    vrk::PrintSetup setup = vrk::CurrentPrintSetup();
    setup.Port = target;
    vrk::SetPrintSetup(setup);
    printed = vrk::PrintPDF(a[1], false);
  }
  std::printf("result\t%d\n", printed ? 0 : 1);
  return printed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication application(argc, argv);
  vrk::KeepNumbersInTheCLocale();
  const std::string command = argv[1];
  const Args args(argv + 2, argv + argc);
  if (const char* log = std::getenv("VRK_TEST_LOG")) vrk::SetLogTarget(log, "", "");
  vrk::LogLevel.store(1);
  if (command == "drawable") {
    for (const auto& file : args)
      if (!BoxImage(file).isNull()) std::printf("%s\n", file.c_str());
    return 0;
  }
  if (command == "dicom" && args.size() >= 8) return Dicom(args);
  if (command == "paper" && args.size() >= 7) return Paper(args);
  if (command == "calpage" && args.size() >= 2) return CalibrationPage(args);
  if (command == "filmpdf" && args.size() >= 8) return FilmPdf(args);
  if (command == "dicom2pdf") return Dicom2Pdf(args);
  if (command == "pdfjpeg") return PdfJpeg(args);
  if (command == "printpdf" && args.size() >= 3) return PrintPdf(args);
  return 2;
}
