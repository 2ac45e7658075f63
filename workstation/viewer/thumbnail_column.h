#pragma once
// The viewer's thumbnail column: per shown study a StudyPanel (patient name, study
// description, study date) followed by a SeriesPanel per series (modality and
// description, and the thumbnail that CargaThumbsThread draws). Clicking a series panel
// loads its series into the selected viewports; pressing, moving beyond the drag
// distance and releasing over a viewport drops it there. The drag is tracked here from
// press to release (no platform drag and drop), and the viewer receives clicks and drops
// through hooks that name the series by its Series Instance UID.
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPoint>
#include <functional>
#include <string>
#include <vector>

#include "studydb/study_tree.h"
#include "workstation/viewer/loader_pool.h"
#include "workstation/viewer/viewer_timers.h"

namespace vrk {

// Which series a panel stands for: its Series and Study Instance UIDs, and its indices
// in the viewer's study list and in its study's series list (checked by the viewer
// against its lists before use).
struct SeriesPick {
  std::string seriesUID;
  std::string studyUID;
  int studyIndex = -1;
  int seriesIndex = -1;
};

struct ThumbnailHooks {
  // A click (press and release without a drag): the series goes to the selected viewports.
  std::function<void(const SeriesPick&)> clicked;
  // A drag began: the viewer gives every viewport the start indices and unselects them.
  std::function<void(const SeriesPick&)> dragStarted;
  // The drag ended with the release at `globalPosition`: the viewport there takes the series.
  std::function<void(const SeriesPick&, QPoint globalPosition)> dropped;
};

class StudyPanel : public QFrame {
 public:
  StudyPanel(QWidget* parent, const DCMStudy& study, int top, int width, int height);
  QLabel* Label(int index) const { return labels_[index]; }  // 0 name, 1 description, 2 date

 private:
  QLabel* labels_[3] = {};
};

class SeriesPanel : public QFrame {
 public:
  static inline const QColor kHighlight{0xF0, 0xE6, 0x8C};

  SeriesPanel(QWidget* parent, const DCMSeries& series, SeriesPick pick, const ThumbnailHooks& hooks,
              int top, int width, int height);

  const SeriesPick& Pick() const { return pick_; }
  QLabel* Caption() const { return label_; }
  QLabel* ImageControl() const { return image_; }
  // The thumbnail as delivered (shown from its top-left corner, unscaled).
  void SetThumbnail(const QImage& thumbnail);
  const QImage& Thumbnail() const { return thumbnail_; }
  bool Highlighted() const { return highlighted_; }
  void SetHighlighted(bool on);

  void PanelMouseDown(Qt::MouseButton button, QPoint position);
  void PanelMouseMove(QPoint position);
  void PanelMouseUp(QPoint position);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  const ThumbnailHooks& hooks_;
  SeriesPick pick_;
  QLabel* label_ = nullptr;
  QLabel* image_ = nullptr;
  QImage thumbnail_;
  QPoint press_;
  bool dragArmed_ = false;
  bool dragging_ = false;
  bool highlighted_ = false;
};

class ThumbnailColumn : public QWidget {
 public:
  static constexpr int kStudyPanelHeight = 50;
  static constexpr int kSeriesPanelHeight = 130;

  ThumbnailColumn(LoaderPool& pool, QWidget* parent = nullptr);

  ThumbnailHooks& Hooks() { return hooks_; }
  // BuildThumbnails' body: the panels of every study and series, one below the other,
  // `width` wide; the first series panel highlighted; a thumbnail queued per series.
  // The thumbnail loads keep `studies` alive while they run.
  void Build(const std::shared_ptr<StudyNodes>& studies, int width);
  void Clear();
  std::vector<SeriesPanel*> SeriesPanels() const;
  std::vector<StudyPanel*> StudyPanels() const;

 private:
  LoaderPool& pool_;
  ThumbnailHooks hooks_;
  std::vector<StudyPanel*> studyPanels_;  // children of the column, in order
  std::vector<SeriesPanel*> seriesPanels_;
};

}  // namespace vrk
