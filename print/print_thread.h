#pragma once
// A print job: one film sent to a DICOM printer or a Qt printer on a thread of its own,
// so that the windows stay responsive while an association runs or a printer spools.
//
// The job works on its own copy of the film, taken with the settings when the job is
// made: the print window may go on composing, change its film size or start another
// job meanwhile, and nothing the job does reaches the window's film. The print table
// is built by the print operation from the copy's own gamma and contrast.
#include <QPrinter>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/scp_setup.h"
#include "print/film_box.h"

namespace vrk {

class PrintThread {
 public:
  // The job: a copy of the film and everything the job reads later, taken now.
  PrintThread(const FilmBox& film, bool windowsJob, bool colour, int32_t orientationIndex, int32_t sizeIndex,
              std::string jobText);
  // Waits for a running job.
  ~PrintThread();
  PrintThread(const PrintThread&) = delete;
  PrintThread& operator=(const PrintThread&) = delete;

  FilmBox Film;
  bool WindowsJob = false;
  bool Colour = false;
  int32_t OrientationIndex = 0;
  int32_t SizeIndex = -1;
  std::string JobText;
  PrintSetup Setup;        // printsetup, as it was when the job was made
  PrintValues Values;      // gamma, contrast and the Calibration switch
  std::string OwnAET;      // scpsetup's AET
  std::unique_ptr<QPrinter> Printer;  // the chosen printer of a Windows job

  // The job itself: the film's destination, orientation, size, gamma and contrast from
  // the settings, then the print or calibration print. 0 when printed; a failure is
  // logged as "ERROR, FilmBox->Print".
  int Execute();
  // Runs Execute on a thread of its own; `finished` gets its result on that thread.
  void Start(std::function<void(int)> finished);
  // Waits until a started job has ended.
  void Wait();

 private:
  std::thread thread_;
};

}  // namespace vrk
