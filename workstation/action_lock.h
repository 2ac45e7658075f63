#pragma once
// While an action lets the window's events run (a send between its objects, a long
// deletion), every other action of the main window is disabled, the Abort! button
// excepted: a click may not start a search, change the server or delete studies under
// the running action. The controls get back the states they had.
#include <QPointer>
#include <QWidget>
#include <vector>

namespace vrk {

class TFindForm;

class ActionLock {
 public:
  explicit ActionLock(TFindForm& form);
  ~ActionLock();
  ActionLock(const ActionLock&) = delete;
  ActionLock& operator=(const ActionLock&) = delete;

 private:
  TFindForm& form_;
  std::vector<QPointer<QWidget>> disabled_;
};

}  // namespace vrk
