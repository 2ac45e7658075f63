#pragma once
// dcmtk's tools as peers of our associations: each run logs everything (debug level)
// into a file of its own, which the test reads back and searches for warnings and errors.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/socket.h"
#include "platform/process.h"
#include "support/listening_port.h"
#include "support/temp_dir.h"

namespace vrk::test {

// A loopback port that nothing listened on a moment ago: for a port where nothing should
// answer. A peer that must listen there starts with DcmtkPeer::StartListening.
inline std::string FreePort() {
  Socket probe;
  if (!probe.ListenEphemeral("127.0.0.1")) return "0";
  return std::to_string(probe.LocalPort());
}

class DcmtkPeer {
 public:
  explicit DcmtkPeer(const TempDir& dir, const std::string& name)
      : log_(dir.file(name + ".log")), config_(dir.file(name + ".cfg")) {
    std::ofstream(config_) << "log4cplus.rootLogger = DEBUG, logfile\n"
                              "log4cplus.appender.logfile = log4cplus::FileAppender\n"
                              "log4cplus.appender.logfile.File = " << log_ << "\n"
                              "log4cplus.appender.logfile.ImmediateFlush = true\n"
                              "log4cplus.appender.logfile.layout = log4cplus::PatternLayout\n"
                              "log4cplus.appender.logfile.layout.ConversionPattern = %p: %m%n\n";
  }
  ~DcmtkPeer() { Stop(); }

  // Runs the tool to its end (at most `seconds`).
  platform::ProcessResult Run(std::vector<std::string> argv, int seconds = 30) {
    return platform::RunProcess(WithLog(std::move(argv)), std::chrono::seconds(seconds));
  }
  // Starts a server tool in the background; Stop ends it.
  bool Start(std::vector<std::string> argv) {
    const auto start = platform::StartDetached(WithLog(std::move(argv)));
    pid_ = start.pid;
    return pid_ > 0;
  }
  // Starts a server tool on a free loopback port and waits until the tool itself
  // listens there; `port` is set to it. `argvFor` gives the tool's arguments for a port
  // (writing its configuration first where the port goes there). A port found free can
  // be taken by another test before the tool binds it: then the tool ends, or another
  // program holds the port, and the start is tried again on another port.
  bool StartListening(const std::function<std::vector<std::string>(const std::string& port)>& argvFor,
                      std::string& port) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      port = FreePort();
      if (!Start(argvFor(port))) return false;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid_, nullptr, WNOHANG) != 0) {  // it ended: the port was taken
          pid_ = -1;
          break;
        }
        if (ProcessListensOn(pid_, std::stoi(port))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      Stop();
    }
    port.clear();
    return false;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 50 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, WNOHANG);
    pid_ = -1;
  }

  std::string Log() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }
  // The warning and error lines of the peer's log.
  std::vector<std::string> Complaints() const {
    std::vector<std::string> lines;
    std::istringstream in(Log());
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("WARN: ", 0) == 0 || line.rfind("ERROR: ", 0) == 0 || line.rfind("FATAL: ", 0) == 0)
        lines.push_back(line);
    return lines;
  }

 private:
  std::vector<std::string> WithLog(std::vector<std::string> argv) {
    argv.insert(argv.begin() + 1, {"-lc", config_});
    return argv;
  }
  std::string log_, config_;
  pid_t pid_ = -1;
};

}  // namespace vrk::test
