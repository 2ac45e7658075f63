#pragma once
// The server table file `remotes.txt` in the program folder: one server a line,
// "AE title|IP address|port". One reader for the retrieve provider, which reads it
// afresh for every request since the setup dialog may replace it at any time, and for
// the setup dialog, which shows and saves it: both take the same lines within the same
// bounds, and a file beyond them is taken by neither.
#include <cstddef>
#include <string>
#include <vector>

namespace vrk {

// One server of the file, its fields as written.
struct RemotesLine {
  std::string aeTitle;
  std::string host;
  std::string port;
};

// The longest `remotes.txt` read, and the most servers taken from it.
inline constexpr size_t kMaxRemotesFileSize = 1024 * 1024;
inline constexpr size_t kMaxServerRows = 4096;

enum class RemotesFile {
  Missing,  // no file: no servers
  Read,     // every server of the file
  Refused,  // not read (unreadable, larger than kMaxRemotesFileSize, or more servers than
            // kMaxServerRows): no servers, and the reason in `error`
};

// The servers of the file in line order: fields 1, 2 and 3 of each line split at "|",
// untrimmed (the carriage return of a CR LF line end dropped). A line whose three fields
// are empty names no server and is left out.
RemotesFile ReadRemotesFile(const std::string& path, std::vector<RemotesLine>& servers, std::string& error);

}  // namespace vrk
