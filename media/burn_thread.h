#pragma once
// The recording thread of one attempt at one disc job: sets up the recorder, checks
// the medium, builds the ISO 9660 + Joliet image from the disc viewer's folder and the
// job's folder, writes it with libburn and ejects the disc. Its write phases and
// progress go to the main window as copies of the progress record, by value.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "media/disc_master.h"

namespace vrk {

// The main window's message for a write phase; the receiver takes the action and a
// copy of the record.
inline constexpr uint32_t WM_JOBPHASE = 33610;

// Write actions: 0 validating media, 1 formatting, 2 initializing hardware, 3
// calibrating power, 4 writing data, 5 finalization, 6 completed.
struct BurnProgress {
  int32_t ElapsedTime = 0;  // seconds
  int32_t RemainingTime = 0;
  int32_t TotalTime = 0;
  int32_t StartLba = 0;
  int32_t SectorCount = 0;
  int32_t LastReadLba = 0;
  int32_t LastWrittenLba = 0;
  int32_t TotalSystemBuffer = 0;
  int32_t UsedSystemBuffer = 0;
  int32_t FreeSystemBuffer = 0;
};

// Called on the recording thread; the main window's receiver posts it to its own queue.
using JobPhaseSink = std::function<void(int32_t action, BurnProgress progress)>;

// Results of the recording.
inline constexpr int32_t kBurnOK = 0;
inline constexpr int32_t kBurnWriteFailed = 256;
inline constexpr int32_t kBurnImageFailed = 257;
inline constexpr int32_t kBurnFormatFailed = 258;
inline constexpr int32_t kBurnRecorderFailed = 259;
inline constexpr int32_t kBurnWrongMedia = 260;

class BurnThread {
 public:
  // Created suspended: the owner fills the fields, then calls Start.
  BurnThread();
  // A thread still running is asked to stop (libburn's write is cancelled) and waited
  // for at most kStopBound; one that does not end by then is left to end on its own
  // with the state it shares, and the log says so.
  ~BurnThread();
  BurnThread(const BurnThread&) = delete;
  BurnThread& operator=(const BurnThread&) = delete;

  static constexpr std::chrono::seconds kStopBound{15};

  bool dvd = false;
  std::string dataFolder;    // the job's staging folder
  std::string viewerFolder;  // the disc viewer's folder
  JobPhaseSink window;       // where the write phases go; none: not reported
  std::string recorderId;    // the drive address
  int32_t jobNumber = 0;
  int32_t jobCount = 0;
  DiscSettings settings;     // pseudo media type and the medium query's retries
  std::chrono::milliseconds endPause{1000};  // the pause before the recorder is released

  void Start();
  // True from Start until the thread's last step (acquire: once false, Result is final).
  bool Running() const;
  int32_t Result() const;
  // Asks the running thread to stop; Running turns false when it has.
  void RequestStop();
  // Waits at most `bound` for the thread to end; true when it has.
  bool WaitEnded(std::chrono::milliseconds bound);

  struct Shared {
    std::atomic<bool> running{false};
    std::atomic<int32_t> result{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable ended;
  };

 private:
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace vrk
