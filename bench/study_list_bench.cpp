// Filling the main window's study list from the study database, step by step, on a
// database made by vrk_query_database (bench/run_study_list_bench.sh):
//   vrk_study_list_bench <program folder> [runs]
// Steps: the bare statement, Cargadb (statement, study nodes and sort), the grid fill,
// and the first paint of the grid as the main window shows it. Each step's median and
// slowest run in milliseconds; the whole path is their sum.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

#include "core/scp_setup.h"
#include "display/numeric_locale.h"
#include "platform/program_folder.h"
#include "studydb/schema.h"
#include "studydb/sqldb.h"
#include "studydb/study_list.h"
#include "studydb/study_list_query.h"
#include "workstation/study_grid.h"

namespace {

struct Timing {
  double median = 0, slowest = 0;
  double cpu = 0;  // the median of the process's CPU time (user and system)
};

double CpuMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

Timing Measure(int runs, const std::function<void()>& step) {
  std::vector<double> times, cpu;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuMilliseconds();
    step();
    cpu.push_back(CpuMilliseconds() - cpuStart);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  std::sort(cpu.begin(), cpu.end());
  return {times[times.size() / 2], times.back(), cpu[cpu.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vrk_study_list_bench <program folder> [runs]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  vrk::KeepNumbersInTheCLocale();
  vrk::platform::SetProgramFolder(argv[1]);
  vrk::SetScpSetup(vrk::DefaultScpSetup());

  vrk::TStringGrid grid(7);
  grid.resize(928, 300);  // the study grid of a 1018 x 520 main window
  for (int column = 0; column < 7; ++column) grid.SetColWidth(column, 130);
  grid.show();
  application.processEvents();

  // The statement alone: every column of every row looked at, nothing kept.
  size_t rows = 0;
  const Timing statement = Measure(runs, [&rows] {
    vrk::SQLdb db(vrk::kStudyDatabase, vrk::kOpenReadOnly, false);
    rows = 0;
    size_t bytes = 0;
    db.Query(vrk::kWholeArchiveQuery, {}, [&](const vrk::SqlRow& row) {
      for (int32_t column = 0; column < row.Count(); ++column) bytes += row.Text(column).size();
      ++rows;
    });
    if (bytes == 0 && rows > 0) std::fprintf(stderr, "no text read\n");
  });
  vrk::StudyNodes& list = vrk::StudyList();
  const Timing load = Measure(runs, [&list] { vrk::Cargadb(list, vrk::kWholeArchiveQuery, {}, true); });
  const Timing fill = Measure(runs, [&grid, &list] { vrk::FillStudyGrid(grid, list); });
  const Timing paint = Measure(runs, [&grid] {
    grid.viewport()->update();
    grid.repaint();
  });
  std::printf("%zu studies (%d runs; median / slowest ms): statement %.1f / %.1f, Cargadb %.1f / %.1f, "
              "grid fill %.1f / %.1f, first paint %.1f / %.1f; whole path %.1f ms (CPU %.1f ms)\n",
              list.size(), runs, statement.median, statement.slowest, load.median, load.slowest, fill.median,
              fill.slowest, paint.median, paint.slowest, load.median + fill.median + paint.median,
              load.cpu + fill.cpu + paint.cpu);
  std::printf("  CPU medians (ms): statement %.1f, Cargadb %.1f, grid fill %.1f, first paint %.1f\n",
              statement.cpu, load.cpu, fill.cpu, paint.cpu);
  return list.size() == rows ? 0 : 1;
}
