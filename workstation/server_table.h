#pragma once
// The server table of the workstation: the remote DICOM nodes that the setup dialog's
// grid shows (row 0 its header, rows 1 on the servers) and that `remotes.txt` keeps,
// one node a line, "AE title|IP address|port". The main window's server lists and the
// destination chooser are filled from it; the retrieve provider reads the saved file.
#include <string>
#include <vector>

#include "net/remotes_file.h"

namespace vrk {

struct ServerRow {
  std::string AETitle;
  std::string IPAddress;
  std::string Port;
  bool operator==(const ServerRow&) const = default;
};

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
  // The AE titles of the rows up to the last that names a server: the empty row the
  // table starts with names none.
  std::vector<std::string> Titles() const;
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

  // Reads the file when it exists (ReadRemotesFile, the retrieve provider's reader):
  // server i fills server row i + 1 with its fields, untrimmed; the table grows to one
  // row per server and keeps what it held beyond them. A missing file leaves the table
  // as it is. False, with the reason in `error`, when the file is refused (unreadable,
  // larger than kMaxRemotesFileSize or holding more than kMaxServerRows servers): the
  // table is then unchanged, and must not be saved over the file.
  bool Load(const std::string& path, std::string& error);

  // The table as the file's text: one line per server row; a row whose three fields
  // are empty names no server and has no line.
  std::string Text() const;
  // Replaces the file with Text() as a whole (temporary file, flush, rename), so that
  // a reader sees the old table or the new one, never a part; false with the reason.
  bool Save(const std::string& path, std::string& error) const;

 private:
  std::vector<ServerRow> rows_;
};

}  // namespace vrk
