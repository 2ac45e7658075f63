// A whole DICOM print session for one film: FilmBox::Print and FilmBox::PrintCalibration.
// The session's log lines are the printer dialogue's own texts, without a prefix; the
// OK lines only when the log level asks for information.
#include <string>

#include "core/log_writer.h"
#include "print/calibration_label.h"
#include "print/dicom_print.h"
#include "print/film_box.h"
#include "print/print_association.h"

namespace vrk {

namespace {

void Info(const char* text) {
  if (LogLevel.load() > 0) WriteLog(text);
}

bool OpenSession(PDU_Service& pdu, const std::string& callingAET, const std::string& calledAET,
                 const std::string& host, const std::string& port, bool colour) {
  pdu.dumpFlag = LogLevel.load() > 1;
  if (OpenPrintAssociation(pdu, callingAET, calledAET, host, port, colour ? kColorPrintMeta : kGrayscalePrintMeta,
                           kPrintTimeoutSeconds))
    return true;
  WriteLog("Connection Failed!");
  return false;
}

// Creates the film session and the film box; false (after its log line) at the first
// step that fails.
bool BeginSession(FilmBox& film, PDU_Service& pdu, const FilmSessioncfg& session) {
  if (!CreateFilmSession(pdu, session, film)) {
    WriteLog("Create Film Session: Failed!");
    return false;
  }
  Info("Create Film Session: OK!");
  if (CreateFilmBox(film, pdu, kBasicFilmSession) != 0) {
    WriteLog("Create Film Box: Failed!");
    return false;
  }
  Info("Create Film Box: OK!");
  return true;
}

// Prints the film box when some image box was set, then deletes the film session: 0
// when the printer accepted the print action, else 258.
int EndSession(FilmBox& film, PDU_Service& pdu, bool imagesSet) {
  int result = 258;
  if (!imagesSet) {
    WriteLog("ERROR, SetImages failed");
  } else {
    Info("Set Images OK");
    if (PrintFilmBox(film, pdu) != 0) {
      WriteLog("Film Box Action: Failed!");
    } else {
      Info("FilmBox Action: OK!");
      result = 0;
    }
  }
  if (DeleteFilmSession(pdu, film.SessionUID))
    Info("FilmSession Delete: OK!");
  else
    WriteLog("FilmSession Delete: Failed!");
  return result;
}

void SetDisplayFormat(FilmBox& film, const char* magnification) {
  film.DisplayFormat = "STANDARD\\" + std::to_string(film.FilmColumns) + "," + std::to_string(film.FilmRows);
  film.Magnification = magnification;
}

}  // namespace

int RunPrintSession(FilmBox& film, PDU_Service& pdu, const FilmSessioncfg& session, const PrintLUT& lut) {
  if (!BeginSession(film, pdu, session)) return 258;
  return EndSession(film, pdu, SetImageBoxes(film, pdu, lut) == 0);
}

int RunCalibrationSession(FilmBox& film, PDU_Service& pdu, const FilmSessioncfg& session) {
  if (!BeginSession(film, pdu, session)) return 258;
  QImage working = film.Boxes[0].Bitmap.copy();
  bool imagesSet = false;
  for (int i = 0; i < kCalibrationBoxes; ++i) {
    const float gamma = CalibrationGamma(film.Gamma, i);
    const int32_t contrast = CalibrationContrast(film.Contrast, i);
    const PrintLUT lut = MakeGammaContrastLUT(gamma, contrast);
    DrawCalibrationLabel(working, CalibrationLabel(gamma, contrast));
    const ImageBox& box = film.Boxes[static_cast<size_t>(i)];
    if (SetImageBox(pdu, working, box.BoxUID, box.BoxClassUID, box.RequestedSize, i + 1, lut))
      imagesSet = true;
    else
      WriteLog("Set Image Box: Failed!");
  }
  // A calibration film none of whose boxes was set would print blank.
  return EndSession(film, pdu, imagesSet);
}

int FilmBox::Print(const std::string& callingAET, const std::string& calledAET, const std::string& host,
                   const std::string& port, bool colour) {
  if (!ValidGrid()) {
    WriteLog("ERROR, FilmBox::Print, no film layout: " + std::to_string(FilmColumns) + "x" +
             std::to_string(FilmRows));
    return 258;
  }
  const FilmSessioncfg session{"1", "MED", Medium, Destination, SessionLabel};
  SetDisplayFormat(*this, "CUBIC");
  // This print's own table, from this film's settings, for the whole session.
  const PrintLUT lut = MakeGammaContrastLUT(Gamma, Contrast);
  PDU_Service pdu;
  int result = 258;
  if (OpenSession(pdu, callingAET, calledAET, host, port, colour)) result = RunPrintSession(*this, pdu, session, lut);
  pdu.Close();
  return result;
}

int FilmBox::PrintCalibration(const std::string& callingAET, const std::string& calledAET, const std::string& host,
                              const std::string& port, bool colour) {
  const FilmSessioncfg session{"1", "MED", Medium, Destination, ""};
  const int32_t rows = FilmRows, columns = FilmColumns;
  FilmRows = FilmColumns = 3;
  SetDisplayFormat(*this, "BILINEAR");
  PDU_Service pdu;
  int result = 258;
  if (OpenSession(pdu, callingAET, calledAET, host, port, colour)) result = RunCalibrationSession(*this, pdu, session);
  pdu.Close();
  FilmRows = rows;
  FilmColumns = columns;
  return result;
}

}  // namespace vrk
