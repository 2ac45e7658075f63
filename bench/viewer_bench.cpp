// The viewer on generated series (plain program, offscreen): time from the open call to
// the first image drawn for a series of 512 x 512 16-bit CT images, uncompressed, and
// the time to draw one cell (render, overlay texts, border) in the 1x1 and 2x3 layouts
// of a 1920 x 1080 viewer. Prints the median and the 95th percentile of each.
//
//   vrk_viewer_bench [images in the series, default 100] [runs, default 20]
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "core/log_writer.h"
#include "display/numeric_locale.h"
#include "platform/program_folder.h"
#include "workstation/viewer/viewer_form.h"

namespace {

using Clock = std::chrono::steady_clock;

// Writes one slice as unsigned 12-bit values in 16-bit words. With slope 1 and intercept -1024,
// the stored 1064 is 40 HU, the ring's 2200 is 1176 HU and the surrounding 24 is -1000 HU. The
// window of 400 around 40 therefore shows the disc in mid-grey, the ring white and the air black.
void WriteCT(const std::string& path, const std::string& seriesUID, int instance) {
  vrk::DcmObj object;
  object.transferSyntax = "1.2.840.10008.1.2.1";
  object.explicitVR = true;
  const std::string uid = seriesUID + "." + std::to_string(instance);
  auto us = [&](uint16_t element, uint16_t value) {
    object.InsertTag(std::make_unique<vrk::DcmTag>(vrk::DcmTag::FromUS(0x0028, element, value)));
  };
  object.SetTag(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.2");
  object.SetTag(0x0008, 0x0018, uid);
  object.SetTag(0x0008, 0x0060, "CT");
  object.SetTag(0x0010, 0x0010, "BENCH^VIEWER");
  object.SetTag(0x0020, 0x000E, seriesUID);
  object.SetTag(0x0020, 0x0013, std::to_string(instance));
  // 512 pixels of 0.5 mm span 256 mm, so -128 centres the slice on the axis. Successive instances
  // lie 1 mm apart.
  object.SetTag(0x0020, 0x0032, "-128\\-128\\" + std::to_string(-instance));
  object.SetTag(0x0020, 0x0037, "1\\0\\0\\0\\1\\0");
  object.SetTag(0x0020, 0x0052, "1.2.3.4.5");
  object.SetTag(0x0028, 0x0004, "MONOCHROME2");
  us(0x0002, 1);
  us(0x0010, 512);
  us(0x0011, 512);
  us(0x0100, 16);
  us(0x0101, 12);
  us(0x0102, 11);
  us(0x0103, 0);
  object.SetTag(0x0028, 0x0030, "0.5\\0.5");
  object.SetTag(0x0028, 0x1050, "40");
  object.SetTag(0x0028, 0x1051, "400");
  object.SetTag(0x0028, 0x1052, "-1024");
  object.SetTag(0x0028, 0x1053, "1");
  std::vector<uint8_t> pixels(512 * 512 * 2);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      const double r = std::hypot(x - 256.0, y - 256.0);
      // The instance number shifts the wave, so the slices differ from one another.
      const int v = r < 200 ? 1064 + static_cast<int>(30 * std::sin((x + instance) / 9.0)) : (r < 215 ? 2200 : 24);
      // Low byte first, as the little-endian transfer syntax set above requires: 2200 (0x0898) is
      // stored as 0x98, 0x08.
      pixels[2 * (y * 512 + x)] = static_cast<uint8_t>(v);
      pixels[2 * (y * 512 + x) + 1] = static_cast<uint8_t>(v >> 8);
    }
  object.InsertTag(std::make_unique<vrk::DcmTag>(0x7FE0, 0x0010, static_cast<uint32_t>(pixels.size()),
                                                 pixels.data(), "OW"));
  object.Save(path, "1.2.840.10008.5.1.4.1.1.2", uid);
}

// Builds a study node whose images carry only a file name, which leaves the reading of the files
// to the viewer. The nodes are owned through unique pointers and handed over on opening, so every
// open needs a newly built list.
vrk::StudyNodes Study(const std::vector<std::string>& files, const std::string& seriesUID) {
  auto series = std::make_unique<vrk::DCMSeries>();
  series->SeriesInstanceUID = seriesUID;
  series->Modality = "CT";
  series->SeriesNumber = "1";
  for (const std::string& file : files) {
    auto image = std::make_unique<vrk::TImages>();
    image->fileName = file;
    series->Images.push_back(std::move(image));
  }
  series->ImageCount = static_cast<int32_t>(files.size());
  auto study = std::make_unique<vrk::DCMStudy>();
  study->StudyInstanceUID = "1.2.3";
  study->PatientName = "BENCH^VIEWER";
  study->Series.push_back(std::move(series));
  vrk::StudyNodes list;
  list.push_back(std::move(study));
  return list;
}

// Takes its own copy to sort and needs at least one time. With 20 runs the median is the 11th
// smallest value and the 95th percentile is the slowest; with 50 runs it is the 48th smallest.
void Report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  const double p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  std::printf("%-52s median %8.2f ms   p95 %8.2f ms   (%zu runs)\n", what, median, p95, ms.size());
}

double Ms(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  vrk::KeepNumbersInTheCLocale();
  // atoi gives 0 for text that is not a number, and the clamp turns that into 1, so neither the
  // series nor the list of times can be empty.
  const int images = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vrk-viewer-bench";
  std::filesystem::create_directories(folder);
  vrk::platform::SetProgramFolder(folder.string() + "/");
  std::vector<std::string> files;
  for (int i = 1; i <= images; ++i) {
    files.push_back((folder / ("ct" + std::to_string(i) + ".dcm")).string());
    // The files stay in the temporary folder and are reused by later runs, outside the timing.
    // After a change to WriteCT, delete the folder, or the old images are measured again.
    if (!std::filesystem::exists(files.back())) WriteCT(files.back(), "1.2.3.1", i);
  }
  const std::string settings = (folder / "bench.ini").string();

  vrk::TViewerFrm viewer(settings, 0);
  std::vector<double> open;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    // The clock is already running while the node list is built, so that small cost is part of the
    // figure.
    viewer.OpenStudy(Study(files, "1.2.3.1"), 0);
    // The rest of the series is still being read in the background at this moment.
    while (viewer.Cell(0) == nullptr || !viewer.Cell(0)->ShowsImage()) app.processEvents(QEventLoop::AllEvents, 1);
    open.push_back(Ms(start));
    viewer.close();
    // Handles what closing left in the event queue now, so that it does not fall into the next
    // run's time.
    app.processEvents();
  }
  char label[96];
  std::snprintf(label, sizeof label, "open to first image, %d x 512^2 CT uncompressed", images);
  Report(label, open);

  viewer.OpenStudy(Study(files, "1.2.3.1"), 0);
  // A maximised window would not keep the size set next, so it is put back to normal first.
  viewer.showNormal();
  viewer.resize(1920, 1080);
  // Background reading would compete with the draws for the processor, so wait for the loaders, up
  // to a minute. Events must still be processed afterwards for the image to appear in the cell.
  viewer.loaders.Pool().WaitIdle(std::chrono::seconds(60));
  while (viewer.Cell(0) == nullptr || !viewer.Cell(0)->ShowsImage()) app.processEvents(QEventLoop::AllEvents, 1);
  app.processEvents();
  for (int layout : {1, 6}) {
    viewer.ApplyLayout(layout);
    app.processEvents();
    // Looked up again after each layout change instead of being kept across it. The events
    // processed just before let the cell take its new size, which the label prints.
    vrk::TChildImage& cell = *viewer.Cell(0);
    std::vector<double> draw;
    // At least 50 draws, even with the default of 20 runs, since a single draw is short and the
    // 95th percentile would otherwise be just the slowest one.
    for (int run = 0; run < std::max(runs, 50); ++run) {
      const auto start = Clock::now();
      // Called directly, not through a paint event, so event handling stays out of the time.
      cell.Draw();
      draw.push_back(Ms(start));
    }
    std::snprintf(label, sizeof label, "draw one cell of %d x %d (%s at 1920 x 1080)", cell.width(), cell.height(),
                  layout == 1 ? "1x1" : "2x3");
    Report(label, draw);
  }
  viewer.close();
  vrk::CloseLog();
  return 0;
}
