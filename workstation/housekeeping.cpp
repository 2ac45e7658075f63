/*
 * Runs one tick in a fixed order, storing the day only after the busy check, so a tick cut short
 * there announces the same new day again.
 */
#include "workstation/housekeeping.h"

#include <cstdio>

#include "core/log_writer.h"

namespace vrk {

void Housekeeping::Tick(const std::tm& today) {
  char day[3];
  std::snprintf(day, sizeof day, "%02d", today.tm_mday);
  if (storedDay_ != day) hooks_.newDay(today);
  if (hooks_.busy()) return;
  const int32_t ageLimit = hooks_.ageLimit();
  if (ageLimit > 0) {
    if (LogLevel > 0) WriteLog("INFO, DeleteOlderStudies started");
    hooks_.deleteOlder(ageLimit);
  }
  storedDay_ = day;
  hooks_.processJobs();
  hooks_.drainReceived();
}

}  // namespace vrk
