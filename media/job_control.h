#pragma once
// Medium jobs: the studies ticked in the main window become one folder of files per
// medium (the study files under short names, the export folder and index pages, a
// DICOMDIR made by dcmmkdir, the report header and footer images), built under work/
// in the program folder and recorded onto CDs or DVDs one after the other, or built
// straight onto another output drive (a folder) to which the disc viewer's folder is
// then copied.
//
// Everything here runs on the GUI thread; the folder walks let it process its pending
// events after each file, so the controller refuses to start a step inside another
// one (Busy), and the main window must not destroy it while Busy is true.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "media/burn_thread.h"
#include "media/disc_master.h"
#include "studydb/study_tree.h"

namespace vrk {

// Set by the main window before each batch: true when the output drive is not an
// optical drive, so the batch is copied straight onto it.
extern bool CopyToDrive;

// Size limits in units of 1000 bytes.
inline constexpr int32_t kCDLimit = 650000;
inline constexpr int32_t kDVDLimit = 4400 * 1000;

// The main window's status bar, progress bar and message box.
struct JobView {
  std::function<void(const std::string&)> StatusText;
  std::function<void(int32_t)> Progress;
  std::function<void(const std::string&)> MessageBox;
};

// The settings file's section of the disc recording.
inline constexpr const char* kDiscSection = "DiscCfg";

struct MediaSettings {
  DiscSettings disc;
  // The disc viewer's folder copied onto every medium (its files and subfolders);
  // empty: ProgramFolder() + "viewer".
  std::string viewerFolder;
  std::string dicomdirMaker = "dcmmkdir";  // found in the program folder, then on PATH
  std::chrono::milliseconds dicomdirTimeout{60000};
  std::chrono::milliseconds burnEndPause{1000};
};

// The medium settings of the settings file. Key "ImageRecorder" of section "DiscCfg"
// names a disc image file (a relative name lies in the program folder): it becomes the
// only recorder (libburn's "stdio:" drive of that file), so that the Burn button writes
// the image through the same recording thread as a disc, whatever the output drive.
// Without it: the optical drives found.
MediaSettings ReadMediaSettings(const std::string& settingsFile);

// True when the recorders are image files only: every batch is recorded, none copied.
bool RecordsImagesOnly(const MediaSettings& settings);

// The recorder that disc `number` of a batch is written to: the recorder itself, but
// an image file's discs after the first go to files of their own ("disc.iso",
// "disc-2.iso", ...), so that no disc of a batch replaces the image of another.
std::string RecorderOfDisc(const std::string& recorderId, int32_t number);

class CDJob {
 public:
  explicit CDJob(std::string programFolder);
  ~CDJob();
  CDJob(const CDJob&) = delete;
  CDJob& operator=(const CDJob&) = delete;

  std::string folder;  // "CDJOB0/", "DVDJOB2/" under work/; in copy mode the drive root
  std::string programFolder;
  std::unique_ptr<BurnThread> burnThread;
  std::string driveRoot;    // copy mode: the output drive's root; else empty
  std::string description;  // the patient name of a batch of one study
  int32_t state = -1;       // -1 filling, 0 queued, 1 recording, 2 finished
  int32_t tries = 0;
  int32_t number = 0;
  bool dvd = false;

  // The images copied into the job, and those whose copy failed: a study counts as
  // written only when every image of it reached a medium that was written.
  std::vector<TImages*> images;
  std::vector<TImages*> failedImages;
  // dcmmkdir could not make the DICOMDIR: the job is not written.
  bool dicomdirFailed = false;

  // The job's folder, ending in "/".
  std::string JobFolder() const;
  // Runs the DICOMDIR maker over the job folder and waits at most the time-out; a
  // maker still running then is killed. True when it made a DICOMDIR; otherwise no
  // DICOMDIR is left and the failure is logged.
  bool MakeDICOMDIR(const MediaSettings& settings);
  // Copies templates/header.jpg and footer.jpg of the program folder into the job.
  void CopyTemplates();
  // 0 in copy mode, -1 without a recording thread, else the thread's result.
  int32_t BurnResult() const;
  bool IsBurning() const;
};

class JobControl {
 public:
  JobControl(JobPhaseSink mainWindow, std::string programFolder, MediaSettings settings = {});
  // Running recording threads are asked to stop and waited for within their bound.
  ~JobControl();
  JobControl(const JobControl&) = delete;
  JobControl& operator=(const JobControl&) = delete;

  std::unique_ptr<DiscMaster> discMaster;
  std::deque<std::unique_ptr<CDJob>> jobs;
  int32_t jobCount = 0;
  std::string programFolder;  // ends in "/"
  JobPhaseSink mainWindow;
  StudyNodes studies;
  char outputDrive = 0;
  // The folder that the output drive stands for (its root), ending in "/".
  std::string outputRoot;

  void CreateJobs(const JobView& view);
  int32_t GetFreeSpace() const;
  int32_t CheckNew(const JobView& view);
  // The study's export folder and index page; `objectDone` after each object.
  void ExportStudy(const std::string& jobFolder, int32_t studyNumber, const DCMStudy& study,
                   const std::function<void()>& objectDone = {});
  void ProcessJobs(const JobView& view);
  // A build or a step is running (events processed inside it may reach the controller).
  bool Busy() const { return busy_; }
  // Asks every running recording to stop and waits for them at most `bound` in all;
  // true when none runs any more. The main window's close calls it, so that the program
  // knows whether a recording thread would outlive it.
  bool StopRecordings(std::chrono::milliseconds bound);

  const MediaSettings& Settings() const { return settings_; }
  std::string ViewerFolder() const;
  // The image was taken into a medium job (set before its copy, whatever the copy's
  // outcome; cleared again when the medium that should hold it was not written).
  bool InMediumJob(const TImages& image) const { return inMediumJob_.count(&image) != 0; }

  // Test hook: a size limit in place of the medium's (0: ask the medium).
  int32_t limitOverride = 0;

 private:
  // Copies the study's images into the jobs; `imageDone` after each image.
  void TakeImages(DCMStudy& study, int32_t limit, int32_t& runningSize, const std::function<void()>& imageDone);
  std::unique_ptr<CDJob> NewJob(int32_t number, int32_t limit);
  void QueueJob(std::unique_ptr<CDJob> job, bool last);
  void CloseJob(const JobView& view, CDJob& job, int32_t result);

  MediaSettings settings_;
  std::unique_ptr<CDJob> current_;
  bool busy_ = false;
  std::set<const TImages*> inMediumJob_;
};

// Starts one job: in copy mode copies the disc viewer's folder onto the drive; in
// disc mode starts its recording thread.
void StartBurningThread(CDJob& job, const JobPhaseSink& mainWindow, DiscMaster& master, int32_t jobTotal,
                        const MediaSettings& settings, const std::string& viewerFolder);

// The folder a series takes on a medium: its store folder when every component is a
// DICOM File ID component (1 to 8 of "0-9A-Z_"), else the CRC-32 of its Series
// Instance UID as 8 upper-case hexadecimal digits; ends in "/".
std::string MediumSeriesFolder(const std::string& storeFolder, const std::string& seriesInstanceUID);
// "IMG" + the position in upper-case hexadecimal, 4 digits at least.
std::string MediumImageName(size_t position);

}  // namespace vrk
