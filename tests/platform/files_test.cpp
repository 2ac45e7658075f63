/*
 * Checks the copying, writing, linking and moving of files on real files in a temporary folder. A
 * test sets up files with Write, calls one of the functions and compares the bytes through
 * Contents, often with the mode, the modification time and the folder's listing from Names. The
 * listing matters because a temporary file left behind shows up there. Refused calls are checked
 * for what they leave alone as well as for their result.
 */
#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "support/temp_dir.h"

namespace vrk::platform {
namespace {

namespace fs = std::filesystem;

// The fixed seed gives the same bytes on every run, so a failure can be repeated.
std::vector<uint8_t> RandomBytes(size_t size) {
  std::mt19937 generator(42);
  std::vector<uint8_t> bytes(size);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(generator());
  return bytes;
}

// Reads through the library's own ReadWholeFile. Its result and error text are not looked at here;
// the callers compare the bytes.
std::vector<uint8_t> Contents(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  ReadWholeFile(path, bytes, error);
  return bytes;
}

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the next line of a test already sees all the bytes.
void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Files of the folder, temporary ones included.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // A directory iterator gives entries in no set order, so they are sorted to compare with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

class CopyFileAtomicallyTest : public ::testing::Test {
 protected:
  test::TempDir temp_;
  std::string error_;
};

TEST_F(CopyFileAtomicallyTest, CopiesBytesOwnerOnlyAndKeepsTheModificationTime) {
  // The 17 bytes over three megabytes leave a short last piece for a copy that works in blocks.
  const auto bytes = RandomBytes(3 * 1024 * 1024 + 17);
  Write(temp_.file("source"), bytes);
  // The source is readable by all, so the 0600 expected below can't have come from it.
  chmod(temp_.file("source").c_str(), 0644);
  // A time 50 hours back can't be mistaken for the moment the copy was made.
  const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(50);
  fs::last_write_time(temp_.file("source"), stamp);

  ASSERT_TRUE(CopyFileAtomically(temp_.file("source"), temp_.file("copy"), error_)) << error_;
  EXPECT_EQ(Contents(temp_.file("copy")), bytes);
  EXPECT_EQ(fs::last_write_time(temp_.file("copy")), stamp);
  struct stat info {};
  ASSERT_EQ(stat(temp_.file("copy").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // Only the two names may be there; a temporary file of the copy would make a third.
  EXPECT_EQ(Names(temp_.path()), (std::vector<std::string>{"copy", "source"}));
}

// A file copied or written onto a medium gets the mode asked for, whatever the umask
// and the source's mode; the others stay owner-only.
TEST_F(CopyFileAtomicallyTest, CopiesAndWritesGiveTheModeAsked) {
  // This umask strips all bits of group and others from a newly created file: 0644 would come out
  // as 0600. The modes below are thus reached only if they are set regardless of it. It applies to
  // the whole process, so the old one is put back at the end.
  const mode_t oldMask = umask(077);
  Write(temp_.file("source"), {1, 2, 3});
  chmod(temp_.file("source").c_str(), 0600);
  // A file that can't be examined gives 0, which is none of the modes tried.
  const auto modeOf = [](const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
  };
  for (const mode_t mode : {mode_t{0600}, mode_t{0644}, mode_t{0755}}) {
    // The mode is put into the name in decimal, so 0600 makes copy384 and 0644 makes copy420; each
    // round has fresh names.
    const std::string copy = temp_.file("copy" + std::to_string(mode));
    const std::string written = temp_.file("written" + std::to_string(mode));
    ASSERT_TRUE(CopyFileAtomically(temp_.file("source"), copy, error_, mode)) << error_;
    const uint8_t bytes[] = {4, 5};
    ASSERT_TRUE(WriteFileAtomically(written, bytes, sizeof bytes, error_, mode)) << error_;
    EXPECT_EQ(modeOf(copy), mode);
    EXPECT_EQ(modeOf(written), mode);
    EXPECT_EQ(Contents(written), (std::vector<uint8_t>{4, 5}));
  }
  umask(oldMask);
}

TEST_F(CopyFileAtomicallyTest, ReplacesAnExistingFileAndCopiesEmptyOnes) {
  // An empty source over a file of three bytes: the old contents must go even though there is
  // nothing to write in their place.
  Write(temp_.file("empty"), {});
  Write(temp_.file("copy"), {1, 2, 3});
  ASSERT_TRUE(CopyFileAtomically(temp_.file("empty"), temp_.file("copy"), error_)) << error_;
  EXPECT_TRUE(Contents(temp_.file("copy")).empty());
}

TEST_F(CopyFileAtomicallyTest, RefusesWhatIsNoRegularFileAndLeavesTheDestination) {
  Write(temp_.file("copy"), {1, 2, 3});
  Write(temp_.file("target"), {9});
  // The link leads to a regular file, so its refusal shows that links are not followed.
  fs::create_symlink(temp_.file("target"), temp_.file("link"));
  // Nothing ever writes to this pipe, and a plain open for reading would wait for a writer; the
  // copy has to refuse it without hanging.
  ASSERT_EQ(mkfifo(temp_.file("pipe").c_str(), 0600), 0);
  fs::create_directory(temp_.file("folder"));
  for (const char* source : {"missing", "link", "pipe", "folder"}) {
    // Cleared each round, so that a message from the round before can't pass for this one's.
    error_.clear();
    EXPECT_FALSE(CopyFileAtomically(temp_.file(source), temp_.file("copy"), error_)) << source;
    EXPECT_FALSE(error_.empty()) << source;
    EXPECT_EQ(Contents(temp_.file("copy")), (std::vector<uint8_t>{1, 2, 3})) << source;
  }
  EXPECT_EQ(Names(temp_.path()),
            (std::vector<std::string>{"copy", "folder", "link", "pipe", "target"}));
}

TEST_F(CopyFileAtomicallyTest, AMissingDestinationFolderFails) {
  Write(temp_.file("source"), {1});
  // The copy does not make the folder; that is left to the caller.
  EXPECT_FALSE(CopyFileAtomically(temp_.file("source"), temp_.file("no/copy"), error_));
  EXPECT_FALSE(error_.empty());
}

TEST_F(CopyFileAtomicallyTest, AnUnflushedCopyMakesANewFileOnly) {
  const auto bytes = RandomBytes(70 * 1024 + 3);
  Write(temp_.file("source"), bytes);
  const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(5);
  fs::last_write_time(temp_.file("source"), stamp);
  ASSERT_TRUE(CopyFileUnflushed(temp_.file("source"), temp_.file("copy"), error_)) << error_;
  EXPECT_EQ(Contents(temp_.file("copy")), bytes);
  EXPECT_EQ(fs::last_write_time(temp_.file("copy")), stamp);
  // The copy itself is not flushed, so a caller can make many and flush them together through any
  // path on that file system.
  EXPECT_TRUE(SyncFileSystem(temp_.file("copy")));
  // A name that is taken, and sources that are no regular file, leave what stands.
  Write(temp_.file("target"), {9});
  fs::create_symlink(temp_.file("target"), temp_.file("link"));
  // The first pair has a good source and a taken name, the other two a free name and a bad source.
  // The listing below has no "new", so a refused source leaves no empty file under it.
  for (const auto& [source, destination] : {std::pair{"source", "copy"}, std::pair{"link", "new"},
                                            std::pair{"missing", "new"}}) {
    error_.clear();
    EXPECT_FALSE(CopyFileUnflushed(temp_.file(source), temp_.file(destination), error_)) << source;
    EXPECT_FALSE(error_.empty());
  }
  EXPECT_EQ(Contents(temp_.file("copy")), bytes);
  EXPECT_EQ(Names(temp_.path()), (std::vector<std::string>{"copy", "link", "source", "target"}));
}

// For a caller that has already read the start of a file, to look at it for instance: the bytes it
// holds are written first, and the copy goes on from where the descriptor stands.
TEST_F(CopyFileAtomicallyTest, ACopyOfAnOpenFileWritesTheBytesReadThenTheRest) {
  const auto bytes = RandomBytes(70 * 1024 + 3);
  Write(temp_.file("source"), bytes);
  const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(7);
  fs::last_write_time(temp_.file("source"), stamp);
  // Nothing read yet, a part, and the whole file read before the copy.
  for (const size_t read : {size_t{0}, size_t{132}, bytes.size()}) {
    const std::string copy = temp_.file("copy" + std::to_string(read));
    struct stat info {};
    const UniqueFd from = OpenRegularFile(temp_.file("source"), info, error_);
    ASSERT_TRUE(from.valid()) << error_;
    std::vector<uint8_t> head(read);
    // Reading moves the descriptor, and the head passed on must be exactly what was read, or the
    // copy would lack bytes or hold them twice. With 132 read, the copy writes those and takes the
    // other 71,551 of the 71,683 bytes from the descriptor.
    ASSERT_EQ(::read(from.get(), head.data(), read), static_cast<ssize_t>(read));
    ASSERT_TRUE(CopyOpenFileUnflushed(from.get(), info, {head.data(), head.size()}, copy, error_)) << error_;
    EXPECT_EQ(Contents(copy), bytes) << read;
    EXPECT_EQ(fs::last_write_time(copy), stamp) << read;
    EXPECT_FALSE(CopyOpenFileUnflushed(from.get(), info, {}, copy, error_)) << "a taken name";
  }
  struct stat info {};
  fs::create_symlink(temp_.file("source"), temp_.file("link"));
  // Refused although it leads to a regular file, as the open does not follow links.
  EXPECT_FALSE(OpenRegularFile(temp_.file("link"), info, error_).valid());
  EXPECT_FALSE(OpenRegularFile(temp_.path().string(), info, error_).valid());
  // The text is that of the last call, the one on the folder.
  EXPECT_EQ(error_, "Not a regular file");
}

TEST(WriteFileAtomicallyTest, ReplacesTheFileAndLeavesNoTemporary) {
  test::TempDir temp;
  std::string error;
  // The old file is longer than the new one, so bytes left over from it would show.
  Write(temp.file("file"), {7, 7, 7, 7});
  const std::vector<uint8_t> bytes{1, 2};
  ASSERT_TRUE(WriteFileAtomically(temp.file("file"), bytes.data(), bytes.size(), error)) << error;
  EXPECT_EQ(Contents(temp.file("file")), bytes);
  EXPECT_EQ(Names(temp.path()), std::vector<std::string>{"file"});
  EXPECT_FALSE(WriteFileAtomically(temp.file("no/file"), bytes.data(), bytes.size(), error));
}

// Pieces of every size, empty ones and more than one gathered write takes, end up in
// the file in order.
TEST(WriteFileAtomicallyTest, PiecesAreWrittenInOrder) {
  test::TempDir temp;
  std::string error;
  const std::vector<uint8_t> bytes = RandomBytes(3 * 1048576 + 17);
  // The file has 3,145,745 bytes: pieces of 65,536 make 48 full ones and a last one of 17, and the
  // whole size makes a single piece.
  for (size_t pieceSize : {size_t{1}, size_t{7}, size_t{65536}, bytes.size()}) {
    SCOPED_TRACE(pieceSize);
    std::vector<ByteRange> pieces;
    for (size_t at = 0; at < bytes.size(); at += pieceSize) {
      pieces.push_back({bytes.data() + at, std::min(pieceSize, bytes.size() - at)});
      // An empty piece after each real one has a null pointer, so it must be passed over without
      // touching its data and without ending the write early.
      pieces.push_back({nullptr, 0});
    }
    if (pieceSize == 1) pieces.resize(2 * 5000);  // 5,000 one-byte pieces: several writev calls
    // The 10,000 ranges kept for size 1 are by turns one byte and none, so they cover just the
    // first 5,000 bytes.
    std::vector<uint8_t> expected(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(
                                                     pieceSize == 1 ? 5000 : bytes.size()));
    Write(temp.file("file"), {7, 7, 7, 7});
    ASSERT_TRUE(WriteFileAtomically(temp.file("file"), pieces, error)) << error;
    EXPECT_EQ(Contents(temp.file("file")), expected);
    EXPECT_EQ(Names(temp.path()), std::vector<std::string>{"file"});
  }
  EXPECT_FALSE(WriteFileAtomically(temp.file("no/file"), std::vector<ByteRange>{{bytes.data(), 4}}, error));
}

// A new file is made, owner-only, from its pieces; a name that is taken (a file or a
// link to one) is refused and what stands there is left as it was.
TEST(WriteNewFileFlushedTest, MakesOnlyNewFilesAndNeverTouchesATakenName) {
  test::TempDir temp;
  std::string error;
  const std::vector<uint8_t> bytes = RandomBytes(70000);
  const std::vector<ByteRange> pieces{{bytes.data(), 3}, {nullptr, 0}, {bytes.data() + 3, bytes.size() - 3}};
  ASSERT_TRUE(WriteNewFileFlushed(temp.file("new"), pieces, error)) << error;
  EXPECT_EQ(Contents(temp.file("new")), bytes);
  struct stat status {};
  ASSERT_EQ(::stat(temp.file("new").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  Write(temp.file("taken"), {7, 7});
  ASSERT_EQ(::symlink(temp.file("taken").c_str(), temp.file("link").c_str()), 0);
  // By now "new" is taken too, by the file the test itself has made above.
  for (const char* name : {"new", "taken", "link"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> before = Contents(temp.file(name));
    error.clear();
    EXPECT_FALSE(WriteNewFileFlushed(temp.file(name), {{bytes.data(), 1}}, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Contents(temp.file(name)), before);
  }
  EXPECT_FALSE(WriteNewFileFlushed(temp.file("no/file"), pieces, error));
  EXPECT_EQ(Names(temp.path()), (std::vector<std::string>{"link", "new", "taken"}));
}

// A file made without a name is written and flushed before any name shows it; it
// takes only a free name, and one never named leaves nothing behind.
TEST(UnnamedFileTest, IsSeenOnlyWholeAndOnlyUnderAFreeName) {
  test::TempDir temp;
  std::string error;
  dev_t device = 0;
  const std::vector<uint8_t> bytes = RandomBytes(70000);
  {
    // The call also reports the device of the folder, which the test compares with the folder's
    // own. A hard link can't cross file systems, so a caller can tell from it where the file may
    // be named.
    UniqueFd file = MakeUnnamedFile(temp.path(), device, error);
    ASSERT_GE(file.get(), 0) << error;
    struct stat folder {};
    ASSERT_EQ(::stat(temp.path().c_str(), &folder), 0);
    EXPECT_EQ(device, folder.st_dev);
    ASSERT_TRUE(WriteOpenFile(file.get(), {{bytes.data(), 5}, {bytes.data() + 5, bytes.size() - 5}}, error)) << error;
    ASSERT_TRUE(FlushOpenFile(file.get(), error)) << error;
    // The bytes are written and flushed by now, yet the folder lists nothing: no reader can come
    // upon a half-written file.
    EXPECT_TRUE(Names(temp.path()).empty());
    Write(temp.file("taken"), {7});
    EXPECT_FALSE(LinkUnnamedFile(file.get(), temp.file("taken")));
    // The reason is in errno, not in a text, so it has to be read before another call changes it.
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Contents(temp.file("taken")), std::vector<uint8_t>{7});
    // A refused name does not spoil the file: the same descriptor can be linked again under
    // another one.
    ASSERT_TRUE(LinkUnnamedFile(file.get(), temp.file("named")));
    EXPECT_EQ(Contents(temp.file("named")), bytes);
    struct stat named {};
    ASSERT_EQ(::stat(temp.file("named").c_str(), &named), 0);
    EXPECT_EQ(named.st_mode & 0777, 0600u);
    // The descriptor is a temporary that closes at the end of this statement, and a file with
    // neither a name nor an open descriptor is gone; the listing after the block shows no trace of
    // it.
    EXPECT_GE(MakeUnnamedFile(temp.path(), device, error).get(), 0);  // never named
  }
  EXPECT_EQ(Names(temp.path()), (std::vector<std::string>{"named", "taken"}));
  EXPECT_LT(MakeUnnamedFile(temp.file("missing"), device, error).get(), 0);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace vrk::platform

namespace vrk::platform {
namespace {

// Stream buffer iterators take every character, spaces and line breaks included. A file that can't
// be opened gives an empty text.
std::string Text(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A free name takes the file; a taken one refuses it and leaves both files as they
// were; a missing folder says so, so that the caller can make it and try again.
TEST(MoveWithoutReplacingTest, TakesAFreeNameOnlyAndSaysWhyNot) {
  const struct {
    const char* what;
    bool targetExists;
    const char* target;
    bool moved;
    int error;
  } cases[] = {
      {"free", false, "target", true, 0},
      {"taken", true, "target", false, EEXIST},
      {"no folder", false, "missing/target", false, ENOENT},
  };
  for (const auto& c : cases) {
    vrk::test::TempDir dir;
    std::ofstream(dir.file("source")) << "new";
    if (c.targetExists) std::ofstream(dir.file(c.target)) << "old";
    // Cleared first, so that a value left by an earlier call can't look like this one's reason.
    errno = 0;
    EXPECT_EQ(MoveWithoutReplacing(dir.file("source"), dir.file(c.target)), c.moved) << c.what;
    if (!c.moved) {
      EXPECT_EQ(errno, c.error) << c.what;
    }
    // The source is gone exactly when the move succeeded; a refused move must not lose the file.
    EXPECT_EQ(fs::exists(dir.file("source")), !c.moved) << c.what;
    // In the case without a folder there is no target to read.
    if (c.moved || c.targetExists) {
      EXPECT_EQ(Text(dir.file(c.target)), c.moved ? "new" : "old") << c.what;
    }
  }
}

// The name stands beside the file, carries its owner, and is never handed out twice.
TEST(TemporaryPathForTest, NamesAFreshFileBesideThePath) {
  // Only a path is worked out, so /a/b need not exist. The name is the prefix, the file's name,
  // the owner's tag and then a part that differs from call to call, as in .incoming.x.dcm.run7.
  // and the rest.
  const std::string first = TemporaryPathFor("/a/b/x.dcm", ".incoming.", "run7");
  const std::string second = TemporaryPathFor("/a/b/x.dcm", ".incoming.", "run7");
  EXPECT_NE(first, second);
  for (const std::string& name : {first, second}) {
    EXPECT_EQ(fs::path(name).parent_path(), "/a/b") << name;
    // A search backwards from position 0 can match only at the start, so this tests how the name
    // begins.
    EXPECT_EQ(fs::path(name).filename().string().rfind(".incoming.x.dcm.run7.", 0), 0u) << name;
  }
  // A bare file name stays in the current folder.
  EXPECT_EQ(TemporaryPathFor("x", ".t.", "1").rfind(".t.x.1.", 0), 0u);
}

}  // namespace
}  // namespace vrk::platform
