// JPEG codec over the IJG build with 8-bit samples.
#define VRK_JPEG_NAMESPACE ijg8
#define VRK_JPEG_LIBRARY_HEADER <gdcm-3.0/gdcmjpeg/8/jpeglib.h>
#define VRK_JPEG_ERROR_HEADER <gdcm-3.0/gdcmjpeg/8/jerror.h>
#include "core/jpeg_codec_impl.inc"

namespace vrk {

int DecodeJPEG8(const uint8_t* stream, uint8_t* out, uint32_t length, size_t capacity,
                 JpegColour colour, JpegScale* scale) {
  return ijg8::Decode(stream, out, length, capacity, colour, scale);
}

int EncodeJPEG8(int width, int height, int components, const uint8_t* pixels,
                std::vector<uint8_t>& out, int mode) {
  using ijg8::Coding;
  // Any other mode is refused before the encoder runs, so `out` keeps what it held.
  if (mode != 0 && mode != 4) return -1;
  const Coding coding = mode == 0 ? Coding::kLossy : Coding::kLossless;
  // The 90 is handed over in both modes, though only the lossy mode 0 has a quality for it to set.
  return ijg8::Encode({width, height, components, pixels, coding, 90}, out);
}

}  // namespace vrk
