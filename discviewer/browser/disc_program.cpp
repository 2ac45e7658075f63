/*
 * Starts the program: it sets up Qt, connects the browser window to the viewers and the desktop
 * through DiscServices, and runs the event loop. The callbacks hold references to locals of
 * DiscWinMain, filled in step by step, so they are meant to run only from the event loop.
 * Exceptions end in a message.
 */
#include "discviewer/browser/disc_program.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <exception>
#include <memory>

#include "discviewer/browser/disc_find_form.h"
#include "discviewer/browser/disc_settings.h"
#include "discviewer/browser/disc_viewers.h"
#include "display/numeric_locale.h"
#include "platform/program_folder.h"
#include "platform/system_info.h"
#include "workstation/viewer/header_form.h"
#include "workstation/viewer/prompt.h"
#include "workstation/viewer/slate_style.h"

namespace vrk::disc {

std::string CommandLineArgument(int argc, char** argv) {
  std::string argument;
  for (int k = 1; k < argc; ++k) {
    // Rejoins a folder name split at its blanks: "/media/My" and "Disc" give "/media/My Disc".
    if (k > 1) argument += ' ';
    argument += argv[k];
  }
  return argument;
}

namespace {

void OpenWithDesktop(const std::string& target) {
  const QString text = QString::fromStdString(target);
  // A path is converted as a file, so a "#" or "?" in its name is not read as a part of an
  // address.
  const QUrl url = text.startsWith('/') ? QUrl::fromLocalFile(text) : QUrl(text);
  // Only files and web pages: an address from the settings file names nothing else.
  if (url.isLocalFile() || url.scheme() == "http" || url.scheme() == "https") QDesktopServices::openUrl(url);
}

}  // namespace

int DiscWinMain(int argc, char** argv) {
  QApplication application(argc, argv);
  KeepNumbersInTheCLocale();
  application.setApplicationDisplayName("ZelvaniSoft - Vrkdisc");
  QtPrompt prompt;
  try {
    ApplySlateStyle(application);
    platform::SetPendingEventsHandler([] { QApplication::processEvents(); });
    DiscServices services;
    services.settingsFile = DiscSettingsPath(platform::ExecutablePath());
    services.prompt = &prompt;
    services.openWithDesktop = OpenWithDesktop;
    std::unique_ptr<DiscViewers> viewers;
    TFindForm* browser = nullptr;
    TDICOMHeader* headerWindow = nullptr;
    // headerWindow is captured by reference because it is still null here; it is set before exec.
    services.createViewers = [&viewers, &services, &prompt, &headerWindow] {
      viewers = std::make_unique<DiscViewers>(services.settingsFile, &prompt, headerWindow);
    };
    services.handToViewer = [&viewers, &browser](StudyNodes studies) {
      if (viewers && browser != nullptr) viewers->HandOver(std::move(studies), *browser);
    };
    auto findForm = std::make_unique<TFindForm>(services, CommandLineArgument(argc, argv));
    browser = findForm.get();
    TDICOMHeader header;
    headerWindow = &header;
    findForm->show();
    application.exec();
    platform::SetPendingEventsHandler(nullptr);
    // The viewers were given a pointer to `header`, so they go before it does.
    viewers.reset();
  } catch (const std::exception& exception) {
    prompt.ShowMessage(QString::fromLocal8Bit(exception.what()));
  } catch (...) {
    prompt.ShowMessage("");
  }
  return 0;
}

}  // namespace vrk::disc
