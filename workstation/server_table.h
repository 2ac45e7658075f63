#pragma once
// The server table of the workstation: the remote DICOM nodes that the setup dialog's
// grid shows (row 0 its header, rows 1 on the servers) and that `remotes.txt` keeps,
// one node a line, "AE title|IP address|port". The main window's server lists and the
// destination chooser are filled from it; the retrieve provider reads the saved file.
#include <string>
#include <vector>

namespace vrk {

struct ServerRow {
  std::string AETitle;
  std::string IPAddress;
  std::string Port;
  bool operator==(const ServerRow&) const = default;
};

// The longest `remotes.txt` read, and the most servers taken from it.
inline constexpr size_t kMaxRemotesFileSize = 1024 * 1024;
inline constexpr size_t kMaxServerRows = 4096;

// "ERROR, No empty fields allowed!" when a field is empty; otherwise the first fault
// that would corrupt the table or make the node unreachable (a "|" or a control
// character in a field, an AE title over 16 characters, a port that is no number from
// 1 to 65535); an empty text when the fields may be stored.
std::string CheckServerFields(const ServerRow& row);

// The fault of an AE title (empty, over 16 characters, a character that is not
// printable ASCII, or a "\"); empty when it is a valid AE title.
std::string CheckAETitle(const std::string& aet);

// The fault of a port given as a decimal number; empty for 1 to 65535.
std::string CheckPortNumber(const std::string& port);

// The fault of the local listener's port: empty for a number from 1 to 65535 or a
// TCP service name that the system knows.
std::string CheckServicePort(const std::string& port);

class ServerTable {
 public:
  // One empty server row, as the dialog starts.
  ServerTable();

  // The server rows; grid row r (from 1) is element r - 1.
  const std::vector<ServerRow>& Rows() const { return rows_; }
  // Rows of the grid, the header row included.
  int RowCount() const { return static_cast<int>(rows_.size()) + 1; }
  // The server of grid row r; an empty row for the header row or a row out of range.
  ServerRow Row(int gridRow) const;

  // Fills the one server row when the table holds exactly one and its IP address is
  // empty, else appends a row. The fields must have passed CheckServerFields.
  void Add(const ServerRow& row);
  // Replaces grid row r (from 1); false for the header row or a row out of range.
  bool Change(int gridRow, const ServerRow& row);
  // Removes grid row r (from 1), moving the rows below it up; false for the header
  // row or a row out of range.
  bool Delete(int gridRow);

  // Back to one empty server row.
  void Reset();

  // Reads the file when it exists: line i fills server row i + 1 with the fields 1, 2
  // and 3 of the line split at "|", untrimmed; the table grows to one row per line and
  // keeps what it held beyond them. A missing file leaves the table as it is. False,
  // with the reason in `error`, when the file exists but cannot be read or is larger
  // than kMaxRemotesFileSize (the table is then unchanged).
  bool Load(const std::string& path, std::string& error);

  // The table as the file's text: one line per server row, "||" for an empty row.
  std::string Text() const;
  // Replaces the file with Text() as a whole (temporary file, flush, rename), so that
  // a reader sees the old table or the new one, never a part; false with the reason.
  bool Save(const std::string& path, std::string& error) const;

 private:
  std::vector<ServerRow> rows_;
};

}  // namespace vrk
