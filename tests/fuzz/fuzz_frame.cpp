// Fuzz target: a file read the way the viewer reads it: its header up to the pixel
// data, the image attributes, then its first frames straight from the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/frame_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("fuzz-frame", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  vrk::DcmObj header;
  int64_t offset = 0;
  if (vrk::GetDICOMHeader(path, header, offset)) {
    vrk::TImages image;
    image.fileName = path;
    image.pixelDataOffset = offset;
    image.Read(header);
    // Frames of a fuzzed size: the reader refuses what it cannot hold.
    if (image.FrameSize() <= (16u << 20)) {
      for (uint32_t n = 0; n < 3 && image.LoadFrame(n); ++n) image.Normalizar(n);
    }
  }
  std::string date, name, uid;
  vrk::ProbeDICOMFile(path, date, name, uid);
  close(fd);
  return 0;
}
