// JPEG codec over the IJG build with 12-bit samples (lossy, extended).
#define VRK_JPEG_NAMESPACE ijg12
// The shared implementation takes its library headers and namespace from these macros, so they
// must be defined before it is included.
#define VRK_JPEG_LIBRARY_HEADER <gdcm-3.0/gdcmjpeg/12/jpeglib.h>
#define VRK_JPEG_ERROR_HEADER <gdcm-3.0/gdcmjpeg/12/jerror.h>
#include "core/jpeg_codec_impl.inc"

namespace vrk {

int DecodeJPEG12(const uint8_t* stream, uint8_t* out, uint32_t length, size_t capacity,
                 JpegColour colour, JpegScale* scale) {
  return ijg12::Decode(stream, out, length, capacity, colour, scale);
}

int EncodeJPEG12(int width, int height, int components, const uint16_t* pixels,
                 std::vector<uint8_t>& out) {
  // The last field is the quality, fixed at 75 here: callers have no way to choose it.
  return ijg12::Encode({width, height, components, pixels, ijg12::Coding::kLossy, 75}, out);
}

}  // namespace vrk
