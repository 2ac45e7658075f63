/*
 * Shows modal Qt boxes, or on a platform without a screen writes to standard error and returns the
 * declining answer at once. Each method makes that test first, since a modal box there would wait
 * for a click that cannot come.
 */
#include "workstation/viewer/prompt.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <cstdio>

namespace vrk {
namespace {

bool NobodyToAsk() {
  const QString platform = QGuiApplication::platformName();
  return platform == "offscreen" || platform == "minimal";
}

void ToStandardError(const QString& text) {
  std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  std::fflush(stderr);
}

}  // namespace

void QtPrompt::ShowMessage(const QString& text) {
  if (NobodyToAsk()) return ToStandardError(text);
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text,
                  QMessageBox::Ok);
  // Without this Qt guesses the format, and text that looks like markup would be rendered as rich
  // text.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

bool QtPrompt::OkCancel(const QString& caption, const QString& text) {
  if (NobodyToAsk()) {
    ToStandardError(caption + ": " + text);
    return false;
  }
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Ok | QMessageBox::Cancel);
  box.setTextFormat(Qt::PlainText);
  // Enter pressed without thought therefore declines; YesNo does the same with No.
  box.setDefaultButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Ok;
}

bool QtPrompt::YesNo(const QString& caption, const QString& text) {
  if (NobodyToAsk()) {
    ToStandardError(caption + ": " + text);
    return false;
  }
  // An empty caption is replaced by the application's name.
  QMessageBox box(QMessageBox::Warning, caption.isEmpty() ? QApplication::applicationDisplayName() : caption, text,
                  QMessageBox::Yes | QMessageBox::No);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtPrompt::InputBox(const QString& caption, const QString& prompt,
                                          const QString& defaultText, bool hidden) {
  // Unlike the other boxes this one writes nothing; the caller gets the same result as for Cancel.
  if (NobodyToAsk()) return std::nullopt;
  QInputDialog dialog;
  dialog.setWindowTitle(caption);
  dialog.setLabelText(prompt);
  dialog.setTextValue(defaultText);
  dialog.setTextEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // An empty line confirmed with OK comes back as an empty string, distinct from the nullopt of
  // Cancel.
  return dialog.textValue();
}

}  // namespace vrk
