// The archive window's walks on a folder of 2,000 files generated from pydicom's corpus
// (ten studies in twenty folders, each file with its own UIDs), against `cp -r` of the
// same tree: the folder import (header read, byte copy, registration), the database
// regeneration from the store it made, and the verified copy of all studies. Prints
// wall times in seconds, the ratios to `cp -r` and the load average of the machine.
//
//   vrk_archive_bench [files]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "core/log_writer.h"
#include "media/archive_copy.h"
#include "media/archive_import.h"
#include "media/archive_regen.h"
#include "platform/process.h"
#include "platform/program_folder.h"
#include "studydb/schema.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

const char* kCorpus[] = {"CT_small.dcm", "MR_small.dcm", "MR_small_RLE.dcm", "SC_rgb_small_odd.dcm",
                         "MR_small_jp2klossless.dcm"};

uintmax_t MakeTree(const std::string& root, int files) {
  const std::string corpus = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";
  uintmax_t bytes = 0;
  for (int i = 0; i < files; ++i) {
    vrk::DcmObj object;
    const std::string source = corpus + kCorpus[i % 5];
    if (!object.Read(source)) {
      std::fprintf(stderr, "cannot read %s\n", source.c_str());
      std::exit(1);
    }
    const std::string study = "1.2.826.0.1.3680043.2.1143.9." + std::to_string(i % 10);
    const std::string series = study + "." + std::to_string(i % 5);
    const std::string sop = series + "." + std::to_string(i);
    object.SetTag(0x0010, 0x0010, "BENCH^" + std::to_string(i % 10));
    object.SetTag(0x0008, 0x0020, "20240102");
    object.SetTag(0x0020, 0x000D, study);
    object.SetTag(0x0020, 0x000E, series);
    object.SetTag(0x0008, 0x0018, sop);
    const std::string folder = root + "/f" + std::to_string(i % 20) + "/";
    fs::create_directories(folder);
    object.Save(folder + std::to_string(i) + ".dcm", object.GetString(0x0008, 0x0016), sop);
    bytes += fs::file_size(folder + std::to_string(i) + ".dcm");
  }
  return bytes;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one + " " + five;
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 2000;
  std::string pattern = (fs::temp_directory_path() / "vrk-archive-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::string root = pattern;
  const uintmax_t bytes = MakeTree(root + "/tree", files);
  std::printf("files: %d, %.1f MB; load average at start: %s\n", files, bytes / 1e6, LoadAverage().c_str());

  // Once to warm the cache for both, then measured.
  vrk::platform::RunProcess({"cp", "-r", root + "/tree", root + "/warm"}, std::chrono::minutes(30));
  auto start = Clock::now();
  vrk::platform::RunProcess({"cp", "-r", root + "/tree", root + "/cp-copy"}, std::chrono::minutes(30));
  const double cpTime = Seconds(start);

  vrk::platform::SetProgramFolder(root + "/program/");
  vrk::CreateDB();
  bool stop = false;
  vrk::ArchiveWalk walk;
  walk.stopRequested = &stop;
  start = Clock::now();
  int64_t imported = 0;
  {
    vrk::SQLdb db(vrk::kStudyDatabase, vrk::kOpenReadWrite, true);
    vrk::FolderImport import(db);
    import.ImportFolder(root + "/tree", walk);
    imported = import.ObjectsImported;
  }
  const double importTime = Seconds(start);

  start = Clock::now();
  vrk::DatabaseRegeneration regeneration;
  const bool regenerated = regeneration.Run(walk);
  const double regenTime = Seconds(start);

  vrk::StudyCopy copy;
  copy.onProgramDisk = [](const std::string&) { return false; };
  copy.checkedStudies = [](int64_t& size) {
    std::vector<std::string> studies;
    for (int s = 0; s < 10; ++s) studies.push_back("1.2.826.0.1.3680043.2.1143.9." + std::to_string(s));
    vrk::SQLdb db(vrk::kStudyDatabase, vrk::kOpenReadOnly, false);
    return vrk::StudyFileLines(db, studies, size);
  };
  fs::create_directories(root + "/copies");
  start = Clock::now();
  copy.Run(vrk::ArchiveCopyKind::Copy, root + "/copies", walk);
  const double copyTime = Seconds(start);

  std::printf("cp -r of the tree:                  %7.2f s\n", cpTime);
  std::printf("folder import (%5jd objects):      %7.2f s  (%.2f x cp -r)\n", static_cast<intmax_t>(imported),
              importTime, importTime / cpTime);
  std::printf("database regeneration (%s):       %7.2f s  (%.2f x cp -r)\n", regenerated ? "ok" : "failed",
              regenTime, regenTime / cpTime);
  std::printf("verified copy of all studies:       %7.2f s  (%.2f x cp -r)\n", copyTime, copyTime / cpTime);
  std::printf("load average at end: %s\n", LoadAverage().c_str());
  fs::remove_all(root);
  return 0;
}
