#pragma once
// Paths of files on a medium, from the File IDs of its DICOMDIR. A File ID comes from
// the medium, which may have been made anywhere: its components are joined by "\",
// the name on disk may differ in case (an ISO 9660 volume read without Joliet shows
// names in lower case, some with ";1" or a closing "."), and an odd-length File ID is
// padded with a blank. Nothing a File ID holds may lead outside the medium's folder.
#include <map>
#include <string>
#include <vector>

namespace vrk {

class MediumFolder {
 public:
  // `folder` holds the DICOMDIR; a trailing "/" is optional.
  explicit MediumFolder(std::string folder);

  const std::string& Folder() const { return folder_; }

  // The path of the file that a File ID names: the folder + its components, each
  // matched with the name on disk (the exact name first, then without regard to ASCII
  // case, ";1" or a closing "."). A component that matches nothing is kept as given,
  // so a missing file keeps a path under the folder. Empty when the File ID is unsafe:
  // empty, absolute, with an empty, "." or ".." component or a character other than a
  // letter, digit, "_", "-" or ".", or leading through a link out of the folder.
  std::string Resolve(const std::string& fileID);

  // The components of a File ID ("\" or "/" separated, closing blanks removed); empty
  // when the File ID is unsafe as above.
  static std::vector<std::string> Components(const std::string& fileID);

 private:
  // The name in `directory` that stands for `component`; empty when none does.
  std::string MatchName(const std::string& directory, const std::string& component);
  bool StaysInside(const std::string& path) const;

  std::string folder_;
  std::string canonicalFolder_;
  // Folder listings read for case-blind matching, kept for one load.
  std::map<std::string, std::vector<std::string>> listings_;
};

}  // namespace vrk
