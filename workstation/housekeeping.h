#pragma once
// The main window's housekeeping tick (every 20 seconds): the log moves to the day's
// file, studies older than the configured age go, medium jobs that wait for their
// drive take their next step, and the objects received since the last tick reach the
// study list. The window gives it what it reaches through hooks, so tests drive the
// tick without a window.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace vrk {

struct HousekeepingHooks {
  // The log goes to the file of this day.
  std::function<void(const std::tm& today)> newDay;
  // A search, retrieval or send runs inside a handler that works through the messages:
  // the lists it walks must not be replaced under it, so the tick leaves the rest to
  // the next one.
  std::function<bool()> busy;
  // The age in force for removing studies; 0 when none are removed.
  std::function<int32_t()> ageLimit;
  // Removes the studies older than the age and shows the list again.
  std::function<void(int32_t ageLimit)> deleteOlder;
  // The medium jobs' next step, when some wait.
  std::function<void()> processJobs;
  // The objects received since the last tick into the study list.
  std::function<void()> drainReceived;
};

class Housekeeping {
 public:
  explicit Housekeeping(HousekeepingHooks hooks) : hooks_(std::move(hooks)) {}

  void Tick(const std::tm& today);

 private:
  HousekeepingHooks hooks_;
  std::string storedDay_;  // the day of the month of the last whole tick, "dd"
};

}  // namespace vrk
