#include "display/waveform.h"

#include <gtest/gtest.h>

#include <QDir>

#include "core/decoded_image.h"
#include "core/frame_reader.h"
#include "display/canvas.h"
#include "display_fixtures.h"
#include "support/log_capture.h"

namespace vrk {
namespace {

DcmTag Item(const DcmObj& content) {
  DcmTag item;
  DcmObj::EncodeItem(item, 0xFFFE, 0xE000, content);
  return item;
}

DcmTag Sequence(uint16_t group, uint16_t element, std::initializer_list<const DcmObj*> items) {
  DcmObj wrapper;
  for (const DcmObj* content : items) wrapper.Append(Item(*content));
  DcmTag sequence;
  DcmObj::EncodeItem(sequence, group, element, wrapper);
  return sequence;
}

DcmObj Code(const char* value, const char* meaning) {
  DcmObj code;
  code.SetTag(0x0008, 0x0100, value);
  code.SetTag(0x0008, 0x0104, meaning);
  return code;
}

// An ECG of `channels` channels of `samples` samples at 500 Hz in defined-length
// sequences; channel c's sample s is c x 1000 + s % 7, 1 uV a unit; `dataBytes` cuts the
// data (0: whole).
DcmObj Ecg(uint16_t channels, uint32_t samples, size_t dataBytes = 0, const char* modality = "ECG") {
  DcmObj ds;  // implicit VR, as its nested sets are encoded
  ds.SetTag(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.9.1.1");
  ds.SetTag(0x0008, 0x0020, "20130125");
  ds.SetTag(0x0008, 0x0030, "093015");
  ds.SetTag(0x0008, 0x0060, modality);
  ds.SetTag(0x0008, 0x0080, "Cardiology");
  ds.SetTag(0x0010, 0x0010, "DOE^JANE");
  std::vector<DcmObj> channelItems(channels);
  std::vector<const DcmObj*> pointers;
  for (uint16_t c = 0; c < channels; ++c) {
    DcmObj source = Code("5.6.3-9-1", ("Lead " + std::to_string(c + 1)).c_str()), units = Code("uV", "microvolt");
    channelItems[c].Append(Sequence(0x003A, 0x0208, {&source}));
    channelItems[c].SetTag(0x003A, 0x0210, "1");
    channelItems[c].Append(Sequence(0x003A, 0x0211, {&units}));
    channelItems[c].SetTag(0x003A, 0x0212, "1");
    pointers.push_back(&channelItems[c]);
  }
  DcmObj group;
  group.SetTag(0x003A, 0x0004, "ORIGINAL");
  group.Append(DcmTag::FromUS(0x003A, 0x0005, channels));
  group.Append(DcmTag::FromUL(0x003A, 0x0010, samples));
  group.SetTag(0x003A, 0x001A, "500");
  DcmObj channelWrapper;
  for (const DcmObj* item : pointers) channelWrapper.Append(Item(*item));
  DcmTag channelSequence;
  DcmObj::EncodeItem(channelSequence, 0x003A, 0x0200, channelWrapper);
  group.Append(std::move(channelSequence));
  group.Append(DcmTag::FromUS(0x5400, 0x1004, 16));
  std::vector<uint8_t> data;
  for (uint32_t s = 0; s < samples; ++s)
    for (uint16_t c = 0; c < channels; ++c) {
      auto v = static_cast<uint16_t>(c * 1000 + s % 7);
      data.push_back(static_cast<uint8_t>(v));
      data.push_back(static_cast<uint8_t>(v >> 8));
    }
  if (dataBytes != 0) data.resize(dataBytes);
  group.Append(DcmTag(0x5400, 0x1010, static_cast<uint32_t>(data.size()), data.data(), "OW"));
  ds.Append(Sequence(0x5400, 0x0100, {&group}));
  return ds;
}

TEST(Waveform, ReadsDefinedLengthSequences) {
  TStudy study;
  study.Read(Ecg(2, 500));
  ASSERT_EQ(study.waveforms.size(), 1u);
  TWaveform& waveform = *study.waveforms[0];
  EXPECT_EQ(waveform.numberOfChannels, 2);
  EXPECT_EQ(waveform.numberOfSamples, 500u);
  EXPECT_EQ(waveform.samplingFrequency, 500.0f);
  EXPECT_EQ(waveform.bitsAllocated, 16);  // read from defined-length sequences only
  ASSERT_EQ(waveform.channels.size(), 2u);
  EXPECT_EQ(waveform.channels[1]->source, "Lead 2");
  EXPECT_EQ(waveform.channels[1]->units, "uV");
  waveform.SplitChannels(40);
  const TChannel& second = *waveform.channels[1];
  EXPECT_EQ(second.samples[9], 1000 + 2);
  EXPECT_EQ(second.baseline, 280);
  EXPECT_FLOAT_EQ(second.samplesPerPixel, 5.0f);  // 500 Hz: 100 pixels a second
  EXPECT_FLOAT_EQ(second.divisor, 25.0f);         // 1000 uV (1 mV) is 40 pixels
  EXPECT_EQ(second.label, "Lead 2 0.5 mV/div");
}

TEST(Waveform, SheetSizeAndRefusals) {
  QImage sheet;
  ASSERT_TRUE(DrawWaveform(Ecg(12, 5000), sheet));
  EXPECT_EQ(sheet.size(), QSize(500, 1200));
  EXPECT_EQ(sheet.format(), kColourFormat);
  test::LogCapture log;
  QImage untouched(3, 3, kColourFormat);
  EXPECT_FALSE(DrawWaveform(Ecg(2, 500, 1000), untouched));  // 2 x 500 x 2 bytes needed
  EXPECT_TRUE(log.Contains("ERROR, DrawWaveform, 1000 bytes of waveform data for 2 channels of 500 samples"));
  EXPECT_EQ(untouched.size(), QSize(3, 3));
  EXPECT_FALSE(DrawWaveform(Ecg(2, 200000, 4), untouched));  // a sheet 20000 pixels wide
  EXPECT_TRUE(log.Contains("is not drawn"));
  EXPECT_FALSE(DrawWaveform(Ecg(2, 500, 0, "MR"), untouched));  // not a waveform modality
}

// Calibration pulse and trace: a channel of 1 uV units draws 1000 uV 40 pixels above its
// baseline, the height of its pulse.
TEST(Waveform, ChannelDrawing) {
  TChannel channel;
  channel.units = "uV";
  channel.sensitivity = 1;
  channel.correctionFactor = 1;
  channel.pixelsPerUnit = 40;
  channel.samples.assign(400, 1000);
  channel.Layout(400, 500, 40, 0, 100);
  QImage sheet;
  sheet = QImage(200, 160, kColourFormat);
  sheet.fill(Qt::white);
  {
    Canvas canvas(sheet);
    channel.Draw(canvas);
  }
  EXPECT_EQ(sheet.pixel(15, 60), qRgb(0, 0, 0));   // the pulse's top, 40 pixels up
  EXPECT_EQ(sheet.pixel(3, 100), qRgb(0, 0, 0));   // its foot on the baseline
  EXPECT_EQ(sheet.pixel(60, 60), qRgb(0, 0, 0));   // the trace at 1000 uV
  EXPECT_EQ(sheet.pixel(60, 100), qRgb(255, 255, 255));
}

// The 12-lead ECG of pydicom's corpus, read as the viewer reads it: one colour frame of
// the sheet, 1000 x 1200 for 10000 samples at 1000 Hz, saved for viewing.
TEST(Waveform, CorpusElectrocardiogram) {
  InstallObjectDrawers();
  auto image = test::LoadImage(test::CorpusFile("waveform_ecg.dcm"));
  ASSERT_TRUE(image);  // the frame is drawn by Read; LoadImage's frame read adds nothing
  ASSERT_GE(image->LFrames.size(), 1u);
  EXPECT_TRUE(image->colour);
  EXPECT_EQ(image->columns, 1000);
  EXPECT_EQ(image->rows, 1200);
  EXPECT_TRUE(image->FrameReady(0));
  const FrameRecord& frame = image->LFrames[0];
  QImage sheet(frame.data(), image->columns, image->rows, image->columns * 3, kColourFormat);
  QDir().mkpath(VRK_TEST_OUTPUT_DIR);
  ASSERT_TRUE(sheet.save(QString(VRK_TEST_OUTPUT_DIR) + "/ecg_12_lead.png"));
  // Each lead's calibration pulse stands on its baseline (190 + 90 c), 40 pixels (1 mV)
  // high from x = 7 to 22, and its label is written 70 pixels above the baseline.
  auto black = [&](int x, int y) { return sheet.pixel(x, y) == qRgb(0, 0, 0); };
  for (int c = 0; c < 12; ++c) {
    const int baseline = 190 + 90 * c;
    EXPECT_TRUE(black(3, baseline)) << "lead " << c;
    EXPECT_TRUE(black(7, baseline - 20)) << "lead " << c;
    EXPECT_TRUE(black(15, baseline - 40)) << "lead " << c;
    EXPECT_FALSE(black(15, baseline - 44)) << "lead " << c;
    EXPECT_TRUE(black(22, baseline - 20)) << "lead " << c;
    EXPECT_TRUE(black(26, baseline)) << "lead " << c;
    int ink = 0;
    for (int y = baseline - 70; y < baseline - 55; ++y)
      for (int x = 5; x < 60; ++x) ink += qGray(sheet.pixel(x, y)) < 100;
    EXPECT_GT(ink, 30) << "label of lead " << c;
  }

  DcmObj header;
  int64_t offset = 0;
  ASSERT_TRUE(GetDICOMHeader(test::CorpusFile("waveform_ecg.dcm"), header, offset));
  TStudy study;
  study.Read(header);
  ASSERT_EQ(study.waveforms.size(), 2u);
  ASSERT_EQ(study.waveforms[0]->channels.size(), 12u);
  EXPECT_EQ(study.waveforms[0]->channels[0]->units, "uV");
  EXPECT_EQ(study.waveforms[0]->channels[0]->source, "Lead I (Einthoven)");
  EXPECT_NE(study.annotations.find("RITMO SINUSALE\r\n"), std::string::npos);
}

}  // namespace
}  // namespace vrk
