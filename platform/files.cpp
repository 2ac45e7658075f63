/*
 * Reads, writes, copies, moves and flushes files with POSIX and Linux calls. The atomic functions
 * fill a temporary file beside the target and rename it over the path, so a reader finds the old
 * content or the whole new one. The other writers that take a path create it themselves, refuse an
 * existing one and remove their file on failure. MakeUnnamedFile, WriteOpenFile, FlushOpenFile and
 * LinkUnnamedFile are steps on one descriptor, whose file has no name until the last. The copies
 * share CopyContents.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/unique_fd.h"

namespace vrk::platform {

namespace {

// Reads errno, so call it before anything else can change that.
std::string ErrorText() { return std::strerror(errno); }

// One write may take fewer bytes than asked, so this goes on until all are written; a call
// interrupted by a signal is repeated.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Writes the pieces in order, as many at a time as one writev takes.
bool WriteAllGathered(int fd, const std::vector<ByteRange>& pieces) {
  // A copy of the list, because a short write moves the start of an entry and the caller's pieces
  // must stay as they are.
  std::vector<struct iovec> vectors;
  vectors.reserve(pieces.size());
  for (const ByteRange& piece : pieces)
    if (piece.size != 0) vectors.push_back({const_cast<uint8_t*>(piece.data), piece.size});
  size_t next = 0;
  while (next < vectors.size()) {
    // writev refuses more than IOV_MAX entries. With a limit of 1024, 2500 pieces go out as 1024,
    // 1024 and 452 when no write is short.
    const int count = static_cast<int>(std::min<size_t>(vectors.size() - next, IOV_MAX));
    ssize_t n = ::writev(fd, &vectors[next], count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write ends inside some piece: go on from there.
    auto written = static_cast<size_t>(n);
    while (next < vectors.size() && written >= vectors[next].iov_len) written -= vectors[next++].iov_len;
    // With pieces of 100 and 50 bytes and 120 written, the first is passed, 20 remain, and the
    // second goes on at its byte 20 with 30 to write.
    if (written != 0) {
      vectors[next].iov_base = static_cast<uint8_t*>(vectors[next].iov_base) + written;
      vectors[next].iov_len -= written;
    }
  }
  return true;
}

// "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A rename is sure to outlast a crash only once the folder is flushed too. This is best effort: a
// failure isn't reported.
void SyncFolder(const std::string& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A temporary owner-only file in the folder of `path`, removed again when it goes out
// of scope unless Commit renamed it over the path.
class TemporaryBeside {
 public:
  // The temporary lies in the target's own folder because rename can't cross file systems.
  // mkostemp replaces the X's in temporary_ itself, so that string then holds the real name.
  explicit TemporaryBeside(const std::string& path)
      : path_(path),
        folder_(FolderOf(path)),
        temporary_(folder_ + "/." + NameOf(path) + ".XXXXXX"),
        file_(::mkostemp(temporary_.data(), O_CLOEXEC)) {}
  ~TemporaryBeside() {
    if (file_.get() >= 0 && !committed_) ::unlink(temporary_.c_str());
  }
  TemporaryBeside(const TemporaryBeside&) = delete;
  TemporaryBeside& operator=(const TemporaryBeside&) = delete;

  int fd() const { return file_.get(); }

  // Flushes the file to disk, gives it its mode (mkostemp made it 0600), closes it and
  // renames it over the path.
  bool Commit(std::string& error, mode_t mode = 0600) {
    // The flush must come before the rename, or a crash could leave the path naming a file whose
    // content never reached the disk.
    bool done = ::fsync(file_.get()) == 0 && ::fchmod(file_.get(), mode) == 0;
    if (!done) error = ErrorText();
    // Closes in either case, but a close error counts only when nothing failed before, so `error`
    // keeps the first cause.
    if (!file_.Close() && done) {
      error = ErrorText();
      done = false;
    }
    if (done && ::rename(temporary_.c_str(), path_.c_str()) != 0) {
      error = ErrorText();
      done = false;
    }
    if (!done) {
      ::unlink(temporary_.c_str());
      return false;
    }
    committed_ = true;
    SyncFolder(folder_);
    return true;
  }

 private:
  // Members are initialized in the order declared, and each of the next three needs the one
  // before: folder_ needs path_, temporary_ needs folder_, and file_ needs temporary_.
  std::string path_;
  std::string folder_;
  std::string temporary_;
  UniqueFd file_;
  bool committed_ = false;
};

// Unavailable asks the caller to go on by reading and writing; Failed is an error that ends the
// copy.
enum class KernelCopy { Done, Failed, Unavailable };

// Lets the file system copy (or share) the blocks itself where it can.
KernelCopy CopyInKernel(int from, int to) {
  bool copiedAny = false;
  for (;;) {
    // Null offsets make the call use and advance the offsets of the two descriptors. Each call
    // asks for at most 1 GiB, so a large file takes several rounds.
    const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, size_t{1} << 30, 0);
    if (n > 0) {
      copiedAny = true;
      continue;
    }
    if (n == 0) return copiedAny ? KernelCopy::Done : KernelCopy::Unavailable;
    if (errno == EINTR) continue;
    // With no offsets given, a failure leaves both file offsets where the copy stopped.
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
      return KernelCopy::Unavailable;
    }
    return KernelCopy::Failed;
  }
}

// Copies from the current offsets on. Some file systems report an empty file to
// copy_file_range, so a copy that got nothing there ends here too.
bool CopyByReading(int from, int to) {
  std::vector<uint8_t> buffer(256 * 1024);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(to, buffer.data(), static_cast<size_t>(n))) return false;
  }
}

}  // namespace

// On failure `bytes` is empty and `error` says why. The size is taken once at the start: what is
// appended during the read is left out, and a file that shrinks gives only the bytes read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, size_t maxSize) {
  bytes.clear();
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    error = ErrorText();
    return false;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    error = ErrorText();
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = "Not a regular file";
    return false;
  }
  // Checked before the buffer is sized, so a file over the limit costs no memory.
  if (static_cast<uint64_t>(info.st_size) > maxSize) {
    error = "larger than " + std::to_string(maxSize) + " bytes";
    return false;
  }
  bytes.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = ErrorText();
      bytes.clear();
      return false;
    }
    if (n == 0) break;  // the file shrank while it was read
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return true;
}

// Until the rename succeeds an existing file at `path` stays as it was; on an earlier failure the
// temporary is removed.
bool WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size,
                         std::string& error, mode_t mode) {
  TemporaryBeside temporary(path);
  if (temporary.fd() < 0 || !WriteAll(temporary.fd(), data, size)) {
    error = ErrorText();
    return false;
  }
  return temporary.Commit(error, mode);
}

bool WriteFileAtomically(const std::string& path, const std::vector<ByteRange>& pieces,
                         std::string& error) {
  TemporaryBeside temporary(path);
  if (temporary.fd() < 0 || !WriteAllGathered(temporary.fd(), pieces)) {
    error = ErrorText();
    return false;
  }
  return temporary.Commit(error);
}

bool WriteNewFileFlushed(const std::string& path, const std::vector<ByteRange>& pieces, std::string& error) {
  // O_EXCL makes this fail on an existing name, before the unlink below, which can therefore only
  // remove the file made here.
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) {
    error = ErrorText();
    return false;
  }
  // fdatasync covers the content and size but not the folder entry, so the new name itself may not
  // yet outlast a crash.
  bool done = WriteAllGathered(file.get(), pieces) && ::fdatasync(file.get()) == 0;
  // After a failed write or flush the close is left to the destructor, so errno still holds the
  // first error.
  if (done && !file.Close()) done = false;
  if (!done) {
    error = ErrorText();
    ::unlink(path.c_str());
  }
  return done;
}

// The file vanishes when its last descriptor closes unless it was linked before. `device` tells
// the caller which file system it is on, as a link can't cross to another.
UniqueFd MakeUnnamedFile(const std::string& folder, dev_t& device, std::string& error) {
  UniqueFd file(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  struct stat info {};
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0) {
    error = ErrorText();
    return {};
  }
  device = info.st_dev;
  return file;
}

// On failure the descriptor stays open and the written part stays in the file; both are the
// caller's to deal with.
bool WriteOpenFile(int fd, const std::vector<ByteRange>& pieces, std::string& error) {
  if (!WriteAllGathered(fd, pieces)) {
    error = ErrorText();
    return false;
  }
  // Only a start: a failure here shows again, and counts, at the flush.
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  return true;
}

bool FlushOpenFile(int fd, std::string& error) {
  if (::fdatasync(fd) == 0) return true;
  error = ErrorText();
  return false;
}

// Fails when `to` exists, so it replaces nothing; the reason is left in errno. AT_SYMLINK_FOLLOW
// is needed because the /proc entry is a symbolic link, and the file behind it is what must be
// linked.
bool LinkUnnamedFile(int fd, const std::string& to) {
  // Through the descriptor's entry in /proc, which needs no privilege (AT_EMPTY_PATH
  // would).
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

UniqueFd OpenRegularFile(const std::string& path, struct stat& info, std::string& error) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the type check below then
  // refuses it. O_NOFOLLOW refuses a path whose last part is a symbolic link.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0) {
    error = ErrorText();
    return {};
  }
  if (!S_ISREG(info.st_mode)) {
    error = "Not a regular file";
    return {};
  }
  return file;
}

namespace {

// What every copy does between opening its two files: the bytes already read (`head`),
// then the rest of `from` from its offset on, in the kernel where it can, and the
// source's modification time. How the new file is then made to stand is the caller's.
bool CopyContents(int from, const struct stat& info, const ByteRange& head, int to) {
  // The offset of `from` must already stand just behind `head`, because these bytes aren't read
  // again.
  if (head.size != 0 && !WriteAll(to, head.data, head.size)) return false;
  // With 4096 bytes in `head`, a file of 4096 is complete here, while one of 10000 has 5904 left
  // to copy. Without a head the copy is tried even at size 0, since the reported size may be
  // wrong.
  if (head.size == 0 || head.size < static_cast<uint64_t>(info.st_size)) {
    const KernelCopy kernel = CopyInKernel(from, to);
    if (kernel == KernelCopy::Failed || (kernel == KernelCopy::Unavailable && !CopyByReading(from, to)))
      return false;
  }
  // Leaves the access time alone. A failure to set the time doesn't fail the copy.
  const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
  ::futimens(to, times);
  return true;
}

}  // namespace

bool CopyFileAtomically(const std::string& source, const std::string& destination,
                        std::string& error, mode_t mode) {
  struct stat info {};
  const UniqueFd from = OpenRegularFile(source, info, error);
  if (!from.valid()) return false;
  TemporaryBeside temporary(destination);
  if (temporary.fd() < 0 || !CopyContents(from.get(), info, {}, temporary.fd())) {
    error = ErrorText();
    return false;
  }
  return temporary.Commit(error, mode);
}

// Success doesn't mean that the data is on disk; SyncFileSystem can flush many such copies at
// once.
bool CopyFileUnflushed(const std::string& source, const std::string& destination, std::string& error) {
  struct stat info {};
  const UniqueFd from = OpenRegularFile(source, info, error);
  return from.valid() && CopyOpenFileUnflushed(from.get(), info, {}, destination, error);
}

bool CopyOpenFileUnflushed(int from, const struct stat& info, const ByteRange& head,
                           const std::string& destination, std::string& error) {
  UniqueFd to(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (to.get() < 0) {
    error = ErrorText();
    return false;
  }
  bool done = CopyContents(from, info, head, to.get());
  // Some file systems report a failed write only at close, so its result counts.
  if (!to.Close()) done = false;
  if (!done) {
    error = ErrorText();
    ::unlink(destination.c_str());
  }
  return done;
}

// EINVAL and ENOSYS mean that the file system or the kernel lacks the no-replace rename. link also
// refuses an existing name, so the fallback keeps the promise, but for a moment the file has both
// names.
bool MoveWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

// Path "/a/b.dcm", prefix "." and owner "77" give "/a/.b.dcm.77.1" on the first call. Without a
// slash npos + 1 wraps to 0, so the folder part is empty and the name is the whole path. The
// atomic counter keeps threads from drawing the same number.
std::string TemporaryPathFor(const std::string& path, const std::string& prefix, const std::string& owner) {
  static std::atomic<uint64_t> counter{0};
  const auto slash = path.rfind('/');
  return path.substr(0, slash + 1) + prefix + path.substr(slash + 1) + "." + owner + "." +
         std::to_string(++counter);
}

// Flushes the whole file system that holds `path`, not just that file, so one call covers many
// copies.
bool SyncFileSystem(const std::string& path) {
  UniqueFd any(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return any.get() >= 0 && ::syncfs(any.get()) == 0;
}

// Follows symbolic links, so a dangling one counts as missing, as does a path that can't be
// examined.
bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace vrk::platform
