// The program's look, on a file of its own: the disc viewer applies it too, without
// the workstation program's windows.
#include "workstation/viewer/slate_style.h"

#include <QPalette>
#include <QStyleFactory>

namespace vrk {

void ApplySlateStyle(QApplication& application) {
  // Fusion draws its controls from the palette, whereas native styles may ignore parts of it, so
  // the colours below depend on this choice.
  application.setStyle(QStyleFactory::create("Fusion"));
  QPalette slate;
  slate.setColor(QPalette::Window, QColor(53, 58, 64));
  slate.setColor(QPalette::WindowText, QColor(230, 230, 230));
  slate.setColor(QPalette::Base, QColor(35, 38, 42));
  slate.setColor(QPalette::AlternateBase, QColor(53, 58, 64));
  slate.setColor(QPalette::Text, QColor(230, 230, 230));
  slate.setColor(QPalette::Button, QColor(66, 72, 80));
  slate.setColor(QPalette::ButtonText, QColor(230, 230, 230));
  slate.setColor(QPalette::Highlight, QColor(70, 110, 160));
  slate.setColor(QPalette::HighlightedText, Qt::white);
  slate.setColor(QPalette::ToolTipBase, QColor(66, 72, 80));
  slate.setColor(QPalette::ToolTipText, QColor(230, 230, 230));
  slate.setColor(QPalette::Shadow, QColor(20, 22, 25));
  // The calls above without a group set the colour for all groups, disabled included. These three
  // must therefore follow them, or the grey of 130 would be overwritten by 230 and disabled text
  // would look enabled.
  slate.setColor(QPalette::Disabled, QPalette::Text, QColor(130, 130, 130));
  slate.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(130, 130, 130));
  slate.setColor(QPalette::Disabled, QPalette::WindowText, QColor(130, 130, 130));
  application.setPalette(slate);
}

}  // namespace vrk
