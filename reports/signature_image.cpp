/*
 * Builds a signer's image path by using the name twice, as folder and as file stem, so that one
 * check of the name covers both places.
 */
#include "reports/signature_image.h"

#include "core/log_writer.h"
#include "platform/program_folder.h"

namespace vrk {

std::string SignatureImagePath(const std::string& name) {
  bool safe = !name.empty() && name != "." && name != "..";
  for (char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) safe = false;
  if (!safe) {
    WriteLog("ERROR, SignatureImagePath, the signer's name cannot name a file: " + name);
    return "";
  }
  return platform::ProgramFolder() + "templates/" + name + "/" + name + ".jpg";
}

}  // namespace vrk
