#include "platform/ini_file.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>

#include "platform/files.h"

namespace vrk::platform {

namespace {

std::string TrimBlanks(std::string_view text) {
  size_t first = 0, last = text.size();
  while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
  return std::string(text.substr(first, last - first));
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The section name of a "[name]" line; false for other lines.
bool SectionName(const std::string& line, std::string& name) {
  const std::string trimmed = TrimBlanks(line);
  if (trimmed.empty() || trimmed.front() != '[') return false;
  const auto close = trimmed.find(']');
  if (close == std::string::npos) return false;
  name = TrimBlanks(std::string_view(trimmed).substr(1, close - 1));
  return true;
}

// The key and raw value of a "key=value" line; false for comments and other lines.
bool KeyAndValue(const std::string& line, std::string& key, std::string& value) {
  const auto equals = line.find('=');
  if (equals == std::string::npos) return false;
  key = TrimBlanks(std::string_view(line).substr(0, equals));
  if (key.empty() || key.front() == ';' || key.front() == '#') return false;
  value = TrimBlanks(std::string_view(line).substr(equals + 1));
  return true;
}

std::string Unquoted(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

std::string WithoutControls(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return text;
}

// Decimal, or hexadecimal after "$" or "0x", with an optional sign; false when the text
// is no whole number that fits 32 bits.
bool ParseInteger(std::string_view text, int32_t& value) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.starts_with('$')) {
    base = 16;
    text.remove_prefix(1);
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  int64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (error != std::errc() || end != text.data() + text.size() || magnitude < 0) return false;
  const int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue < INT32_MIN || signedValue > INT32_MAX) return false;
  value = static_cast<int32_t>(signedValue);
  return true;
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

void IniFile::Refresh() {
  if (batchDepth_ > 0 && loaded_) return;  // a batch works on its own copy until it ends
  struct stat info {};
  Stamp now;
  if (::stat(path_.c_str(), &info) == 0) {
    now.exists = true;
    now.inode = static_cast<int64_t>(info.st_ino);
    now.size = static_cast<int64_t>(info.st_size);
    now.modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  }
  if (loaded_ && now == stamp_) return;
  lines_.clear();
  std::vector<uint8_t> bytes;
  std::string ignored;
  if (now.exists && ReadWholeFile(path_, bytes, ignored)) {
    std::string line;
    for (uint8_t byte : bytes) {
      if (byte == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines_.push_back(std::move(line));
        line.clear();
      } else {
        line.push_back(static_cast<char>(byte));
      }
    }
    if (!line.empty()) lines_.push_back(std::move(line));
  }
  stamp_ = now;
  loaded_ = true;
}

bool IniFile::Store() {
  if (batchDepth_ > 0) {
    batchDirty_ = true;
    return true;
  }
  std::string text;
  for (const std::string& line : lines_) text += line + "\n";
  if (!WriteFileAtomically(path_, reinterpret_cast<const uint8_t*>(text.data()), text.size(), error_)) {
    error_ = "couldn't write " + path_ + ": " + error_;
    loaded_ = false;  // read the file again: it holds what it held
    return false;
  }
  loaded_ = false;  // take the new file's stamp at the next access
  return true;
}

int IniFile::SectionLine(const std::string& section) const {
  std::string name;
  for (size_t i = 0; i < lines_.size(); ++i)
    if (SectionName(lines_[i], name) && SameName(name, section)) return static_cast<int>(i);
  return -1;
}

int IniFile::SectionEnd(int sectionLine) const {
  std::string name;
  size_t i = static_cast<size_t>(sectionLine) + 1;
  while (i < lines_.size() && !SectionName(lines_[i], name)) ++i;
  return static_cast<int>(i);
}

int IniFile::KeyLine(int sectionLine, const std::string& key) const {
  std::string name, value;
  const int end = SectionEnd(sectionLine);
  for (int i = sectionLine + 1; i < end; ++i)
    if (KeyAndValue(lines_[static_cast<size_t>(i)], name, value) && SameName(name, key)) return i;
  return -1;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) {
  Refresh();
  const int sectionLine = SectionLine(section);
  if (sectionLine < 0) return defaultValue;
  const int keyLine = KeyLine(sectionLine, key);
  if (keyLine < 0) return defaultValue;
  std::string name, value;
  KeyAndValue(lines_[static_cast<size_t>(keyLine)], name, value);
  return Unquoted(value);
}

int32_t IniFile::ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue) {
  int32_t value = 0;
  return ParseInteger(ReadString(section, key, ""), value) ? value : defaultValue;
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  Refresh();
  const std::string cleanKey = WithoutControls(TrimBlanks(key));
  const std::string line = cleanKey + "=" + WithoutControls(value);
  int sectionLine = SectionLine(section);
  if (sectionLine < 0) {
    if (!lines_.empty() && !TrimBlanks(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back("[" + WithoutControls(section) + "]");
    lines_.push_back(line);
    return Store();
  }
  const int keyLine = KeyLine(sectionLine, cleanKey);
  if (keyLine >= 0) {
    // Keep the spelling of the key as the file has it.
    std::string name, old;
    KeyAndValue(lines_[static_cast<size_t>(keyLine)], name, old);
    lines_[static_cast<size_t>(keyLine)] = name + "=" + WithoutControls(value);
    return Store();
  }
  // After the section's last non-blank line, so that a blank line before the next
  // section stays where it is.
  int at = SectionEnd(sectionLine);
  while (at > sectionLine + 1 && TrimBlanks(lines_[static_cast<size_t>(at - 1)]).empty()) --at;
  lines_.insert(lines_.begin() + at, line);
  return Store();
}

bool IniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  return WriteString(section, key, std::to_string(value));
}

bool IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  return WriteString(section, key, value ? "1" : "0");
}

bool IniFile::SectionExists(const std::string& section) {
  Refresh();
  return SectionLine(section) >= 0;
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) {
  Refresh();
  const int sectionLine = SectionLine(section);
  return sectionLine >= 0 && KeyLine(sectionLine, key) >= 0;
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) {
  Refresh();
  std::vector<std::string> keys;
  const int sectionLine = SectionLine(section);
  if (sectionLine < 0) return keys;
  std::string name, value;
  const int end = SectionEnd(sectionLine);
  for (int i = sectionLine + 1; i < end; ++i)
    if (KeyAndValue(lines_[static_cast<size_t>(i)], name, value)) keys.push_back(name);
  return keys;
}

bool IniFile::EraseSection(const std::string& section) {
  Refresh();
  const int sectionLine = SectionLine(section);
  if (sectionLine < 0) return true;
  lines_.erase(lines_.begin() + sectionLine, lines_.begin() + SectionEnd(sectionLine));
  return Store();
}

bool IniFile::DeleteKey(const std::string& section, const std::string& key) {
  Refresh();
  const int sectionLine = SectionLine(section);
  if (sectionLine < 0) return true;
  const int keyLine = KeyLine(sectionLine, key);
  if (keyLine < 0) return true;
  lines_.erase(lines_.begin() + keyLine);
  return Store();
}

IniFile::Batch::Batch(IniFile& file) : file_(file) {
  file_.Refresh();
  ++file_.batchDepth_;
}

IniFile::Batch::~Batch() { Commit(); }

bool IniFile::Batch::Commit() {
  if (done_) return true;
  done_ = true;
  if (--file_.batchDepth_ > 0 || !file_.batchDirty_) return true;
  file_.batchDirty_ = false;
  return file_.Store();
}

}  // namespace vrk::platform
