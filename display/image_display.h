#pragma once
// Rasters of decoded frames: one frame of a TImages sampled with a scale and a pan
// (bilinear, in 1/256-pixel fixed point) and mapped through a window width and level
// into an 8-bit grey or 24-bit colour pixel array; the automatic window of 16-bit
// frames; and the off-screen entry points that read a file and hand out a bitmap or a
// baseline JPEG of one of its frames (thumbnails, export).
#include <sys/types.h>

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "core/decoded_image.h"

namespace vrk {

class ImageDisplay {
 public:
  int32_t width = 0;        // raster width in pixels
  int32_t height = 0;       // raster height in pixels
  int32_t windowWidth = 0;  // must not be 0 when a frame is mapped
  int32_t windowLevel = 0;
  double scale = 1.0;       // source pixels per raster pixel (2.0 shows every second pixel)
  // width x height bytes (grey) or width x height x 3 (colour, R, G, B), rows top to
  // bottom, no padding; empty when there is none.
  std::vector<uint8_t> raster;
  bool colourRaster = false;
  std::string fileName;     // the DICOM file of the off-screen entry points

  // Every raster byte (all three of a colour pixel) set to `value`.
  void Fill(uint8_t value);
  // A new colour or grey raster of that size, filled; sizes below 1 give no raster.
  void AllocRGB(int32_t newWidth, int32_t newHeight, uint8_t fill);
  void AllocGray(int32_t newWidth, int32_t newHeight, uint8_t fill);

  // Fills the raster from frame n of the image with the current scale and window; pan
  // in raster pixels. The raster is first filled with 0; a frame that is not there (or
  // not displayable) leaves it so.
  void ZoomMat(const TImages& image, int32_t panX, int32_t panY, uint32_t frame);
  // The samplers behind ZoomMat: colour, 8-bit grey and 16-bit grey frames.
  void ZoomRGB(const TImages& image, int32_t panX, int32_t panY, uint32_t frame);
  void Zoom8(const TImages& image, int32_t panX, int32_t panY, uint32_t frame);
  void Zoom16(const TImages& image, int32_t panX, int32_t panY, uint32_t frame);

  // Window width and level from the histogram of a 16-bit frame; 8-bit frames and
  // frames that are not there are left alone.
  void AutoWindow(const TImages& image, uint32_t frame);

  // Reads the file named by fileName (its header into `dataSet`), decodes frame n and
  // builds the raster: scale 0 means 1.0, images wider than 1920 columns are reduced to
  // at most 1920; window 0 keeps the file's value, -1 asks for the automatic window.
  // `minSide` above 0 lets the codec decode the frame smaller, down to that many pixels
  // on its larger side (the scale stays that of the full frame): for small rasters.
  bool CreateRaster(DcmObj& dataSet, double requestedScale, int32_t requestedWidth, int32_t requestedLevel,
                    uint32_t frame, uint32_t minSide = 0);
  // CreateRaster of `dicomFile`, copied into `bitmap` (which takes the raster's size).
  bool CreateBMP(DcmObj& dataSet, QImage& bitmap, const std::string& dicomFile, double requestedScale,
                 int32_t requestedWidth, int32_t requestedLevel, uint32_t frame, uint32_t minSide = 0);
  // CreateRaster, then the raster as a baseline JPEG (quality 90; one component for grey,
  // three for colour) in `stream`, which is replaced.
  bool CreateJPEG(DcmObj& dataSet, std::vector<uint8_t>& stream, double requestedScale, int32_t requestedWidth,
                  int32_t requestedLevel, uint32_t frame);
  // The JPEG of `dicomFile` written to `jpegFile` with `mode` (a medium's pictures are
  // for everyone); the frame number is the one between "_mf" and ".jpg" in the JPEG
  // file name, else 0.
  bool CreateJPEG(DcmObj& dataSet, const std::string& dicomFile, const std::string& jpegFile,
                  double requestedScale, int32_t requestedWidth, int32_t requestedLevel, mode_t mode = 0600);

  // Copies the raster into a bitmap of the raster's size: a grey bitmap takes grey bytes
  // (a colour raster its channels' mean), a colour bitmap R, G, B (grey repeated).
  void ToBitmap(QImage& bitmap) const;
};

// The window that a 16-bit frame's histogram suggests (the automatic window of the
// rasters and of the display state). False, with nothing changed, for frames that are not
// 16-bit grey or not there. With `fallbackWhenDark` a frame without pixels or with a mean
// of 0 takes the bins 0 and 256 as its low and high ends.
bool EstimateWindow(const TImages& image, uint32_t frame, bool fallbackWhenDark, int32_t& width,
                    int32_t& level);

// A window value of a TImages (a float from the file) as the integer the rasters use:
// truncated toward zero and held within the 32-bit range.
int32_t WindowValue(float value);

}  // namespace vrk
