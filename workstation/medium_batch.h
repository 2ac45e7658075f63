#pragma once
// The main window's medium jobs without the window: the checks before the ticked
// studies become a batch for the output drive or for discs, and what the window shows
// of a recording's phases. Tests drive both with a job controller of their own.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "media/job_control.h"
#include "workstation/services.h"
#include "workstation/window_events.h"

namespace vrk {

struct MediumBatchCheck {
  // The message that stops the batch; empty when it may start.
  std::string refusal;
  // The batch is copied onto the output drive, not recorded (known once an output
  // drive or an image recorder is there).
  bool copyToDrive = false;
};

// What the Burn button checks, in order: an output drive is set (unless the recorders
// are image files only), no batch still waits, something is ticked (`tickedSize`, in
// units of 1,000 bytes, asked for only then), and its disk has the room: the output
// drive when the batch is copied there, else the program folder's disk, which holds the
// discs' folders. The job controller gets the output drive and its root (ending in "/")
// as soon as they are known.
MediumBatchCheck CheckMediumBatch(const Services& services, JobControl& jobs, char outDrive, bool burnPending,
                                  const std::function<uint32_t()>& tickedSize, const std::string& programFolder);

// The copy of a listed study that a batch takes: its texts and folder with the series
// and files the database lists now, marked as not yet on a medium.
std::unique_ptr<DCMStudy> BatchCopyOf(const DCMStudy& listed);

// What the window shows of a recording's phase: a status text, or the written share in
// percent; neither for a phase it does not know or a write of no sectors.
struct JobPhaseShown {
  const char* status = nullptr;
  int percent = -1;
};
JobPhaseShown ShowJobPhase(int32_t action, const JobProgress& progress);

}  // namespace vrk
