#pragma once
// The decoded image of one DICOM object: the attributes that the viewer, its overlay
// texts and measurements, printing and export need, the pixel-module values, window
// and rescale, an optional VOI LUT and the decoded frames. Filled in three steps:
// Read (attributes from a header), LoadFrame (one frame from the file), Normalizar
// (stored values to displayable ones, in place).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/dcm_obj.h"

namespace vrk {

// A VOI lookup table: one byte per entry for 8 bits per entry, else two (little endian).
struct VOILut {
  std::vector<uint8_t> data;
  uint16_t firstMapped = 0;
  uint32_t entries = 0;  // the descriptor's 0 means 65536
  int16_t bits = 0;
  size_t ExpectedSize() const { return bits == 8 ? entries : size_t{2} * entries; }
  // Entries, first mapped value and bits from a LUT Descriptor (three words in the
  // element's byte order); the data is sized for them.
  void SetDescriptor(const DcmTag& descriptor);
  // Takes the LUT Data when it is exactly as long as the descriptor promises.
  bool SetData(const DcmTag& lutData);
};

// One colour table of a PALETTE COLOR image (red, green or blue): entries of 8 or 16
// bits, the first mapped stored value, and the entries as 16-bit values.
struct PaletteTable {
  uint32_t entries = 0;  // the descriptor's 0 means 65536
  int32_t firstMapped = 0;
  int16_t bits = 0;
  std::vector<uint16_t> data;
  bool Complete() const { return entries != 0 && data.size() == entries; }
  // The 8-bit intensity of a stored value: values outside the table take its first or
  // last entry; 16-bit entries are scaled by their top byte.
  uint8_t Map(int32_t stored) const;
};

// How the stored samples of a frame become the displayable ones that the rasters read.
enum class PixelForm {
  Grey,          // MONOCHROME1 and MONOCHROME2
  Rgb,           // RGB, and YCbCr that a decoder turned into RGB
  YbrFull,       // native YBR_FULL: turned into RGB
  YbrFull422,    // native YBR_FULL_422, two pixels in four bytes: turned into RGB
  Palette,       // PALETTE COLOR: indices turned into RGB through the colour tables
  Unsupported,   // refused with a message; the rasters show nothing of it
};

// One decoded frame: rows by columns, row after row. As loaded it holds the stored
// samples; after Normalizar grey frames hold bits allocated / 8 bytes a sample (16-bit
// samples little endian), colour frames 8-bit R, G, B per pixel.
using FrameRecord = std::vector<uint8_t>;

class TImages {
 public:
  TImages() = default;
  TImages(const TImages&) = delete;
  TImages& operator=(const TImages&) = delete;

  // Texts of the object.
  std::string fileName;
  std::string patientName, patientID, patientBirthDate, patientAge, patientSex, patientComments;
  std::string studyDate, studyTime, studyDescription, operatorsName, modelName, manufacturer;
  std::string modality, institutionName, referringPhysician;
  std::string sopClassUID, sopInstanceUID, owningSeriesUID, studyInstanceUID, seriesInstanceUID;
  std::string seriesDescription, transferSyntaxUID, acquisitionTime, contentTime;
  std::string contrastAgent, protocolName, recommendedViewingMode, cineRate, frameTime;
  std::string stationName, accessionNumber, imagePosition, imageOrientation;
  std::string studyID;
  std::string frameOfReferenceUID, convolutionKernel, imageComments, exposure;
  std::string focalSpot, anodeTargetMaterial, bodyPartThickness, compressionForce, viewPosition;
  std::string imageLaterality, photometricInterpretation, calibrationMark, entranceDose;

  // Numbers of the object.
  float sliceThickness = 0, kvp = 0, repetitionTime = 0, echoTime = 0, numberOfAverages = 0;
  float spacingBetweenSlices = 0, reconstructionDiameter = 0, gantryTilt = 0;
  float exposureTime = 0, tubeCurrent = 0, sliceLocation = 0;
  float imagerPixelSpacing[2] = {0, 0};  // row, column
  float pixelSpacing[2] = {0, 0};        // row, column
  int32_t seriesNumber = 0, acquisitionNumber = 0, instanceNumber = 0;
  int32_t numberOfFrames = 1, frameRate = 10;

  // Pixel module, window and rescale.
  bool colour = false;     // 3 samples a pixel
  bool inverted = false;   // MONOCHROME1
  int16_t planarConfiguration = 0;
  uint16_t rows = 0, columns = 0, bitsAllocated = 0;
  int16_t pixelRepresentation = 0, intensitySign = 0;
  uint16_t samplesPerPixel = 1;
  bool samplesPerPixelGiven = false;
  uint16_t bitsStored = 0, highBit = 0;  // 0: as bits allocated
  bool highBitGiven = false;
  PixelForm pixelForm = PixelForm::Grey;
  std::string unsupportedReason;  // why the frames cannot be shown (PixelForm::Unsupported)
  PaletteTable palette[3];        // red, green, blue of a PALETTE COLOR image
  float windowCentre = 0, windowWidth = 0, rescaleIntercept = 0, rescaleSlope = 0;
  // The rescale as the file writes it, in double precision: modality values are computed
  // with it (a slope of 0.37 is not the float nearest to it), as long as the float fields
  // above still hold the same values.
  double rescaleInterceptText = 0, rescaleSlopeText = 0;

  std::unique_ptr<VOILut> voiLut;
  bool voiLutPresent = false;
  bool signedSamples = false;
  bool lossy = false;
  // Published by the loader thread with release once attributes and frame 0 are complete;
  // the window thread reads it with acquire before it touches the image.
  std::atomic<bool> loaded{false};
  bool frameVOISeen = false;

  std::vector<FrameRecord> LFrames;
  int64_t pixelDataOffset = 0;  // of the Pixel Data element's header; 0 when none

  // Fills the attributes from a header (no pixel data needed).
  void Read(const DcmObj& dataSet);
  // Stores one top-level element into its field; others are ignored.
  void ReadTag(const DcmTag& tag);
  // Reads a VOI LUT from the nested data set of a defined-length LUT sequence; true when
  // a table was read whole.
  bool ReadLUT(VOILut& lut, const DcmObj& sequence);
  // Window centre and width from a defined-length Shared Functional Groups Sequence.
  void ReadTomoWL(const DcmObj& sequence);
  // Appends frame n to LFrames; false when it cannot be read or decoded. With `minSide`
  // the frame is decoded at the least size its codec offers whose larger side keeps at
  // least that many pixels, and rows and columns become that size: only for an image
  // made to draw a small copy (GetDICOMFrameReduced).
  bool LoadFrame(uint32_t frame, uint32_t minSide = 0);
  // Stored values of frame n to displayable values, in place.
  void Normalizar(uint32_t frame);

  // The walk of one element of Read at top level, and at depth above 0.
  void ReadTopLevel(const DcmTag& tag, bool explicitVR, bool pixelDataSeen);
  void ReadNested(const DcmTag& tag);
  void ReadTomoWLAt(const DcmObj& sequence, int depth);
  void ApplyProjectionRule();
  // Grey frames: stored values to modality values (masked, rescaled and clamped to the
  // 16-bit range the image's values take). The frames keep modality values, which the
  // measurements read; a VOI LUT is applied by the rasters (VOIValue), and
  // NormaliseWithLut only sets the window of its output.
  void NormaliseWithRescale(FrameRecord& frame, size_t pixels);
  void NormaliseWithLut(FrameRecord& frame, size_t pixels);
  // A modality value through the VOI LUT (the value itself when there is none).
  int32_t VOIValue(int32_t modality) const;
  // Appends a frame that already holds displayable values: `height` rows of `width` x 3
  // bytes (R, G, B), `stride` bytes apart; rows and columns become the frame's. Drawn
  // waveforms and reports are stored so.
  void AddDisplayFrame(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride);

  // Bytes of one frame as the frame reader delivers it; 0 when rows, columns or bits
  // allocated are missing. Colour frames hold 3 samples a pixel (native YBR_FULL_422 two
  // samples), palette colour frames one.
  uint64_t FrameSize() const;
  // Samples a pixel of the stored frames (3 for colour, 1 for grey and palette colour).
  uint16_t StoredSamples() const;
  // Bytes of one frame after Normalizar: rows x columns x 3 for colour, rows x columns x
  // bits allocated / 8 for grey; 0 when the frames cannot be shown.
  uint64_t DisplayFrameSize() const;
  // True when frame n has gone through Normalizar and holds DisplayFrameSize() bytes, and
  // is not a preview: only such frames are read by the statistics and measurements.
  bool FrameReady(uint32_t frame) const;
  // FrameReady, or frame 0 displayable as a preview: what the rasters and the window
  // estimate may read.
  bool FrameDrawable(uint32_t frame) const;

  // A large first frame is shown first as a preview: frame 0 decoded at a reduced size
  // (larger side at least `minSide`, where the codec allows) and enlarged to the image's
  // own rows and columns, normalised, so that it lies exactly where the full frame will.
  // The loader calls it in place of LoadFrame(0) + Normalizar(0), before it publishes
  // `loaded`. True when frame 0 is there; `preview` tells whether it is a preview (false
  // when the codec gave the whole frame).
  bool LoadPreviewFrame(uint32_t minSide);
  // The loader, after `loaded`: the full frame 0, normalised, for TakeFullFrame.
  void OfferFullFrame(FrameRecord frame);
  // The window thread, before it draws: a full frame offered replaces the preview. True
  // when it did.
  bool TakeFullFrame();
  // Frame 0 is a preview (set before `loaded` is published; after that read and cleared
  // on the window thread only).
  bool preview = false;

  // The stored values of 16-bit grey samples: bits above Bits Stored masked, signed
  // values sign-extended; and the range that the modality values take.
  int32_t StoredValue(uint16_t raw) const;
  void ModalityRange(int64_t& low, int64_t& high) const;
  // The slope and intercept of the modality values (0 slope: none).
  double ModalitySlope() const;
  double ModalityIntercept() const;

 private:
  void ClassifyPixels();
  void ReadPalette(const DcmTag& tag);
  bool NormaliseColour(FrameRecord& frame, size_t pixels);
  std::vector<bool> normalised_;  // frames that went through Normalizar
  std::mutex fullFrameLock_;      // the full frame 0 on its way from the loader
  FrameRecord fullFrame_;
  std::atomic<bool> fullFrameWaiting_{false};
};

// Drawers of objects without pixel data, which Read hands such objects to: structured
// reports and ECG waveforms become colour frames. The drawing layers install them once at
// start (reports/sr_image.h: InstallReportDrawers, display/waveform.h: ReadWaveform);
// without one such objects keep no frame.
using ObjectDrawer = void (*)(TImages& image, const DcmObj& dataSet);
void SetStructuredReportDrawer(ObjectDrawer drawer);
void SetWaveformDrawer(ObjectDrawer drawer);

// Copies `length` bytes into a new buffer held by the cell; the length (0: no buffer).
int32_t CopyBuffer(FrameRecord& cell, const uint8_t* source, uint32_t length);

// Writes the document of an Encapsulated PDF object, or the video of an MPEG-2 or
// MPEG-4 object, into `folder` as its SOP Instance UID + ".pdf", ".mpg" or ".mp4", and
// opens it with the desktop's viewer. The path of the written file, or empty when
// nothing was written (no such content, an unsafe UID, a write failure).
std::string OpenEncapsulated(const DcmObj& dataSet, const std::string& sopClassUID,
                             const std::string& folder);

}  // namespace vrk
