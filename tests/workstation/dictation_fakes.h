#pragma once
// Stand-ins for the dictation's outside world: an audio device that "records" a WAV
// file, a prompt that records what it was asked, and a converter script in the program
// folder that does what a test tells it.
#include <QString>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "workstation/audio_device.h"
#include "workstation/viewer/prompt.h"

namespace vrk::test {

// Records by copying a WAV file: each saved recording is that file.
class WavFileAudio : public AudioDevice {
 public:
  explicit WavFileAudio(std::string source = {}) : source(std::move(source)) {}
  bool OpenLevel() override { return opens; }
  int Level() override { return 42; }
  void CloseLevel() override { ++levelCloses; }
  bool StartRecording() override { return opens; }
  void PauseRecording() override {}
  bool SaveRecording(const std::string& path) override {
    if (!saves) return false;
    std::error_code error;
    std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing, error);
    return !error;
  }
  void CloseRecording() override {}
  bool Play(const std::string& path) override {
    played.push_back(path);
    return std::filesystem::exists(path);
  }
  void StopPlaying() override {}

  std::string source;
  bool opens = true;
  bool saves = true;
  int levelCloses = 0;
  std::vector<std::string> played;
};

class AnsweringPrompt : public Prompt {
 public:
  void ShowMessage(const QString& text) override { messages.push_back(text.toStdString()); }
  bool OkCancel(const QString& caption, const QString& text) override {
    messages.push_back((caption + ": " + text).toStdString());
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::optional<QString> InputBox(const QString&, const QString&, const QString&, bool) override {
    return std::nullopt;
  }
  std::vector<std::string> messages;
  std::deque<bool> answers;
};

// An executable "ffmpeg" in `folder` (the program folder, where the program looks
// first): a shell script with the given body. "$out" is the output file (the argument
// before the final "-y"); each run appends its arguments to calls.txt and copies a
// concat list to list-copy.txt.
inline void WriteConverter(const std::string& folder, const std::string& body) {
  const std::string path = folder + "ffmpeg";
  std::ofstream script(path);
  script << "#!/bin/sh\n"
            "for a in \"$@\"; do prev=\"$last\"; last=\"$a\"; done\n"
            "out=\"$prev\"\n"
            "echo \"$*\" >> \"" << folder << "calls.txt\"\n"
            "case \"$*\" in *concat*) for a in \"$@\"; do case \"$a\" in *list.txt) cp \"$a\" \"" << folder
         << "list-copy.txt\";; esac; done;; esac\n"
         << body << "\n";
  script.close();
  chmod(path.c_str(), 0755);
}

// A converter that writes a small file as every output.
inline const char* kWritingConverter = "printf 'mp4 or wav bytes' > \"$out\"\nexit 0";

}  // namespace vrk::test
