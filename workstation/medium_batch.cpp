/*
 * Decides whether the ticked studies may go to a medium, makes the copies a batch takes, and turns
 * a recording's progress into text or percent. CheckMediumBatch stops at the first refusal, and
 * the drive and root it leaves in the job controller are what GetFreeSpace then works with.
 */
#include "workstation/medium_batch.h"

#include <algorithm>

#include "core/file_helpers.h"
#include "platform/drives.h"
#include "studydb/schema.h"
#include "studydb/sqldb.h"

namespace vrk {

MediumBatchCheck CheckMediumBatch(const Services& services, JobControl& jobs, char outDrive, bool burnPending,
                                  const std::function<uint32_t()>& tickedSize, const std::string& programFolder) {
  MediumBatchCheck check;
  // An image recorder of the settings takes every batch: no output drive is needed.
  const bool imageRecorder = RecordsImagesOnly(services.media);
  if (outDrive == 0 && !imageRecorder) {
    check.refusal = "ERROR, the Output Drive does not Exists!";
    return check;
  }
  const std::string root = imageRecorder        ? std::string()
                           : services.driveRoot ? services.driveRoot(outDrive)
                                                : platform::DriveRoot(outDrive);
  // An empty root counts as a drive to copy to; with an image recorder the batch is never copied.
  check.copyToDrive =
      !imageRecorder && (root.empty() || (services.driveType ? services.driveType(root) : DriveType(root)) != 5);
  if (burnPending) {
    check.refusal = check.copyToDrive ? "Still Recording to Ouput Drive" : "CD/DVD Still burning";
    return check;
  }
  // The size of what is ticked now, whatever happened to the grid since the ticks.
  const uint32_t size = tickedSize();
  if (size == 0) {
    check.refusal = "No studies selected";
    return check;
  }
  jobs.outputDrive = outDrive;
  // An empty root stays empty, since adding the slash would turn it into the root of the file
  // system.
  jobs.outputRoot = root.empty() || root.back() == '/' ? root : root + "/";
  if (check.copyToDrive) {
    if (jobs.GetFreeSpace() < static_cast<int64_t>(size))
      check.refusal = std::string("There is not enough space in USB:") + outDrive;
  } else {
    uint32_t total = 0, free = 0;
    GetDiskSpace(programFolder, total, free);
    // The division drops the remainder: a size of 4,700,500 becomes 4,700 and still passes when
    // free is 4,700.
    if (size / 1000 > free) check.refusal = "There is not enough space in HDD";
  }
  return check;
}

std::unique_ptr<DCMStudy> BatchCopyOf(const DCMStudy& listed) {
  auto copy = std::make_unique<DCMStudy>();
  copy->Assign(listed, /*withSeries=*/true, /*deep=*/true);
  copy->StudyPath = listed.StudyPath;
  {
    SQLdb db(kStudyDatabase, kOpenReadOnly, false);
    // When the database does not open, the series copied by Assign stay in the batch.
    if (db.isOpen) CargarSeries(db, *copy, true, {});
  }
  copy->MediumMark = "N";
  return copy;
}

JobPhaseShown ShowJobPhase(int32_t action, const JobProgress& progress) {
  static const char* const kTexts[] = {"Validating current media...", "Formatting media...",
                                       "Initializing hardware...", "Optimizing laser intensity...",
                                       nullptr, "Finalizing writing...", "Completed!"};
  JobPhaseShown shown;
  if (action < 0 || action > 6) return shown;
  if (action != 4) {
    shown.status = kTexts[action];
    return shown;
  }
  const int64_t count = progress[4];
  if (count == 0) return shown;
  // With progress[3] at 1,000, progress[6] at 3,500 and a count of 5,000, 2,500 are written, which
  // gives 50 percent.
  const int64_t written = int64_t{progress[6]} - progress[3];
  // In 64 bits: a dual-layer disc's sector count times 100 overflows 32.
  shown.percent = static_cast<int>(std::clamp<int64_t>(written * 100 / count, 0, 100));
  return shown;
}

}  // namespace vrk
