#pragma once
// The dark slate look that both programs give their whole application.
#include <QApplication>

namespace vrk {

void ApplySlateStyle(QApplication& application);

}  // namespace vrk
