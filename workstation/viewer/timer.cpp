/*
 * Wraps a QTimer so that SetInterval alone starts, restarts and stops it, a negative interval
 * counting as 0.
 */
#include "workstation/viewer/timer.h"

#include <utility>

namespace vrk {

Timer::Timer(std::function<void()> onTimer) {
  QObject::connect(&timer_, &QTimer::timeout, [handler = std::move(onTimer)] { handler(); });
}

void Timer::SetInterval(int milliseconds) {
  interval_ = milliseconds > 0 ? milliseconds : 0;
  if (interval_ == 0) {
    timer_.stop();
    return;
  }
  timer_.start(interval_);
}

}  // namespace vrk
