/*
 * Queues one text line per stored object under a mutex, for one thread to append and another to
 * drain singly or all at once.
 */
#include "studydb/received_objects.h"

#include "core/log_writer.h"

namespace vrk {

void ReceivedObjectList::Append(const std::string& studyUID, const std::string& seriesUID,
                                const std::string& sopUID) {
  // Carried out of the locked block so that the log is written after the lock is released.
  bool overflow = false;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    lines_.push_back(studyUID + ";" + seriesUID + ";" + sopUID);
    // Checked after the push, so the new line is kept and the front one goes.
    if (lines_.size() > kMaximumLines) {
      lines_.pop_front();
      // One warning per overflow spell: TakeAll and Clear rearm it, TakeFirst does not.
      overflow = !overflowLogged_;
      overflowLogged_ = true;
    }
  }
  if (overflow) WriteLog("WARNING, ReceivedObjects, the list is full: the oldest lines are dropped");
}

bool ReceivedObjectList::TakeFirst(std::string& line) {
  const std::lock_guard<std::mutex> guard(lock_);
  if (lines_.empty()) return false;
  line = std::move(lines_.front());
  lines_.pop_front();
  return true;
}

std::vector<std::string> ReceivedObjectList::TakeAll() {
  const std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> all(std::make_move_iterator(lines_.begin()), std::make_move_iterator(lines_.end()));
  lines_.clear();
  overflowLogged_ = false;
  return all;
}

size_t ReceivedObjectList::Count() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return lines_.size();
}

void ReceivedObjectList::Clear() {
  const std::lock_guard<std::mutex> guard(lock_);
  lines_.clear();
  overflowLogged_ = false;
}

// The static local is built on first use, which C++ makes thread-safe.
ReceivedObjectList& ReceivedObjects() {
  static ReceivedObjectList list;
  return list;
}

}  // namespace vrk
