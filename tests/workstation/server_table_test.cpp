/*
 * Exercises a table of remote servers, each an AE title, an address and a port: editing it in
 * memory, its text file on disk, and the checks on typed fields. Row 0 is the header, so servers
 * count from row 1 and RowCount is one more than the rows below it. Tests that touch the disk work
 * in a temporary folder of their own and pass in a string for the error text. The field checks at
 * the end need no table and answer with an empty string when they accept.
 */
#include "workstation/server_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "support/temp_dir.h"
#include "support/text_file.h"

namespace vrk {
namespace {

// The empty row the table starts with names no server: it is saved as no line (a
// line "||" showed as an empty server in the lists) and has no title.
TEST(ServerTableTest, StartsWithOneEmptyRowThatIsNoServer) {
  test::TempDir dir;
  ServerTable table;
  // The header counts too: 1 header + 1 empty row = 2.
  EXPECT_EQ(table.RowCount(), 2);
  EXPECT_TRUE(table.Titles().empty());
  std::string error;
  ASSERT_TRUE(table.Save(dir.file("remotes.txt"), error)) << error;
  EXPECT_EQ(test::ReadTextFile(dir.file("remotes.txt")), "");
  table.Add({"PACS", "10.0.0.5", "104"});
  EXPECT_EQ(table.Titles(), std::vector<std::string>{"PACS"});
}

TEST(ServerTableTest, AddChangeAndDeleteFollowTheGridRows) {
  ServerTable table;
  table.Add({"PACS", "10.0.0.5", "104"});  // fills the empty row
  ASSERT_EQ(table.RowCount(), 2);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(table.Row(1), (ServerRow{"PACS", "10.0.0.5", "104"}));
  table.Add({"CT1", "ct1.local", "11112"});  // appends
  table.Add({"MR1", "mr1.local", "4242"});
  ASSERT_EQ(table.RowCount(), 4);
  EXPECT_EQ(table.Row(3).AETitle, "MR1");

  EXPECT_FALSE(table.Change(0, {"X", "y", "1"}));  // the header row is no server
  // Four rows are numbered 0 to 3, so 4 is the first index past the end.
  EXPECT_FALSE(table.Change(4, {"X", "y", "1"}));
  EXPECT_TRUE(table.Change(2, {"CT2", "ct2.local", "11113"}));
  EXPECT_EQ(table.Row(2), (ServerRow{"CT2", "ct2.local", "11113"}));

  EXPECT_FALSE(table.Delete(0));
  EXPECT_TRUE(table.Delete(1));  // the rows below move up
  // Header, PACS, CT2 and MR1 made 4 rows; without PACS there are 3, and MR1 goes from row 3 to
  // row 2.
  ASSERT_EQ(table.RowCount(), 3);
  EXPECT_EQ(table.Row(1).AETitle, "CT2");
  EXPECT_EQ(table.Row(2).AETitle, "MR1");
  // The text leaves out the header and ends each line, the last one too, with a line feed.
  EXPECT_EQ(table.Text(), "CT2|ct2.local|11113\nMR1|mr1.local|4242\n");
}

TEST(ServerTableTest, AnEmptyRowIsFilledOnlyWhenItIsTheOnlyRow) {
  ServerTable table;
  table.Add({"A", "a", "1"});
  ASSERT_TRUE(table.Change(1, {"A", "", "1"}));  // one row, IP emptied by hand
  // A blank address is enough for the row to count as empty, though title and port are filled: B
  // overwrites it and the count stays at 2.
  table.Add({"B", "b", "2"});
  EXPECT_EQ(table.RowCount(), 2);
  EXPECT_EQ(table.Row(1).AETitle, "B");
}

TEST(ServerTableTest, DeletingTheOnlyServerLeavesTheHeaderAndAnEmptyFile) {
  test::TempDir dir;
  ServerTable table;
  table.Add({"PACS", "10.0.0.5", "104"});
  ASSERT_TRUE(table.Delete(1));
  // No empty row comes back in place of the deleted one, so the count is 1 here and not the 2 of a
  // new table.
  EXPECT_EQ(table.RowCount(), 1);
  std::string error;
  ASSERT_TRUE(table.Save(dir.file("remotes.txt"), error));
  EXPECT_EQ(test::ReadTextFile(dir.file("remotes.txt")), "");
  table.Add({"NEW", "n", "5"});  // into a table without rows: appended
  EXPECT_EQ(table.RowCount(), 2);
}

TEST(ServerTableTest, LoadTakesThreeFieldsPerLineUntrimmed) {
  test::TempDir dir;
  test::WriteTextFile(dir.file("remotes.txt"),
            "PACS|10.0.0.5|104\r\n"   // written on Windows
            " CT1 | ct1 |11112\n"      // blanks kept
            "||\n"                     // an empty row names no server
            "\r\n"
            "MR1|mr1|4242|extra\n"     // a fourth field is not the port
            "SHORT\n"
            "LAST|l|1");               // no line end
  ServerTable table;
  std::string error;
  ASSERT_TRUE(table.Load(dir.file("remotes.txt"), error)) << error;
  // Seven lines go in; "||" and the blank line are dropped, which leaves 5 servers + the header =
  // 6.
  ASSERT_EQ(table.RowCount(), 6);
  // The port compares equal to "104" only because the carriage return before the line feed is
  // taken off.
  EXPECT_EQ(table.Row(1), (ServerRow{"PACS", "10.0.0.5", "104"}));
  EXPECT_EQ(table.Row(2), (ServerRow{" CT1 ", " ct1 ", "11112"}));
  EXPECT_EQ(table.Row(3), (ServerRow{"MR1", "mr1", "4242"}));
  // Fields that a line lacks become empty strings; a title alone is enough to keep the line.
  EXPECT_EQ(table.Row(4), (ServerRow{"SHORT", "", ""}));
  EXPECT_EQ(table.Row(5), (ServerRow{"LAST", "l", "1"}));
}

TEST(ServerTableTest, AMissingFileLeavesTheTableAndAHugeOneIsRefused) {
  test::TempDir dir;
  ServerTable table;
  std::string error;
  // A file that does not exist is no error: Load succeeds and the header and empty row stay as
  // they were.
  EXPECT_TRUE(table.Load(dir.file("missing.txt"), error));
  EXPECT_EQ(table.RowCount(), 2);

  // One byte over the size bound, and a single line, so it is the size that gets it refused and
  // not the number of servers.
  test::WriteTextFile(dir.file("huge.txt"), std::string(kMaxRemotesFileSize + 1, 'A'));
  EXPECT_FALSE(table.Load(dir.file("huge.txt"), error));
  EXPECT_EQ(error, "larger than 1048576 bytes");
  EXPECT_EQ(table.RowCount(), 2);
}

// The dialog held at most 4,096 rows and saved what it held, so a table of 5,000 lines
// lost 904 at the next OK, while the retrieve provider read them all. Both read the
// file through one reader with one bound: a table beyond it is taken by neither.
TEST(ServerTableTest, OneReaderAndOneBoundForTheDialogAndTheRetrieveProvider) {
  test::TempDir dir;
  const std::string path = dir.file("remotes.txt");
  std::string lines;
  // Each round adds a server and an empty row, so 4096 servers take 8192 lines. The bound must
  // count servers, not lines, for this file to pass. At about 15 bytes a round it stays far below
  // the size bound.
  for (size_t i = 0; i < kMaxServerRows; ++i) lines += "N" + std::to_string(i) + "|h|104\n||\n";
  test::WriteTextFile(path, lines);
  ServerTable table;
  std::vector<RemotesLine> nodes;
  std::string error;
  ASSERT_TRUE(table.Load(path, error)) << error;
  // Rows() holds the servers without the header, unlike RowCount().
  EXPECT_EQ(table.Rows().size(), kMaxServerRows);  // empty lines are no servers
  ASSERT_EQ(ReadRemotesFile(path, nodes, error), RemotesFile::Read);
  EXPECT_EQ(nodes.size(), kMaxServerRows);

  // Server 4097 tips the file over the bound. Loading goes into a fresh table, so the 2 rows
  // checked below show that none of the lines were taken over, not even the first 4096.
  test::WriteTextFile(path, lines + "ONEMORE|h|104\n");
  ServerTable refused;
  EXPECT_FALSE(refused.Load(path, error));
  EXPECT_EQ(error, "more than 4096 servers");
  EXPECT_EQ(refused.RowCount(), 2);
  EXPECT_EQ(ReadRemotesFile(path, nodes, error), RemotesFile::Refused);
  // The vector still held the 4096 nodes of the earlier read, so a refusal has to clear it; a
  // caller never goes on with stale nodes.
  EXPECT_TRUE(nodes.empty());
  EXPECT_EQ(ReadRemotesFile(dir.file("none.txt"), nodes, error), RemotesFile::Missing);
}

TEST(ServerTableTest, SaveReplacesTheFileWholeAndOwnerOnly) {
  test::TempDir dir;
  const std::string path = dir.file("remotes.txt");
  // The old content is longer than the new, 18 bytes against 8, so writing over it without cutting
  // the file would leave a tail behind.
  test::WriteTextFile(path, "OLD|o|1\nOLDER|o|2\n");
  ServerTable table;
  table.Add({"NEW", "n", "3"});
  std::string error;
  ASSERT_TRUE(table.Save(path, error)) << error;
  EXPECT_EQ(test::ReadTextFile(path), "NEW|n|3\n");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask 077 picks the group and other bits: mode 0600 gives 0, while 0644 would give 044 and
  // fail.
  EXPECT_EQ(info.st_mode & 077, 0u);
  // Nothing of the replacement is left beside it.
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u);
  // Save does not create missing folders; it reports failure instead.
  EXPECT_FALSE(table.Save(dir.file("no/such/folder/remotes.txt"), error));
}

TEST(ServerFieldsTest, RefusesWhatWouldCorruptTheTableOrCannotBeANode) {
  const std::string kRepertoire =
      "ERROR, AE Title may hold only printable ASCII characters other than \"\\\"!";
  struct Case {
    ServerRow row;
    std::string fault;  // empty: accepted
  };
  // Limits are tried from both sides: a title of 16 characters passes and 17 fails, ports 1 and
  // 65535 pass, 0 and 65536 fail. The port of twenty digits is too large for 64 bits and must not
  // wrap into the range. "104 " shows that blanks are not trimmed before the check. The literal
  // with \xC9 is split because the C after it would be read as another hex digit.
  const std::vector<Case> cases = {
      {{"PACS", "10.0.0.5", "104"}, ""},
      {{"A234567890123456", "host.example", "65535"}, ""},
      {{"PACS", "10.0.0.5", "1"}, ""},
      {{"", "10.0.0.5", "104"}, "ERROR, No empty fields allowed!"},
      {{"PACS", "", "104"}, "ERROR, No empty fields allowed!"},
      {{"PACS", "10.0.0.5", ""}, "ERROR, No empty fields allowed!"},
      {{"PA|CS", "10.0.0.5", "104"}, "ERROR, \"|\" is not allowed in the AE Title!"},
      {{"PACS", "10.0.0.5|x", "104"}, "ERROR, \"|\" is not allowed in the IP Address!"},
      {{"PACS", "10.0.0.5", "10|4"}, "ERROR, \"|\" is not allowed in the Port Number!"},
      {{"PACS", "10.0.0.5\n", "104"},
       "ERROR, control characters are not allowed in the IP Address!"},
      {{"PA\tCS", "h", "104"}, "ERROR, control characters are not allowed in the AE Title!"},
      {{"A2345678901234567", "h", "104"}, "ERROR, AE Title longer than 16 characters!"},
      {{"PA\\CS", "h", "104"}, kRepertoire},
      {{"P\xC9" "CS", "h", "104"}, kRepertoire},
      {{"PACS", "h", "0"}, "ERROR, Port Number must be a number from 1 to 65535!"},
      {{"PACS", "h", "65536"}, "ERROR, Port Number must be a number from 1 to 65535!"},
      {{"PACS", "h", "-104"}, "ERROR, Port Number must be a number from 1 to 65535!"},
      {{"PACS", "h", "104 "}, "ERROR, Port Number must be a number from 1 to 65535!"},
      {{"PACS", "h", "dicom"}, "ERROR, Port Number must be a number from 1 to 65535!"},
      {{"PACS", "h", "99999999999999999999"},
       "ERROR, Port Number must be a number from 1 to 65535!"},
  };
  for (const Case& c : cases) {
    // The three fields are printed on a failure, since the line number is the same for all cases.
    EXPECT_EQ(CheckServerFields(c.row), c.fault)
        << c.row.AETitle << "|" << c.row.IPAddress << "|" << c.row.Port;
  }
}

TEST(ServerFieldsTest, TheListenerPortMayBeAKnownServiceName) {
  EXPECT_EQ(CheckServicePort("104"), "");
  EXPECT_EQ(CheckServicePort("11112"), "");
  // From here on only the presence of a fault is asked for, not its wording, unlike the cases
  // above.
  EXPECT_NE(CheckServicePort("0"), "");
  EXPECT_NE(CheckServicePort("no-such-service-here"), "");
  EXPECT_NE(CheckServicePort("http/../x"), "");
  EXPECT_NE(CheckServicePort(""), "");
}

}  // namespace
}  // namespace vrk
