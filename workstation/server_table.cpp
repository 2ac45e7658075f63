/*
 * Checks what is typed about a remote node and keeps the accepted rows in memory between a read
 * and a write of a text file. The checks return the message to show, or an empty string for a good
 * value, and change nothing. The table's methods do not run them, so a caller checks first and
 * stores after. Grid rows count from 1 below a header, so access by row subtracts one to reach the
 * vector.
 */
#include "workstation/server_table.h"

#include <charconv>
#include <netdb.h>

#include "platform/files.h"

namespace vrk {
namespace {

bool HasControlCharacter(const std::string& text) {
  // The unsigned type matters: as a signed char, a byte such as 0xE9 would be negative, count as
  // below 0x20 and be refused as a control character.
  for (const unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

std::string CheckField(const std::string& field, const char* name) {
  if (field.find('|') != std::string::npos)
    return std::string("ERROR, \"|\" is not allowed in the ") + name + "!";
  if (HasControlCharacter(field))
    return std::string("ERROR, control characters are not allowed in the ") + name + "!";
  return {};
}

}  // namespace

std::string CheckAETitle(const std::string& aet) {
  if (aet.empty()) return "ERROR, AET is empty!";
  if (aet.size() > 16) return "ERROR, AE Title longer than 16 characters!";
  // The character repertoire of an AE title: printable ASCII without the backslash.
  for (const unsigned char c : aet)
    if (c < 0x20 || c > 0x7E || c == '\\')
      return "ERROR, AE Title may hold only printable ASCII characters other than \"\\\"!";
  return {};
}

std::string CheckPortNumber(const std::string& port) {
  int value = 0;
  const char* end = port.data() + port.size();
  const auto [stop, fault] = std::from_chars(port.data(), end, value);
  // from_chars stops at the first character it cannot use: "104x" yields 104 but leaves stop short
  // of end and is refused. "70000" fits an int and fails the range test, while a number too large
  // for an int sets fault.
  if (port.empty() || fault != std::errc() || stop != end || value < 1 || value > 65535)
    return "ERROR, Port Number must be a number from 1 to 65535!";
  return {};
}

std::string CheckServicePort(const std::string& port) {
  if (CheckPortNumber(port).empty()) return {};
  // Text that failed as a number comes here too, so "70000" passes the character test and is then
  // looked up as a service name.
  const bool name = !port.empty() && port.find_first_not_of(
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") == std::string::npos;
  if (name && getservbyname(port.c_str(), "tcp") != nullptr) return {};
  return "ERROR, Port Number must be a number from 1 to 65535!";
}

std::string CheckServerFields(const ServerRow& row) {
  if (row.AETitle.empty() || row.IPAddress.empty() || row.Port.empty())
    return "ERROR, No empty fields allowed!";
  // The separator is looked for before the AE title rules because those let it through: "A|B" is
  // printable ASCII, yet it would put a fourth field on its line in Text().
  for (const auto& [field, name] : {std::pair{&row.AETitle, "AE Title"},
                                    std::pair{&row.IPAddress, "IP Address"},
                                    std::pair{&row.Port, "Port Number"}}) {
    std::string fault = CheckField(*field, name);
    if (!fault.empty()) return fault;
  }
  std::string fault = CheckAETitle(row.AETitle);
  if (!fault.empty()) return fault;
  return CheckPortNumber(row.Port);
}

ServerTable::ServerTable() { Reset(); }

void ServerTable::Reset() { rows_.assign(1, ServerRow{}); }

ServerRow ServerTable::Row(int gridRow) const {
  if (gridRow < 1 || gridRow >= RowCount()) return {};
  return rows_[static_cast<size_t>(gridRow - 1)];
}

void ServerTable::Add(const ServerRow& row) {
  if (rows_.size() == 1 && rows_[0].IPAddress.empty()) {
    rows_[0] = row;
    return;
  }
  rows_.push_back(row);
}

bool ServerTable::Change(int gridRow, const ServerRow& row) {
  if (gridRow < 1 || gridRow >= RowCount()) return false;
  rows_[static_cast<size_t>(gridRow - 1)] = row;
  return true;
}

bool ServerTable::Delete(int gridRow) {
  if (gridRow < 1 || gridRow >= RowCount()) return false;
  rows_.erase(rows_.begin() + (gridRow - 1));
  return true;
}

bool ServerTable::Load(const std::string& path, std::string& error) {
  std::vector<RemotesLine> nodes;
  if (ReadRemotesFile(path, nodes, error) == RemotesFile::Refused) return false;
  // The table grows here but does not shrink, so a caller that wants the file's servers alone
  // calls Reset() first.
  if (rows_.size() < nodes.size()) rows_.resize(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) rows_[i] = {nodes[i].aeTitle, nodes[i].host, nodes[i].port};
  return true;
}

std::vector<std::string> ServerTable::Titles() const {
  // Blank rows are dropped from the end only, so that title i still belongs to grid row i + 1: the
  // rows A, blank, B, blank give "A", "", "B".
  size_t named = rows_.size();
  while (named > 0 && rows_[named - 1] == ServerRow{}) --named;
  std::vector<std::string> titles;
  for (size_t i = 0; i < named; ++i) titles.push_back(rows_[i].AETitle);
  return titles;
}

std::string ServerTable::Text() const {
  std::string text;
  for (const ServerRow& row : rows_)
    if (!(row == ServerRow{})) text += row.AETitle + "|" + row.IPAddress + "|" + row.Port + "\n";
  return text;
}

bool ServerTable::Save(const std::string& path, std::string& error) const {
  const std::string text = Text();
  return platform::WriteFileAtomically(path, reinterpret_cast<const uint8_t*>(text.data()),
                                       text.size(), error);
}

}  // namespace vrk
