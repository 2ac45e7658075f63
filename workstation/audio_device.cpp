/*
 * Captures 16-bit sound through Qt Multimedia, meters it, gathers it in memory and writes it out
 * as a WAV file. Opening the level meter starts the one input stream; its blocks go through
 * ReadInput, which refreshes the level and appends them to the sample buffer only while recording.
 * Pausing therefore just clears a flag, and resumed stretches run on in the same buffer until
 * saving or closing empties it.
 */
#include "workstation/audio_device.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/files.h"

namespace vrk {

namespace {

// Low byte first whatever the host's byte order: 22050 (0x5622) in four bytes becomes 22 56 00 00.
void PutLE(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The largest sample magnitude of 16-bit samples, as 0 to 100.
int PeakLevel(const char* data, qint64 size) {
  int peak = 0;
  // An odd last byte is skipped, and an empty block gives level 0.
  for (qint64 i = 0; i + 1 < size; i += 2) {
    int16_t sample;
    std::memcpy(&sample, data + i, 2);
    peak = std::max(peak, std::abs(static_cast<int>(sample)));
  }
  // Widened to int before abs, -32768 gives 32768 and so exactly 100; 16384 gives 50.
  return peak * 100 / 32768;
}

class QtAudioDevice : public AudioDevice {
 public:
  bool OpenLevel() override {
    if (source_) return true;
    const QAudioDevice input = QMediaDevices::defaultAudioInput();
    if (input.isNull()) return false;
    QAudioFormat format;
    format.setSampleRate(22050);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!input.isFormatSupported(format)) {
      // The fallback keeps the input's own rate and channels but still insists on 16-bit samples,
      // since PeakLevel and the WAV header both count two bytes per sample.
      format = input.preferredFormat();
      format.setSampleFormat(QAudioFormat::Int16);
      if (!input.isFormatSupported(format)) return false;
    }
    format_ = format;
    source_ = std::make_unique<QAudioSource>(input, format_);
    stream_ = source_->start();
    if (stream_ == nullptr || source_->error() != QAudio::NoError) {
      source_.reset();
      stream_ = nullptr;
      return false;
    }
    QObject::connect(stream_, &QIODevice::readyRead, [this] { ReadInput(); });
    return true;
  }

  int Level() override { return level_; }

  void CloseLevel() override {
    if (source_) source_->stop();
    source_.reset();
    stream_ = nullptr;
    level_ = 0;
  }

  bool StartRecording() override {
    if (!source_ && !OpenLevel()) return false;
    recording_ = true;
    return true;
  }

  void PauseRecording() override { recording_ = false; }

  bool SaveRecording(const std::string& path) override {
    recording_ = false;
    const bool written = WriteWavFile(path, format_.sampleRate(), format_.channelCount(), samples_);
    // The buffer is emptied even when the write failed, so the next recording never starts with
    // old sound.
    samples_.clear();
    return written;
  }

  void CloseRecording() override {
    recording_ = false;
    samples_.clear();
  }

  bool Play(const std::string& path) override {
    if (!player_) {
      player_ = std::make_unique<QMediaPlayer>();
      output_ = std::make_unique<QAudioOutput>();
      player_->setAudioOutput(output_.get());
    }
    if (!platform::FileExists(path)) return false;
    player_->setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
    player_->play();
    return player_->error() == QMediaPlayer::NoError;
  }

  void StopPlaying() override {
    if (player_) player_->stop();
  }

 private:
  void ReadInput() {
    const QByteArray bytes = stream_->readAll();
    level_ = PeakLevel(bytes.constData(), bytes.size());
    if (recording_) samples_.append(bytes.constData(), static_cast<size_t>(bytes.size()));
  }

  QAudioFormat format_;
  std::unique_ptr<QAudioSource> source_;
  QIODevice* stream_ = nullptr;  // owned by source_
  // Declared before player_, hence destroyed after the player that uses it.
  std::unique_ptr<QAudioOutput> output_;
  std::unique_ptr<QMediaPlayer> player_;
  std::string samples_;
  bool recording_ = false;
  int level_ = 0;
};

}  // namespace

std::unique_ptr<AudioDevice> MakeSystemAudio() { return std::make_unique<QtAudioDevice>(); }

bool WriteWavFile(const std::string& path, int sampleRate, int channels, const std::string& samples) {
  constexpr uint32_t kHeader = 44;
  // The size fields hold 32 bits, so header and samples must fit together. The channel check also
  // keeps the frame size below from being zero.
  if (sampleRate <= 0 || channels <= 0 || samples.size() > std::numeric_limits<uint32_t>::max() - kHeader)
    return false;
  const size_t frame = static_cast<size_t>(channels) * 2;  // whole sample frames only
  // In stereo a frame is 4 bytes, so 10 bytes of samples are written as 8.
  const uint32_t data = static_cast<uint32_t>(samples.size() - samples.size() % frame);
  std::string header = "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 8 bytes of samples give 44.
  PutLE(header, data + kHeader - 8, 4);
  header += "WAVEfmt ";
  PutLE(header, 16, 4);
  PutLE(header, 1, 2);  // PCM
  PutLE(header, static_cast<uint32_t>(channels), 2);
  PutLE(header, static_cast<uint32_t>(sampleRate), 4);
  // Bytes per second, 88200 for stereo at 22050; the next field is bytes per frame, here 4.
  PutLE(header, static_cast<uint32_t>(sampleRate * channels * 2), 4);
  PutLE(header, static_cast<uint32_t>(channels * 2), 2);
  PutLE(header, 16, 2);
  header += "data";
  PutLE(header, data, 4);
  std::string error;
  return platform::WriteFileAtomically(
      path, {{reinterpret_cast<const uint8_t*>(header.data()), header.size()},
             {reinterpret_cast<const uint8_t*>(samples.data()), data}},
      error);
}

}  // namespace vrk
