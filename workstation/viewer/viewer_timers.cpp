/*
 * Does the viewer's periodic work: decoding further frames and bringing received objects into the
 * shown studies. A received line is matched on the calling thread, read by a pool job and parked
 * in a shared map under its sequence number; Apply later moves finished images into their series
 * in that sequence. The shared lock guards the map, the counters and the pending set, while the
 * image list of a series has its own ImagesLock. Timer1Tick drives these steps, and Close cancels
 * the pool before forgetting the results.
 */
#include "workstation/viewer/viewer_timers.h"

#include <algorithm>

#include "core/frame_reader.h"
#include "core/log_writer.h"
#include "core/sop_classes.h"
#include "core/text_helpers.h"
#include "studydb/image_store.h"
#include "studydb/schema.h"
#include "studydb/sqldb.h"

namespace vrk {

CineStep NextCineStep(const TImages& image, uint32_t frame) {
  if (image.numberOfFrames > 1) {
    // With 4 frames loaded, frame 2 leads to 3, but frame 3 leads to the next image, even if
    // numberOfFrames is 10.
    const uint32_t next = frame + 1;
    if (next < image.LFrames.size()) return {false, next};
  }
  return {true, 0};
}

namespace {

// A further frame is due for a loaded multi-frame image of an image class.
bool FrameDue(const TImages& image) {
  // Must come first: the acquire load pairs with a release store made after reading, so the fields
  // below are seen complete.
  if (!image.loaded.load(std::memory_order_acquire)) return false;
  if (!IsImageClass(image.sopClassUID) || image.numberOfFrames <= 1) return false;
  return static_cast<size_t>(image.numberOfFrames) > image.LFrames.size();
}

DCMStudy* ShownStudy(const ViewerStudies& studies, const std::string& studyUID) {
  for (const auto& study : studies)
    if (study && study->StudyInstanceUID == studyUID) return study.get();
  return nullptr;
}

DCMSeries* StudySeries(DCMStudy& study, const std::string& seriesUID) {
  for (const auto& series : study.Series)
    if (series && series->SeriesInstanceUID == seriesUID) return series.get();
  return nullptr;
}

bool HoldsInstance(const DCMSeries& series, const std::string& sopUID) {
  std::lock_guard guard(series.ImagesLock);
  return std::any_of(series.Images.begin(), series.Images.end(),
                     [&](const auto& image) { return image && image->sopInstanceUID == sopUID; });
}

}  // namespace

int LoadFurtherFrames(const ViewerStudies& studies, std::set<const TImages*>* givenUp) {
  int added = 0;
  for (const auto& study : studies) {
    if (!study) continue;
    for (const auto& series : study->Series) {
      if (!series) continue;
      std::vector<TImages*> images;
      {
        // Only the pointers are copied under the lock, so the decoding below does not hold up
        // other users of the list.
        std::lock_guard guard(series->ImagesLock);
        for (const auto& image : series->Images) images.push_back(image.get());
      }
      for (TImages* image : images) {
        if (image == nullptr || !FrameDue(*image) || (givenUp && givenUp->count(image))) continue;
        // Frames load in order without gaps, so the count is the next index: 3 loaded frames ask
        // for index 3.
        const auto frame = static_cast<uint32_t>(image->LFrames.size());
        if (!image->LoadFrame(frame)) {
          if (givenUp) givenUp->insert(image);
          continue;
        }
        image->Normalizar(frame);
        ++added;
      }
    }
  }
  return added;
}

bool WantsMammographyLayout(const ViewerStudies& studies) {
  if (studies.size() != 1 || !studies[0]) return false;
  const DCMStudy& study = *studies[0];
  // Modality and description are judged only once no series is still loading; null entries do not
  // hold this up.
  for (const auto& series : study.Series)
    if (series && !series->Loaded.load(std::memory_order_acquire)) return false;
  return study.StudyModality.find("MG") != std::string::npos || study.StudyDescription == "Mammo";
}

bool ReadReceivedObject(const std::string& seriesUID, const std::string& sopUID, TImages& image) {
  std::string folder;
  {
    SQLdb db(kStudyDatabase, kOpenReadOnly, false);
    if (!db.isOpen) {
      WriteLog("ERROR, AddInstance, can't open database");
      return false;
    }
    folder = GetSeriesPath(db, seriesUID);
  }
  const std::string path = FindObjectFile(folder, sopUID);
  image.fileName = path;
  DcmObj dataSet;
  int64_t pixelDataOffset = 0;
  if (path.empty() || !GetDICOMHeader(path, dataSet, pixelDataOffset)) {
    WriteLog("ERROR, AddInstance, Reading Image: " + (path.empty() ? folder + sopUID + ".dcm" : path));
    return false;
  }
  image.pixelDataOffset = pixelDataOffset;
  image.sopClassUID = dataSet.GetString(0x0008, 0x0016);
  if (!IsImageClass(image.sopClassUID)) return false;
  image.Read(dataSet);
  // A first frame that fails to load does not fail the object: the result is still true, only
  // without normalisation.
  if (image.LoadFrame(0)) image.Normalizar(0);
  return true;
}

LiveUpdate::LiveUpdate(LoaderPool& pool) : pool_(pool), shared_(std::make_shared<Shared>()) {}

void LiveUpdate::Drain(ReceivedObjectList& received, const ViewerStudies& studies) {
  std::string line;
  while (received.TakeFirst(line)) AddReceived(line, studies);
}

void LiveUpdate::AddReceived(const std::string& line, const ViewerStudies& studies) {
  const std::string studyUID = GetToken(1, ";", line);
  const std::string seriesUID = GetToken(2, ";", line);
  const std::string sopUID = GetToken(3, ";", line);
  DCMStudy* study = ShownStudy(studies, studyUID);
  if (study == nullptr || seriesUID.empty() || sopUID.empty()) return;
  if (DCMSeries* series = StudySeries(*study, seriesUID); series && HoldsInstance(*series, sopUID)) return;
  uint64_t sequence = 0;
  {
    std::lock_guard guard(shared_->lock);
    // insert reports false for a UID already on its way, so a repeated line takes no sequence
    // number. Each number taken needs an entry in the map, or Apply would wait at it.
    if (!shared_->pending.insert(sopUID).second) return;
    sequence = shared_->nextQueued++;
  }
  // The job holds its own reference to the shared state and does not capture this object, so it
  // may end later than it.
  pool_.StartBackground([shared = shared_, sequence, studyUID, seriesUID, sopUID](LoaderJob& job) {
    auto image = std::make_unique<TImages>();
    if (job.Cancelled() || !ReadReceivedObject(seriesUID, sopUID, *image)) {
      // The null image is still filed below, so a failed read does not block the numbers after it.
      image.reset();
    } else {
      image->owningSeriesUID = seriesUID;
      image->loaded.store(true, std::memory_order_release);
    }
    std::lock_guard guard(shared->lock);
    // A number below nextApplied belongs to an object that Forget has dropped.
    if (sequence >= shared->nextApplied)
      shared->finished[sequence] = {studyUID, seriesUID, sopUID, std::move(image)};
  });
}

LiveUpdate::Applied LiveUpdate::Apply(const ViewerStudies& studies, LoaderSignals& loaderSignals) {
  std::vector<Finished> batch;
  {
    std::lock_guard guard(shared_->lock);
    auto& finished = shared_->finished;
    // Stops at the first gap: with nextApplied 4 and only 5 and 6 finished, nothing is taken until
    // 4 arrives. Null images are passed over without counting towards the limit.
    while (batch.size() < kImagesPerTick && !finished.empty() && finished.begin()->first == shared_->nextApplied) {
      shared_->pending.erase(finished.begin()->second.sopUID);
      if (finished.begin()->second.image) batch.push_back(std::move(finished.begin()->second));
      finished.erase(finished.begin());
      ++shared_->nextApplied;
    }
  }
  Applied applied;
  for (auto& item : batch) {
    DCMStudy* study = ShownStudy(studies, item.studyUID);
    if (study == nullptr) continue;
    DCMSeries* series = StudySeries(*study, item.seriesUID);
    if (series == nullptr) {
      auto created = std::make_unique<DCMSeries>();
      created->SeriesInstanceUID = item.seriesUID;
      created->StudyInstanceUID = study->StudyInstanceUID;
      created->Modality = item.image->modality;
      created->SeriesDescription = item.image->seriesDescription;
      created->SeriesNumber = std::to_string(item.image->seriesNumber);
      // The series counts as loaded from the start; otherwise WantsMammographyLayout would keep
      // answering false because of it.
      created->Loaded.store(true, std::memory_order_release);
      series = created.get();
      study->Series.push_back(std::move(created));
      applied.newSeries = true;
    } else if (HoldsInstance(*series, item.sopUID)) {
      // The series may have gained this object while the job was reading it.
      continue;
    }
    std::lock_guard guard(series->ImagesLock);
    series->Images.push_back(std::move(item.image));
    series->ImageCount = static_cast<int32_t>(series->Images.size());
    ++applied.images;
  }
  if (applied.images > 0) loaderSignals.refreshRequested.store(true, std::memory_order_release);
  return applied;
}

void LiveUpdate::Forget() {
  std::lock_guard guard(shared_->lock);
  shared_->finished.clear();
  shared_->pending.clear();
  // Jobs still running hold lower numbers than this, so their late results are discarded.
  // Numbering continues rather than restarting, which keeps old and new objects apart.
  shared_->nextApplied = shared_->nextQueued;
}

size_t LiveUpdate::Pending() const {
  std::lock_guard guard(shared_->lock);
  return shared_->pending.size();
}

}  // namespace vrk

namespace vrk {

ViewerLoaders::ViewerLoaders() = default;

bool ViewerLoaders::StartSeries(const std::shared_ptr<StudyNodes>& studies, DCMStudy& study, DCMSeries& series) {
  return CargaSeriesThread::Start(pool_, studies, study, series, signals_);
}

bool ViewerLoaders::Timer1Tick(StudyNodes& studies, ReceivedObjectList& received, bool cellsReady) {
  LoadFurtherFrames(studies, &framesGivenUp_);
  if (!cellsReady) return false;
  if (received.Count() > 0) liveUpdate_.Drain(received, studies);
  // Runs even when nothing new was received, as earlier reads may have finished since the last
  // tick.
  return liveUpdate_.Apply(studies, *signals_).newSeries;
}

bool ViewerLoaders::Close(std::chrono::milliseconds bound) {
  // The set compares bare addresses, which a later image could reuse and then be skipped.
  framesGivenUp_.clear();
  const bool ended = pool_.CancelAndWait(bound);
  liveUpdate_.Forget();
  return ended;
}

}  // namespace vrk
