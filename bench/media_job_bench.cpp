// Building one medium job of 2,000 objects (four series of 500 copies of a CT image,
// each with its own UIDs) against the two programs that bound it: `cp -r` of the same
// files and `dcmmkdir` alone over the job's files. Prints wall times in seconds; the
// job's time is split into the export folder (a JPEG and the index page per study),
// the file copies and the DICOMDIR maker, so that our own share is visible.
//
//   vrk_media_job_bench [objects] [corpus file]
#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/dcm_obj.h"
#include "core/log_writer.h"
#include "display/numeric_locale.h"
#include "media/export_folder.h"
#include "media/job_control.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Wall time since `start`. The steady clock never jumps when the system time is set, so
// differences between two runs stay valid.
double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Writes the source files under `store` and returns the study tree that points at them. The corpus
// file is read once and the same object is re-tagged and saved for each copy, so the copies differ
// only in the tags set in the inner loop. An unreadable corpus ends the program.
std::unique_ptr<vrk::DCMStudy> MakeStore(const std::string& store, const std::string& corpus, int objects) {
  auto study = std::make_unique<vrk::DCMStudy>();
  study->PatientName = "BENCH^MARK";
  study->PatientID = "B1";
  study->StudyInstanceUID = "1.2.826.0.1.3680043.2.1143.777";
  study->StudyDate = "20240102";
  study->MediumMark = "N";
  vrk::DcmObj object;
  if (!object.Read(corpus)) {
    std::fprintf(stderr, "cannot read %s\n", corpus.c_str());
    std::exit(1);
  }
  const std::string sopClass = object.GetString(0x0008, 0x0016);
  const int perSeries = 500;
  // Runs until all objects are placed, rounding the series count up: 2,000 objects give four full
  // series, while 1,200 give three, the last cut to 200 by the inner loop's second condition.
  for (int s = 0; s * perSeries < objects; ++s) {
    auto series = std::make_unique<vrk::DCMSeries>();
    series->SeriesInstanceUID = study->StudyInstanceUID + "." + std::to_string(s + 1);
    // Relative to the store and ending in a slash, since the file name is appended to it directly
    // below.
    series->Folder = "20240102/0A1B2C3D/0000000" + std::to_string(s) + "/";
    const std::string folder = store + "/" + series->Folder;
    fs::create_directories(folder);
    for (int i = 0; i < perSeries && s * perSeries + i < objects; ++i) {
      // Study UID, series number, image number, both counted from 1: object 500 (s = 1, i = 0)
      // ends in ".777.2.1". This keeps each UID and file name unique.
      const std::string uid = series->SeriesInstanceUID + "." + std::to_string(i + 1);
      object.SetTag(0x0010, 0x0010, study->PatientName);
      object.SetTag(0x0010, 0x0020, study->PatientID);
      object.SetTag(0x0020, 0x000D, study->StudyInstanceUID);
      object.SetTag(0x0020, 0x000E, series->SeriesInstanceUID);
      object.SetTag(0x0008, 0x0018, uid);
      object.SetTag(0x0020, 0x0013, std::to_string(i + 1));
      auto image = std::make_unique<vrk::TImages>();
      image->fileName = folder + uid + ".dcm";
      object.Save(image->fileName, sopClass, uid);
      series->Images.push_back(std::move(image));
    }
    study->Series.push_back(std::move(series));
  }
  return study;
}

}  // namespace

int main(int argc, char** argv) {
  // Must precede the application object, which picks its platform plugin on construction. The
  // final 0 leaves a value already set by the user alone.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication application(argc, argv);
  // Comes after the application object because Qt's constructor on Unix adopts the user's locale,
  // which could turn the decimal point into a comma.
  vrk::KeepNumbersInTheCLocale();
  const int objects = argc > 1 ? std::atoi(argv[1]) : 2000;
  const std::string corpus =
      argc > 2 ? argv[2] : "/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm";
  // mkdtemp replaces the six X's in place, so it needs a writable string, and the real folder name
  // can only be read from `pattern` afterwards.
  std::string pattern = (fs::temp_directory_path() / "vrk-media-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::string root = pattern;
  auto study = MakeStore(root + "/store", corpus, objects);
  std::printf("objects: %d (%s, %ju bytes each)\n", objects, fs::path(corpus).filename().c_str(),
              static_cast<uintmax_t>(fs::file_size(corpus)));

  auto start = Clock::now();
  vrk::platform::RunProcess({"cp", "-r", root + "/store", root + "/cp-copy"}, std::chrono::minutes(30));
  const double cpTime = Seconds(start);

  vrk::MediaSettings settings;
  settings.disc.scanDrives = false;
  // As generous as the limits of the directly started programs, so that a slow disk does not cut
  // one of the measurements short.
  settings.dicomdirTimeout = std::chrono::minutes(30);
  fs::create_directories(root + "/program");
  vrk::JobControl control(nullptr, root + "/program", settings);
  control.limitOverride = vrk::kDVDLimit;
  // `study` is empty after this move; the file list below is therefore read through
  // `control.studies`.
  control.studies.push_back(std::move(study));

  // The export folder alone, into a scratch folder, to split the job's time.
  std::vector<std::string> files;
  for (const auto& series : control.studies[0]->Series)
    for (const auto& image : series->Images) files.push_back(image->fileName);
  fs::create_directories(root + "/export-only");
  start = Clock::now();
  vrk::SaveAs_IHE_PDI(root + "/export-only/", 0, files);
  const double exportTime = Seconds(start);

  start = Clock::now();
  control.CreateJobs({});
  const double jobTime = Seconds(start);
  const std::string job = control.jobs.empty() ? "" : control.jobs[0]->JobFolder();

  // Removes the index the job has made, so that the timed dcmmkdir starts without one. The folder
  // otherwise holds what the job left there.
  fs::remove(job + "DICOMDIR");
  start = Clock::now();
  vrk::platform::RunProcess({"dcmmkdir", "-q", "-Nxc", "+r", "+I", "+D", job + "DICOMDIR", "+id", job},
                            std::chrono::minutes(30));
  const double dcmmkdirTime = Seconds(start);

  std::printf("cp -r of the files:            %8.2f s\n", cpTime);
  std::printf("dcmmkdir alone:                %8.2f s\n", dcmmkdirTime);
  std::printf("medium job (CreateJobs):       %8.2f s\n", jobTime);
  std::printf("  of which export folder:      %8.2f s (measured apart)\n", exportTime);
  std::printf("  of which dcmmkdir:           %8.2f s (as above)\n", dcmmkdirTime);
  // A remainder, not a measurement: with a job of 20 s, an export of 3 s and a dcmmkdir of 9 s it
  // shows 8 s. The three times come from separate runs, so noise in each ends up here, which
  // matters for small object counts.
  std::printf("  our share (copies, names):   %8.2f s\n", jobTime - exportTime - dcmmkdirTime);
  fs::remove_all(root);
  return 0;
}
