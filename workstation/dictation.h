#pragma once
// The dictation window's logic without its window: the recordings of one dictation,
// each a WAV file in the work folder and one entry of the list, and their sending: the
// recordings joined and converted by ffmpeg into one MP4 file, stored as a video object
// of the study in the database and the image store.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "workstation/audio_device.h"
#include "workstation/viewer/prompt.h"

namespace vrk {

// What the converter gets to do one step of a send: the limit grows with the length of
// the sound, and a converter still running at its limit is killed.
std::chrono::milliseconds ConverterTimeLimit(int64_t recordedSeconds);

// Converts the recordings (WAV files in `workFolder`, by name without ".wav", in list
// order) into workFolder + "finalmp4.mp4": one recording directly, several joined
// first into "finalwav.wav" through the list "list.txt". Each step runs "ffmpeg" (the
// program folder's, else the system's) from an argument vector within `limit`. The
// join list and the joined WAV are removed again; the recordings are kept. False, with
// the message to show in `message`, when no MP4 file was made.
bool MakeDictationMP4(const std::string& workFolder, const std::vector<std::string>& names,
                      std::chrono::milliseconds limit, std::string& message);

// Wraps the MP4 file as a video object of the study with that Study Instance UID (its
// texts from the study database) and stores it as a new object. False, with the
// message to show in `message` (empty when only the log tells why), when nothing was
// stored.
bool StoreDictation(const std::string& studyInstanceUID, const std::string& mp4Path, std::string& message,
                    std::string* storedPath = nullptr);

class Dictation {
 public:
  // The work folder ends in "/".
  Dictation(AudioDevice& audio, Prompt& prompt, std::string workFolder);

  // The set-up of the next activation after creation or close: counters reset, the
  // level meter opened. False (after the warning) when the microphone cannot be opened.
  bool SetUp();
  // One 100 ms tick: the level, and the recording's clock while it runs.
  void Tick();
  std::string ClockText() const;

  bool Record();  // Record or Resume
  void Pause();
  void Stop();    // ends the recording: one more entry in the list
  void Select(int32_t index);
  bool Play();
  void StopPlaying();
  void Delete();
  // Cancel: with recordings, asks, then deletes them. True when the window is to close.
  bool Cancel();
  // Send: true when the dictation was stored (or there was nothing to send) and the
  // window is to close; on a failure the recordings stay, so that Send can be tried
  // again.
  bool Send();
  // The close of the window: the recordings and work files are deleted, the devices
  // closed, and the next activation sets up again.
  void Close();

  // The name ("Record" + n) and WAV file of a list entry.
  static std::string EntryName(const std::string& entry);
  std::string WavPath(const std::string& name) const { return workFolder_ + name + ".wav"; }

  // The window's fields, written by the viewer.
  std::string studyInstanceUID;
  int32_t viewerIndex = 0;
  int32_t activeCell = 0;

  int32_t RecordNumber = 1;
  int32_t RecordTicks = 0;
  bool Recording = false;
  std::string SelectedRecord;
  int32_t SelectedRecordIndex = -1;
  bool VoiceSetupPending = true;
  std::vector<std::string> entries;  // the list: "Record<n>- <s> seconds"
  int32_t level = 0;
  std::string status;  // "Recording...", "Paused...", "Stopped"
  std::string storedPath;  // the file of the last dictation stored

 private:
  void DeleteRecordings();
  int64_t RecordedSeconds() const;

  AudioDevice& audio_;
  Prompt& prompt_;
  std::string workFolder_;
};

}  // namespace vrk
