/*
 * Checks that ShowModal blocks the window it is given as owner, leaves another top-level window
 * usable, and returns once the modal window closes. The clicks come from a timer callback, because
 * ShowModal does not return to the test until then.
 */
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include "workstation/viewer/modal_window.h"
#include "window_fixture.h"

namespace vrk::test {
namespace {

// A top-level window with one button that counts its clicks.
struct ClickWindow {
  ClickWindow() : button("Press", &window) {
    window.resize(200, 100);
    button.setGeometry(10, 10, 100, 40);
    QObject::connect(&button, &QPushButton::clicked, [this] { ++clicks; });
    window.show();
    // Creates the native window now, so that windowHandle() is not null when Click() needs it.
    window.winId();
  }
  // Through the window system, so that modality applies.
  void Click() { QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(30, 30)); }
  QWidget window;
  QPushButton button;
  int clicks = 0;
};

TEST(ModalWindowTest, BlocksItsOwnerOnlyAndReturnsWhenClosed) {
  ClickWindow owner, other;
  QWidget modal;
  modal.resize(300, 200);
  bool ownerBlocked = false, otherFree = false, shown = false;
  // Queued before ShowModal, this runs in its event loop; the close at the end lets ShowModal
  // return.
  QTimer::singleShot(0, [&] {
    shown = modal.isVisible();
    owner.Click();
    other.Click();
    ownerBlocked = owner.clicks == 0;
    otherFree = other.clicks == 1;
    modal.close();
  });
  ShowModal(modal, owner.window);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(ownerBlocked);
  EXPECT_TRUE(otherFree);
  EXPECT_FALSE(modal.isVisible());
  owner.Click();  // free again
  EXPECT_EQ(owner.clicks, 1);
}

}  // namespace
}  // namespace vrk::test
