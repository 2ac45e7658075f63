/*
 * Loads the table into memory under a size bound, then cuts it into lines and splits each at the
 * bars, handing rows back only together with the result Read.
 */
#include "net/remotes_file.h"

#include <cstdint>
#include <string_view>

#include "core/text_helpers.h"
#include "platform/files.h"

namespace vrk {

RemotesFile ReadRemotesFile(const std::string& path, std::vector<RemotesLine>& servers, std::string& error) {
  servers.clear();
  if (!platform::FileExists(path)) return RemotesFile::Missing;
  std::vector<uint8_t> bytes;
  if (!platform::ReadWholeFile(path, bytes, error, kMaxRemotesFileSize)) return RemotesFile::Refused;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    // A last line without a line feed runs to the end of the text; start then passes the size and
    // the loop ends.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A file written on Windows ends its lines with CR LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    RemotesLine server{GetToken(1, "|", line), GetToken(2, "|", line), GetToken(3, "|", line)};
    if (server.aeTitle.empty() && server.host.empty() && server.port.empty()) continue;
    // Tested before adding, so exactly kMaxServerRows servers are accepted and the next one
    // refuses the whole file. Lines skipped above do not count.
    if (servers.size() == kMaxServerRows) {
      servers.clear();
      error = "more than " + std::to_string(kMaxServerRows) + " servers";
      return RemotesFile::Refused;
    }
    servers.push_back(std::move(server));
  }
  return RemotesFile::Read;
}

}  // namespace vrk
