#pragma once
// Report text laid out in a box as a multi-line edit control lays it out: words wrapped
// at the right edge (a word wider than a line broken within it), line breaks kept, tab
// stops every ten average character widths, inner margins left and right, and no line
// drawn that would not be wholly visible. It draws what fits and tells how much of the
// text it took, so that the caller can go on with the rest on another page.
#include <QRect>
#include <cstddef>
#include <string_view>

#include "display/canvas.h"

namespace vrk {

struct WrappedText {
  size_t taken = 0;  // bytes of the text drawn, line breaks included
  int height = 0;    // pixels from the box's top to the bottom of the last line drawn
};

// Draws `text` (8-bit, Windows-1252) in the canvas's font and font colour into `box`
// (right and bottom edges excluded), `margin` pixels in from its left and right edges.
WrappedText DrawWrappedText(Canvas& canvas, const QRect& box, std::string_view text, int margin);

}  // namespace vrk
