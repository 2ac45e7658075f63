/*
 * Runs one print job on the values that the constructor copied: Execute writes the settings into
 * the job's own film and sends it to the Qt or the DICOM printer, plain or as a calibration print.
 * Start does this on a second thread, which Wait joins. The constructor leaves Printer null, so a
 * Windows job needs it filled in before Execute runs.
 */
#include "print/print_thread.h"

#include "core/log_writer.h"
#include "print/windows_print.h"

namespace vrk {

PrintThread::PrintThread(const FilmBox& film, bool windowsJob, bool colour, int32_t orientationIndex,
                         int32_t sizeIndex, std::string jobText)
    : Film(film),
      WindowsJob(windowsJob),
      Colour(colour),
      OrientationIndex(orientationIndex),
      SizeIndex(sizeIndex),
      JobText(std::move(jobText)),
      Setup(CurrentPrintSetup()),
      Values(CurrentPrintValues()),
      OwnAET(CurrentScpSetup().AET) {}

// The running lambda uses this object's members, so they may not go before the thread has ended.
PrintThread::~PrintThread() { Wait(); }

void PrintThread::Wait() {
  if (thread_.joinable()) thread_.join();
}

namespace {
// An index that yields no text leaves the film's own value standing.
void SetIfGiven(std::string& field, const std::string& text) {
  if (!text.empty()) field = text;
}
}  // namespace

int PrintThread::Execute() {
  SetIfGiven(Film.Destination, DestinationText(Setup.FilmDestination));
  SetIfGiven(Film.Orientation, OrientationText(OrientationIndex));
  SetIfGiven(Film.SizeID, SizeIDText(SizeIndex));
  Film.Gamma = Values.PrintGammaValue;
  Film.Contrast = Values.PrintContrastValue;
  int result = 0;
  if (WindowsJob) {
    if (!Printer) result = 531;
    else if (Values.PrintCalibration) result = WindowsCalibration(Film, *Printer);
    else result = Film.WindowsPrint(*Printer, JobText);
  } else {
    Film.SessionLabel = JobText;
    result = Values.PrintCalibration ? Film.PrintCalibration(OwnAET, Setup.AET, Setup.IP, Setup.Port, Colour)
                                     : Film.Print(OwnAET, Setup.AET, Setup.IP, Setup.Port, Colour);
  }
  if (result != 0) WriteLog("ERROR, FilmBox->Print");
  return result;
}

void PrintThread::Start(std::function<void(int)> finished) {
  // A started job must be joined by Wait before another Start: assigning to a joinable std::thread
  // terminates the program.
  thread_ = std::thread([this, finished = std::move(finished)] {
    const int result = Execute();
    if (finished) finished(result);
  });
}

}  // namespace vrk
