#pragma once
// Where a signer's signature image lies: templates/<name>/<name>.jpg in the program
// folder.
#include <string>

namespace vrk {

// The image's path; empty, with a log line, when the name could leave its folder (a
// separator, "." or "..", a control character).
std::string SignatureImagePath(const std::string& name);

}  // namespace vrk
