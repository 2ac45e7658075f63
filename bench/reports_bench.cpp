// Report paths: the PDF writer on report texts of 5 KB, 100 KB and 1 MB (the time a
// byte should stay flat as the text grows), the bitmap pages of reports of 1, 10 and 50
// pages and a structured report drawn as an image on a loader thread (milliseconds a
// page), the structured-report reader on a report of 10,000 items with sequences of
// defined and of undefined length, and a 50 MB MP4 wrapped as a video object and saved.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QGuiApplication>
#include <cstdlib>
#include <thread>

#include <filesystem>
#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "display/numeric_locale.h"
#include "reports/bmp_doc.h"
#include "reports/mp4_dicom.h"
#include "reports/sr_image.h"
#include "reports/pdf_doc.h"
#include "reports/sr_text.h"
#include "reports/sr_writer.h"

namespace {

// Cycles through 13 words, 71 bytes a round, until the text holds at least `bytes`, so it can run
// over by part of a word. For 5120, 72 rounds give 5112 bytes, then "the " and "liver " bring it
// to 5122.
std::string ReportText(size_t bytes) {
  static const std::string words[] = {"the ", "liver ", "is ", "normal ", "in ", "size ", "and ", "attenuation. ",
                                      "No ", "focal ", "lesion ", "is ", "seen.\r\n"};
  std::string text;
  for (size_t i = 0; text.size() < bytes; ++i) text += words[i % std::size(words)];
  return text;
}

// The text is built once, outside the timed loop. The document and its output vector are new in
// each iteration, so their construction and release are part of the measured time and no output is
// carried over.
void BM_PDFReport(benchmark::State& state) {
  vrk::ReportTemplate model;
  model.ReportText.text = ReportText(static_cast<size_t>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<uint8_t> pdf;
    vrk::PDFDoc document;
    document.Create(model, pdf);
    bytes = pdf.size();
  }
  // The rate counts requested text bytes, not PDF bytes, which is what makes the three sizes
  // comparable. The size of the PDF goes into its own counter, taken from the last iteration.
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PDFReport)->Arg(5 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// Lines of a report text: 44 lines a page in the default font.
std::string PageLines(int pages) {
  std::string text;
  // Ten pages give 440 numbered lines. The 44 must follow the page layout of the drawing code; if
  // that changes, the texts no longer fill the intended number of pages.
  for (int i = 0; i < pages * 44; ++i) text += "Finding " + std::to_string(i) + ": the liver is normal in size.\r\n";
  return text;
}

// The page count comes from what Create returned and not from the benchmark argument, so the
// counters stay true when the text breaks into more or fewer pages than asked for.
void BM_BitmapPages(benchmark::State& state) {
  vrk::ReportTemplate model;
  model.ReportText.text = PageLines(static_cast<int>(state.range(0)));
  model.PatientData.present = model.StudyData.present = model.ReportSignature.present = true;
  size_t pageCount = 0;
  for (auto _ : state) {
    vrk::BmpDoc document;
    std::vector<QImage> pages;
    document.Create(model, pages);
    pageCount = pages.size();
  }
  state.counters["pages"] = static_cast<double>(pageCount);
  // An iteration-invariant rate is multiplied by the iterations and divided by the elapsed time:
  // 10 pages over 20 iterations in 0.5 s are reported as 400 pages per second.
  state.counters["pages_per_second"] =
      benchmark::Counter(static_cast<double>(pageCount), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BitmapPages)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_SR2ImageOnALoaderThread(benchmark::State& state) {
  vrk::DcmObj report;
  vrk::InitSRDocument(report, "1.2.3", "1.2.3.4", "1.2.3.4.5", "Radiology Report", "S1", 900, 1);
  vrk::DcmObj items;
  items.explicitVR = true;
  vrk::AddSRContentItem(items, "CODE02", "Report Text", PageLines(10), 1, 2);
  auto content = std::make_unique<vrk::DcmTag>();
  vrk::DcmObj::EncodeItem(*content, 0x0040, 0xA730, items);
  report.Append(std::move(content));
  vrk::InstallReportDrawers(vrk::ReportImageVariant::kWorkstation);
  size_t frames = 0;
  for (auto _ : state) {
    // Each iteration starts its own thread, so starting and joining it is in the figure. The
    // lambda writes `frames` by reference; the join below orders that write before the next
    // iteration and before the counters read it.
    std::thread loader([&] {
      vrk::TImages image;
      image.Read(report);
      frames = image.LFrames.size();
    });
    loader.join();
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["pages_per_second"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsIterationInvariantRate);
}
// The drawing runs on the loader thread, whose CPU time the benchmark's main-thread clock does not
// see. Wall time is therefore needed for a meaningful page rate.
BENCHMARK(BM_SR2ImageOnALoaderThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// A report of `items` text items under one container, each in its own item.
vrk::DcmObj LargeReport(int items, bool undefinedLengths) {
  vrk::DcmObj report;
  vrk::InitSRDocument(report, "1.2.3", "1.2.3.4", "1.2.3.4.5", "Radiology Report", "S1", 900, 1);
  vrk::DcmObj content;
  content.explicitVR = true;
  for (int i = 0; i < items; ++i)
    vrk::AddSRContentItem(content, "CODE02", "Report Text", "Finding number " + std::to_string(i), 1, 2);
  if (!undefinedLengths) {
    auto sequence = std::make_unique<vrk::DcmTag>();
    vrk::DcmObj::EncodeItem(*sequence, 0x0040, 0xA730, content);
    report.Append(std::move(sequence));
    return report;
  }
  report.Append(std::make_unique<vrk::DcmTag>(0x0040, 0xA730, vrk::kUndefinedLength, nullptr, "SQ"));
  for (const auto& item : content.tags) {
    report.Append(std::make_unique<vrk::DcmTag>(0xFFFE, 0xE000, vrk::kUndefinedLength, nullptr, ""));
    vrk::DcmObj parsed;
    // Must agree with `content.explicitVR` above, because these bytes were encoded from that
    // object and are parsed back here.
    parsed.explicitVR = true;
    vrk::DcmObj::ParseItem(*item, parsed);
    // Ownership of the elements moves to the report, which leaves null pointers in `parsed`; it is
    // dropped at the end of this pass.
    for (auto& element : parsed.tags) report.Append(std::move(element));
    report.Append(std::make_unique<vrk::DcmTag>(0xFFFE, 0xE00D, 0, nullptr, ""));
  }
  // Closes the sequence opened before the loop. With undefined lengths only the delimiters tell a
  // reader where an item or the sequence ends.
  report.Append(std::make_unique<vrk::DcmTag>(0xFFFE, 0xE0DD, 0, nullptr, ""));
  return report;
}

void BM_SRTextToText(benchmark::State& state) {
  const vrk::DcmObj report = LargeReport(10000, state.range(0) != 0);
  size_t length = 0;
  for (auto _ : state) {
    vrk::SRText reader;
    length = reader.ToText(report).size();
  }
  // The 10000 has to match the count given to LargeReport above, or the item rate is wrong.
  state.SetItemsProcessed(state.iterations() * 10000);
  state.counters["text_bytes"] = static_cast<double>(length);
  state.SetLabel(state.range(0) ? "undefined lengths" : "defined lengths");
}
BENCHMARK(BM_SRTextToText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MP4VideoObject(benchmark::State& state) {
  // Filler bytes rather than a playable video, so this measures wrapping and saving only. The
  // argument 50 << 20 makes 52,428,800 bytes.
  std::vector<uint8_t> mp4(static_cast<size_t>(state.range(0)), 0x5A);
  const std::string path = (std::filesystem::temp_directory_path() / "vrk-mp4-bench.dcm").string();
  vrk::DCMStudy study;
  study.StudyInstanceUID = "1.2.3";
  for (auto _ : state) {
    vrk::DcmObj video;
    vrk::MP42DICOM(mp4, study, video);
    video.Save(path, vrk::kVideoEndoscopicImageStorage, video.GetString(0x0008, 0x0018));
  }
  std::filesystem::remove(path);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.SetBytesProcessed(state.iterations() * state.range(0));
  // Linux gives ru_maxrss in kilobytes, hence the division. It is the peak of the whole process,
  // so benchmarks run earlier count too; run this one alone to read its own peak.
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_MP4VideoObject)->Arg(50 << 20)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// Drawing text needs an application object; no screen is needed.
int main(int argc, char** argv) {
  // Has to precede the application object, which picks its platform plugin when constructed. The
  // final 0 keeps a value already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication application(argc, argv);
  vrk::KeepNumbersInTheCLocale();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
