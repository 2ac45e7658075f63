// Readers fed the inputs that once froze them: a structured report nested 40 levels deep
// around 4 and 32 MB, a template style line of 256 KB and template blocks nested to
// the depth bound, a DICOMDIR's modality list over 100,000 and 300,000 distinct
// modalities, 60,000 File IDs that match their names only without regard to case, a
// settings file at its size bound and one of 64 MB, and a server table at its bound.
// Each should take time in proportion to its input (or none, when refused).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QGuiApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "discviewer/dicomdir_loader.h"
#include "discviewer/medium_path.h"
#include "net/remotes_file.h"
#include "platform/ini_file.h"
#include "reports/report_template.h"
#include "reports/sr_text.h"

namespace {

namespace fs = std::filesystem;

double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

fs::path Scratch(const std::string& name) {
  const fs::path path = fs::temp_directory_path() / ("vrk-hostile-bench-" + std::to_string(getpid())) / name;
  fs::create_directories(path.parent_path());
  return path;
}

std::string Repeated(const std::string& part, size_t times) {
  std::string text;
  text.reserve(part.size() * times);
  for (size_t i = 0; i < times; ++i) text += part;
  return text;
}

// One content item: a value type, and a defined-length sequence of the items given.
vrk::DcmObj Container(const std::vector<const vrk::DcmObj*>& children) {
  vrk::DcmObj item;
  item.explicitVR = true;
  vrk::AddDcmTag(item, 0x0040, 0xA040, "CONTAINER");
  vrk::DcmObj list;
  list.explicitVR = true;
  for (const vrk::DcmObj* child : children) {
    auto encoded = std::make_unique<vrk::DcmTag>();
    vrk::DcmObj::EncodeItem(*encoded, 0xFFFE, 0xE000, *child);
    list.Append(std::move(encoded));
  }
  auto sequence = std::make_unique<vrk::DcmTag>();
  vrk::DcmObj::EncodeItem(*sequence, 0x0040, 0xA730, list);
  item.Append(std::move(sequence));
  return item;
}

// Twenty containers (forty levels of defined-length sequences and items) around a
// value of `bytes` that holds no text.
vrk::DcmObj NestedReport(size_t bytes) {
  vrk::DcmObj inner;
  inner.explicitVR = true;
  vrk::AddDcmTag(inner, 0x0040, 0xA040, "TEXT");
  vrk::AddDcmTag(inner, 0x0040, 0xA160, "deepest");
  const std::vector<uint8_t> payload(bytes, 0x5A);
  inner.Append(std::make_unique<vrk::DcmTag>(0x0009, 0x1010, static_cast<uint32_t>(payload.size()), payload.data(), "OB"));
  for (int level = 0; level < 20; ++level) inner = Container({&inner});
  vrk::DcmObj report = Container({&inner});
  report.transferSyntax = "1.2.840.10008.1.2.1";
  return report;
}

void BM_NestedStructuredReport(benchmark::State& state) {
  const vrk::DcmObj report = NestedReport(static_cast<size_t>(state.range(0)) << 20);
  size_t length = 0;
  for (auto _ : state) {
    vrk::SRText reader;
    length = reader.ToText(report).size();
  }
  state.counters["text_bytes"] = static_cast<double>(length);
  state.counters["peak_rss_mb"] = PeakRssMb();
  state.SetLabel(std::to_string(state.range(0)) + " MB nested 40 levels");
}
BENCHMARK(BM_NestedStructuredReport)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TemplateStyleLine(benchmark::State& state) {
  const std::string line = ".report { " + Repeated("color: #ff0000; ", 256 * 1024 / 16) + "}";
  for (auto _ : state) {
    vrk::ReportTemplate model;
    model.ParseStyle(line);
    benchmark::DoNotOptimize(model.styles.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_TemplateStyleLine)->Unit(benchmark::kMillisecond);

// Patient blocks nested to the depth bound, the innermost holding `range(0)` divs.
void BM_TemplateNestedBlocks(benchmark::State& state) {
  const int blocks = vrk::kMaxTemplateDepth - 4;
  std::string body;
  for (int level = 0; level < blocks; ++level) body += "<div id='patient'><div>Name: [PatientName]</div>";
  body += Repeated("<div>ID: [PatientID]</div>", static_cast<size_t>(state.range(0)));
  body += Repeated("</div>", static_cast<size_t>(blocks));
  const fs::path path = Scratch("nested.html");
  std::ofstream(path) << "<html><body>" << body << "</body></html>";
  for (auto _ : state) {
    vrk::ReportTemplate model;
    benchmark::DoNotOptimize(model.Load(path.string()));
  }
  state.SetLabel(std::to_string(blocks) + " nested blocks");
}
BENCHMARK(BM_TemplateNestedBlocks)->Arg(2000)->Arg(20000)->Arg(38000)->Unit(benchmark::kMillisecond);

void BM_TemplateDeepNestingRefused(benchmark::State& state) {
  const fs::path path = Scratch("deep.html");
  std::ofstream(path) << "<html><body>" << Repeated("<div>", 40000) << Repeated("</div>", 40000) << "</body></html>";
  for (auto _ : state) {
    vrk::ReportTemplate model;
    benchmark::DoNotOptimize(model.Load(path.string()));
  }
}
BENCHMARK(BM_TemplateDeepNestingRefused)->Unit(benchmark::kMillisecond);

void BM_ModalityList(benchmark::State& state) {
  vrk::TDirSeries series(static_cast<size_t>(state.range(0)));
  const bool distinct = state.range(1) != 0;
  for (size_t i = 0; i < series.size(); ++i) series[i].Modality = distinct ? "M" + std::to_string(i) : "CT";
  for (auto _ : state) benchmark::DoNotOptimize(vrk::ModalityList(series).size());
  state.SetLabel(distinct ? "distinct modalities" : "one modality");
}
BENCHMARK(BM_ModalityList)->Args({100000, 0})->Args({100000, 1})->Args({300000, 1})->Unit(benchmark::kMillisecond);

// Names on disk in lower case with ISO 9660 versions, File IDs in upper case.
void BM_CaseBlindFileIDs(benchmark::State& state) {
  const size_t files = static_cast<size_t>(state.range(0));
  const fs::path folder = Scratch("medium");
  fs::create_directories(folder / "s1");
  for (size_t i = 0; i < files; ++i) std::ofstream(folder / "s1" / ("img" + std::to_string(i) + ".;1"));
  size_t resolved = 0;
  for (auto _ : state) {
    vrk::MediumFolder medium(folder.string());
    for (size_t i = 0; i < files; ++i) resolved += !medium.Resolve("S1\\IMG" + std::to_string(i)).empty();
  }
  state.SetItemsProcessed(static_cast<int64_t>(resolved));
}
BENCHMARK(BM_CaseBlindFileIDs)->Arg(60000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The settings a program start reads, from a file of line breaks around its keys.
void BM_SettingsFile(benchmark::State& state) {
  const fs::path path = Scratch("settings.ini");
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  std::ofstream(path, std::ios::binary) << "[SCPCfg]\nAET=X\n" << std::string(size > 32 ? size - 32 : 0, '\n');
  for (auto _ : state) {
    vrk::platform::IniFile file(path.string());
    for (const char* key : {"AET", "Port", "Imagebox", "loglevel", "compression", "deleteolder", "OutDrive"})
      benchmark::DoNotOptimize(file.ReadString("SCPCfg", key, ""));
    for (int i = 0; i < 30; ++i) benchmark::DoNotOptimize(file.ReadString("ViewerFrm", "WN" + std::to_string(i), ""));
  }
  state.counters["peak_rss_mb"] = PeakRssMb();
  state.SetLabel(std::to_string(state.range(0)) + " MB" + (size > vrk::platform::IniFile::kMaxFileSize ? " (refused)" : ""));
}
BENCHMARK(BM_SettingsFile)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_RemotesFileAtItsBound(benchmark::State& state) {
  const fs::path path = Scratch("remotes.txt");
  std::ofstream out(path);
  for (size_t i = 0; i < vrk::kMaxServerRows; ++i) out << "NODE" << i << "|10.0.0." << i % 250 << "|104\n";
  out.close();
  std::vector<vrk::RemotesLine> servers;
  std::string error;
  for (auto _ : state) benchmark::DoNotOptimize(vrk::ReadRemotesFile(path.string(), servers, error));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(servers.size()));
}
BENCHMARK(BM_RemotesFileAtItsBound)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(Scratch("x").parent_path(), ignored);
  return 0;
}
