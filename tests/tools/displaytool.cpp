// A test driver over the display code, for the interop tests:
//   vrk_displaytool values <file> <n> <out>   frame n as the rasters read it (after
//       decoding and Normalizar), raw, into <out>; prints "signed S colour C bits B
//       rows R columns K width W centre L voi V"
//   vrk_displaytool raster <file> <n> <width> <level> <out>   the off-screen raster of
//       frame n at scale 1 with that window (0 keeps the file's), as a binary PGM or PPM
// Exit status 0 on success, 1 when the file could not be read, decoded or written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "core/dcm_obj.h"
#include "core/decoded_image.h"
#include "core/frame_reader.h"
#include "core/log_writer.h"
#include "display/image_display.h"

namespace {

bool WriteBytes(const std::string& path, const std::string& head, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

int Values(const std::string& path, uint32_t frame, const std::string& out) {
  vrk::TImages image;
  vrk::DcmObj header;
  if (!vrk::GetDICOMHeader(path, header, image.pixelDataOffset)) return 1;
  image.fileName = path;
  image.Read(header);
  for (uint32_t k = 0; k <= frame; ++k) {
    if (!image.LoadFrame(k)) return 1;
    image.Normalizar(k);
  }
  if (!image.FrameReady(frame)) return 1;
  std::printf("signed %d colour %d bits %d rows %d columns %d width %g centre %g voi %d\n",
              image.signedSamples ? 1 : 0, image.colour ? 1 : 0, image.bitsAllocated, image.rows, image.columns,
              double(image.windowWidth), double(image.windowCentre), image.voiLutPresent ? 1 : 0);
  const vrk::FrameRecord& record = image.LFrames[frame];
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

}  // namespace

int main(int argc, char** argv) {
  if (const char* log = std::getenv("VRK_TEST_LOG")) vrk::SetLogTarget(log, "", "");
  if (argc == 5 && std::strcmp(argv[1], "values") == 0)
    return Values(argv[2], static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)), argv[4]);
  if (argc == 7 && std::strcmp(argv[1], "raster") == 0)
    return Raster(argv[2], static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)), std::atoi(argv[4]),
                  std::atoi(argv[5]), argv[6]);
  std::fprintf(stderr, "usage: vrk_displaytool values <file> <n> <out> | raster <file> <n> <width> <level> <out>\n");
  return 2;
}
