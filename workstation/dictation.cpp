#include "workstation/dictation.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "platform/files.h"
#include "platform/process.h"
#include "reports/mp4_dicom.h"
#include "studydb/find_response.h"
#include "studydb/self_made_object.h"
#include "studydb/study_tree.h"

namespace vrk {

namespace {

void Remove(const std::string& path) {
  std::error_code error;
  std::filesystem::remove(path, error);
}

// One run of the converter; true when it ended on its own with success.
bool RunConverter(std::vector<std::string> arguments, std::chrono::milliseconds limit) {
  arguments.insert(arguments.begin(), {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"});
  const platform::ProcessResult result = platform::RunProcess(arguments, limit);
  if (result.finished && result.exitStatus == 0) return true;
  std::string why = !result.started ? "could not start (error " + std::to_string(result.startError) + ")"
                    : !result.finished ? "killed at its time limit"
                                       : "ended with " + std::to_string(result.exitStatus);
  WriteLog("ERROR, " + platform::JoinCommandLine(arguments) + ": " + why);
  return false;
}

// The WAV file converted into the MP4 file: the sound in AAC, with a picture track of
// its waveform in H.264 High Profile, so that the file is what the video object's
// transfer syntax says it holds.
bool ConvertToMP4(const std::string& wav, const std::string& mp4, std::chrono::milliseconds limit) {
  return RunConverter({"-i", wav, "-filter_complex",
                       "[0:a]showwaves=s=320x240:rate=5:mode=line,format=yuv420p[v]", "-map", "[v]", "-map",
                       "0:a", "-c:v", "libx264", "-profile:v", "high", "-level", "4.1", "-c:a", "aac", mp4, "-y"},
                      limit);
}

// A line of the converter's join list: the path quoted, a quote in it written as the
// list's escape '\'' so that no name can end the quoted text.
std::string ListLine(const std::string& path) {
  return "file '" + ReplaceAll(path, "'", "'\\''") + "'\r\n";
}

bool JoinRecordings(const std::string& workFolder, const std::vector<std::string>& names,
                    std::chrono::milliseconds limit) {
  const std::string list = workFolder + "list.txt";
  std::string lines;
  for (const std::string& name : names) lines += ListLine(workFolder + name + ".wav");
  std::string error;
  bool joined = platform::WriteFileAtomically(list, reinterpret_cast<const uint8_t*>(lines.data()), lines.size(), error);
  if (!joined) WriteLog("ERROR, writing " + list + ": " + error);
  joined = joined && RunConverter({"-f", "concat", "-safe", "0", "-i", list, "-c", "copy",
                                   workFolder + "finalwav.wav", "-y"}, limit);
  Remove(list);
  return joined;
}

}  // namespace

std::chrono::milliseconds ConverterTimeLimit(int64_t recordedSeconds) {
  return std::chrono::seconds(30) + std::chrono::seconds(recordedSeconds < 0 ? 0 : recordedSeconds);
}

bool MakeDictationMP4(const std::string& workFolder, const std::vector<std::string>& names,
                      std::chrono::milliseconds limit, std::string& message) {
  const std::string mp4 = workFolder + "finalmp4.mp4";
  const std::string joined = workFolder + "finalwav.wav";
  // An output left by an earlier run is never taken for this one's.
  Remove(mp4);
  Remove(joined);
  bool converted = false;
  if (names.size() == 1) {
    converted = ConvertToMP4(workFolder + names.front() + ".wav", mp4, limit);
    if (!converted) message = "ERROR, Can't convert to MP4";
  } else if (!names.empty()) {
    if (!JoinRecordings(workFolder, names, limit)) {
      message = "ERROR, can't add WAV files";
    } else {
      converted = ConvertToMP4(joined, mp4, limit);
      if (!converted) message = "ERROR, Can't convert to MP4";
    }
    Remove(joined);
  }
  if (converted && platform::FileExists(mp4)) return true;
  Remove(mp4);  // what a failed run left is no MP4 to store
  if (!message.empty()) message += "\r\n";
  message += "ERROR, TVoiceFrm::SaveClick, Can't create finalmp4";
  return false;
}

bool StoreDictation(const std::string& studyInstanceUID, const std::string& mp4Path, std::string& message,
                    std::string* storedPath) {
  std::vector<uint8_t> stream;
  std::string error;
  if (!platform::ReadWholeFile(mp4Path, stream, error)) {
    message = "ERROR, TVoiceFrm::SaveClick, Can't create finalmp4";
    return false;
  }
  // A dictation belongs to a stored study: one whose texts cannot be found would make a
  // study of its own, without patient.
  const std::string row = QueryStudyData(studyInstanceUID);
  if (row.empty()) {
    message = "ERROR, TVoiceFrm::SaveClick, can't find the study " + studyInstanceUID;
    return false;
  }
  DCMStudy study;
  std::string* fields[] = {&study.PatientID,     &study.PatientName,     &study.PatientBD,
                           &study.PatientSex,    &study.AccessionNumber, &study.StudyDate,
                           &study.StudyDescription, &study.InstitutionName, &study.ReferPhysician,
                           &study.StudyModality};
  for (int32_t i = 0; i < 10; ++i) *fields[i] = GetToken(i + 1, ";", row);
  study.StudyInstanceUID = studyInstanceUID;
  DcmObj dataSet;
  if (!MP42DICOM(stream, study, dataSet)) return false;
  if (!StoreSelfMadeObject(dataSet, "VRK", SelfMadeWrite::NewObject, storedPath)) {
    message = "ERROR, TVoiceFrm::SaveClick, Saving: " + dataSet.GetString(0x0008, 0x0018) + ".dcm";
    WriteLog(message);
    return false;
  }
  return true;
}

Dictation::Dictation(AudioDevice& audio, Prompt& prompt, std::string workFolder)
    : audio_(audio), prompt_(prompt), workFolder_(std::move(workFolder)) {}

bool Dictation::SetUp() {
  RecordTicks = 0;
  RecordNumber = 1;
  VoiceSetupPending = false;
  std::error_code error;
  std::filesystem::create_directories(workFolder_, error);
  if (audio_.OpenLevel()) return true;
  prompt_.ShowMessage("Another application is using the microphone\r\nPlease close it and try again");
  return false;
}

void Dictation::Tick() {
  level = audio_.Level();
  if (!Recording) return;
  ++RecordTicks;
  status = "Recording...";
}

std::string Dictation::ClockText() const {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d", (RecordTicks / 10) / 60, (RecordTicks / 10) % 60);
  return text;
}

bool Dictation::Record() {
  if (!audio_.StartRecording()) {
    prompt_.ShowMessage("Another application is using the microphone\r\nPlease close it and try again");
    return false;
  }
  Recording = true;
  return true;
}

void Dictation::Pause() {
  Recording = false;
  audio_.PauseRecording();
  status = "Paused...";
}

void Dictation::Stop() {
  audio_.PauseRecording();
  const std::string name = "Record" + std::to_string(RecordNumber);
  // A recording whose file could not be written is not listed: the list names only
  // recordings that can be played and sent.
  if (audio_.SaveRecording(WavPath(name)))
    entries.push_back(name + "- " + std::to_string(RecordTicks / 10) + " seconds");
  else
    prompt_.ShowMessage(QString::fromStdString("ERROR, recording WAV: " + WavPath(name)));
  audio_.CloseRecording();
  Recording = false;
  ++RecordNumber;
  status = "Stopped";
  RecordTicks = 0;
}

std::string Dictation::EntryName(const std::string& entry) { return entry.substr(0, entry.find('-')); }

void Dictation::Select(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(entries.size())) return;
  SelectedRecord = EntryName(entries[index]);
  SelectedRecordIndex = index;
}

bool Dictation::Play() {
  if (SelectedRecord.empty()) return false;
  if (audio_.Play(WavPath(SelectedRecord))) return true;
  prompt_.ShowMessage(QString::fromStdString("ERROR, Playing WAV: " + WavPath(SelectedRecord)));
  return false;
}

void Dictation::StopPlaying() { audio_.StopPlaying(); }

void Dictation::Delete() {
  // The entry and the file go together; the selection is gone with them.
  if (SelectedRecordIndex >= 0 && SelectedRecordIndex < static_cast<int32_t>(entries.size()) &&
      EntryName(entries[SelectedRecordIndex]) == SelectedRecord) {
    audio_.StopPlaying();
    entries.erase(entries.begin() + SelectedRecordIndex);
    Remove(WavPath(SelectedRecord));
  }
  SelectedRecord.clear();
  SelectedRecordIndex = -1;
}

bool Dictation::Cancel() {
  if (entries.empty()) return false;
  if (!prompt_.YesNo("WARNING", "All Recordings will be erased\r\nProceed?")) return false;
  DeleteRecordings();
  return true;
}

int64_t Dictation::RecordedSeconds() const {
  int64_t seconds = 0;
  for (const std::string& entry : entries) {
    const std::string number = GetToken(2, " ", entry);
    seconds += std::strtoll(number.c_str(), nullptr, 10);
  }
  return seconds;
}

bool Dictation::Send() {
  if (entries.empty()) return true;
  audio_.StopPlaying();
  std::vector<std::string> names;
  for (const std::string& entry : entries) names.push_back(EntryName(entry));
  std::string message;
  const std::string mp4 = workFolder_ + "finalmp4.mp4";
  bool stored = MakeDictationMP4(workFolder_, names, ConverterTimeLimit(RecordedSeconds()), message) &&
                StoreDictation(studyInstanceUID, mp4, message, &storedPath);
  Remove(mp4);
  if (!stored) {
    // The recordings stay: a dictation is not lost to a converter or a disk that failed.
    if (!message.empty()) prompt_.ShowMessage(QString::fromStdString(message));
    return false;
  }
  DeleteRecordings();
  return true;
}

void Dictation::DeleteRecordings() {
  for (const std::string& entry : entries) Remove(WavPath(EntryName(entry)));
  entries.clear();
  SelectedRecord.clear();
  SelectedRecordIndex = -1;
}

void Dictation::Close() {
  audio_.StopPlaying();
  DeleteRecordings();
  audio_.CloseRecording();
  audio_.CloseLevel();
  Recording = false;
  VoiceSetupPending = true;
}

}  // namespace vrk
