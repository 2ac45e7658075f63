#include "workstation/program.h"

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sys/socket.h>
#include <unistd.h>

#include "display/numeric_locale.h"
#include "platform/program_folder.h"
#include "workstation/single_instance.h"
#include "workstation/viewer/slate_style.h"

namespace vrk {
namespace {

// The write end of the pipe that turns a termination signal into a close of the main
// window on the event loop's thread.
int signalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// Closes the main window, as the user would, on SIGTERM, SIGINT or SIGHUP.
void CloseOnTerminationSignals(TFindForm& mainWindow, QObject& owner) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &owner);
  QObject::connect(notifier, &QSocketNotifier::activated, &mainWindow, [&mainWindow] {
    char bytes[16];
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    mainWindow.close();
  });
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace

void CreateForms(const Services& services, ProgramWindows& windows) {
  windows.FindForm = std::make_unique<TFindForm>(services, windows);
  windows.ArchiveForm = std::make_unique<TArchiveForm>();
  windows.Form3 = std::make_unique<TForm3>();
  windows.QSsetup = std::make_unique<TQSsetup>(services);
  windows.DICOMHeader = std::make_unique<TDICOMHeader>();
  // The viewers are made by the main window's start-up, once the event loop runs.
  windows.VoiceFrm = std::make_unique<TVoiceFrm>(services);
  windows.ReportForm = std::make_unique<TReportForm>(services);
}

int WinMain(int argc, char** argv) {
  QApplication application(argc, argv);
  KeepNumbersInTheCLocale();
  application.setApplicationDisplayName("ZelvaniSoft WorkStation");
  QtPrompt prompt;

  SingleInstanceLock instance;
  std::string error;
  switch (instance.Acquire(InstanceLockPath(), error)) {
    case SingleInstanceLock::Result::kAlreadyRunning:
      prompt.ShowMessage("Application is already Running");
      return 0;
    case SingleInstanceLock::Result::kFailed:
      std::fprintf(stderr, "vrkstation: cannot lock %s: %s; running unguarded\n",
                   InstanceLockPath().c_str(), error.c_str());
      break;
    case SingleInstanceLock::Result::kAcquired:
      break;
  }

  ApplySlateStyle(application);
  application.setQuitOnLastWindowClosed(false);
  try {
    const Services services = ProgramServices(prompt);
    ProgramWindows windows;
    CreateForms(services, windows);
    CloseOnTerminationSignals(*windows.FindForm, application);
    windows.FindForm->showMaximized();
    application.exec();
    if (windows.FindForm->WorkLeftRunning()) {
      // The log is closed; what workers still running reach must outlive them.
      std::fflush(nullptr);
      std::_Exit(0);
    }
  } catch (const std::exception& exception) {
    prompt.ShowMessage(QString::fromLocal8Bit(exception.what()));
  } catch (...) {
    prompt.ShowMessage("");
  }
  instance.Release();
  return 0;
}

}  // namespace vrk
