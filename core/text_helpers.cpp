/*
 * Cuts, replaces and formats 8-bit texts, and checks a file for the DICOM marker. The text
 * functions work on views of the caller's text and return new strings, so no result depends on the
 * argument's lifetime. Date and time formatting takes its parts by fixed position and does not
 * check that they are digits.
 */
#include "text_helpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/paths.h"

namespace vrk {
namespace {

// Up to `count` characters from the 1-based position; empty past the end.
std::string_view Mid(std::string_view text, size_t position, size_t count) {
  // substr would throw for a start beyond the end, and position 0 would wrap around. Short dates
  // therefore give empty parts: Mid("2024", 5, 2) is empty.
  if (position < 1 || position > text.size()) return {};
  return text.substr(position - 1, count);
}

class ReadOnlyFile {
 public:
  // Non-blocking, so that a FIFO or device given as a path cannot hang the caller.
  explicit ReadOnlyFile(const std::string& path)
      : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {}
  ~ReadOnlyFile() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would hold the same descriptor and close it a second time.
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Reads exactly `size` bytes at `offset`; false when the file ends before that.
  bool ReadAt(off_t offset, char* buffer, size_t size) const {
    if (fd_ < 0) return false;
    while (size > 0) {
      // pread may return fewer bytes than asked, so the loop continues from where it stopped. An
      // interrupted call is repeated; 0 means the file has ended.
      const ssize_t got = pread(fd_, buffer, size, offset);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      buffer += got;
      size -= static_cast<size_t>(got);
      offset += got;
    }
    return true;
  }

 private:
  int fd_;
};

}  // namespace

std::string ReplaceAll(std::string_view text, std::string_view search,
                       std::string_view replacement) {
  // An empty search would match at once without moving `start` forward, and the loop below would
  // not end.
  if (search.empty()) return std::string(text);
  std::string result;
  result.reserve(text.size());
  size_t start = 0;
  for (size_t found = text.find(search); found != std::string_view::npos;
       found = text.find(search, start)) {
    result.append(text.substr(start, found - start)).append(replacement);
    // The search resumes behind the match in the source text, so matches do not overlap: replacing
    // "aa" by "b" in "aaa" gives "ba".
    start = found + search.size();
  }
  result.append(text.substr(start));
  return result;
}

std::string GetToken(int32_t n, std::string_view delimiter, std::string_view text) {
  std::string_view rest = text;
  std::string_view field;
  for (int32_t pass = 1; pass <= n; ++pass) {
    // An empty delimiter never occurs: the whole text is the one field.
    const size_t found =
        delimiter.empty() ? std::string_view::npos : rest.find(delimiter);
    if (found == std::string_view::npos) {
      // No delimiter is left, so `rest` is the last field. For "a^b", field 2 is "b", while asking
      // for field 3 clears the "b" kept from the pass before.
      field = pass == n ? rest : std::string_view{};
      break;
    }
    field = rest.substr(0, found);
    rest.remove_prefix(found + delimiter.size());
  }
  return std::string(field);
}

std::string DisplayDate(std::string_view date) {
  if (date.empty()) return {};
  return DisplayDateFor(date, platform::LocaleCountryName());
}

// "20240315" becomes 03/15/2024 for "United States" and 15/03/2024 for any other name.
std::string DisplayDateFor(std::string_view date, std::string_view countryName) {
  if (date.empty()) return {};
  const std::string_view year = Mid(date, 1, 4);
  const std::string_view month = Mid(date, 5, 2);
  const std::string_view day = Mid(date, 7, 2);
  std::string display;
  if (countryName == "United States") {
    display.append(month).append("/").append(day);
  } else {
    display.append(day).append("/").append(month);
  }
  display.append("/").append(year);
  return display;
}

std::string DisplayTime(std::string_view time) {
  if (time.empty()) return {};
  std::string display(Mid(time, 1, 2));
  display.append(":").append(Mid(time, 3, 2));
  return display;
}

bool IsDICOMFile(const std::string& path) {
  char prefix[4];
  // The comparison runs only after a full read, so `prefix` is never used unfilled.
  return ReadOnlyFile(path).ReadAt(128, prefix, sizeof prefix) &&
         std::memcmp(prefix, "DICM", sizeof prefix) == 0;
}

std::string Trim(std::string_view text) {
  // The bytes are compared as unsigned below; as signed chars, accented letters from 128 up would
  // be negative and get trimmed.
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) < 33) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) < 33) --end;
  return std::string(text.substr(begin, end - begin));
}

}  // namespace vrk
