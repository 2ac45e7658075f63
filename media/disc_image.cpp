/*
 * Builds an ISO 9660 image with Joliet names from two folders and offers it as a source that
 * libburn can read. Create must succeed first: it starts libisofs, makes the image and merges the
 * entries of both folders into one root. MakeSource then turns that tree into a stream. Impl owns
 * the image reference and drops it on destruction, also after a Create that failed halfway.
 */
#include <cstdint>
#include <sys/stat.h>

#include <libisofs/libisofs.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/log_writer.h"
#include "media/disc_image.h"
#include "media/media_tables.h"

namespace vrk {

namespace {

bool LibisofsReady() {
  // The library is started once per process, and a failed start is remembered, not retried.
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    ready = iso_init() >= 0;
    if (ready) {
      char none[] = "NEVER", fatal[] = "FATAL", prefix[] = "libisofs: ";
      iso_set_msgs_severities(none, fatal, prefix);
    }
  });
  return ready;
}

}  // namespace

struct DiscImage::Impl {
  IsoImage* image = nullptr;
  ~Impl() {
    if (image != nullptr) iso_image_unref(image);
  }

  bool AddEntry(const std::filesystem::directory_entry& entry) {
    const std::string path = entry.path().string();
    const std::string name = entry.path().filename().string();
    std::error_code error;
    int result = 0;
    // Links must be tested first, since is_directory and is_regular_file follow them to their
    // target.
    if (entry.is_symlink(error)) return true;  // never followed, never copied
    if (entry.is_directory(error)) {
      IsoDir* dir = nullptr;
      result = iso_tree_add_new_dir(iso_image_get_root(image), name.c_str(), &dir);
      if (result >= 0) result = iso_tree_add_dir_rec(image, dir, path.c_str());
    } else if (entry.is_regular_file(error)) {
      result = iso_tree_add_new_node(image, iso_image_get_root(image), name.c_str(), path.c_str(), nullptr);
    } else {
      return true;  // sockets, devices and pipes have no place on a disc
    }
    // libisofs reports errors as negative codes. A name already present in the root is one, so the
    // viewer and data folders can't share a top-level name.
    if (result < 0) {
      WriteLog("ERROR, Failed adding " + path + ", " + iso_error_to_msg(result));
      return false;
    }
    return true;
  }

  // Adds the folder's entries to the root; every entry is tried, the first refusal
  // fails the walk. A missing folder adds nothing.
  bool AddFolder(const std::string& folder, bool logFolders) {
    std::error_code error;
    bool ok = true;
    std::filesystem::directory_iterator it(folder, error), end;
    if (error) return true;
    for (; it != end; it.increment(error)) {
      if (error) return false;
      // AddEntry stands left of && so that it still runs after an earlier entry has failed.
      ok = AddEntry(*it) && ok;
      if (logFolders && it->is_directory(error) && !it->is_symlink(error))
        WriteLog("INFO, Adding Viewer Folder: " + folder + "/" + it->path().filename().string());
    }
    return ok;
  }
};

DiscImage::DiscImage() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr needs the complete Impl type to delete it.
DiscImage::~DiscImage() = default;

bool DiscImage::Create(const std::string& viewerFolder, const std::string& dataFolder) {
  if (!LibisofsReady() || iso_image_new(kVolumeName, &impl_->image) < 0) {
    WriteLog("ERROR, Failed to Create IFileSystemImage Interface");
    return false;
  }
  WriteLog("INFO, Creating File System...");
  // These settings steer the recursive adding of subfolders, so they must precede AddFolder;
  // top-level entries are filtered by AddEntry itself.
  iso_tree_set_follow_symlinks(impl_->image, 0);
  iso_tree_set_ignore_hidden(impl_->image, 0);
  iso_tree_set_ignore_special(impl_->image, 0x0F);
  if (!impl_->AddFolder(viewerFolder, true)) {
    WriteLog("ERROR, Couldn't Add Viewer Folder");
    return false;
  }
  if (!impl_->AddFolder(dataFolder, false)) {
    WriteLog("ERROR, Coulnd't Add Data Folder");
    return false;
  }
  return true;
}

::burn_source* DiscImage::MakeSource() {
  if (impl_->image == nullptr) return nullptr;
  IsoWriteOpts* opts = nullptr;
  if (iso_write_opts_new(&opts, 0) < 0) return nullptr;
  // Level 1 restricts plain ISO names to the short 8.3 form; the Joliet tree carries the long
  // ones, with its usual name and path limits relaxed below.
  iso_write_opts_set_iso_level(opts, 1);
  iso_write_opts_set_joliet(opts, 1);
  iso_write_opts_set_joliet_long_names(opts, 1);
  iso_write_opts_set_joliet_longer_paths(opts, 1);
  iso_write_opts_set_allow_deep_paths(opts, 1);
  ::burn_source* source = nullptr;
  const int result = iso_image_create_burn_source(impl_->image, opts, &source);
  iso_write_opts_free(opts);
  // The options are already freed at this point, on success and failure alike. A null return tells
  // the caller that there is nothing to burn.
  if (result < 0) {
    WriteLog("ERROR, imageResult->get_ImageStream Failed: " + Hex8(result));
    return nullptr;
  }
  return source;
}

}  // namespace vrk
