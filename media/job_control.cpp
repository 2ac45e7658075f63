/*
 * Sorts the waiting studies into medium jobs, each a folder tree with images, a browsable export
 * and a DICOMDIR. CreateJobs finds the size limit, opens a first job and takes each study through
 * ExportStudy and then TakeImages, which closes the job and opens another when the limit is
 * passed. QueueJob finishes a job and moves it from current_ to jobs. With CopyToDrive set there
 * is a single job, written straight to the output root without a split. Jobs refer to images by
 * bare pointer, so the studies must outlive them.
 */
#include "media/job_control.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include "core/file_helpers.h"
#include "core/log_writer.h"
#include "media/export_folder.h"
#include "media/media_tables.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/system_info.h"
#include "studydb/image_store.h"

namespace vrk {

// Read at several points while jobs are built: for the limit, the folder and the split. It has to
// keep its value during a CreateJobs run, or one run would mix staged and direct jobs.
bool CopyToDrive = false;

namespace {

// The rule for one part of a DICOM file ID: 1 to 8 characters out of capitals, digits and
// underscore. It also refuses "." and "..", so a folder built from such parts cannot climb
// upwards.
bool IsFileIDComponent(const std::string& name) {
  if (name.empty() || name.size() > 8) return false;
  for (char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_')) return false;
  return true;
}

// Copies one object into a job, readable by the medium's readers whatever the store's
// own modes. Not flushed file by file: a staging folder lost in a crash is built again,
// and a copy onto an output drive is flushed once, before the copy is reported finished
// (job_processing.cpp). A source that is a link or not a regular file is refused, so
// the copy never leaves the image store.
bool CopyImageFile(const std::string& source, const std::string& target, std::string& error) {
  std::error_code code;
  // symlink_status looks at the link itself; plain status would follow it and report the file it
  // points to.
  const auto status = std::filesystem::symlink_status(source, code);
  if (code || !std::filesystem::is_regular_file(status)) {
    error = code ? code.message() : "not a regular file";
    return false;
  }
  if (!std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, code) ||
      ::chmod(target.c_str(), platform::kMediumModes.file) != 0) {
    // A failed chmod leaves the code clear, so errno gives the reason then. The text has to be
    // taken before the removal below, which reuses the code.
    error = code ? code.message() : std::strerror(errno);
    std::filesystem::remove(target, code);
    return false;
  }
  return true;
}

// dcmmkdir names every file it passes over (the export folder's pictures, the index
// pages, the viewer) in an "E:" or "W:" line, hundreds a medium: its lines belong in
// the log at the protocol level, with one line that sums them up at every level.
void LogMakerOutput(const platform::CapturedOutput& output, const std::string& dicomdir) {
  if (output.text.empty()) return;
  std::vector<std::string> lines;
  size_t errors = 0, warnings = 0;
  // Splits at line feeds, drops a trailing carriage return and skips empty lines. "E: a", "W: b",
  // an empty line and "ok" give 1 error, 1 warning and 3 lines. A last line without a line feed
  // still counts, since its end is set to the end of the text.
  for (size_t start = 0; start < output.text.size();) {
    size_t end = output.text.find('\n', start);
    if (end == std::string::npos) end = output.text.size();
    std::string line = output.text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    errors += line.rfind("E:", 0) == 0 ? 1 : 0;
    warnings += line.rfind("W:", 0) == 0 ? 1 : 0;
    lines.push_back(std::move(line));
  }
  WriteLog("INFO, dcmmkdir, " + dicomdir + ": " + std::to_string(errors) + " errors, " + std::to_string(warnings) +
           " warnings in " + std::to_string(lines.size()) + " lines" + (output.truncated ? " (output cut)" : ""));
  if (LogLevel.load() < 3) return;
  for (const std::string& line : lines) WriteLog("INFO, dcmmkdir: " + line);
}

void Show(const JobView& view, const std::string& text) {
  if (view.StatusText) view.StatusText(text);
}

}  // namespace

// Keeps the store's folder only if every part is a valid file ID component: "SER1/A_2/" stays,
// while "ser1/", "/SER1/" and a text without a final slash are replaced. The replacement depends
// on the series UID alone, so asking again for the same series gives the same folder.
std::string MediumSeriesFolder(const std::string& storeFolder, const std::string& seriesInstanceUID) {
  bool safe = !storeFolder.empty() && storeFolder.back() == '/';
  for (size_t start = 0; safe && start < storeFolder.size();) {
    // Always finds a slash, because the text was checked to end in one.
    const size_t slash = storeFolder.find('/', start);
    safe = IsFileIDComponent(storeFolder.substr(start, slash - start));
    start = slash + 1;
  }
  return safe ? storeFolder : CRC32Key(seriesInstanceUID) + "/";
}

// Hexadecimal with at least four digits: position 10 gives "IMG000A" and 65536 gives "IMG10000".
// The name stays within the 8 characters of a file ID component up to position 1048575.
std::string MediumImageName(size_t position) {
  char name[32];
  std::snprintf(name, sizeof name, "IMG%04zX", position);
  return name;
}

// ---- CDJob ----

CDJob::CDJob(std::string programFolder) : programFolder(std::move(programFolder)) {}
CDJob::~CDJob() = default;

// Callers append names directly, so the result must end in a slash. NewJob puts one at the end of
// a staging folder's name; an output root has to bring its own.
std::string CDJob::JobFolder() const {
  return driveRoot.empty() ? programFolder + "work/" + folder : driveRoot;
}

bool CDJob::MakeDICOMDIR(const MediaSettings& settings) {
  const std::string d = JobFolder();
  const std::string dicomdir = d + "DICOMDIR";
  std::remove(dicomdir.c_str());  // an earlier medium's directory is made anew, never merged
  platform::CapturedOutput output;
  // The maker searches the job folder recursively, so the images must be in place before this
  // call.
  const platform::ProcessResult run = platform::RunProcess(
      {settings.dicomdirMaker, "-Nxc", "+r", "+I", "+D", dicomdir, "+id", d}, settings.dicomdirTimeout, output);
  LogMakerOutput(output, dicomdir);
  std::string failure;
  // The tests go in the order of the run: an exit status means something only for a process that
  // started and finished, and even status 0 is not believed without the file.
  if (!run.started)
    failure = "ERROR, CommandExec: " + std::to_string(run.startError);
  else if (!run.finished)
    failure = "ERROR, CommandExec: " + std::to_string(kCommandTimeOutCode);
  else if (run.exitStatus != 0)
    failure = "ERROR, CommandExec: dcmmkdir exit status " + std::to_string(run.exitStatus);
  else if (!platform::FileExists(dicomdir))
    failure = "ERROR, CommandExec: dcmmkdir made no DICOMDIR in " + d;
  // The maker writes it with the process's umask.
  if (failure.empty() && ::chmod(dicomdir.c_str(), platform::kMediumModes.file) != 0)
    failure = "ERROR, CommandExec: DICOMDIR of " + d + " not readable for all, " + std::strerror(errno);
  if (failure.empty()) return true;
  WriteLog(failure);
  std::remove(dicomdir.c_str());  // a directory cut short is worse than none
  dicomdirFailed = true;
  return false;
}

// A picture that cannot be copied is passed over without failing the job.
void CDJob::CopyTemplates() {
  const std::string target = JobFolder() + "templates/";
  platform::MakeDirectories(target, platform::kMediumModes.folder);
  for (const char* name : {"header.jpg", "footer.jpg"}) {
    std::string error;
    platform::CopyFileAtomically(programFolder + "templates/" + name, target + name, error,
                                 platform::kMediumModes.file);
  }
}

// A failed DICOMDIR outranks the rest, even for a job on an output drive. A disc job whose burning
// has not been started also answers -1.
int32_t CDJob::BurnResult() const {
  if (dicomdirFailed) return -1;
  if (!driveRoot.empty()) return 0;
  return burnThread ? burnThread->Result() : -1;
}

bool CDJob::IsBurning() const {
  return driveRoot.empty() && burnThread && burnThread->Running();
}

// ---- JobControl ----

JobControl::JobControl(JobPhaseSink mainWindow, std::string programFolder, MediaSettings settings)
    : programFolder(std::move(programFolder)), mainWindow(std::move(mainWindow)), settings_(std::move(settings)) {
  // The parameter of the same name was moved from and hides the member, hence "this->". The slash
  // is needed because paths are formed by plain appending.
  if (!this->programFolder.empty() && this->programFolder.back() != '/') this->programFolder += '/';
  discMaster = std::make_unique<DiscMaster>(settings_.disc);
  const std::string work = this->programFolder + "work";
  DeleteDirectory(work, "*", false);
  platform::MakeDirectories(work);
}

JobControl::~JobControl() = default;

std::string JobControl::ViewerFolder() const {
  return settings_.viewerFolder.empty() ? programFolder + "viewer" : settings_.viewerFolder;
}

int32_t JobControl::GetFreeSpace() const {
  uint32_t total = 0, free = 0;
  GetDiskSpace(outputRoot, total, free);
  // Widened to 64 bits before multiplying and then capped: 3000000 free would give 3000000000,
  // beyond the 2147483647 an int32_t can hold.
  const uint64_t units = uint64_t{free} * 1000;
  return units > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                      : static_cast<int32_t>(units);
}

int32_t JobControl::CheckNew(const JobView& view) {
  if (discMaster->Count() < 1) return 0;
  MediaStatus status;
  const int32_t result = MediaStatus::Get(status, *discMaster);
  if (result != 0) {
    Show(view, "Insert a Blank Disc, result=" + Hex8(result));
    WriteLog("ERROR, JobControl::CheckNew, result=" + Hex8(result));
    return 0;
  }
  // Must come before capacity is read below, since TypeName is what sets it. A capacity of 700
  // then gives a limit of 700000.
  const std::string typeName = status.TypeName();
  if (status.mediaState & (kMediaOverwriteOnly | kMediaBlank)) {
    const int32_t limit = status.capacity * 1000;
    WriteLog("INFO, Media: " + typeName + ", Size=" + std::to_string(limit));
    Show(view, "Start Burning, Media: " + typeName + ", Size=" + std::to_string(limit));
    return limit;
  }
  Show(view, "Insert a Blank Disc, status=" + Hex8(status.mediaState));
  WriteLog("ERROR, JobControl::CheckNew, status=" + Hex8(status.mediaState));
  WriteLog("ERROR, JobControl::CheckNew, MediaType=" + typeName);
  WriteLog("ERROR, JobControl::CheckNew, TotalDevices=" + std::to_string(discMaster->Count()));
  return 0;
}

// Flattens the study in series and image order, passing over empty slots. A study without images
// gets no index page.
void JobControl::ExportStudy(const std::string& jobFolder, int32_t studyNumber, const DCMStudy& study,
                             const std::function<void()>& objectDone) {
  std::vector<std::string> files;
  for (const auto& series : study.Series) {
    if (!series) continue;
    for (const auto& image : series->Images)
      if (image) files.push_back(image->fileName);
  }
  if (!files.empty()) SaveAs_IHE_PDI(jobFolder, studyNumber, files, objectDone);
}

std::unique_ptr<CDJob> JobControl::NewJob(int32_t number, int32_t limit) {
  auto job = std::make_unique<CDJob>(programFolder);
  job->number = number;
  if (CopyToDrive) {
    job->dvd = true;
    job->folder = job->driveRoot = outputRoot;
  } else {
    // Any limit other than the CD one makes a DVD job, an override included. Job 2 is then staged
    // in "DVDJOB2/".
    job->dvd = limit != kCDLimit;
    job->folder = (job->dvd ? "DVDJOB" : "CDJOB") + std::to_string(number) + "/";
  }
  return job;
}

void JobControl::QueueJob(std::unique_ptr<CDJob> job, bool last) {
  job->state = 0;
  // The result is not tested: the job is queued either way, and its dicomdirFailed flag makes
  // BurnResult report the failure. The templates follow afterwards, so the directory maker does
  // not come across them.
  job->MakeDICOMDIR(settings_);
  if (last) job->CopyTemplates();
  jobs.push_back(std::move(job));
}

// Copies the study's images into current_, which may be a different job on return. The caller's
// runningSize must already include what the job folder holds.
void JobControl::TakeImages(DCMStudy& study, int32_t limit, int32_t& runningSize,
                            const std::function<void()>& imageDone) {
  for (const auto& series : study.Series) {
    if (!series) continue;
    for (size_t i = 0; i < series->Images.size(); ++i) {
      TImages* image = series->Images[i].get();
      // Called before the skip below, so images that are not copied still move the progress on.
      imageDone();
      if (image == nullptr || InMediumJob(*image)) continue;
      const int32_t size = FileSizeOf(image->fileName) / 1000;
      // Compares before adding, as signed overflow is undefined; the sum stops at the largest
      // int32_t.
      runningSize = runningSize > std::numeric_limits<int32_t>::max() - size ? std::numeric_limits<int32_t>::max()
                                                                              : runningSize + size;
      // With a limit of 700000, a sum of 699900 and an image of 300, the 700200 closes this job
      // and the next starts at 300. An image larger than the limit is logged but still copied into
      // the new job.
      if (!CopyToDrive && runningSize > limit) {
        ++jobCount;
        runningSize = size;
        QueueJob(std::move(current_), false);
        current_ = NewJob(jobCount, limit);
        if (size > limit) WriteLog("ERROR, " + image->fileName + " is larger than the medium");
      }
      series->Folder = MediumSeriesFolder(series->Folder, series->SeriesInstanceUID);
      const std::string targetFolder = current_->JobFolder() + series->Folder;
      platform::MakeDirectories(targetFolder, platform::kMediumModes.folder);
      // Marked before the copy is tried, so a failed image is not taken again; it is listed in
      // both images and failedImages.
      inMediumJob_.insert(image);
      // The number is the position in the series, not in the job: a series split after ten images
      // continues on the next medium with "IMG000A".
      const std::string target = targetFolder + MediumImageName(i);
      std::string error;
      current_->images.push_back(image);
      if (CopyImageFile(image->fileName, target, error)) {
        if (LogLevel > 0) WriteLog("INFO, copied " + image->fileName + " to " + target);
      } else {
        WriteLog("ERROR, moving file " + image->fileName + " to " + target + ", Code: " + std::to_string(errno) +
                 ", " + error);
        current_->failedImages.push_back(image);
      }
      // Handlers run here in the middle of the build; busy_ keeps one of them from starting
      // CreateJobs a second time.
      platform::ProcessPendingEvents();
    }
  }
}

void JobControl::CreateJobs(const JobView& view) {
  if (busy_ || !jobs.empty() || studies.empty()) return;
  busy_ = true;
  int32_t limit = limitOverride;
  if (limit == 0) limit = CopyToDrive ? GetFreeSpace() : CheckNew(view);
  // For a disc, 0 means no usable medium and ends the attempt. A drive copy goes on, because
  // TakeImages does not apply the limit to it.
  if (!CopyToDrive && limit == 0) {
    busy_ = false;
    return;
  }
  if (limit == 0) Show(view, "ERROR, SizeLimit==0");
  jobCount = 0;
  current_ = NewJob(0, limit);
  if (studies.size() == 1) {
    current_->description = studies.front()->PatientName;
    Show(view, "Saving " + current_->description + " to Output Drive ...");
  }
  // Clears only a staging folder. In drive mode the job folder is the output root itself, whose
  // other content must stay.
  if (!CopyToDrive) DeleteDirectory(current_->JobFolder(), "*", true);
  platform::MakeDirectories(current_->JobFolder(), platform::kMediumModes.folder);
  // The progress box follows both passes over every image: its export copy (the
  // longer one, a JPEG each), then its copy into the job.
  int64_t toDo = 0, done = 0;
  for (const auto& study : studies)
    if (study && study->MediumMark == "N")
      for (const auto& series : study->Series)
        if (series) toDo += 2 * static_cast<int64_t>(series->Images.size());
  // At most 100, whatever the passes meet.
  const auto step = [&view, &done, toDo] {
    ++done;
    if (view.Progress && toDo > 0) view.Progress(static_cast<int32_t>(std::min<int64_t>(done, toDo) * 100 / toDo));
  };
  bool took = false;
  for (size_t n = 0; n < studies.size(); ++n) {
    DCMStudy* study = studies[n].get();
    if (study == nullptr || study->MediumMark != "N") continue;
    ExportStudy(current_->JobFolder(), static_cast<int32_t>(n), *study, step);
    // Measured after the export, so the study's pictures and documents count towards the limit, as
    // do the images of earlier studies in the same job.
    int32_t runningSize = DirectorySize(current_->JobFolder());
    TakeImages(*study, limit, runningSize, step);
    study->MediumMark = "1";
    took = true;
  }
  // If no study was waiting, the open job is dropped unqueued by the reset below.
  if (took)
    QueueJob(std::move(current_), true);
  current_.reset();
  busy_ = false;
}

}  // namespace vrk
