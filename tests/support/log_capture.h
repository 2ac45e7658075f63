#pragma once
// Points the log writer at a private file for one test and reads back what was logged.
#include <fstream>
#include <string>
#include <vector>

#include "core/log_writer.h"
#include "support/temp_dir.h"

namespace vrk::test {

class LogCapture {
 public:
  LogCapture() : file_(dir_.file("test.log")) { SetLogTarget(file_, "", ""); }
  ~LogCapture() { CloseLog(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The messages logged so far, without their time stamps.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    std::ifstream in(file_);
    std::string line;
    while (std::getline(in, line)) out.push_back(line.size() > 10 ? line.substr(10) : line);
    return out;
  }

  bool Contains(const std::string& fragment) const {
    for (const auto& m : Messages())
      if (m.find(fragment) != std::string::npos) return true;
    return false;
  }

  bool Empty() const { return Messages().empty(); }

 private:
  TempDir dir_;
  std::string file_;
};

}  // namespace vrk::test
