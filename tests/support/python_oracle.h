#pragma once
// Python (and the pydicom it carries) as an independent oracle, started through the
// program's launcher with an argument vector: paths and texts reach the script as
// they are, never through a shell. The script writes its answer to the file named by
// its first argument.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace vrk::test {

// The answer of `script` run by python3 with `arguments` after the answer file; none
// when python3 is missing, the script fails or it runs longer than a minute.
inline std::optional<std::string> AskPython(const std::string& script,
                                            const std::vector<std::string>& arguments = {}) {
  const std::string python = VRK_PYTHON3;
  if (python.empty() || access(python.c_str(), X_OK) != 0) return std::nullopt;
  TempDir dir;
  const std::string answer = dir.file("answer.txt");
  std::vector<std::string> argv{python, "-c", script, answer};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const platform::ProcessResult result = platform::RunProcess(argv, std::chrono::minutes(1));
  if (!result.finished || result.exitStatus != 0) return std::nullopt;
  std::ifstream in(answer, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The answer's lines, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace vrk::test
