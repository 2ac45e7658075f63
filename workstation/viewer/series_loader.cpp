/*
 * Turns the files of one series into displayable images in a pool job. Start vets the study and
 * series, then queues a loader whose Execute claims the series through its Loading flag and walks
 * the image list by index. LoadObject passes each image to ReadObjectInto, which fills it and sets
 * no flags, and then publishes it. Data is written before the flag that announces it, with release
 * stores, and refreshRequested is set before Wake, so a woken viewer finds the request already
 * there.
 */
#include "workstation/viewer/series_loader.h"

#include <algorithm>
#include <string>

#include "core/dcm_obj.h"
#include "core/frame_reader.h"
#include "core/log_writer.h"
#include "core/sop_classes.h"
#include "core/uids.h"

namespace vrk {

namespace {

// Compares addresses, not UIDs: a copy of a series with the same UID does not count as one of the
// study's, because only the study's own object is kept alive by holding the study.
bool SeriesOfStudy(const DCMStudy& study, const DCMSeries& series) {
  return std::any_of(study.Series.begin(), study.Series.end(),
                     [&](const auto& entry) { return entry.get() == &series; });
}

}  // namespace

namespace {

// A threshold of 0 turns previews off. With the default of 4u << 20, that is 4,194,304 bytes, a
// 2,500 x 2,000 frame at 2 bytes a pixel (10,000,000) qualifies, while a 512 x 512 one (524,288)
// is decoded whole at once.
bool WantsPreview(const TImages& image, uint64_t previewFrameBytes) {
  return previewFrameBytes > 0 && image.numberOfFrames <= 1 && image.FrameSize() >= previewFrameBytes &&
         (image.transferSyntaxUID == kJPEG2000Lossless || image.transferSyntaxUID == kJPEG2000);
}

}  // namespace

ObjectRead ReadObjectInto(TImages& image, const DCMSeries& series, uint64_t previewFrameBytes) {
  // Both UIDs come from the series, before the file is opened, so even an image whose file cannot
  // be read carries them.
  image.owningSeriesUID = series.SeriesInstanceUID;
  image.studyInstanceUID = series.StudyInstanceUID;
  DcmObj dataSet;
  int64_t pixelDataOffset = 0;
  if (!GetDICOMHeader(image.fileName, dataSet, pixelDataOffset)) {
    WriteLog("ERROR, CargaSeriesThread, Couldn't read file: " + image.fileName);
    return ObjectRead::Unreadable;
  }
  image.pixelDataOffset = pixelDataOffset;
  image.sopClassUID = dataSet.GetString(0x0008, 0x0016);
  if (IsImageClass(image.sopClassUID)) {
    image.Read(dataSet);
    if (WantsPreview(image, previewFrameBytes) && image.LoadPreviewFrame(kPreviewSide)) return ObjectRead::Shown;
    // A frame that fails to load is not normalised, yet the object still counts as Shown, since
    // its attributes have been read.
    if (image.LoadFrame(0)) image.Normalizar(0);
    return ObjectRead::Shown;
  }
  if (IsSRClass(image.sopClassUID) || IsECGClass(image.sopClassUID)) {
    image.Read(dataSet);
    return ObjectRead::Shown;
  }
  WriteLog("WARNING, CargaSeriesThread, non recognized Class UID: " + image.fileName + ", " +
           image.sopClassUID);
  return ObjectRead::Skipped;
}

CargaSeriesThread::CargaSeriesThread(std::shared_ptr<DCMStudy> study, DCMSeries& series,
                                     std::shared_ptr<LoaderSignals> loaderSignals)
    : study_(std::move(study)), series_(series), signals_(std::move(loaderSignals)) {}

bool CargaSeriesThread::Start(LoaderPool& pool, std::shared_ptr<DCMStudy> study, DCMSeries& series,
                              std::shared_ptr<LoaderSignals> loaderSignals) {
  // The acquire pairs with the release store at the end of Execute. This check only saves a
  // useless job; two starts may both pass it, and the exchange in Execute then lets one of them
  // work.
  if (!study || !loaderSignals || series.Loaded.load(std::memory_order_acquire)) return false;
  if (!SeriesOfStudy(*study, series)) {
    WriteLog("ERROR, CargaSeriesThread, series " + series.SeriesInstanceUID + " is not one of its study's");
    return false;
  }
  auto loader = std::make_shared<CargaSeriesThread>(std::move(study), series, std::move(loaderSignals));
  // The lambda holds the loader's shared pointer, so the loader, and through it the study and the
  // signals, lives as long as the queued job does.
  pool.StartSeries([loader](LoaderJob& job) { loader->Execute(job); });
  return true;
}

bool CargaSeriesThread::Start(LoaderPool& pool, const std::shared_ptr<StudyNodes>& studies, DCMStudy& study,
                              DCMSeries& series, std::shared_ptr<LoaderSignals> loaderSignals) {
  if (!studies) return false;
  const bool listed = std::any_of(studies->begin(), studies->end(),
                                  [&](const auto& entry) { return entry.get() == &study; });
  if (!listed) return false;
  // Owns the list, points at the study.
  return Start(pool, std::shared_ptr<DCMStudy>(studies, &study), series, std::move(loaderSignals));
}

// The size is tested afresh under the lock on each call, so images appended during a load are
// picked up. The pointer is used after the lock is released, so the list must go on owning its
// images while the load runs.
TImages* CargaSeriesThread::ImageAt(size_t index) const {
  std::lock_guard guard(series_.ImagesLock);
  return index < series_.Images.size() ? series_.Images[index].get() : nullptr;
}

bool CargaSeriesThread::LoadObject(TImages& image, LoaderJob& job) {
  // Only the image the user waits for is previewed: later ones are shown when scrolled to.
  const ObjectRead read = ReadObjectInto(image, series_, firstShown_ ? 0 : signals_->previewFrameBytes);
  // A skipped object returns true, so the load goes on to the next one, and its loaded flag stays
  // unset.
  if (read != ObjectRead::Shown) return read == ObjectRead::Skipped;  // an unreadable file ends the load
  const bool preview = image.preview;  // the window thread may clear it once published
  // From here on another thread may read the image, so everything ReadObjectInto wrote has to come
  // before this store.
  image.loaded.store(true, std::memory_order_release);
  signals_->refreshRequested.store(true, std::memory_order_release);
  if (!firstShown_) signals_->Wake();
  firstShown_ = true;
  job.FirstImageShown();
  if (preview) FinishPreview(image);
  return true;
}

void CargaSeriesThread::FinishPreview(TImages& image) {
  // Decoded into an image of its own, so that nothing the window reads is written.
  TImages full;
  full.fileName = image.fileName;
  DcmObj dataSet;
  int64_t pixelDataOffset = 0;
  if (!GetDICOMHeader(full.fileName, dataSet, pixelDataOffset)) return;
  full.pixelDataOffset = pixelDataOffset;
  full.Read(dataSet);
  if (!full.LoadFrame(0)) {
    WriteLog("ERROR, CargaSeriesThread, the full frame of a preview could not be read: " + full.fileName);
    return;
  }
  full.Normalizar(0);
  // A preview whose full frame is not ready after normalising simply stays on screen as it is.
  if (!full.FrameReady(0)) return;
  image.OfferFullFrame(std::move(full.LFrames[0]));
  signals_->refreshRequested.store(true, std::memory_order_release);
  signals_->Wake();
}

void CargaSeriesThread::Execute(LoaderJob& job) {
  // The exchange returns the old value, so of two loaders for one series the later sees true and
  // leaves without touching any flag.
  if (series_.Loading.exchange(true, std::memory_order_acq_rel)) return;  // another loader has it
  for (size_t index = 0;; ++index) {
    if (job.Cancelled()) {
      series_.Loading.store(false, std::memory_order_release);
      return;
    }
    TImages* image = ImageAt(index);
    if (image == nullptr) break;
    // Images published by an earlier, cancelled load are passed over, so a restarted load takes up
    // where that one stopped.
    if (image->loaded.load(std::memory_order_acquire)) continue;
    if (!LoadObject(*image, job)) break;
  }
  signals_->refreshRequested.store(true, std::memory_order_release);
  // Loading stays true after a load that ran to its end, which turns away a second loader queued
  // before Loaded was set. An unreadable file ends up here too, so its series also counts as
  // loaded.
  series_.Loaded.store(true, std::memory_order_release);
  signals_->Wake();
}

}  // namespace vrk
