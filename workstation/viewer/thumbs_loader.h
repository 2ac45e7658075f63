#pragma once
// `CargaThumbsThread`: draws one series' thumbnail with its caption on the viewer's
// LoaderPool (thumbnail lane: few workers, lower priority, after the first image of the
// series being opened). It draws into a bitmap of its own and hands the finished bitmap
// to a callback, so no bitmap is shared with the window thread; the panel that shows it
// may be gone by then, which the callback checks.
#include <QImage>
#include <functional>
#include <memory>
#include <string>

#include "studydb/study_tree.h"
#include "workstation/viewer/loader_pool.h"

namespace vrk {

// Draws the series' first object into `bitmap` (a 24-bit bitmap the panel prepared,
// black): an image at the bitmap's width (the raster is sampled at the size shown), a
// document icon for structured reports and PDF objects, a video icon for video objects.
// True when it drew an image thumbnail.
bool GetThumbnail(const DCMSeries& series, QImage& bitmap);

// The caption of an image thumbnail: "S" + series number + "/Im:" + the number of
// objects, or of frames of a single multi-frame object as far as it has been read.
std::string ThumbnailCaption(const DCMSeries& series);

class CargaThumbsThread {
 public:
  using Deliver = std::function<void(const QImage& thumbnail)>;

  // `side`: the width and height of the panel's image control.
  CargaThumbsThread(std::shared_ptr<DCMStudy> study, const DCMSeries& series, int side, Deliver deliver);

  // Queues the thumbnail on the pool's thumbnail lane.
  static void Start(LoaderPool& pool, std::shared_ptr<DCMStudy> study, const DCMSeries& series, int side,
                    Deliver deliver);

  // The body: a black bitmap of side x side, GetThumbnail, the caption in white on black
  // at (2, 2) for an image thumbnail, then the bitmap to `deliver` (not when cancelled).
  void Execute(LoaderJob& job);

 private:
  std::shared_ptr<DCMStudy> study_;
  const DCMSeries& series_;
  int side_;
  Deliver deliver_;
};

}  // namespace vrk
