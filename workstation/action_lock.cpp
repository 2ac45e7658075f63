/*
 * Turns off the main window's controls for as long as the lock lives, counts the lock in the form,
 * and at the end switches back on the controls it had turned off.
 */
#include "workstation/action_lock.h"

#include "workstation/find_form.h"

namespace vrk {

ActionLock::ActionLock(TFindForm& form) : form_(form) {
  ++form_.actionLocks_;
  std::vector<QWidget*> controls = {form_.Panel1, form_.StringGrid1, form_.StringGrid2};
  for (QObject* child : form_.Panel3->children())
    if (auto* widget = qobject_cast<QWidget*>(child); widget && widget != form_.AbortBtn) controls.push_back(widget);
  for (QWidget* control : controls) {
    // A control that is already off is not recorded, so the destructor leaves it off.
    if (!control->isEnabled()) continue;
    control->setEnabled(false);
    disabled_.emplace_back(control);
  }
  for (QAction* action : form_.PopupMenu1->actions()) action->setEnabled(false);
}

ActionLock::~ActionLock() {
  for (const QPointer<QWidget>& control : disabled_)
    if (control) control->setEnabled(true);
  for (QAction* action : form_.PopupMenu1->actions()) action->setEnabled(true);
  --form_.actionLocks_;
}

}  // namespace vrk
