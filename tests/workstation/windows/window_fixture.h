#pragma once
// What the window tests share: a prompt that a test answers, stand-ins for the echo
// and the listener, a temporary program folder, and screenshots for people to look at.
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

namespace vrk::test {

class ScriptedPrompt : public Prompt {
 public:
  void ShowMessage(const QString& text) override { messages.push_back(text); }
  bool OkCancel(const QString& caption, const QString& text) override {
    messages.push_back(caption + ": " + text);
    if (okCancelAnswers.empty()) return false;
    const bool answer = okCancelAnswers.front();
    okCancelAnswers.pop_front();
    return answer;
  }
  std::optional<QString> InputBox(const QString& caption, const QString& prompt,
                                  const QString& defaultText, bool hidden) override {
    messages.push_back(caption + ": " + prompt);
    hiddenInputs.push_back(hidden);
    if (inputs.empty()) return std::nullopt;
    const std::optional<QString> answer = inputs.front();
    inputs.pop_front();
    return answer;
  }
  QString Last() const { return messages.empty() ? QString() : messages.back(); }

  std::vector<QString> messages;
  std::deque<bool> okCancelAnswers;
  std::deque<std::optional<QString>> inputs;
  std::vector<bool> hiddenInputs;
};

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

// Lets posted events run until the condition holds or the time is up.
inline bool WaitFor(const std::function<bool()>& condition, int milliseconds = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > milliseconds) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Saves what a window shows as PNG under the build folder, for people to look at.
inline void SaveScreenshot(QWidget& window, const std::string& name) {
  QDir().mkpath(VRK_SCREENSHOT_DIR);
  const QString path = QString::fromStdString(std::string(VRK_SCREENSHOT_DIR) + "/" + name + ".png");
  EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
}

// Runs `action` once the next modal dialog's event loop runs, from a timer.
inline void WhenModal(std::function<void(QWidget&)> action) {
  QTimer::singleShot(0, [action = std::move(action)] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    action(*modal);
  });
}

// Runs `action` once `window` shows, from a timer: for a window shown modally, inside
// its loop, where a test looks at it and closes it.
inline void WhenShown(QWidget& window, std::function<void()> action) {
  auto* timer = new QTimer(&window);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, &window, action = std::move(action)] {
    if (!window.isVisible()) return;
    timer->stop();
    const std::function<void()> run = action;
    timer->deleteLater();
    run();
  });
  timer->start();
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
