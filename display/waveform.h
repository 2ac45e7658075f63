#pragma once
// ECG waveforms drawn as images: the waveform module read into a TStudy with its
// multiplex groups (TWaveform) and channels (TChannel), drawn on an ECG-paper sheet with a
// patient header, 100 pixels a second and 40 pixels a millivolt.
#include <QImage>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "core/decoded_image.h"

namespace vrk {

class Canvas;

class TChannel {
 public:
  std::string label;            // source + scale, set by Layout
  int32_t x = 0;                // left edge of the drawing
  int32_t baseline = 0;         // y of the zero line
  float samplesPerPixel = 0;
  float divisor = 1;            // sample value per pixel of deflection
  int32_t sampleCount = 0;
  float pixelsPerUnit = 0;
  float samplingFrequency = 0;
  std::vector<int16_t> samples;
  std::string source;           // Code Meaning of the Channel Source Sequence
  float sensitivity = 0;
  std::string units;            // Code Value of the Channel Sensitivity Units Sequence
  float correctionFactor = 0;
  float channelBaseline = 0;
  int16_t bitsStored = 0;

  void Layout(int32_t count, float frequency, float unitPixels, int32_t left, int32_t zeroLine);
  void Draw(Canvas& canvas) const;
};

class TWaveform {
 public:
  float pixelsPerUnit = 0;
  std::string originality;
  uint16_t numberOfChannels = 0;
  uint32_t numberOfSamples = 0;
  float samplingFrequency = 0;
  uint16_t bitsAllocated = 0;
  std::vector<uint8_t> data;  // 16-bit samples, channels interleaved
  std::vector<std::unique_ptr<TChannel>> channels;

  // The channels' samples out of the multiplexed data (never beyond it), and their layout.
  void SplitChannels(float unitPixels);
  void Draw(Canvas& canvas) const;
};

class TStudy {
 public:
  std::string sopClassUID, patientName, patientID, birthDate, sex, studyDate, studyTime, modality, institution;
  std::string annotations;  // every Unformatted Text Value, each followed by CR LF
  std::vector<std::unique_ptr<TWaveform>> waveforms;

  // Reads the waveform module from a data set (or the nested set of an annotation item).
  void Read(const DcmObj& dataSet, int depth = 0);
  // The sheet: white paper, the grid (step in pixels), the header and the first waveform.
  void Draw(Canvas& canvas, int width, int height, int grid) const;

  // What the flat walk of Read is in the middle of.
  TWaveform* currentWaveform = nullptr;
  std::unique_ptr<TWaveform> openWaveform;
  TChannel* currentChannel = nullptr;
  std::unique_ptr<TChannel> openChannel;
  bool waveformPart = false, channelPart = false, sourcePending = false, unitsPending = false;
};

// Readers of a defined-length Waveform Sequence and Channel Definition Sequence, and the
// Code Value and Code Meaning of a code sequence.
void ReadWaveformSequence(TStudy& study, const DcmObj& sequence, int depth = 0);
void ReadChannelSequence(TWaveform& waveform, const DcmObj& sequence, int depth = 0);
bool FindCodeTexts(const DcmObj& sequence, std::string& codeValue, std::string& codeMeaning, int depth = 0);

// The largest sheet drawn, in either direction: a waveform whose channels or samples ask
// for more is not drawn.
inline constexpr int kMaxWaveformSheet = 16384;

// Reads the waveform object and draws its first multiplex group into `bitmap` (which
// takes the sheet's size); false, with the bitmap unchanged, for an object of another
// modality, without a waveform, too large, or whose data is shorter than its channels
// and samples need.
bool DrawWaveform(const DcmObj& dataSet, QImage& bitmap);

// Draws an ECG waveform object into the decoded image's one colour frame (24-bit, the
// sheet of DrawWaveform; a white pixel when nothing can be drawn): the waveform drawer
// that TImages::Read hands ECG objects to.
void ReadWaveform(TImages& image, const DcmObj& dataSet);

// Installs the drawers of objects without pixel data into the decoded images of core:
// ECG waveforms (ReadWaveform). Call once at start, before images are read.
void InstallObjectDrawers();

}  // namespace vrk
