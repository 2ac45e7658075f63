#pragma once
// What the window tests of both programs share: a prompt that a test answers, waits on
// the event loop, and screenshots for people to look at.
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

#include "workstation/viewer/prompt.h"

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

}  // namespace vrk::test
