#pragma once
// `TChildImage`, one cell of the viewer: one image (or one frame) of one series of one
// study, drawn with its window/level, zoom and pan, overlay texts, annotations and a
// yellow (selected) or red border. Each cell keeps its own copy of the study it shows:
// window/level, zoom, inversion and annotations are the cell's, the decoded frames are
// the viewer's, shared by every cell. The viewer routes the pointer to the cell; the
// cell carries out the tools on its display states.
//
// Series are matched by Series Instance UID between the viewer's study and the cell's
// copy (the copy leaves out series of modality "AU", so their indices differ).
#include <QImage>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "studydb/study_tree.h"

namespace vrk {

class Prompt;

class TChildImage : public QWidget {
 public:
  // Starts the reading of a series' images that are not loaded yet; the viewer gives
  // each cell the same starter.
  using SeriesLoadStarter = std::function<void(DCMStudy& study, DCMSeries& series)>;

  explicit TChildImage(QWidget* owner);
  ~TChildImage() override;

  // Fields the viewer and the layouts set.
  bool selected = false;
  int cellNumber = 0;
  int studyIndex = -1;   // into the viewer's study list
  int seriesIndex = -1;  // into the cell's own study copy
  int imageIndex = -1;   // into that series' display states
  bool windowLevelTool = true;
  bool zoomTool = false;
  bool scrollTool = false;  // all three off: the pan tool
  bool overlayShown = true;
  int toolState = -1;
  int measureKind = -1;
  int cellWidth = 0, cellHeight = 0;
  bool rightDragSeen = false;
  bool secondLevelText = true;
  int startStudy = 0, startSeries = 0, startImage = 0;  // startSeries into the viewer's study
  int viewerIndex = 0;
  int panX = 0, panY = 0;
  int lastX = 0, lastY = 0;
  int anchorX = 0, anchorY = 0;
  int secondX = 0, secondY = 0;
  int thirdX = 0, thirdY = 0;
  int frameIndex = 0;
  DCMPresentation* current = nullptr;  // one of the own copy's display states
  StudyNodes* studies = nullptr;        // the viewer's list, not owned
  Prompt* prompt = nullptr;
  SeriesLoadStarter startLoad;
  std::function<void()> afterDrop;      // the viewer takes its active cell again

  const DCMStudy& OwnStudy() const { return *ownStudy_; }
  // The shown series of the own copy, or null.
  DCMSeries* ShownSeries() const;
  bool ShowsImage() const { return current != nullptr && current->image != nullptr; }
  const QImage& Bitmap() const { return bitmap_; }
  QImage& Bitmap() { return bitmap_; }

  void SetStudy(DCMStudy& study, int index);
  void LoadSeries(DCMStudy& study, DCMSeries& series, int index);
  void AddSeries(DCMSeries& series, int index);
  void Place(int left, int top, int width, int height);
  void Draw();
  void DrawLoadingBar();
  void DrawReferenceLine(TChildImage& target);
  void StepImage(int step, bool toNextSeries);
  void StepSeries(int step);
  void Reset();
  void DeleteAnnotation();
  // The border only (yellow when selected, else red), as drawn before the cells are ready.
  void DrawBorder();

  // Pointer handling: positions in cell pixels; the viewer converts its own.
  void SetMouseOffset(int x, int y);
  void MouseMoveTool(int x, int y, Qt::MouseButtons buttons);
  void ChildMouseDown(Qt::MouseButton button, int x, int y);
  void ChildMouseUp(Qt::MouseButton button, int x, int y);
  // A series dropped on the cell, or clicked in the thumbnail column, with the start
  // indices set.
  void ChildDragDrop();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void MakeDisplayStates(const DCMSeries& source, DCMSeries& own);
  int OwnSeriesIndexOf(const std::string& seriesUID) const;
  DCMPresentation* StateAt(int index) const;
  void ShowImage(int index);
  void RubberBand(int x0, int y0, int x1, int y1, int kind);
  void MoveScroll(int y);
  void MoveRight(int x, int y);
  std::optional<QString> AskText();

  // At log level 2 the first paint of an image says when it reached the window.
  void LogFirstImagePaint();

  std::unique_ptr<DCMStudy> ownStudy_;
  QImage bitmap_;
  bool bitmapHoldsImage_ = false;  // Draw rendered an image into the bitmap
  bool imagePaintLogged_ = false;
};

// A copy of a study's texts and of its series (without their images and display
// states; series of modality "AU" left out), each series with the image count of the
// original.
std::unique_ptr<DCMStudy> CopyStudyForCell(const DCMStudy& study);

}  // namespace vrk
