/*
 * Shows a window modally by running a nested event loop, which an event filter on the window ends
 * when the window hides or is destroyed.
 */
#include "workstation/viewer/modal_window.h"

#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWindow>

namespace vrk {
namespace {

// Ends the modal loop when its window hides (closing hides it too) or goes away.
class HideWatcher : public QObject {
 public:
  explicit HideWatcher(QEventLoop& loop) : loop_(loop) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide || event->type() == QEvent::Destroy) loop_.quit();
    return QObject::eventFilter(watched, event);
  }

 private:
  QEventLoop& loop_;
};

}  // namespace

void ShowModal(QWidget& window, QWidget& owner) {
  window.setAttribute(Qt::WA_NativeWindow);
  owner.setAttribute(Qt::WA_NativeWindow);
  // winId creates the native window; without it windowHandle could be null below.
  window.winId();
  owner.winId();
  window.windowHandle()->setTransientParent(owner.window()->windowHandle());
  const Qt::WindowModality before = window.windowModality();
  // Set before show, because a change of modality does not take effect on a visible window.
  window.setWindowModality(Qt::WindowModal);
  QEventLoop loop;
  HideWatcher watcher(loop);
  QPointer<QWidget> guard(&window);
  window.installEventFilter(&watcher);
  window.show();
  // A window that did not become visible sends no later Hide event, so the loop would not end.
  if (window.isVisible()) loop.exec(QEventLoop::DialogExec);
  // The window may have been deleted while the loop ran; the QPointer is then null.
  if (guard) {
    window.removeEventFilter(&watcher);
    window.setWindowModality(before);
  }
}

}  // namespace vrk
