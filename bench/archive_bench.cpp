// The archive window's walks on a folder of 2,000 files generated from pydicom's corpus
// (ten studies in twenty folders, each file with its own UIDs), against `cp -r` of the
// same tree: the folder import (header read, byte copy, registration), the database
// regeneration from the store it made, and the verified copy of all studies. Prints
// wall and CPU (user+sys) times in seconds, the ratios to `cp -r` and the load average
// of the machine. The machine may be shared: `cp -r` and the import are measured in
// turns, `repeats` times each, each import into a new store, and the medians compared.
//
//   vrk_archive_bench [files] [repeats] [import]   ("import": only the import, no
//                                                   regeneration or copy)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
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

// User plus system time of this process, or of its waited-for children.
double CpuSeconds(int who) {
  struct rusage usage {};
  ::getrusage(who, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timing {
  double wall = 0;
  double cpu = 0;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

Timing MedianOf(const std::vector<Timing>& runs) {
  std::vector<double> wall, cpu;
  for (const Timing& run : runs) {
    wall.push_back(run.wall);
    cpu.push_back(run.cpu);
  }
  return {Median(wall), Median(cpu)};
}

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
  const int repeats = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);
  const bool importOnly = argc > 3 && std::string(argv[3]) == "import";
  std::string pattern = (fs::temp_directory_path() / "vrk-archive-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::string root = pattern;
  const uintmax_t bytes = MakeTree(root + "/tree", files);
  std::printf("files: %d, %.1f MB; load average at start: %s\n", files, bytes / 1e6, LoadAverage().c_str());

  // Once to warm the cache for both, then measured in turns.
  vrk::platform::RunProcess({"cp", "-r", root + "/tree", root + "/warm"}, std::chrono::minutes(30));
  std::vector<Timing> cpRuns, importRuns;
  int64_t imported = 0;
  bool stop = false;
  vrk::ArchiveWalk walk;
  walk.stopRequested = &stop;
  for (int run = 0; run < repeats; ++run) {
    const std::string copyFolder = root + "/cp-copy" + std::to_string(run);
    // Each begins with nothing left to write: the import flushes the file system, and
    // would otherwise write back the copy that `cp -r` left in memory.
    ::sync();
    double cpu = CpuSeconds(RUSAGE_CHILDREN);
    auto start = Clock::now();
    vrk::platform::RunProcess({"cp", "-r", root + "/tree", copyFolder}, std::chrono::minutes(30));
    cpRuns.push_back({Seconds(start), CpuSeconds(RUSAGE_CHILDREN) - cpu});

    vrk::platform::SetProgramFolder(root + "/program" + std::to_string(run) + "/");
    vrk::CreateDB();
    ::sync();
    cpu = CpuSeconds(RUSAGE_SELF);
    start = Clock::now();
    {
      vrk::SQLdb db(vrk::kStudyDatabase, vrk::kOpenReadWrite, true);
      vrk::FolderImport import(db);
      import.ImportFolder(root + "/tree", walk);
      imported = import.ObjectsImported;
    }
    importRuns.push_back({Seconds(start), CpuSeconds(RUSAGE_SELF) - cpu});
    std::printf("run %d: cp -r %.2f s (cpu %.2f s), import %.2f s (cpu %.2f s), load %s\n", run + 1,
                cpRuns.back().wall, cpRuns.back().cpu, importRuns.back().wall, importRuns.back().cpu,
                LoadAverage().c_str());
    if (run + 1 < repeats) fs::remove_all(copyFolder);
  }
  const Timing cpTime = MedianOf(cpRuns);
  const Timing importTime = MedianOf(importRuns);
  std::printf("cp -r of the tree (median):         %7.2f s  cpu %5.2f s\n", cpTime.wall, cpTime.cpu);
  std::printf("folder import (%5jd objects):      %7.2f s  cpu %5.2f s  (%.2f x cp -r wall, %.2f x cpu)\n",
              static_cast<intmax_t>(imported), importTime.wall, importTime.cpu, importTime.wall / cpTime.wall,
              importTime.cpu / cpTime.cpu);
  if (importOnly) {
    fs::remove_all(root);
    return 0;
  }

  auto start = Clock::now();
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

  std::printf("database regeneration (%s):       %7.2f s  (%.2f x cp -r)\n", regenerated ? "ok" : "failed",
              regenTime, regenTime / cpTime.wall);
  std::printf("verified copy of all studies:       %7.2f s  (%.2f x cp -r)\n", copyTime, copyTime / cpTime.wall);
  std::printf("load average at end: %s\n", LoadAverage().c_str());
  fs::remove_all(root);
  return 0;
}
