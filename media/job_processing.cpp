// One step of the medium job queue per tick of the main window's timer: start the
// first job, see its recording end, retry a failed one at most twice, close it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "core/file_helpers.h"
#include "core/log_writer.h"
#include "media/job_control.h"

namespace vrk {

namespace {

bool Holds(const std::vector<TImages*>& list, const TImages* image) {
  return std::find(list.begin(), list.end(), image) != list.end();
}

// Writes what the volume holds in memory out to it: a stick may be pulled as soon as
// the copy is reported finished.
bool FlushVolume(const std::string& root) {
  // A descriptor of the root folder is enough for syncfs, which writes out the whole file system
  // that holds it, so the files just copied need not be opened one by one. O_DIRECTORY makes the
  // open fail when the root is not a folder.
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool flushed = ::syncfs(fd) == 0;
  ::close(fd);
  if (!flushed) WriteLog("ERROR, flushing " + root);
  return flushed;
}

}  // namespace

// Copy mode does all its work before returning, while disc mode only starts the thread and leaves
// it in job.burnThread. With no recorder the job gets no thread, so BurnResult gives -1 and
// ProcessJobs counts a failed try.
void StartBurningThread(CDJob& job, const JobPhaseSink& mainWindow, DiscMaster& master, int32_t jobTotal,
                        const MediaSettings& settings, const std::string& viewerFolder) {
  if (!job.driveRoot.empty()) {
    const bool copied =
        CopyDirectory(viewerFolder, job.driveRoot, platform::kMediumModes) && FlushVolume(job.driveRoot);
    SendCopyData("TFindForm", copied ? "Finished copying " + job.description + " to Ouput Drive: " + job.driveRoot
                                     : "ERROR, Copying vrkdisc to Output Drive: " + job.driveRoot);
    return;
  }
  if (master.Count() < 1) {
    WriteLog("ERROR, not available burning devices..");
    return;
  }
  auto thread = std::make_unique<BurnThread>();
  thread->dvd = job.dvd;
  thread->dataFolder = job.JobFolder();
  thread->viewerFolder = viewerFolder;
  thread->window = mainWindow;
  // For an image file recorder the job number picks the file: job 0 writes "disc.iso", job 1
  // "disc-2.iso".
  thread->recorderId = RecorderOfDisc(master.Item(master.recorderIndex), job.number);
  thread->jobNumber = job.number;
  thread->jobCount = jobTotal;
  thread->settings = settings.disc;
  thread->endPause = settings.burnEndPause;
  // The job owns the thread before it starts, and every field above is set by then, since the
  // thread may read them as soon as it runs.
  job.burnThread = std::move(thread);
  job.burnThread->Start();
}

// Takes the front job one state further per call. Folder walks process pending events, so a timer
// tick can arrive inside a running step; busy_ turns that call away.
void JobControl::ProcessJobs(const JobView& view) {
  if (busy_ || jobs.empty()) return;
  busy_ = true;
  CDJob& job = *jobs.front();
  if (job.state == 0) {
    if (job.dicomdirFailed) {
      // Without its directory the medium is not made; retrying cannot help.
      job.tries = 2;
      job.state = 2;
    } else {
      StartBurningThread(job, mainWindow, *discMaster, jobCount, settings_, ViewerFolder());
      WriteLog("INFO, Started Burning Thread for job " + job.folder);
      // A copy has already ended here, so it skips state 1, which only waits for a recording
      // thread.
      job.state = job.driveRoot.empty() ? 1 : 2;
    }
  } else if (job.state == 1) {
    if (!job.IsBurning()) job.state = 2;
  } else if (job.state == 2) {
    const int32_t result = job.BurnResult();
    // tries counts the repeats: failures at 0 and 1 queue the job again, the one at 2 closes it,
    // which makes three recordings at most.
    if (result != 0 && job.tries < 2) {
      ++job.tries;
      job.state = 0;
      job.burnThread.reset();
      WriteLog("ERROR, Couldn't Burn Job " + job.folder + ", Status=" + std::to_string(result) + ", try #" +
               std::to_string(job.tries));
    } else {
      CloseJob(view, job, result);
    }
  }
  busy_ = false;
}

bool JobControl::StopRecordings(std::chrono::milliseconds bound) {
  for (const auto& job : jobs)
    if (job->IsBurning()) job->burnThread->RequestStop();
  // All threads were asked to stop first and share one deadline: with a bound of 5 s, a first
  // thread that takes 3 s leaves 2 s for the next.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  bool ended = true;
  for (const auto& job : jobs) {
    if (!job->IsBurning()) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // WaitEnded stands left of the && so that it still runs for later jobs after one has timed
    // out.
    ended = job->burnThread->WaitEnded(std::max(left, std::chrono::milliseconds(0))) && ended;
  }
  return ended;
}

void JobControl::CloseJob(const JobView& view, CDJob& job, int32_t result) {
  // In copy mode the job folder is the output drive itself and must not be emptied.
  if (job.driveRoot.empty()) DeleteDirectory(job.JobFolder(), "*", true);
  // Images of a medium that was not written, or whose copy failed, are to be taken again.
  if (result != 0)
    for (const TImages* image : job.images) inMediumJob_.erase(image);
  for (const TImages* image : job.failedImages) inMediumJob_.erase(image);
  const auto pendingElsewhere = [this, &job](const TImages* image) {
    for (const auto& other : jobs)
      if (other.get() != &job && Holds(other->images, image)) return true;
    return false;
  };
  // Runs backwards because erasing study k moves only the studies after it, which have been
  // visited.
  for (size_t k = studies.size(); k-- > 0;) {
    DCMStudy& study = *studies[k];
    bool written = true, pending = false;
    for (const auto& series : study.Series) {
      if (!series) continue;
      for (const auto& image : series->Images) {
        if (!image) continue;
        written = written && InMediumJob(*image);
        pending = pending || pendingElsewhere(image.get());
      }
    }
    // A study split over two discs stays in the list, unmarked, while the second is queued. If
    // that one fails, its images leave inMediumJob_ and the study gets "N".
    if (written && pending) continue;  // logged when its last medium is written
    if (!written) {
      study.MediumMark = "N";
      continue;
    }
    WriteLog("INFO, " + study.PatientID + ", " + study.PatientName + ", " + study.StudyDate +
             (job.driveRoot.empty() ? ", burned to CD/DVD"
                                    : ", copied to drive: " + std::string(1, outputDrive)));
    // The set holds plain addresses, so they go before the study does.
    for (const auto& series : study.Series)
      if (series)
        for (const auto& image : series->Images) inMediumJob_.erase(image.get());
    studies.erase(studies.begin() + static_cast<std::ptrdiff_t>(k));
  }
  if (result != 0) {
    WriteLog("ERROR, unable to burn job " + job.folder);
    if (view.MessageBox) view.MessageBox("ERROR, unable to burn job " + job.folder);
  } else {
    WriteLog("INFO, job " + job.folder + " was burn succesfully");
  }
  // Destroys the job, so `job` must not be used after this line.
  jobs.pop_front();
  if (view.Progress) view.Progress(0);
}

}  // namespace vrk
