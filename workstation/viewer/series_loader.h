#pragma once
// `CargaSeriesThread`: reads every object of one series (header, attributes, first
// frame) into the series' decoded images off the window thread, and publishes each one
// through its loaded flag and the viewer's refresh request, which the viewer's 100 ms
// timer polls. It runs on the viewer's LoaderPool and holds the study it loads, so a
// viewer that lets go of its studies while the load runs never frees them under it.
#include <atomic>
#include <functional>
#include <memory>

#include "studydb/study_tree.h"
#include "workstation/viewer/loader_pool.h"

namespace vrk {

// What a viewer shares with the loaders it starts. refreshRequested is set (release)
// after every image that became displayable and at each load's end; the viewer's timer
// takes it with exchange (acquire). `wake`, set before any load starts and never after,
// is called from the loader's thread when a load showed its first image and when it
// ended, so that the viewer draws them at once rather than at its next timer tick; it
// must only post to the window thread.
struct LoaderSignals {
  std::atomic<bool> refreshRequested{false};
  std::function<void()> wake;
  // A load's first image in JPEG 2000 whose frame has at least this many bytes is shown
  // first as a preview (TImages::LoadPreviewFrame), then its full frame is offered: a
  // 2,500 x 2,000 mammogram takes half a second to decode whole. 0: never. Set before any
  // load starts.
  uint64_t previewFrameBytes = 4u << 20;

  void Wake() const {
    if (wake) wake();
  }
};

class CargaSeriesThread {
 public:
  // `series` must be one of `study`'s series.
  CargaSeriesThread(std::shared_ptr<DCMStudy> study, DCMSeries& series, std::shared_ptr<LoaderSignals> loaderSignals);

  // The viewport's start of a series load: queued on the pool's series lane when the
  // series is one of the study's and not loaded yet. False when nothing was queued.
  static bool Start(LoaderPool& pool, std::shared_ptr<DCMStudy> study, DCMSeries& series,
                    std::shared_ptr<LoaderSignals> loaderSignals);
  // The same for a viewer that holds its studies as one list: the load keeps the whole
  // list alive. False as well when `study` is not in the list.
  static bool Start(LoaderPool& pool, const std::shared_ptr<StudyNodes>& studies, DCMStudy& study,
                    DCMSeries& series, std::shared_ptr<LoaderSignals> loaderSignals);

  // The body. Only the first loader of a series works on it (the loading flag is taken
  // atomically). A cancelled load stops before its next object and gives the series
  // back (not loading, not loaded), so it can be loaded again.
  void Execute(LoaderJob& job);

 private:
  // The next image of the list from `index` on, taken under the series' lock; null at
  // the end of the list.
  TImages* ImageAt(size_t index) const;
  // One object; false when its file cannot be read (the load ends there).
  bool LoadObject(TImages& image, LoaderJob& job);
  // The full frame 0 of an image shown as a preview, offered to the window thread.
  void FinishPreview(TImages& image);

  std::shared_ptr<DCMStudy> study_;
  DCMSeries& series_;
  std::shared_ptr<LoaderSignals> signals_;
  bool firstShown_ = false;  // this load has woken the viewer for its first image
};

// Reads one object of `series` into `image` as the series loader does: attributes, and
// for image classes frame 0 decoded and normalised; structured reports and waveforms
// are drawn by Read. Unreadable and Skipped (a class the viewer does not show) are
// logged. Sets no flag of the image or the series.
enum class ObjectRead { Shown, Skipped, Unreadable };
// With `previewFrameBytes` (above 0) a single-frame JPEG 2000 image of at least that many
// bytes a frame gets a preview as frame 0 (the image's `preview` says so).
ObjectRead ReadObjectInto(TImages& image, const DCMSeries& series, uint64_t previewFrameBytes = 0);

// The larger side of a preview: at least this many pixels where the codec allows.
inline constexpr uint32_t kPreviewSide = 512;

}  // namespace vrk
