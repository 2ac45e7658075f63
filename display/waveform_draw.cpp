// Drawing a waveform: channel layout, the ECG sheet with its grid and header, the
// calibration pulses and traces; and the waveform object's one colour frame.
#include <QPoint>
#include <algorithm>
#include <vector>

#include "core/decoded_image.h"
#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "display/bitmap_helpers.h"
#include "display/canvas.h"
#include "display/waveform.h"

namespace vrk {

void TChannel::Layout(int32_t count, float frequency, float unitPixels, int32_t left, int32_t zeroLine) {
  // Fixes the time scale at 100 pixels a second when unitPixels is 40: 500 Hz gives 500 * 400 /
  // 40000 = 5 samples per pixel.
  samplesPerPixel = frequency * 400 / (unitPixels * 1000);
  divisor = 1;
  // Pixels of deflection per sample step, before the unit is taken into account. At 5 uV a step,
  // correction 1 and 40 pixels, scale is 200 and divisor 1000 / 200 = 5, so a sample of 200 (1 mV)
  // rises 40 pixels. A zero scale leaves divisor at 1, which avoids a division by zero; unknown
  // units also keep 1 and leave the label as it was.
  const float scale = sensitivity * unitPixels * correctionFactor;
  if (units == "uV") {
    if (scale != 0) divisor = 1000 / scale;
    label = source + " 0.5 mV/div";
  } else if (units == "mV") {
    if (scale != 0) divisor = 1 / scale;
    label = source + " 0.5 mV/div";
  } else if (units.find("mm") != std::string::npos) {
    if (scale != 0) divisor = 100 / scale;
    label = source + " 50 mm Hg/div";
  }
  sampleCount = count;
  x = left;
  baseline = zeroLine;
}

void TChannel::Draw(Canvas& canvas) const {
  canvas.SetPenColour(Qt::black);
  canvas.TextOut(x + 5, baseline - 70, label);
  const int unit = static_cast<int>(pixelsPerUnit);
  // The calibration pulse is one unit high and 15 pixels wide, and ends at x + 30, where the trace
  // begins.
  const QPoint pulse[] = {{x, baseline},        {x + 7, baseline},  {x + 7, baseline - unit},
                          {x + 22, baseline - unit}, {x + 22, baseline}, {x + 30, baseline}};
  canvas.Polyline(pulse);
  // Written as a negated comparison so that a NaN is refused along with zero; both values are
  // divisors below.
  if (!(samplesPerPixel > 0) || divisor == 0) return;
  const int64_t count = std::min<int64_t>(sampleCount, static_cast<int64_t>(samples.size()));
  const int64_t limit = static_cast<int64_t>((sampleCount - 50) * double{samplesPerPixel} / 2);
  // With fewer than 50 samples the limit is negative; the clamp makes it 0, which keeps the
  // reserve size valid and leaves the trace as its starting point.
  const int64_t k = std::clamp<int64_t>(limit, 0, sampleCount);
  std::vector<QPoint> trace;
  trace.reserve(static_cast<size_t>(k) + 1);
  trace.emplace_back(x + 30, baseline);
  for (int64_t i = 0; i < k; ++i) {
    // Sample 0 and positions past the stored samples are drawn on the baseline. Canvas y grows
    // downwards, so positive values are subtracted from it.
    const float value = i > 0 && i < count ? samples[static_cast<size_t>(i)] : 0;
    trace.emplace_back(x + 30 + static_cast<int>(i / samplesPerPixel), baseline - static_cast<int>(value / divisor));
  }
  canvas.Polyline(trace);
}

void TWaveform::SplitChannels(float unitPixels) {
  pixelsPerUnit = unitPixels;
  const size_t n = channels.size();
  for (size_t c = 0; c < n; ++c) {
    TChannel& channel = *channels[c];
    channel.samples.assign(numberOfSamples, 0);
    for (size_t s = 0; s < numberOfSamples; ++s) {
      // Samples are interleaved by channel, two bytes each: with 12 channels, sample 2 of channel
      // 3 starts at byte 2 * (12 * 2 + 3) = 54.
      const size_t at = 2 * (n * s + c);
      if (at + 1 >= data.size()) break;  // nothing beyond the data
      // The low byte comes first, and the cast restores the sign: FF FF becomes -1.
      channel.samples[s] = static_cast<int16_t>(data[at] | data[at + 1] << 8);
    }
    channel.pixelsPerUnit = unitPixels;
    channel.samplingFrequency = samplingFrequency;
    // Layout needs the sensitivity, units and correction factor already read. Baselines lie 90
    // pixels apart, so twelve channels run from 190 to 1180 on a sheet 1200 high.
    channel.Layout(static_cast<int32_t>(numberOfSamples), samplingFrequency, unitPixels, 0,
                   190 + 90 * static_cast<int32_t>(c));
  }
}

void TWaveform::Draw(Canvas& canvas) const {
  for (const auto& channel : channels) channel->Draw(canvas);
}

void TStudy::Draw(Canvas& canvas, int width, int height, int grid) const {
  canvas.SetPenColour(Qt::black);
  canvas.SetBrushColour(Qt::white);
  canvas.Rectangle(0, 0, width, height);
  auto lines = [&](const QColor& colour, int across, int down) {
    canvas.SetPenColour(colour);
    // Both steps must be positive, or these loops would not end.
    for (int y = 0; y < height; y += across) canvas.Line(0, y, width, y);
    for (int x = 0; x < width; x += down) canvas.Line(x, 0, x, height);
  };
  lines(QColor(192, 192, 192), grid, grid);
  // Drawn after the light grid so the darker lines stay on top. With a grid of 20 they fall every
  // 40 pixels (1 mV) vertically and every 100 pixels (1 second) horizontally.
  lines(QColor(128, 128, 128), 2 * grid, 5 * grid);
  canvas.SetFontName(kDefaultFontFamily);  // in place of Tahoma
  canvas.SetFontBold(true);
  canvas.SetFontSize(18);
  canvas.SetFontColour(Qt::black);
  canvas.TextOut((width - canvas.TextWidth(institution)) / 2, 5, institution);
  canvas.SetFontSize(10);
  // The size test matters because substr throws when its start lies past the end. "101530" becomes
  // "10:15".
  const std::string time = studyTime.substr(0, 2) + ":" + (studyTime.size() > 2 ? studyTime.substr(2, 2) : "");
  canvas.TextOut(30, 10, "Date: " + DisplayDate(studyDate) + ", " + time);
  canvas.TextOut(30, 30, "Name: " + patientName);
  canvas.TextOut(30, 50, "ID: " + patientID);
  canvas.TextOut(30, 70, "DOB: " + DisplayDate(birthDate));
  canvas.TextOut(30, 90, "Sex: " + sex);
  canvas.TextOut(175, 100, "200 mS/div");
  canvas.SetFontBold(false);
  size_t start = 0;
  for (int i = 0; i < 7 && start < annotations.size(); ++i) {
    size_t end = annotations.find("\r\n", start);
    canvas.TextOut(300, 10 + 20 * i, annotations.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  if (!waveforms.empty()) waveforms.front()->Draw(canvas);
}

bool DrawWaveform(const DcmObj& dataSet, QImage& bitmap) {
  TStudy study;
  study.Read(dataSet);
  if ((study.modality != "ECG" && study.modality != "HD" && study.modality != "AU") || study.waveforms.empty())
    return false;
  TWaveform& waveform = *study.waveforms.front();
  const int64_t height = int64_t{waveform.numberOfChannels} * 100, width = waveform.numberOfSamples / 10;
  if (height < 1 || width < 1 || height > kMaxWaveformSheet || width > kMaxWaveformSheet) {
    WriteLog("ERROR, DrawWaveform, a sheet of " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels is not drawn");
    return false;
  }
  // Every channel's every sample must lie within the data before anything is drawn.
  const uint64_t needed = uint64_t{waveform.channels.size()} * waveform.numberOfSamples * 2;
  // Counts the channels actually read, not numberOfChannels, because SplitChannels interleaves by
  // that count. Twelve channels of 5000 samples need 120000 bytes.
  if (waveform.channels.empty() || needed > waveform.data.size()) {
    WriteLog("ERROR, DrawWaveform, " + std::to_string(waveform.data.size()) + " bytes of waveform data for " +
             std::to_string(waveform.channels.size()) + " channels of " + std::to_string(waveform.numberOfSamples) +
             " samples");
    return false;
  }
  waveform.SplitChannels(40.0f);
  CreateRGBBitmap(bitmap, static_cast<int>(width), static_cast<int>(height), Qt::white);
  Canvas canvas(bitmap);
  study.Draw(canvas, static_cast<int>(width), static_cast<int>(height), 20);
  return true;
}

void ReadWaveform(TImages& image, const DcmObj& dataSet) {
  image.colour = true;
  image.bitsAllocated = 8;
  image.windowCentre = 127;
  image.windowWidth = 255;
  image.photometricInterpretation = "RGB";
  image.samplesPerPixel = 3;
  image.pixelForm = PixelForm::Rgb;
  image.unsupportedReason.clear();
  QImage sheet;
  // DrawWaveform leaves this white pixel in place when it fails, so the image still receives a
  // frame.
  CreateRGBBitmap(sheet, 1, 1, Qt::white);
  DrawWaveform(dataSet, sheet);
  image.AddDisplayFrame(sheet.constBits(), sheet.width(), sheet.height(), sheet.bytesPerLine());
  image.numberOfFrames = 1;
}

void InstallObjectDrawers() { SetWaveformDrawer(&ReadWaveform); }

}  // namespace vrk
