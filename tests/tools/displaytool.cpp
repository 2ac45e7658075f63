// A test driver over the display code, for the interop tests:
//   vrk_displaytool values <file> <n> <out>   frame n as the rasters read it (after
//       decoding and Normalizar), raw, into <out>; prints "signed S colour C bits B
//       rows R columns K width W centre L voi V"
//   vrk_displaytool raster <file> <n> <width> <level> <out>   the off-screen raster of
//       frame n at scale 1 with that window (0 keeps the file's), as a binary PGM or PPM
//   vrk_displaytool roi <file> rect|ellipse <x0> <y0> <x1> <y1>   region statistics of
//       frame 0: "mean M sd S count N"
//   vrk_displaytool refline <source> <target>   where the source image's border crosses
//       the target's plane: "found N", then "point x y z pixel column row" each
//   vrk_displaytool waveform <file> <png> <raw>   the ECG drawn as the viewer reads it,
//       saved as PNG, and the first multiplex group's samples, channel after channel
// Exit status 0 on success, 1 when the file could not be read, decoded or written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>
#include <string>

#include "core/dcm_obj.h"
#include "core/decoded_image.h"
#include "core/frame_reader.h"
#include "core/log_writer.h"
#include "display/canvas.h"
#include "display/image_display.h"
#include "display/measurements.h"
#include "display/numeric_locale.h"
#include "display/reference_lines.h"
#include "display/waveform.h"

#include <QGuiApplication>
#include <QImage>

namespace {

bool WriteBytes(const std::string& path, const std::string& head, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

// Reads a file as the viewer does and makes frames 0 to n displayable.
bool LoadFrames(const std::string& path, uint32_t frame, vrk::TImages& image) {
  vrk::DcmObj header;
  if (!vrk::GetDICOMHeader(path, header, image.pixelDataOffset)) return false;
  image.fileName = path;
  image.Read(header);
  for (uint32_t k = 0; k <= frame; ++k) {
    if (!image.LoadFrame(k)) return false;
    image.Normalizar(k);
  }
  return image.FrameReady(frame);
}

int Values(const std::string& path, uint32_t frame, const std::string& out) {
  vrk::TImages image;
  if (!LoadFrames(path, frame, image)) return 1;
  std::printf("signed %d colour %d bits %d rows %d columns %d width %g centre %g voi %d\n",
              image.signedSamples ? 1 : 0, image.colour ? 1 : 0, image.bitsAllocated, image.rows, image.columns,
              double(image.windowWidth), double(image.windowCentre), image.voiLutPresent ? 1 : 0);
  const vrk::FrameRecord& record = image.LFrames[frame];
  if (image.voiLutPresent && !image.colour && image.bitsAllocated == 16) {
    // The VOI LUT's output for every pixel, beside the modality values.
    std::vector<uint8_t> voi;
    for (size_t k = 0; k < size_t{image.rows} * image.columns; ++k) {
      uint16_t word = static_cast<uint16_t>(record[2 * k] | record[2 * k + 1] << 8);
      auto value = static_cast<uint16_t>(image.VOIValue(image.signedSamples ? static_cast<int16_t>(word) : word));
      voi.push_back(static_cast<uint8_t>(value));
      voi.push_back(static_cast<uint8_t>(value >> 8));
    }
    if (!WriteBytes(out + ".voi", "", voi.data(), voi.size())) return 1;
  }
  return WriteBytes(out, "", record.data(), image.DisplayFrameSize()) ? 0 : 1;
}

int Raster(const std::string& path, uint32_t frame, int width, int level, const std::string& out) {
  vrk::ImageDisplay display;
  display.fileName = path;
  vrk::DcmObj header;
  if (!display.CreateRaster(header, 1.0, width, level, frame)) return 1;
  std::string head = std::string(display.colourRaster ? "P6" : "P5") + "\n" + std::to_string(display.width) + " " +
                     std::to_string(display.height) + "\n255\n";
  std::printf("width %d level %d\n", display.windowWidth, display.windowLevel);
  return WriteBytes(out, head, display.raster.data(), display.raster.size()) ? 0 : 1;
}

int Roi(const std::string& path, bool rectangle, int x0, int y0, int x1, int y1) {
  vrk::TImages image;
  if (!LoadFrames(path, 0, image)) return 1;
  vrk::DCMPresentation state;
  state.image = &image;
  double count = 0, deviation = 0;
  double mean = RoiStatistics(state, rectangle, x0, y0, x1, y1, image.signedSamples, 0, count, deviation);
  std::printf("mean %.10f sd %.10f count %.0f\n", mean, deviation, count);
  return 0;
}

int Refline(const std::string& source, const std::string& target) {
  vrk::TImages from, onto;
  vrk::DcmObj header;
  for (auto [path, image] : {std::pair{source, &from}, std::pair{target, &onto}}) {
    vrk::DcmObj set;
    if (!vrk::GetDICOMHeader(path, set, image->pixelDataOffset)) return 1;
    image->fileName = path;
    image->Read(set);
  }
  vrk::DCMPresentation a, b;
  a.image = &from;
  b.image = &onto;
  double n[3], d, points[2][3];
  PlaneNormal(b, n[0], n[1], n[2], d);
  int found = ReferenceLine(a, n[0], n[1], n[2], d, points);
  std::printf("found %d\n", found);
  const vrk::ImagePlane plane = vrk::PlaneOf(onto);
  for (int k = 0; k < found; ++k) {
    std::printf("point %.6f %.6f %.6f", points[k][0], points[k][1], points[k][2]);
    for (int projection = 0; projection < 3; ++projection) {
      int32_t column = 0, row = 0;
      if (vrk::ProjectToPixel(plane, points[k], projection, column, row)) {
        std::printf(" pixel %d %d", column, row);
        break;
      }
    }
    std::printf("\n");
  }
  return 0;
}

int Waveform(int argc, char** argv, const std::string& path, const std::string& png, const std::string& raw) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication application(argc, argv);
  vrk::KeepNumbersInTheCLocale();
  vrk::InstallObjectDrawers();
  vrk::TImages image;
  vrk::DcmObj header;
  if (!vrk::GetDICOMHeader(path, header, image.pixelDataOffset)) return 1;
  image.fileName = path;
  image.Read(header);
  if (image.LFrames.empty()) return 1;
  QImage sheet(image.LFrames[0].data(), image.columns, image.rows, image.columns * 3, vrk::kColourFormat);
  if (!sheet.save(QString::fromStdString(png))) return 1;
  vrk::TStudy study;
  study.Read(header);
  if (study.waveforms.empty()) return 1;
  vrk::TWaveform& waveform = *study.waveforms.front();
  waveform.SplitChannels(40);
  std::ofstream out(raw, std::ios::binary);
  for (const auto& channel : waveform.channels)
    out.write(reinterpret_cast<const char*>(channel->samples.data()),
              static_cast<std::streamsize>(channel->samples.size() * 2));
  std::printf("channels %zu samples %u columns %d rows %d\n", waveform.channels.size(), waveform.numberOfSamples,
              image.columns, image.rows);
  for (const auto& channel : waveform.channels) std::printf("label %s\n", channel->label.c_str());
  return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* log = std::getenv("VRK_TEST_LOG")) vrk::SetLogTarget(log, "", "");
  if (argc == 5 && std::strcmp(argv[1], "values") == 0)
    return Values(argv[2], static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)), argv[4]);
  if (argc == 7 && std::strcmp(argv[1], "raster") == 0)
    return Raster(argv[2], static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)), std::atoi(argv[4]),
                  std::atoi(argv[5]), argv[6]);
  if (argc == 8 && std::strcmp(argv[1], "roi") == 0)
    return Roi(argv[2], std::strcmp(argv[3], "rect") == 0, std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
               std::atoi(argv[7]));
  if (argc == 4 && std::strcmp(argv[1], "refline") == 0) return Refline(argv[2], argv[3]);
  if (argc == 5 && std::strcmp(argv[1], "waveform") == 0) return Waveform(argc, argv, argv[2], argv[3], argv[4]);
  std::fprintf(stderr, "usage: vrk_displaytool values <file> <n> <out> | raster <file> <n> <width> <level> <out> |"
               " roi <file> rect|ellipse <x0> <y0> <x1> <y1> | refline <source> <target> |"
               " waveform <file> <png> <raw>\n");
  return 2;
}
