#pragma once
// The message and input boxes of the windows, behind one interface, so that a test
// answers them instead of a person. Texts are shown as plain text.
#include <QString>
#include <optional>

namespace vrk {

class Prompt {
 public:
  virtual ~Prompt() = default;
  // A message with an OK button.
  virtual void ShowMessage(const QString& text) = 0;
  // A question with OK and Cancel; true for OK.
  virtual bool OkCancel(const QString& caption, const QString& text) = 0;
  // A warning with Yes and No; true for Yes. Answered as OkCancel where a prompt has no
  // buttons of its own for it.
  virtual bool YesNo(const QString& caption, const QString& text) { return OkCancel(caption, text); }
  // A line of input; nothing for Cancel. `hidden` shows no typed characters
  // (passwords).
  virtual std::optional<QString> InputBox(const QString& caption, const QString& prompt,
                                          const QString& defaultText, bool hidden) = 0;
};

// The boxes on the screen. On a platform without a screen (offscreen, minimal) nobody
// can answer: messages go to the standard error and questions are answered Cancel.
class QtPrompt : public Prompt {
 public:
  void ShowMessage(const QString& text) override;
  bool OkCancel(const QString& caption, const QString& text) override;
  bool YesNo(const QString& caption, const QString& text) override;
  std::optional<QString> InputBox(const QString& caption, const QString& prompt,
                                  const QString& defaultText, bool hidden) override;
};

}  // namespace vrk
