#pragma once
// Modal windows as the windows of the program use them: shown over their owner, which
// they block while they show, and returning when they are hidden or closed. Only the
// owner's window is blocked, as with the class library's modal forms: windows opened
// later (the other viewer's voice window, say) stay usable. Dialogs that may block
// everything use QDialog::exec instead.
#include <QWidget>

namespace vrk {

// Shows `window` modally over `owner` and runs the events until the window is hidden.
void ShowModal(QWidget& window, QWidget& owner);

}  // namespace vrk
