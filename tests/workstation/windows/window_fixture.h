#pragma once
// What the workstation's window tests share: besides what both programs' window tests
// share, stand-ins for the echo and the listener and a temporary program folder.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/log_writer.h"
#include "core/scp_setup.h"
#include "net/socket.h"
#include "platform/files.h"
#include "platform/program_folder.h"
#include "studydb/display_setup.h"
#include "support/temp_dir.h"
#include "support/text_file.h"
#include "workstation/program.h"
#include "workstation/viewer/window_support.h"

namespace vrk::test {

struct EchoCall {
  std::string calling, called, host, port;
  int timeout;
};

class FakeListener : public LocalListener {
 public:
  struct Record {
    std::vector<std::pair<std::string, std::string>> starts;
    int stops = 0;
    std::string failure;  // non-empty: Start fails with it
  };
  explicit FakeListener(Record& record) : record_(record) {}
  bool Start(const std::string& aet, const std::string& port, std::string& error) override {
    record_.starts.emplace_back(aet, port);
    error = record_.failure;
    return record_.failure.empty();
  }
  bool Stop() override {
    ++record_.stops;
    return true;
  }

 private:
  Record& record_;
};

// A loopback port that nothing listens on once the probe is gone.
inline std::string UnusedPort() {
  Socket probe;
  if (!probe.ListenEphemeral("127.0.0.1")) return "0";
  return std::to_string(probe.LocalPort());
}

// A temporary program folder with its settings file, and the services of a program
// whose prompt, echo and listener the test controls.
class ProgramFixture : public ::testing::Test {
 protected:
  ProgramFixture() {
    platform::SetProgramFolder(dir.folder());
    // The process-wide records start as a new program finds them.
    SetScpSetup(DefaultScpSetup());
    SetPrintSetup(PrintSetup());
    SetPrintCalibration(false);
    SetDisplaySetup(DisplaySetup());
    LogLevel = 0;
    services.settingsFile = dir.file("vrkstation.ini");
    services.prompt = &prompt;
    services.echo = [this](const std::string& calling, const std::string& called,
                           const std::string& host, const std::string& port, int timeout) {
      echoCalls.push_back({calling, called, host, port, timeout});
      return echoAnswer;
    };
    services.createListener = [this] { return std::make_unique<FakeListener>(listener); };
  }
  ~ProgramFixture() override {
    windows.reset();
    CloseLog();
  }

  // Makes the windows and runs the start-up.
  void StartProgram() {
    windows = std::make_unique<ProgramWindows>();
    CreateForms(services, *windows);
    ASSERT_TRUE(WaitFor([this] { return windows->FindForm->Started(); }));
  }

  std::string Log() const {
    std::tm today{};
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &today);
    char name[32];
    std::strftime(name, sizeof name, "logs/%Y%m%d_vrk.log", &today);
    return ReadTextFile(dir.file(name));
  }

  TempDir dir;
  ScriptedPrompt prompt;
  Services services;
  std::vector<EchoCall> echoCalls;
  bool echoAnswer = true;
  FakeListener::Record listener;
  std::unique_ptr<ProgramWindows> windows;
};

}  // namespace vrk::test
