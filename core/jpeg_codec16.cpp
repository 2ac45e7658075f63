// JPEG codec over the IJG build with 16-bit samples (lossless).
#define VRK_JPEG_NAMESPACE ijg16
#define VRK_JPEG_LIBRARY_HEADER <gdcm-3.0/gdcmjpeg/16/jpeglib.h>
#define VRK_JPEG_ERROR_HEADER <gdcm-3.0/gdcmjpeg/16/jerror.h>
#include "core/jpeg_codec_impl.inc"

namespace vrk {

// `capacity` counts bytes, not samples: at two bytes a sample, one component of 512 by 512 needs
// 524288.
int DecodeJPEG16(const uint8_t* stream, uint8_t* out, uint32_t length, size_t capacity,
                 JpegColour colour, JpegScale* scale) {
  return ijg16::Decode(stream, out, length, capacity, colour, scale);
}

int EncodeJPEG16(int width, int height, int components, const uint16_t* pixels,
                 std::vector<uint8_t>& out) {
  // The last field carries the quality in lossy coding; lossless coding has none, so 0 is passed.
  return ijg16::Encode({width, height, components, pixels, ijg16::Coding::kLossless, 0},
                       out);
}

}  // namespace vrk
