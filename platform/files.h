#pragma once
// Whole-file reads and safe whole-file replacement, and the names a file is written
// under before it is renamed into place.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

struct stat;

namespace vrk::platform {

// The permissions of what a copy or a write makes. The workstation's own files are
// owner-only; a medium (a disc, an output drive) is made for whoever reads it, the
// patient or a referring doctor, and its programs must run for them.
struct CreationModes {
  mode_t folder;
  mode_t file;
  mode_t program;  // a copy of a file that its owner may execute
};
inline constexpr CreationModes kOwnerOnlyModes{0700, 0600, 0700};
inline constexpr CreationModes kMediumModes{0755, 0644, 0755};

// Reads a whole file; on failure `error` holds the system's message. A file larger than
// `maxSize` is refused before anything of it is read ("larger than <maxSize> bytes").
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                   size_t maxSize = SIZE_MAX);

// Writes a file so that it is never seen half written: the bytes go to a temporary
// file in the same folder (owner-only), which is flushed to disk, given `mode` and then
// renamed over the path. On failure the old file, if any, is untouched and `error`
// holds the system's message.
bool WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size,
                         std::string& error, mode_t mode = 0600);

// One stretch of the bytes of a file written in pieces.
struct ByteRange {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// The same for a file made of pieces, written in order with gathered writes, so that
// large values go from where they are held to the file without being copied first.
bool WriteFileAtomically(const std::string& path, const std::vector<ByteRange>& pieces,
                         std::string& error);

// Writes a file that must not exist yet (owner-only), made of pieces as above, and
// flushes its bytes to disk (fdatasync) before it returns. For callers that write under
// a temporary name of their own and rename the file into place themselves. On failure
// nothing of it is left at the path and `error` holds the system's message.
bool WriteNewFileFlushed(const std::string& path, const std::vector<ByteRange>& pieces, std::string& error);

// A file that has no name yet, made in `folder` (owner-only) to be written and flushed
// first and named once it is whole (LinkUnnamedFile): no half-written file is ever
// seen under any name, and one never named goes with its descriptor, also when the
// process is killed. Making a file is a large part of storing one, so a caller may make
// it ahead, while it still waits for what goes in. `device` is the file system's.
// Invalid, with `error`, when it cannot be made (a file system that has no unnamed
// files, such as NFS, among the reasons).
UniqueFd MakeUnnamedFile(const std::string& folder, dev_t& device, std::string& error);
// Writes the pieces into the open file, as WriteNewFileFlushed does, and sets the
// kernel writing them to disk without waiting for it: FlushOpenFile waits, so that the
// caller can do other work while the bytes go to disk.
bool WriteOpenFile(int fd, const std::vector<ByteRange>& pieces, std::string& error);
// Flushes the open file's bytes to disk (fdatasync).
bool FlushOpenFile(int fd, std::string& error);
// Gives the unnamed file the name `to`, never replacing: false with errno EEXIST when
// the name is taken.
bool LinkUnnamedFile(int fd, const std::string& to);

// Copies a regular file the same way: into a temporary file beside the destination
// (owner-only), flushed, given `mode` and renamed over it; the source's modification
// time is kept. A source that is a symbolic link (as its last component) or not a
// regular file is refused, so that a copy never leaves the tree it walks nor blocks on
// a pipe. On failure the destination, if any, is untouched and `error` holds the reason.
bool CopyFileAtomically(const std::string& source, const std::string& destination,
                        std::string& error, mode_t mode = 0600);

// Copies a regular file into a new file `destination` (owner-only; refused when the
// name exists), keeping the source's modification time, without flushing it: for a
// caller that copies many files and flushes them together with SyncFileSystem. On
// failure nothing stands under `destination`.
bool CopyFileUnflushed(const std::string& source, const std::string& destination, std::string& error);
// The same from a file the caller has open (`info` its fstat) and has begun to read:
// `head` holds the bytes read so far, which are written first, and the rest is copied
// from the file's offset on, so that no byte is read twice.
bool CopyOpenFileUnflushed(int from, const struct stat& info, const ByteRange& head,
                           const std::string& destination, std::string& error);
// Opens a regular file for reading and fstats it into `info`. A symbolic link (as the
// last component) is not followed, so that a walk never leaves the tree it walks, and
// a pipe or device is refused without blocking on it. Invalid, with `error`, on failure.
UniqueFd OpenRegularFile(const std::string& path, struct stat& info, std::string& error);

// Renames without replacing: false with errno EEXIST when the name `to` is taken. On a
// file system without that rename a hard link does the same (refused when the name
// exists), and the old name goes.
bool MoveWithoutReplacing(const std::string& from, const std::string& to);

// A name in the folder of `path` for a file written before it is renamed to `path`:
// "<folder>/<prefix><file name>.<owner>.<n>", where `owner` tells who writes it (a run
// of the program, a process) and n counts the names this process made, so that two
// writers of the same path never share one.
std::string TemporaryPathFor(const std::string& path, const std::string& prefix, const std::string& owner);

// Flushes everything written to the file system that holds `path` to its disk.
bool SyncFileSystem(const std::string& path);
bool FileExists(const std::string& path);

}  // namespace vrk::platform
