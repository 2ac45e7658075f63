// Raster allocation and copy-out, and the off-screen entry points that read a file and
// hand out a bitmap or a JPEG of one frame.
#include "display/image_display.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "core/frame_reader.h"
#include "core/jpeg_codec.h"
#include "core/log_writer.h"
#include "display/canvas.h"
#include "platform/files.h"

namespace vrk {

namespace {

constexpr int32_t kOffscreenColumns = 1920;

// The frame number that an export file name carries: "..._mf<n>.jpg".
uint32_t FrameOfJpegName(const std::string& name) {
  size_t marker = name.find("_mf");
  if (marker == std::string::npos) return 0;
  size_t end = name.find(".jpg", marker);
  std::string digits = name.substr(marker + 3, end == std::string::npos ? std::string::npos : end - marker - 3);
  char* stop = nullptr;
  long value = std::strtol(digits.c_str(), &stop, 10);
  // The whole text between the marks must be a number: "a_mf12.jpg" gives 12, while "a_mf.jpg" and
  // "a_mf3b.jpg" fall back to frame 0.
  if (digits.empty() || *stop != '\0' || value < 0) return 0;
  return static_cast<uint32_t>(std::min<long>(value, 0x7FFFFFFF));
}

}  // namespace

void ImageDisplay::Fill(uint8_t value) { std::fill(raster.begin(), raster.end(), value); }

void ImageDisplay::AllocRGB(int32_t newWidth, int32_t newHeight, uint8_t fill) {
  colourRaster = true;
  // Negative sizes are raised to 0 first, since converting them to size_t would ask for an
  // enormous buffer.
  width = std::max(newWidth, 0);
  height = std::max(newHeight, 0);
  raster.assign(size_t(width) * size_t(height) * 3, fill);
}

void ImageDisplay::AllocGray(int32_t newWidth, int32_t newHeight, uint8_t fill) {
  colourRaster = false;
  width = std::max(newWidth, 0);
  height = std::max(newHeight, 0);
  raster.assign(size_t(width) * size_t(height), fill);
}

// Copies only the area that bitmap and raster share; bitmap pixels outside it keep their values,
// and the bitmap is never resized here.
void ImageDisplay::ToBitmap(QImage& bitmap) const {
  const int rows = std::min(bitmap.height(), height), columns = std::min(bitmap.width(), width);
  if (raster.empty() || rows < 1 || columns < 1) return;
  // Raster rows are packed, but QImage pads its rows to four bytes: a grey row of 5 pixels takes 5
  // bytes here and 8 there. Hence the copy goes row by row through scanLine.
  const size_t rasterRow = size_t(width) * (colourRaster ? 3 : 1);
  const QImage::Format format = bitmap.format();
  for (int y = 0; y < rows; ++y) {
    const uint8_t* in = raster.data() + rasterRow * size_t(y);
    uchar* out = bitmap.scanLine(y);
    if (format == kGreyFormat) {
      if (!colourRaster) {
        std::memcpy(out, in, size_t(columns));
      } else {
        for (int x = 0; x < columns; ++x) out[x] = static_cast<uchar>((in[3 * x] + in[3 * x + 1] + in[3 * x + 2]) / 3);
      }
    } else if (format == kColourFormat) {
      if (colourRaster) {
        std::memcpy(out, in, size_t(columns) * 3);
      } else {
        for (int x = 0; x < columns; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
      }
    } else {
      for (int x = 0; x < columns; ++x) {
        const uint8_t* p = colourRaster ? in + 3 * x : in + x;
        bitmap.setPixel(x, y, colourRaster ? qRgb(p[0], p[1], p[2]) : qRgb(p[0], p[0], p[0]));
      }
    }
  }
}

// Loads one frame into a temporary image, settles scale and window, then allocates and samples.
// The old raster is replaced only after all checks have passed, though a failed call may already
// have changed scale. True means that a raster was built, even if ZoomMat found nothing drawable
// and left it black.
bool ImageDisplay::CreateRaster(DcmObj& dataSet, double requestedScale, int32_t requestedWidth,
                                int32_t requestedLevel, uint32_t frame, uint32_t minSide) {
  if (fileName.empty()) {
    WriteLog("ERROR, ImageDisplay::CreateRaster, FileName is empty");
    return false;
  }
  int64_t pixelDataOffset = 0;
  if (!GetDICOMHeader(fileName, dataSet, pixelDataOffset)) {
    WriteLog("ERROR, CreateRaster, Can't GetDICOMHeader");
    return false;
  }
  TImages image;
  image.fileName = fileName;
  image.pixelDataOffset = pixelDataOffset;
  image.Read(dataSet);
  // Kept from before LoadFrame, because a frame decoded smaller changes image.columns and the
  // scale must be corrected by that ratio.
  const uint16_t fullColumns = image.columns;
  // The frame read is the only entry of the temporary image's list.
  if (!image.LoadFrame(frame, minSide)) return false;
  if (image.LFrames.empty() || image.LFrames[0].empty() || image.columns == 0) {
    WriteLog("ERROR, CreateRaster, reading Image data");
    return false;
  }
  image.Normalizar(0);
  if (requestedWidth != 0) image.windowWidth = static_cast<float>(requestedWidth);
  if (requestedLevel != 0) image.windowCentre = static_cast<float>(requestedLevel);

  // For 4000 columns decoded as 1000, a requested scale of 4 becomes 1 below, and the raster is
  // 1000 wide, just as 4000 / 4 would give.
  scale = requestedScale == 0 ? 1.0 : requestedScale;
  // A frame decoded smaller: the scale asked for is that of the full frame.
  if (image.columns != fullColumns && fullColumns > 0) scale *= double(image.columns) / fullColumns;
  // 3000 columns at scale 1 get scale 1.5625 and so a raster 1920 wide; a scale of 2 or more is
  // kept.
  if (image.columns > kOffscreenColumns && scale < 2) scale = double(image.columns) / kOffscreenColumns;
  // The cap of 100000 keeps a tiny scale from overflowing the integer. A negative scale, or one
  // larger than the image side, gives 0 and is rejected below.
  const int32_t newWidth = scale > 0 ? static_cast<int32_t>(std::min(image.columns / scale, 1e5)) : 0;
  const int32_t newHeight = scale > 0 ? static_cast<int32_t>(std::min(image.rows / scale, 1e5)) : 0;
  if (newWidth <= 0 || newHeight <= 0) {
    WriteLog("ERROR, CreateRaster, either width or height are zero");
    return false;
  }
  if (image.colour) {
    // Either value being 0 counts as no window. Width 255 and level 127 then map each sample to
    // itself: (200 - 127) x 255 / 255 + 127 = 200.
    bool none = image.windowWidth == 0 || image.windowCentre == 0;
    windowWidth = none ? 255 : WindowValue(image.windowWidth);
    windowLevel = none ? 127 : WindowValue(image.windowCentre);
    AllocRGB(newWidth, newHeight, 0);
  } else {
    if ((image.windowWidth == 0 && image.windowCentre == 0) || requestedWidth == -1 || requestedLevel == -1) {
      if (image.bitsAllocated == 8) {
        // Nearly the identity: without inversion, 0 maps to 1 and 255 to 254.
        image.windowWidth = 256;
        image.windowCentre = 127;
      } else {
        int32_t estimatedWidth = 0, estimatedLevel = 0;
        // When no estimate can be made, the window values stay as they were, and a width of 0 is
        // caught below.
        if (EstimateWindow(image, 0, false, estimatedWidth, estimatedLevel)) {
          image.windowWidth = static_cast<float>(estimatedWidth);
          image.windowCentre = static_cast<float>(estimatedLevel);
        }
      }
    }
    windowWidth = WindowValue(image.windowWidth);
    // The mapping divides by the width and ZoomMat refuses 0, which a fractional width such as 0.6
    // also becomes when truncated.
    if (windowWidth == 0) windowWidth = 1;
    windowLevel = WindowValue(image.windowCentre);
    AllocGray(newWidth, newHeight, 0);
  }
  // ZoomMat works from the members set above: size, raster kind, scale and window. The index is 0,
  // not `frame`, because the temporary image holds just the one frame.
  ZoomMat(image, 0, 0, 0);
  return true;
}

bool ImageDisplay::CreateBMP(DcmObj& dataSet, QImage& bitmap, const std::string& dicomFile, double requestedScale,
                             int32_t requestedWidth, int32_t requestedLevel, uint32_t frame, uint32_t minSide) {
  fileName = dicomFile;
  if (!CreateRaster(dataSet, requestedScale, requestedWidth, requestedLevel, frame, minSide)) {
    WriteLog("ERROR, ImageDisplay::CreateBMP, CreateRaster failed");
    return false;
  }
  if (raster.empty() && (width == 0 || height == 0)) {
    WriteLog("ERROR, ImageDisplay::CreateBMP, either width or height are 0");
    return false;
  }
  if (raster.empty()) {
    WriteLog("ERROR, ImageDisplay::CreateBMP, data is NULL");
    return false;
  }
  // A new QImage has undefined pixels, but with the raster's exact size ToBitmap overwrites them
  // all. The caller's bitmap is left alone on the failure paths above.
  bitmap = QImage(width, height, colourRaster ? kColourFormat : kGreyFormat);
  ToBitmap(bitmap);
  return true;
}

// Works on the file already named in fileName, so that must be set before the call. Standard
// exceptions are logged and turned into false.
bool ImageDisplay::CreateJPEG(DcmObj& dataSet, std::vector<uint8_t>& stream, double requestedScale,
                              int32_t requestedWidth, int32_t requestedLevel, uint32_t frame) {
  try {
    if (!CreateRaster(dataSet, requestedScale, requestedWidth, requestedLevel, frame)) {
      WriteLog("ERROR, ImageDisplay::CreateJPEG, CreateRaster failed");
      return false;
    }
    if (width == 0 || height == 0) {
      WriteLog("ERROR, ImageDisplay::CreateJPEG, either width or height are 0");
      return false;
    }
    if (raster.empty()) {
      WriteLog("ERROR, ImageDisplay::CreateJPEG, data is NULL");
      return false;
    }
    std::vector<uint8_t> encoded;
    if (EncodeJPEG8(width, height, colourRaster ? 3 : 1, raster.data(), encoded, 0) != 0 || encoded.empty())
      return false;
    // Encoding goes to a local buffer first, so `stream` keeps its old contents whenever the call
    // fails.
    stream = std::move(encoded);
    return true;
  } catch (const std::exception& e) {
    WriteLog(std::string("ERROR, ImageDisplay::CreateJPEG, ") + e.what());
    return false;
  }
}

bool ImageDisplay::CreateJPEG(DcmObj& dataSet, const std::string& dicomFile, const std::string& jpegFile,
                              double requestedScale, int32_t requestedWidth, int32_t requestedLevel, mode_t mode) {
  fileName = dicomFile;
  std::vector<uint8_t> stream;
  std::string error;
  // The frame is chosen by the output name alone: exporting to "x_mf7.jpg" renders frame 7.
  bool made = CreateJPEG(dataSet, stream, requestedScale, requestedWidth, requestedLevel, FrameOfJpegName(jpegFile));
  // Nothing is written unless the encoding succeeded; `error` is then still empty, and the log
  // line below names only the file.
  if (made && platform::WriteFileAtomically(jpegFile, stream.data(), stream.size(), error, mode)) return true;
  WriteLog("ERROR, ImageDisplay::CreateJPEG, failed for " + jpegFile + (error.empty() ? "" : ": " + error));
  return false;
}

}  // namespace vrk
