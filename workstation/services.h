#pragma once
// What the windows reach outside themselves, gathered in one record so that tests can
// stand in for each part: the settings file, the message boxes, the DICOM echo and the
// listener, the recorders.
#include <functional>
#include <memory>
#include <string>

#include "media/job_control.h"
#include "studydb/study_tree.h"
#include "workstation/local_listener.h"
#include "workstation/viewer/prompt.h"

namespace vrk {

// A C-ECHO on an association of its own: calling and called AE title, host, port and
// time-out in seconds; true when the node answered with success.
using EchoFunction = std::function<bool(const std::string& callingAET, const std::string& calledAET,
                                        const std::string& host, const std::string& port,
                                        int timeoutSeconds)>;

// Prints the stored film PDF object of the file again (PrintPDF): on paper through the
// print dialog when `paper` is set, else on the DICOM printer; true when it printed.
using PrintPdfFunction = std::function<bool(const std::string& path, bool paper)>;

struct Services {
  std::string settingsFile;  // the one settings file
  Prompt* prompt = nullptr;  // not owned; outlives the windows
  EchoFunction echo;
  std::function<std::unique_ptr<LocalListener>()> createListener;
  PrintPdfFunction printPDF;
  // The recorders and the disc viewer's folder of the medium jobs: by default the
  // optical drives found and the viewer folder of the program folder; the program's
  // come from the settings file (an image recorder, ReadMediaSettings).
  MediaSettings media;
  // The drive type code (platform::DriveTypeCode) of the output drive's root, which
  // decides between recording a disc (5) and copying onto the drive; empty: the type
  // of the volume mounted there.
  std::function<uint32_t(const std::string& root)> driveType;
  // The folder an output drive letter stands for; empty: the volume mounted there
  // (platform::DriveRoot).
  std::function<std::string(char letter)> driveRoot;
};

// The services of the running program: SettingsFilePath(), the given prompt, the
// network's echo and listener, the printing of stored films.
Services ProgramServices(Prompt& prompt);

}  // namespace vrk
