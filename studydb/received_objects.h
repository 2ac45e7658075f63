#pragma once
// `ReceivedObjects`: the objects the listener stored and the windows have not shown
// yet, one line each, "<Study Instance UID>;<Series Instance UID>;<SOP Instance UID>".
// The storage service appends; the windows take lines from the front. Every access
// holds the list's own lock.
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace vrk {

class ReceivedObjectList {
 public:
  // Beyond this many lines that nobody has taken, the oldest is dropped: the list only
  // tells the windows what arrived, and must not grow without end while no window
  // drains it (a listener running without windows, a viewer closed for days).
  static constexpr size_t kMaximumLines = 100000;

  void Append(const std::string& studyUID, const std::string& seriesUID, const std::string& sopUID);
  // Takes the first line; false when the list is empty.
  bool TakeFirst(std::string& line);
  // Takes every line, in order.
  std::vector<std::string> TakeAll();
  size_t Count() const;
  void Clear();

 private:
  mutable std::mutex lock_;
  std::deque<std::string> lines_;
  bool overflowLogged_ = false;
};

// The program's one list.
ReceivedObjectList& ReceivedObjects();

}  // namespace vrk
