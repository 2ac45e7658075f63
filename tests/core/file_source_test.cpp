/*
 * Checks a buffered sequential file reader against a byte pattern held in memory, then takes a
 * DICOM data set from disk into DcmObj and out again. The first two tests use FileSource alone:
 * reads in order up to the end, then a file that shrinks, a folder and a missing file. The last
 * saves a data set and compares the result with the same elements encoded in memory through
 * BufData.
 */
#include "core/file_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <numeric>
#include <string>
#include <vector>

#include "core/buf_data.h"
#include "core/dcm_obj.h"
#include "core/value_swap.h"
#include "support/dicom_bytes.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

using test::Bytes;

// The factor 131 is odd, so each run of 256 bytes holds 256 different values, and i / 256 shifts
// the next run by one: byte 0 is 0, byte 256 is 1. Data taken from a neighbouring run therefore
// compares unequal.
Bytes Counting(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 131 + i / 256);
  return b;
}

// Reads of every size, around and across the buffer's size, in one pass: each gives
// the file's bytes at its position.
TEST(FileSource, ReadsPeeksAndSkipsInOrder) {
  test::TempDir dir;
  const Bytes bytes = Counting(2 * 1048576 + 3);
  test::WriteFile(dir.file("f"), bytes);
  FileSource file;
  std::string error;
  ASSERT_TRUE(file.Open(dir.file("f"), error)) << error;
  EXPECT_EQ(file.Size(), bytes.size());
  size_t at = 0;
  for (size_t n : {size_t{2}, size_t{4}, size_t{131072}, size_t{131071}, size_t{1}, size_t{300000}, size_t{8},
                   size_t{131073}}) {
    SCOPED_TRACE(n);
    uint8_t peeked[2];
    // The position in at does not move here, so the ReadValue comparison below also shows that
    // Peek consumed nothing.
    ASSERT_TRUE(file.Peek(peeked, 2));
    EXPECT_EQ(peeked[0], bytes[at]);
    Bytes value;
    ASSERT_TRUE(file.ReadValue(value, n));
    EXPECT_TRUE(std::equal(value.begin(), value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at)));
    at += n;
    EXPECT_EQ(file.Position(), at);
    // A round uses 2n + 100 bytes, 1387262 over the eight sizes, which leaves data in the
    // 2097155-byte file for the final ReadValue.
    ASSERT_TRUE(file.Skip(100));
    at += 100;
    Bytes direct(n);
    ASSERT_TRUE(file.Read(direct.data(), n));
    EXPECT_TRUE(std::equal(direct.begin(), direct.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at)));
    at += n;
  }
  Bytes rest;
  ASSERT_TRUE(file.ReadValue(rest, file.Remaining()));
  EXPECT_TRUE(file.AtEnd());
  uint8_t more;
  // Asking for more at the end returns false but leaves Failed unset, so a caller can tell the end
  // of the file from a broken read.
  EXPECT_FALSE(file.Read(&more, 1));
  EXPECT_FALSE(file.Peek(&more, 1));
  EXPECT_FALSE(file.Failed());
}

TEST(FileSource, AFileThatShrinksOrCannotBeReadFails) {
  test::TempDir dir;
  test::WriteFile(dir.file("f"), Counting(500000));
  FileSource file;
  std::string error;
  ASSERT_TRUE(file.Open(dir.file("f"), error));
  // Cut after Open: 400000 bytes fit the 500000 present at opening, but only 1000 are left when
  // the read happens.
  ASSERT_EQ(truncate(dir.file("f").c_str(), 1000), 0);
  Bytes value;
  EXPECT_FALSE(file.ReadValue(value, 400000));
  EXPECT_TRUE(file.Failed());

  FileSource folder;
  EXPECT_FALSE(folder.Open(dir.folder(), error));
  EXPECT_EQ(error, "Not a regular file");
  FileSource missing;
  EXPECT_FALSE(missing.Open(dir.file("missing"), error));
}

// A file whose values are larger than the reader's buffer, read and saved: the saved
// file is byte for byte the encoding of what was read, whether its large values were
// copied into the output or written from where they are held.
TEST(FileSource, LargeValuesRoundTripThroughReadAndSave) {
  test::TempDir dir;
  const Bytes pixels = Counting(3 * 131072 + 10);
  const Bytes overlay = Counting(20000);
  Bytes body = test::Cat({test::ExplicitShort(0x0008, 0x0016, "UI", test::UIValue("1.2.840.10008.5.1.4.1.1.7")),
                          test::ExplicitShort(0x0010, 0x0010, "PN", test::Text("DOE^JANE")),
                          test::ExplicitLong(0x6000, 0x3000, "OW", overlay),
                          test::ExplicitLong(0x7FE0, 0x0010, "OW", pixels)});
  test::WriteFile(dir.file("in.dcm"), test::Cat({test::Part10Header("1.2.840.10008.1.2.1"), body}));
  DcmObj ds;
  ASSERT_TRUE(ds.Read(dir.file("in.dcm")));
  ASSERT_NE(ds.FindTag(0x7FE0, 0x0010), nullptr);
  EXPECT_EQ(ds.FindTag(0x7FE0, 0x0010)->data, pixels);
  EXPECT_EQ(ds.FindTag(0x6000, 0x3000)->data, overlay);
  ASSERT_TRUE(ds.Save(dir.file("out.dcm"), "1.2.840.10008.5.1.4.1.1.7", "1.2.3.4"));

  BufData copied(false);
  // The same UIDs as in Save, and the syntax found on reading; with others the two meta headers
  // would differ.
  copied.WriteMeta("1.2.840.10008.5.1.4.1.1.7", "1.2.3.4", ds.transferSyntax);
  ASSERT_TRUE(WriteElementsInOrder(copied, ds, {true, true}));
  // With nothing referred to, ms.bytes is the whole encoding and can be compared with the file
  // directly.
  EXPECT_TRUE(copied.ms.referred.empty());
  EXPECT_EQ(test::ReadFile(dir.file("out.dcm")), copied.ms.bytes);

  DcmObj header;
  ASSERT_TRUE(ReadHeader(header, dir.file("out.dcm")));
  EXPECT_EQ(header.GetString(0x0010, 0x0010), "DOE^JANE");
}

}  // namespace
}  // namespace vrk
