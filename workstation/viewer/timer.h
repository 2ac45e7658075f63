#pragma once
// A window timer whose interval of 0 means stopped, as the windows' timers are used:
// a handler sets 0 to hold its timer while it works and sets the interval again to go
// on. (A QTimer of interval 0 would fire continuously instead.) Runs on the thread
// that made it.
#include <QTimer>
#include <functional>

namespace vrk {

class Timer {
 public:
  explicit Timer(std::function<void()> onTimer);
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // 0 stops the timer; any other value (in milliseconds) starts it anew.
  void SetInterval(int milliseconds);
  // The interval in force; 0 while stopped.
  int Interval() const { return interval_; }

 private:
  QTimer timer_;
  int interval_ = 0;
};

}  // namespace vrk
