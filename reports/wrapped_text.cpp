/*
 * Lays out 8-bit text in a box and reports how far it got. DrawWrappedText takes one paragraph at
 * a time from NextParagraph, has QTextLayout break it into lines, and stops at the first line that
 * would cross the bottom edge. The height y and the byte offset at advance together, so the caller
 * knows where to resume.
 */
#include "reports/wrapped_text.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>
#include <vector>

#include "reports/text_encoding.h"

namespace vrk {

namespace {

constexpr int kTabCharacters = 10;

struct Paragraph {
  size_t length = 0;       // bytes up to the line break
  size_t breakLength = 0;  // 2 for CR LF, 1 for CR or LF, 0 at the end of the text
};

Paragraph NextParagraph(std::string_view text, size_t from) {
  Paragraph paragraph;
  size_t end = from;
  while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
  paragraph.length = end - from;
  if (end < text.size()) paragraph.breakLength = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
  return paragraph;
}

}  // namespace

WrappedText DrawWrappedText(Canvas& canvas, const QRect& box, std::string_view text, int margin) {
  WrappedText result;
  QPainter& painter = canvas.Painter();
  const qreal width = box.width() - 2 * margin;
  // Nothing is taken here, nor when the box is lower than one line, so a caller looping over pages
  // must handle zero progress.
  if (!painter.isActive() || width <= 0) return result;
  const QFont font = painter.font();
  const QFontMetricsF metrics(font);
  const qreal lineHeight = metrics.height();
  const qreal bottom = box.top() + box.height();
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTabStopDistance(kTabCharacters * metrics.averageCharWidth());
  painter.save();
  painter.setPen(canvas.FontColour());
  qreal y = box.top();
  size_t at = 0;
  bool full = false;
  while (at < text.size() && !full) {
    const Paragraph paragraph = NextParagraph(text, at);
    if (paragraph.length == 0) {  // a blank line
      full = y + lineHeight > bottom;
      if (!full) {
        // A blank line that does not fit keeps its break untaken and opens the next box.
        y += lineHeight;
        at += paragraph.breakLength;
      }
      continue;
    }
    // Windows-1252 bytes map one to one onto characters, so positions carry over.
    QTextLayout layout(Cp1252ToQString(text.substr(at, paragraph.length)), font);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<QTextLine> placed;
    size_t taken = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      if (y + lineHeight > bottom) {
        full = true;
        break;
      }
      line.setPosition(QPointF(0, y));
      placed.push_back(line);
      y += lineHeight;
      // Counted from the paragraph's start, and only for lines that fitted.
      taken = static_cast<size_t>(line.textStart() + line.textLength());
    }
    layout.endLayout();
    for (QTextLine& line : placed) line.draw(&painter, QPointF(box.left() + margin, 0));
    // With line height 20 and box height 50, two lines fit; if they end at bytes 12 and 24 of a
    // 30-byte paragraph, at moves by 24 and the break stays untaken.
    at += full ? taken : paragraph.length + paragraph.breakLength;
  }
  painter.restore();
  result.taken = at;
  result.height = static_cast<int>(y - box.top());
  return result;
}

}  // namespace vrk
