#pragma once
// Running a command as another user (nobody), as the reader of a medium would: only
// possible where the tests run as root and setpriv is there.
#include <QProcess>
#include <QStringList>

#include <unistd.h>

#include <optional>
#include <string>

#include "platform/process.h"

namespace vrk::test {

// The command's output (stdout and stderr) as user nobody, offscreen, with the
// libraries of its own folder only; nullopt when no other user can be had here.
// `keptRunning`: the command still ran after `waitMs` (it is killed then).
inline std::optional<std::string> AsNobody(const QStringList& command, int waitMs, bool* keptRunning = nullptr) {
  if (::geteuid() != 0 || platform::FindProgram("setpriv").path.empty()) return std::nullopt;
  QProcess process;
  QStringList environment = QProcess::systemEnvironment();
  environment << "QT_QPA_PLATFORM=offscreen" << "QT_DEBUG_PLUGINS=1" << "LD_LIBRARY_PATH=" << "HOME=/nonexistent"
              << "XDG_RUNTIME_DIR=";
  process.setEnvironment(environment);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--"} + command);
  if (!process.waitForStarted(10000)) return std::string("not started");
  const bool ended = process.waitForFinished(waitMs);
  if (keptRunning != nullptr) *keptRunning = !ended;
  if (!ended) {
    process.kill();
    process.waitForFinished();
  }
  return process.readAll().toStdString();
}

// What of a medium user nobody cannot read (files) or enter (folders), one path a
// line; nullopt when no other user can be had here.
inline std::optional<std::string> UnreadableForOthers(const std::string& medium) {
  return AsNobody({"find", QString::fromStdString(medium), "!", "-readable", "-o", "-type", "d", "!", "-executable"},
                  60000);
}

}  // namespace vrk::test
