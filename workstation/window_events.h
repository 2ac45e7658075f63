#pragma once
// The window messages of the main window, as queued events of its own types (the
// message numbers of the Windows program): the deferred start-up, and the phase and
// progress of a disc recording.
#include <QEvent>
#include <array>
#include <cstdint>

namespace vrk {

inline constexpr QEvent::Type kStartupEvent = static_cast<QEvent::Type>(33169);   // WM_STARTUP
inline constexpr QEvent::Type kJobPhaseEvent = static_cast<QEvent::Type>(33610);  // WM_JOBPHASE

// The recording's progress, by value: elapsed, remaining and total time, start sector,
// sector count, last read sector, last written sector, and the total, used and free
// system buffer.
using JobProgress = std::array<int32_t, 10>;

class JobPhaseEvent : public QEvent {
 public:
  JobPhaseEvent(int32_t action, const JobProgress& progress)
      : QEvent(kJobPhaseEvent), Action(action), Progress(progress) {}
  int32_t Action;  // the write action, 0 to 6
  JobProgress Progress;
};

}  // namespace vrk
