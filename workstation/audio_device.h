#pragma once
// The sound input and output of the dictation window, behind one small interface so
// that tests record from a WAV file instead of a microphone. One recording at a time:
// started, paused and resumed any number of times, then saved as a WAV file.
#include <memory>
#include <string>

namespace vrk {

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // Opens the input for the level meter; false when there is no input to open.
  virtual bool OpenLevel() = 0;
  // The input level of the last moment, 0 to 100.
  virtual int Level() = 0;
  virtual void CloseLevel() = 0;
  // Starts the recording, or resumes the one paused; false when it cannot start.
  virtual bool StartRecording() = 0;
  virtual void PauseRecording() = 0;
  // Ends the recording and writes what was recorded as a WAV file (16-bit PCM); false
  // when the file could not be written.
  virtual bool SaveRecording(const std::string& path) = 0;
  // Ends the recording without keeping it.
  virtual void CloseRecording() = 0;
  // Plays a WAV file without waiting for its end; false when playing cannot start.
  virtual bool Play(const std::string& path) = 0;
  virtual void StopPlaying() = 0;
};

// The system's default input and output, through Qt Multimedia. Records 16-bit stereo
// at 22050 samples per second where the input takes that, otherwise 16-bit in the
// input's own rate and channels (the same for every recording of a run, so that the
// recordings join without conversion).
std::unique_ptr<AudioDevice> MakeSystemAudio();

// A WAV file of 16-bit little-endian PCM samples, written atomically; false when it
// could not be written.
bool WriteWavFile(const std::string& path, int sampleRate, int channels, const std::string& samples);

}  // namespace vrk
