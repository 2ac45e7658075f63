#pragma once
// Paths of files on a medium, from the File IDs of its DICOMDIR. A File ID comes from
// the medium, which may have been made anywhere: its components are joined by "\",
// the name on disk may differ in case (an ISO 9660 volume read without Joliet shows
// names in lower case, some with ";1" or a closing "."), and an odd-length File ID is
// padded with a blank. Nothing a File ID holds may lead outside the medium's folder:
// each step of its path is checked (symbolic links resolved) before anything is listed
// or opened through it.
#include <string>
#include <unordered_map>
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
  // letter, digit, "_", "-" or ".", or with a component that is a link leading out of
  // the folder (or nowhere); no folder beyond such a link is listed.
  std::string Resolve(const std::string& fileID);

  // The folders listed so far for case-blind matching; each is listed once per load.
  size_t FoldersListed() const { return indexes_.size(); }

  // The components of a File ID ("\" or "/" separated, closing blanks removed); empty
  // when the File ID is unsafe as above.
  static std::vector<std::string> Components(const std::string& fileID);

 private:
  // The names of one folder by their lower-case form, as given and without an ISO 9660
  // version or closing "."; the first listed of equal forms stands.
  struct FolderIndex {
    std::unordered_map<std::string, std::string> names;
    std::unordered_map<std::string, std::string> versionless;
  };

  // The name in `directory` (a folder inside the medium) that stands for `component`;
  // empty when none does.
  std::string MatchName(const std::string& directory, const std::string& component);
  // True when the link at `path` leads to something inside the folder.
  bool LeadsInside(const std::string& path) const;

  std::string folder_;
  std::string canonicalFolder_;
  // Folder listings indexed for case-blind matching, kept for one load.
  std::unordered_map<std::string, FolderIndex> indexes_;
};

}  // namespace vrk
