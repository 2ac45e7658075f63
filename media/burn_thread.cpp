#include "media/burn_thread.h"

#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "core/log_writer.h"
#include "media/disc_image.h"
#include "media/libburn_drive.h"
#include "media/media_tables.h"

namespace vrk {

namespace {

using Clock = std::chrono::steady_clock;

// What the thread works with: copies of the owner's fields, and the shared state.
struct BurnJob {
  bool dvd = false;
  std::string dataFolder, viewerFolder, recorderId;
  JobPhaseSink window;
  int32_t jobNumber = 0, jobCount = 0;
  DiscSettings settings;
  std::chrono::milliseconds endPause{1000};
  std::shared_ptr<BurnThread::Shared> shared;

  bool Stopping() const { return shared->stop.load(); }
  // Sleeps in short steps; false when a stop was asked meanwhile.
  bool Pause(std::chrono::milliseconds time) const {
    std::unique_lock lock(shared->mutex);
    return !shared->ended.wait_for(lock, time, [this] { return Stopping(); });
  }
};

int32_t Clip(int64_t value) {
  if (value < 0) return 0;
  return value > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                       : static_cast<int32_t>(value);
}

int32_t ActionOf(enum burn_drive_status status) {
  switch (status) {
    case BURN_DRIVE_SPAWNING:
    case BURN_DRIVE_GRABBING: return 2;
    case BURN_DRIVE_FORMATTING:
    case BURN_DRIVE_ERASING: return 1;
    case BURN_DRIVE_CLOSING_TRACK:
    case BURN_DRIVE_CLOSING_SESSION:
    case BURN_DRIVE_WRITING_LEADOUT: return 5;
    default: return 4;
  }
}

// The format set-up: the medium is read (a drive still becoming ready or without a
// medium is asked again) and must be blank or overwritable.
bool InitializeFormat(const BurnJob& job, LibburnDrive& drive, int32_t& mediaType) {
  int32_t state = 0;
  int32_t code = ReadMedium(drive, job.settings, mediaType, state);
  for (int32_t retry = 0; code != 0 && retry < job.settings.mediaRetries; ++retry) {
    if (!job.Pause(std::chrono::milliseconds(job.settings.mediaRetryMs))) break;
    code = ReadMedium(drive, job.settings, mediaType, state);
  }
  if (code != 0) {
    WriteLog("ERROR, IDiscFormat2Data->get_CurrentMediaStatus Failed - " + Hex8(code));
    WriteLog("ERROR, CurrentMediaError: " + ImapiErrorText(static_cast<uint32_t>(code)));
  }
  WriteLog("INFO, Media Status: " + std::to_string(state));
  WriteLog("INFO, MediaStatusString: " + MediaStateText(state));
  if (code != 0) return false;
  // Only a blank or an overwritable medium is written: an image written after the
  // sessions of an appendable disc, or onto a closed one, could not be read back.
  if ((state & (kMediaBlank | kMediaOverwriteOnly)) == 0) {
    WriteLog(job.dvd ? "ERROR, this is not blank DVD!!" : "ERROR, this is not a blank CD!!");
    return false;
  }
  return true;
}

class ProgressReporter {
 public:
  explicit ProgressReporter(const BurnJob& job) : job_(job), start_(Clock::now()) {}

  void Report(int32_t action, const struct burn_progress* progress) {
    BurnProgress record;
    if (progress != nullptr && (action == 4 || action == 5)) {
      const int64_t elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start_).count();
      const int64_t done = progress->sector, total = progress->sectors;
      const int64_t remaining = done > 0 && total > done ? elapsed * (total - done) / done : 0;
      record.ElapsedTime = Clip(elapsed);
      record.RemainingTime = Clip(remaining);
      record.TotalTime = Clip(elapsed + remaining);
      if (action == 4) {
        record.StartLba = Clip(progress->start_sector);
        record.SectorCount = Clip(progress->sectors);
        record.LastWrittenLba = Clip(int64_t{progress->start_sector} + progress->sector);
        record.LastReadLba = record.LastWrittenLba;
        record.TotalSystemBuffer = Clip(progress->buffer_capacity);
        record.FreeSystemBuffer = Clip(progress->buffer_available);
        record.UsedSystemBuffer = Clip(int64_t{progress->buffer_capacity} - progress->buffer_available);
      }
    }
    // Phases only move forward; the same phase at the same place is not sent again. A
    // write whose size libburn does not know yet gives no position: the window divides
    // by the sector count.
    if (action < lastAction_) return;
    if (action == 4 && record.SectorCount <= 0) return;
    if (action == lastAction_ && record.LastWrittenLba <= lastWritten_ && action != 6) return;
    if (action == 4) {
      if (record.LastWrittenLba < lastWritten_) record.LastWrittenLba = lastWritten_;
      lastWritten_ = record.LastWrittenLba;
    }
    lastAction_ = action;
    if (job_.window) job_.window(action, record);
  }

 private:
  const BurnJob& job_;
  Clock::time_point start_;
  int32_t lastAction_ = -1;
  int32_t lastWritten_ = -1;
};

// Writes the image; true when libburn reports the write as done well.
bool WriteImage(const BurnJob& job, LibburnDrive& drive, burn::burn_source* source) {
  struct burn_disc* disc = burn_disc_create();
  struct burn_session* session = burn_session_create();
  struct burn_track* track = burn_track_create();
  burn_disc_add_session(disc, session, BURN_POS_END);
  burn_track_define_data(track, 0, 300 * 1024, 1, BURN_MODE1);
  bool ok = burn_track_set_source(track, source) == BURN_SOURCE_OK;
  burn_session_add_track(session, track, BURN_POS_END);
  if (ok) {
    struct burn_write_opts* options = burn_write_opts_new(drive.get());
    burn_write_opts_set_perform_opc(options, 0);
    burn_write_opts_set_multi(options, 0);
    burn_write_opts_set_underrun_proof(options, 1);
    char reasons[BURN_REASONS_LEN] = {};
    if (burn_write_opts_auto_write_type(options, disc, reasons, 0) == BURN_WRITE_NONE) {
      WriteLog(std::string("ERROR, no write mode for this medium: ") + reasons);
      ok = false;
    } else {
      burn_drive_set_speed(drive.get(), 0, 0);
      ProgressReporter reporter(job);
      reporter.Report(0, nullptr);
      burn_disc_write(options, disc);
      struct burn_progress progress {}, last {};
      bool cancelled = false;
      for (;;) {
        const enum burn_drive_status status = burn_drive_get_status(drive.get(), &progress);
        if (status == BURN_DRIVE_IDLE) break;
        if (job.Stopping() && !cancelled) {
          burn_drive_cancel(drive.get());
          cancelled = true;
        }
        if (progress.sectors > 0) last = progress;
        if (status != BURN_DRIVE_SPAWNING || progress.sectors > 0) reporter.Report(ActionOf(status), &progress);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ok = burn_drive_wrote_well(drive.get()) == 1 && !cancelled;
      if (ok) {
        // A write shorter than one poll is reported by its end: every sector written.
        if (last.sectors <= 0) last.sectors = static_cast<int>(source->get_size(source) / 2048);
        last.sector = last.sectors;
        reporter.Report(4, &last);
        reporter.Report(5, &last);
        reporter.Report(6, nullptr);
      }
    }
    burn_write_opts_free(options);
  }
  burn_track_free(track);
  burn_session_free(session);
  burn_disc_free(disc);
  return ok;
}

// An image file that an earlier recording left is replaced whole: libburn writes over
// its start and would leave the rest of a longer one behind the new image.
void ReplaceImageFile(const std::string& recorderId) {
  if (recorderId.rfind("stdio:", 0) != 0) return;
  const std::string path = recorderId.substr(6);
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 && ::truncate(path.c_str(), 0) != 0)
    WriteLog("ERROR, emptying the earlier image " + path);
}

void AskForNextDisc(const BurnJob& job) {
  if (job.jobNumber == job.jobCount) return;
  const std::string text = "INSERT Disc #" + std::to_string(job.jobNumber + 2);
  SendCopyData("TFindForm", text);
  WriteLog("INFO, " + text);
}

// The steps after the recorder is set up; the result.
int32_t Record(const BurnJob& job, LibburnDrive& drive) {
  char product[128] = {};
  if (const auto* info = drive.info()) std::snprintf(product, sizeof product, "%s %s", info->vendor, info->product);
  WriteLog("INFO, VolumePath: " + job.recorderId + ", ProductID: " + product);
  int32_t mediaType = 0;
  if (!InitializeFormat(job, drive, mediaType)) {
    WriteLog("ERROR, Initialize Format Data");
    return kBurnFormatFailed;
  }
  if (IsDVDMedia(mediaType) != job.dvd) {
    WriteLog(job.dvd ? "ERROR, user inserted a CD when a DVD was needed"
                     : "ERROR, user inserted a DVD when a CD was needed");
    return kBurnWrongMedia;
  }
  WriteLog("INFO, Start Creating Image File System");
  DiscImage image;
  burn::burn_source* source = nullptr;
  if (!image.Create(job.viewerFolder, job.dataFolder) ||
      (source = reinterpret_cast<burn::burn_source*>(image.MakeSource())) == nullptr) {
    WriteLog("ERROR, Failed creating the Image file");
    return kBurnImageFailed;
  }
  WriteLog(job.dvd ? "INFO, Start Burning DVD" : "INFO, Start Burning CD");
  ReplaceImageFile(job.recorderId);
  const bool written = WriteImage(job, drive, source);
  burn_source_free(source);
  if (!written) {
    WriteLog("ERROR, m_discFormatData->Write Failed: " + Hex8(kErrorUnspecified));
    return kBurnWriteFailed;
  }
  WriteLog(job.dvd ? "Finished burning the DVD" : "Finished burning the CD");
  AskForNextDisc(job);
  return kBurnOK;
}

void Execute(const BurnJob& job) {
  int32_t result = kBurnRecorderFailed;
  {
    LibburnDrive drive;
    // An image file's recorder is checked again when it is used: it may have become
    // something else since the list was made.
    const bool usable = job.recorderId.rfind("stdio:", 0) != 0 || IsImageFileTarget(job.recorderId.substr(6));
    if (!usable) WriteLog("ERROR, " + job.recorderId + " is no image file");
    if (!usable || !drive.Grab(job.recorderId)) {
      WriteLog("ERROR, InitializeDiscRecorder failed! - " + Hex8(kErrorUnspecified));
      WriteLog("ERROR, Initialize Recorder");
    } else {
      result = Record(job, drive);
      if (!job.Stopping()) job.Pause(job.endPause);
      drive.Release(result == kBurnOK);  // only a written disc is ejected
    }
  }
  job.shared->result.store(result, std::memory_order_relaxed);
  {
    std::lock_guard lock(job.shared->mutex);
    job.shared->running.store(false, std::memory_order_release);
  }
  job.shared->ended.notify_all();
}

}  // namespace

BurnThread::BurnThread() : shared_(std::make_shared<Shared>()) {}

BurnThread::~BurnThread() {
  if (!thread_.joinable()) return;
  if (Running()) {
    RequestStop();
    if (!WaitEnded(kStopBound)) {
      WriteLog("ERROR, the recording thread did not stop in time; it ends on its own");
      thread_.detach();
      return;
    }
  }
  thread_.join();
}

void BurnThread::Start() {
  if (thread_.joinable()) return;
  BurnJob job{dvd, dataFolder, viewerFolder, recorderId, window, jobNumber, jobCount, settings, endPause, shared_};
  shared_->result.store(0);
  shared_->running.store(true, std::memory_order_release);
  thread_ = std::thread([job = std::move(job)] { Execute(job); });
}

bool BurnThread::Running() const { return shared_->running.load(std::memory_order_acquire); }
int32_t BurnThread::Result() const { return shared_->result.load(std::memory_order_relaxed); }

void BurnThread::RequestStop() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stop.store(true);
  }
  shared_->ended.notify_all();
}

bool BurnThread::WaitEnded(std::chrono::milliseconds bound) {
  std::unique_lock lock(shared_->mutex);
  return shared_->ended.wait_for(lock, bound, [this] { return !Running(); });
}

}  // namespace vrk
