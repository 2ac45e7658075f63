#pragma once
// The file-system image of a disc: ISO 9660 with Joliet, volume "VOLUME", built by
// libisofs from the disc viewer's folder and a job's folder. Files are read from their
// folders while the image is written; nothing is copied beforehand.
#include <memory>
#include <string>

struct burn_source;

namespace vrk {

inline constexpr const char* kVolumeName = "VOLUME";

class DiscImage {
 public:
  DiscImage();
  ~DiscImage();
  DiscImage(const DiscImage&) = delete;
  DiscImage& operator=(const DiscImage&) = delete;

  // Builds the tree: the viewer folder's files and subfolders at the root (each
  // subfolder once, as a tree under its own name), then the job folder's. False, with
  // the reason logged, when an entry is refused.
  bool Create(const std::string& viewerFolder, const std::string& dataFolder);
  // The image's byte stream, made once after Create; the caller owns the reference.
  // Joliet names keep their full length (up to 103 characters), so a 64-character UID
  // with its extension keeps its name.
  ::burn_source* MakeSource();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vrk
