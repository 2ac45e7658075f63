// The cell's pointer tools: window/level, zoom, pan and scroll drags, and the drawing,
// catching and deleting of annotations. Rubber bands are drawn in not-xor mode over the
// rendered cell, so a second drawing erases them and no pointer move renders the image
// while an annotation is being drawn.
#include <QPainter>
#include <cstdlib>
#include <vector>

#include "display/canvas.h"
#include "display/measurements.h"
#include "workstation/viewer/child_image.h"
#include "workstation/viewer/prompt.h"
#include "workstation/viewer/viewer_tools.h"

namespace vrk {

namespace {

// A not-xor pen on the cell bitmap (24-bit, where drawing twice restores the pixels).
class XorPen {
 public:
  // The painter stays open on the bitmap as long as the pen lives, and Qt allows one painter on an
  // image at a time, so a pen must be gone before another painter starts.
  XorPen(QImage& bitmap, bool yellow) : painter_(&bitmap) {
    // Each bit becomes not (source xor destination), which undoes itself: yellow turns a black
    // pixel into (0, 0, 255), and the second drawing brings back (0, 0, 0).
    painter_.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    painter_.setPen(QPen(yellow ? QColor(Qt::yellow) : QColor(Qt::white), 2));
    painter_.setBrush(Qt::NoBrush);
  }
  QPainter& Painter() { return painter_; }

 private:
  QPainter painter_;
};

std::vector<bool> Selection(const DCMPresentation& state) {
  std::vector<bool> selected;
  for (const auto& annotation : state.annotations) selected.push_back(annotation->selected);
  return selected;
}

}  // namespace

// No prompt means no text: the text tool then adds nothing, while the arrow is still added without
// words.
std::optional<QString> TChildImage::AskText() {
  if (prompt == nullptr) return std::nullopt;
  return prompt->InputBox("Text", "Input the text", "", false);
}

// A band is erased by a second call with the same points and kind, so callers pass the last
// pointer position first and the new one after it.
void TChildImage::RubberBand(int x0, int y0, int x1, int y1, int kind) {
  if (bitmap_.isNull()) return;
  XorPen pen(bitmap_, true);
  const QRect box = QRect(QPoint(x0, y0), QPoint(x1, y1)).normalized();
  if (kind == Annotation::kRectangle)
    pen.Painter().drawRect(box);
  else if (kind == Annotation::kEllipse)
    pen.Painter().drawEllipse(box);
  else
    pen.Painter().drawLine(x0, y0, x1, y1);
}

void TChildImage::SetMouseOffset(int x, int y) {
  lastX = x;
  lastY = y;
}

void TChildImage::MoveScroll(int y) {
  const int loaded = current->image != nullptr ? static_cast<int>(current->image->LFrames.size()) : 0;
  const int step = lastY - y > 0 ? -1 : 1;
  if (loaded > 1) {
    const int next = StepFrame(frameIndex, step, loaded);
    // A negative result means the step leaves this image's frames, so the neighbouring image is
    // shown, from its first frame.
    if (next < 0)
      StepImage(step, false);
    else
      frameIndex = next;
    Draw();
  } else {
    StepImage(step, false);
  }
}

void TChildImage::MoveRight(int x, int y) {
  rightDragSeen = true;
  // A jump this large in one move changes nothing; the drag goes on from the new position.
  if (std::abs(lastY - y) < kRightDragJump && std::abs(x - lastX) < kRightDragJump) {
    // Read before the loop because current is among the states changed. The whole series gets the
    // shown image's window: 40 / 400 with a move of 5 up and 10 right makes level 45 and width 410
    // for all.
    const int level0 = current->windowLevel, width0 = current->windowWidth;
    if (DCMSeries* series = ShownSeries())
      for (auto& state : series->Presentations) {
        if (windowLevelTool) {
          state->zoom = DragZoom(state->zoom, lastX, lastY, x, y);
        } else {
          state->windowLevel = level0 + (lastY - y);
          state->windowWidth = std::max(1, width0 + (x - lastX));
        }
      }
    Draw();
  }
  lastX = x;
  lastY = y;
}

void TChildImage::MouseMoveTool(int x, int y, Qt::MouseButtons buttons) {
  if (!ShowsImage()) return;
  // The second arm needs no button held. This block moves lastX and lastY on, so the left-button
  // part below finds no distance left.
  if (toolState == 2 && measureKind == Annotation::kAngle) {
    RubberBand(secondX, secondY, lastX, lastY, Annotation::kLength);
    RubberBand(secondX, secondY, x, y, Annotation::kLength);
    lastX = x;
    lastY = y;
  }
  if (buttons & Qt::LeftButton) {
    DCMSeries* series = ShownSeries();
    if (toolState == 1) {
      RubberBand(anchorX, anchorY, lastX, lastY, measureKind);
      RubberBand(anchorX, anchorY, x, y, measureKind);
      update();
    } else if (toolState == 2 && measureKind == Annotation::kCobbAngle) {
      RubberBand(thirdX, thirdY, lastX, lastY, Annotation::kLength);
      RubberBand(thirdX, thirdY, x, y, Annotation::kLength);
      Canvas canvas(bitmap_);
      canvas.Painter().setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
      CobbPerpendiculars(&canvas, anchorX, anchorY, secondX, secondY, thirdX, thirdY, lastX, lastY);
      CobbPerpendiculars(&canvas, anchorX, anchorY, secondX, secondY, thirdX, thirdY, x, y);
      update();
    } else if (toolState == 3) {
      UpdateMeasurements(*current, bitmap_, x - lastX, y - lastY, panX, panY);
      Draw();
    } else if (windowLevelTool) {
      // Each state changes from its own window here, unlike the right drag, which sets the series
      // to the shown image's values.
      if (series != nullptr)
        for (auto& state : series->Presentations)
          DragWindowLevel(state->windowWidth, state->windowLevel, lastX, lastY, x, y);
      Draw();
    } else if (zoomTool) {
      if (series != nullptr)
        for (auto& state : series->Presentations) state->zoom = DragZoom(state->zoom, lastX, lastY, x, y);
      Draw();
    } else if (scrollTool) {
      MoveScroll(y);
    } else {
      panX += x - lastX;
      panY += y - lastY;
      Draw();
    }
    lastX = x;
    lastY = y;
  }
  // With both buttons down the left drag has already moved lastX and lastY here, so the right one
  // finds no distance.
  if ((buttons & Qt::RightButton) && ShowsImage()) MoveRight(x, y);
}

// toolState runs 0 (a press starts an annotation), 1 (its first line is being dragged), 2 (first
// part done) and 3 (an annotation is caught, or an angle was just added); -1 is no annotation
// tool. The hit test comes first, so a press on an existing annotation catches it even with a tool
// ready.
void TChildImage::ChildMouseDown(Qt::MouseButton button, int x, int y) {
  if (button == Qt::RightButton) selected = true;
  if (button != Qt::LeftButton) return;
  selected = true;
  if (!ShowsImage()) return;
  if (HitTest(*current, bitmap_, x, y, panX, panY)) {
    toolState = 3;
    Draw();
  } else if (toolState == 0) {
    anchorX = x;
    anchorY = y;
    if (measureKind == Annotation::kText) {
      const std::optional<QString> text = AskText();
      if (text && !text->isEmpty()) {
        AddText(*current, bitmap_, x, y, panX, panY, text->toStdString());
        Draw();
      }
      toolState = 2;
    } else if (measureKind >= Annotation::kArrow && measureKind <= Annotation::kCobbAngle) {
      // Draws the first band, which the next move erases.
      RubberBand(anchorX, anchorY, lastX, lastY, measureKind);
      update();
      toolState = 1;
    }
  } else if (toolState == 2 && measureKind == Annotation::kCobbAngle) {
    thirdX = x;
    thirdY = y;
    RubberBand(thirdX, thirdY, lastX, lastY, Annotation::kLength);
    update();
  }
}

void TChildImage::ChildMouseUp(Qt::MouseButton button, int x, int y) {
  if (ShowsImage()) {
    if (toolState == 1) {
      toolState = 2;
      switch (measureKind) {
        case Annotation::kRectangle:
        case Annotation::kEllipse:
          AddShape(*current, bitmap_, x, y, anchorX, anchorY, panX, panY, measureKind);
          Draw();
          break;
        case Annotation::kArrow: {
          const std::optional<QString> text = AskText();
          AddArrow(*current, bitmap_, x, y, anchorX, anchorY, panX, panY, text ? text->toStdString() : "");
          Draw();
          break;
        }
        case Annotation::kLength:
          AddLength(*current, bitmap_, x, y, anchorX, anchorY, panX, panY);
          Draw();
          break;
        default:  // the first arm of an angle, the first line of a Cobb angle
          secondX = x;
          secondY = y;
          Draw();
          {
            // The first line is no annotation yet and lives only in the bitmap, so it is drawn
            // after Draw, which would wipe it. The extra scope ends the painter before anything
            // else opens the bitmap.
            QPainter painter(&bitmap_);
            painter.setPen(QPen(Qt::yellow, 2));
            painter.drawLine(anchorX, anchorY, secondX, secondY);
          }
          update();
          break;
      }
    } else if (toolState == 2 && (measureKind == Annotation::kAngle || measureKind == Annotation::kCobbAngle)) {
      // State 3 leads to the block at the end, which goes back to 0, so another angle can follow
      // at once; the one-drag shapes stay at 2.
      toolState = 3;
      if (measureKind == Annotation::kCobbAngle)
        AddCobbAngle(*current, bitmap_, anchorX, anchorY, secondX, secondY, thirdX, thirdY, x, y, panX, panY);
      else
        AddAngle(*current, bitmap_, anchorX, anchorY, secondX, secondY, x, y, panX, panY);
      Draw();
    }
    // A right drag has already done its work, so its release must not bring up the delete
    // question.
    if (button == Qt::RightButton && !rightDragSeen) {
      // The hit test selects what it catches whole; a refused delete puts the selection
      // back, or the Delete key (or the next Yes) would take the measurement the user
      // just chose to keep.
      const std::vector<bool> selection = Selection(*current);
      if (HitTest(*current, bitmap_, x, y, panX, panY)) {
        if (prompt != nullptr && prompt->YesNo(QString(), "Delete?")) {
          for (int kind = 0; kind <= 6; ++kind) DeleteAnnotations(*current, false, kind);
          Draw();
        } else {
          for (size_t i = 0; i < current->annotations.size(); ++i) {
            current->annotations[i]->moving = false;
            current->annotations[i]->selected = selection[i];
          }
        }
      }
    }
  }
  rightDragSeen = false;
  if (toolState == 3 && current != nullptr) {
    for (auto& annotation : current->annotations) {
      annotation->moving = false;
      annotation->handle = -1;
    }
    // Back to ready when a measuring kind is chosen, otherwise to no tool.
    toolState = measureKind < 0 ? -1 : 0;
    Draw();
  }
  unsetCursor();
}

}  // namespace vrk
