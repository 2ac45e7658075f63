#pragma once
// The work of the viewer's two timers without the window: Timer1's further frames of
// multi-frame images and its live update of received objects, Timer2's cine step and
// rates. TViewerFrm::Timer1Timer and Timer2Timer call these and do the drawing.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "studydb/received_objects.h"
#include "studydb/study_tree.h"
#include "workstation/viewer/loader_pool.h"
#include "workstation/viewer/series_loader.h"

namespace vrk {

// The studies a viewer shows (read and changed on the window thread only).
using ViewerStudies = StudyNodes;

// Timer2's step of the active cell: the next frame of a multi-frame image while it has
// loaded frames beyond the current one, else the next image (frame 0).
struct CineStep {
  bool nextImage = false;
  uint32_t frame = 0;
};
CineStep NextCineStep(const TImages& image, uint32_t frame);

// Timer1 step 3: one further frame (the next in order) of every loaded multi-frame image
// of the studies, decoded and normalised. How many frames were added. An image whose
// next frame cannot be read goes into `givenUp` and keeps the frames it has, rather than
// failing again on every tick.
int LoadFurtherFrames(const ViewerStudies& studies, std::set<const TImages*>* givenUp = nullptr);

// Timer1's mammography switch: one study, every series loaded, and "MG" among its
// modalities or "Mammo" as its description.
bool WantsMammographyLayout(const ViewerStudies& studies);

// The live update: lines of ReceivedObjects are matched against the shown studies on the
// window thread; the objects of shown studies are read and decoded on the loader pool;
// finished images are appended to their series (or to a new series at the end of their
// study) by Apply, on the window thread, a bounded number per tick, in the order in which
// they were received whatever order the reads end in.
class LiveUpdate {
 public:
  // At most this many finished images join their series per tick.
  static constexpr size_t kImagesPerTick = 64;

  explicit LiveUpdate(LoaderPool& pool);

  // Timer1 step 4: every line of `received` goes to AddReceived. Consumed lines of
  // studies not shown are dropped.
  void Drain(ReceivedObjectList& received, const ViewerStudies& studies);
  // One line "<study UID>;<series UID>;<SOP Instance UID>": when its study is shown and
  // the object is neither in its series nor on its way, its reading is queued.
  void AddReceived(const std::string& line, const ViewerStudies& studies);

  struct Applied {
    int images = 0;      // images that joined a series
    bool newSeries = false;  // a series was added: the thumbnail column is rebuilt
  };
  // Appends what the pool has read (at most kImagesPerTick) and sets the refresh request
  // when anything joined.
  Applied Apply(const ViewerStudies& studies, LoaderSignals& loaderSignals);

  // Objects queued or read and not yet applied.
  size_t Pending() const;
  // The viewer closed: what was queued or read is forgotten.
  void Forget();

 private:
  struct Finished {
    std::string studyUID, seriesUID, sopUID;
    std::unique_ptr<TImages> image;  // null: not read, or not an image
  };
  struct Shared {
    std::mutex lock;
    std::map<uint64_t, Finished> finished;  // by the order of queueing
    uint64_t nextQueued = 0;
    uint64_t nextApplied = 0;
    std::set<std::string> pending;  // SOP Instance UIDs queued or finished
  };

  LoaderPool& pool_;
  std::shared_ptr<Shared> shared_;
};

// AddInstance's reading: the object's stored file (found through the study database's
// series folder, under the configured image folder, then the program's own) read into
// `image` with frame 0. True when it is a shown class (an image, a report, a waveform).
bool ReadReceivedObject(const std::string& seriesUID, const std::string& sopUID, TImages& image);

}  // namespace vrk

namespace vrk {

// What one viewer window holds of its loaders and its live update, in one piece: the
// pool, the refresh request the loaders set, and the reading of received objects. The
// window calls StartSeries from its cells, Timer1Tick from Timer1Timer and Close from
// its close; it keeps its studies in a shared list so that loads never outlive them.
class ViewerLoaders {
 public:
  ViewerLoaders();

  LoaderPool& Pool() { return pool_; }
  // What the loaders call when a first image or a load's end waits to be drawn (see
  // LoaderSignals::wake); set once, before the first StartSeries.
  void SetWake(std::function<void()> wake) { signals_->wake = std::move(wake); }
  // A refresh was asked for and not yet taken.
  bool RefreshPending() const { return signals_->refreshRequested.load(std::memory_order_acquire); }
  // A cell's start of a series load (nothing when loaded or not in the list).
  bool StartSeries(const std::shared_ptr<StudyNodes>& studies, DCMStudy& study, DCMSeries& series);
  // True once since the last call when loaders or the live update asked for a refresh.
  bool TakeRefresh() { return signals_->refreshRequested.exchange(false, std::memory_order_acq_rel); }

  // Timer1's work after the filling of the cells: one further frame of each multi-frame
  // image, then (cells ready) the received objects: `received` drained, what has been
  // read joins its series. True when a series was added (the thumbnails are rebuilt).
  bool Timer1Tick(StudyNodes& studies, ReceivedObjectList& received, bool cellsReady);

  // The viewer closes: queued loads are dropped, running ones stop at their next object;
  // waits only while one runs, at most `bound`. True when none runs.
  bool Close(std::chrono::milliseconds bound = std::chrono::milliseconds(2500));

 private:
  std::shared_ptr<LoaderSignals> signals_ = std::make_shared<LoaderSignals>();
  std::set<const TImages*> framesGivenUp_;  // of the studies shown; emptied at the close
  LoaderPool pool_;  // after what its jobs share, so it joins them first
  LiveUpdate liveUpdate_{pool_};
};

}  // namespace vrk
