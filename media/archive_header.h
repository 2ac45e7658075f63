#pragma once
// The one read of a file that the folder import copies into the store: its header, up
// to the pixel data, for the registration; the bytes that took are kept and go to the
// copy as they are, so that only the rest (the pixel data, mostly) is copied from the
// file, by the kernel. The header and the copy come from the same open file, so that
// the rows always describe the bytes that were copied.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "platform/unique_fd.h"

namespace vrk {

class ImportedFile {
 public:
  // Opens a regular file (not through a symbolic link); false, with `error`, otherwise.
  bool Open(const std::string& path, std::string& error);
  // Reads the file meta group and the data set's top-level elements before the pixel
  // data into `dataSet`. False when the file is not DICOM Part 10 (`error` empty), or
  // with `error` when it cannot be read, its header is malformed (a value that runs
  // past the end, sequences nested too deep) or its data set is deflated.
  bool ReadHeader(DcmObj& dataSet, std::string& error);
  // Copies the whole file into the new file `destination` (refused when the name
  // exists), unflushed: the bytes read so far, then the rest.
  bool CopyTo(const std::string& destination, std::string& error);

 private:
  platform::UniqueFd file_;
  struct stat info_ {};
  std::vector<uint8_t> head_;  // the file's first bytes, as far as the header took them
};

}  // namespace vrk
