#include "platform/ini_file.h"

#include <sys/stat.h>

#include <charconv>
#include <functional>
#include <unordered_map>

#include "platform/files.h"

namespace vrk::platform {

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view TrimView(std::string_view text) {
  size_t first = 0, last = text.size();
  while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
  return text.substr(first, last - first);
}

std::string TrimBlanks(std::string_view text) { return std::string(TrimView(text)); }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// Names compared without regard to ASCII case.
struct NameHash {
  size_t operator()(std::string_view name) const {
    size_t hash = 14695981039346656037ull;
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(LowerAscii(c))) * 1099511628211ull;
    return hash;
  }
};
struct NameEqual {
  bool operator()(std::string_view a, std::string_view b) const { return SameName(a, b); }
};

// The section name of a "[name]" line; false for other lines.
bool SectionName(std::string_view line, std::string_view& name) {
  const std::string_view trimmed = TrimView(line);
  if (trimmed.empty() || trimmed.front() != '[') return false;
  const auto close = trimmed.find(']');
  if (close == std::string_view::npos) return false;
  name = TrimView(trimmed.substr(1, close - 1));
  return true;
}

// The key and raw value of a "key=value" line; false for comments and other lines.
bool KeyAndValue(std::string_view line, std::string_view& key, std::string_view& value) {
  const auto equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  key = TrimView(line.substr(0, equals));
  if (key.empty() || key.front() == ';' || key.front() == '#') return false;
  value = TrimView(line.substr(equals + 1));
  return true;
}

std::string Unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return std::string(value);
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

// The file's bytes as lines each closed by "\n": the "\r" of a CR LF pair dropped, and a
// last line without its "\n" given one.
std::string AsLines(const std::vector<uint8_t>& bytes) {
  std::string text;
  text.reserve(bytes.size() + 1);
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\n') continue;
    size_t end = i;
    if (end > start && bytes[end - 1] == '\r') --end;
    text.append(reinterpret_cast<const char*>(bytes.data()) + start, end - start);
    text += '\n';
    start = i + 1;
  }
  if (start < bytes.size()) {
    text.append(reinterpret_cast<const char*>(bytes.data()) + start, bytes.size() - start);
    text += '\n';
  }
  return text;
}

}  // namespace

// One section (the first of its name): the offsets of its "[name]" line, of the line
// after it and of the next section's line (or the end of the text).
struct IniFile::Section {
  size_t header = 0;
  size_t body = 0;
  size_t end = 0;
};

// Where each section and key stands in text_, found in one pass. Only the first section
// of a name is ever read or written, and in it the first line of a key: only those are
// indexed. Names are views into text_, valid until it changes.
struct IniFile::Index {
  struct KeyName {
    size_t section;
    std::string_view name;
    bool operator==(const KeyName& other) const {
      return section == other.section && SameName(name, other.name);
    }
  };
  struct KeyHash {
    size_t operator()(const KeyName& key) const { return NameHash()(key.name) ^ (key.section * 0x9E3779B97F4A7C15ull); }
  };
  struct Line {
    size_t begin = 0;
    size_t end = 0;  // the position of its "\n"
  };

  std::vector<Section> sections;
  std::unordered_map<std::string_view, size_t, NameHash, NameEqual> sectionByName;
  std::unordered_map<KeyName, Line, KeyHash> keys;

  explicit Index(std::string_view text) {
    constexpr size_t kNone = static_cast<size_t>(-1);
    size_t current = kNone;  // the section being read, when it is the first of its name
    for (size_t begin = 0; begin < text.size();) {
      size_t end = text.find('\n', begin);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view line = text.substr(begin, end - begin);
      std::string_view name, value;
      if (SectionName(line, name)) {
        if (current != kNone) sections[current].end = begin;
        current = kNone;
        if (sectionByName.emplace(name, sections.size()).second) {
          current = sections.size();
          sections.push_back({begin, end + 1, text.size()});
        }
      } else if (current != kNone && KeyAndValue(line, name, value)) {
        keys.emplace(KeyName{current, name}, Line{begin, end});
      }
      begin = end + 1;
    }
  }

  const Line* FindKey(size_t section, std::string_view key) const {
    auto found = keys.find(KeyName{section, key});
    return found == keys.end() ? nullptr : &found->second;
  }
};

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

IniFile::~IniFile() = default;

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
  text_.clear();
  Changed();
  refused_ = false;
  if (now.exists) {
    std::vector<uint8_t> bytes;
    if (ReadWholeFile(path_, bytes, refusal_, kMaxFileSize)) {
      text_ = AsLines(bytes);
    } else {
      refused_ = true;
      error_ = path_ + ": " + refusal_;
    }
  }
  stamp_ = now;
  loaded_ = true;
}

bool IniFile::Refused() {
  Refresh();
  return refused_;
}

bool IniFile::RefuseWrite() {
  error_ = "couldn't write " + path_ + ": it could not be read (" + refusal_ + ") and is left as it stands";
  if (batchDepth_ > 0) batchFailed_ = true;
  return false;
}

void IniFile::Changed() { index_.reset(); }

const IniFile::Index& IniFile::Indexed() {
  if (!index_) index_ = std::make_unique<Index>(text_);
  return *index_;
}

const IniFile::Section* IniFile::FindSection(const std::string& section) {
  const Index& index = Indexed();
  auto found = index.sectionByName.find(std::string_view(section));
  return found == index.sectionByName.end() ? nullptr : &index.sections[found->second];
}

std::string_view IniFile::LineAt(size_t begin, size_t end) const {
  return std::string_view(text_).substr(begin, end - begin);
}

bool IniFile::Store() {
  if (batchDepth_ > 0) {
    batchDirty_ = true;
    return true;
  }
  if (text_.size() > kMaxFileSize) {
    // A file the program could not read back would lose every setting.
    error_ = "couldn't write " + path_ + ": it would grow beyond " + std::to_string(kMaxFileSize) + " bytes";
    loaded_ = false;  // read the file again: it holds what it held
    return false;
  }
  if (!WriteFileAtomically(path_, reinterpret_cast<const uint8_t*>(text_.data()), text_.size(), error_)) {
    error_ = "couldn't write " + path_ + ": " + error_;
    loaded_ = false;  // read the file again: it holds what it held
    return false;
  }
  loaded_ = false;  // take the new file's stamp at the next access
  return true;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) {
  Refresh();
  const Section* found = FindSection(section);
  if (found == nullptr) return defaultValue;
  const Index::Line* line = index_->FindKey(static_cast<size_t>(found - index_->sections.data()), key);
  if (line == nullptr) return defaultValue;
  std::string_view name, value;
  KeyAndValue(LineAt(line->begin, line->end), name, value);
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
  if (refused_) return RefuseWrite();
  const std::string cleanKey = WithoutControls(TrimBlanks(key));
  const Section* found = FindSection(section);
  if (found == nullptr) {
    const size_t lastLine = text_.size() < 2 ? 0 : text_.rfind('\n', text_.size() - 2) + 1;
    if (!text_.empty() && !TrimView(LineAt(lastLine, text_.size() - 1)).empty()) text_ += '\n';
    text_ += "[" + WithoutControls(section) + "]\n" + cleanKey + "=" + WithoutControls(value) + "\n";
  } else if (const Index::Line* line =
                 index_->FindKey(static_cast<size_t>(found - index_->sections.data()), cleanKey)) {
    // Keep the spelling of the key as the file has it.
    std::string_view name, old;
    KeyAndValue(LineAt(line->begin, line->end), name, old);
    const std::string replacement = std::string(name) + "=" + WithoutControls(value);
    text_.replace(line->begin, line->end - line->begin, replacement);
  } else {
    // After the section's last non-blank line, so that a blank line before the next
    // section stays where it is.
    size_t at = found->end;
    while (at > found->body) {
      const size_t previous = text_.rfind('\n', at - 2) + 1;  // npos + 1 is 0
      if (!TrimView(LineAt(previous, at - 1)).empty()) break;
      at = previous;
    }
    text_.insert(at, cleanKey + "=" + WithoutControls(value) + "\n");
  }
  Changed();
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
  return FindSection(section) != nullptr;
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) {
  Refresh();
  const Section* found = FindSection(section);
  return found != nullptr &&
         index_->FindKey(static_cast<size_t>(found - index_->sections.data()), key) != nullptr;
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) {
  Refresh();
  std::vector<std::string> keys;
  const Section* found = FindSection(section);
  if (found == nullptr) return keys;
  for (size_t begin = found->body; begin < found->end;) {
    const size_t end = text_.find('\n', begin);
    std::string_view name, value;
    if (KeyAndValue(LineAt(begin, end), name, value)) keys.emplace_back(name);
    begin = end + 1;
  }
  return keys;
}

bool IniFile::EraseSection(const std::string& section) {
  Refresh();
  if (refused_) return RefuseWrite();
  const Section* found = FindSection(section);
  if (found == nullptr) return true;
  text_.erase(found->header, found->end - found->header);
  Changed();
  return Store();
}

bool IniFile::DeleteKey(const std::string& section, const std::string& key) {
  Refresh();
  if (refused_) return RefuseWrite();
  const Section* found = FindSection(section);
  if (found == nullptr) return true;
  const Index::Line* line = index_->FindKey(static_cast<size_t>(found - index_->sections.data()), key);
  if (line == nullptr) return true;
  text_.erase(line->begin, line->end + 1 - line->begin);
  Changed();
  return Store();
}

IniFile::Batch::Batch(IniFile& file) : file_(file) {
  file_.Refresh();
  if (file_.batchDepth_++ == 0) file_.batchFailed_ = false;
}

IniFile::Batch::~Batch() { Commit(); }

bool IniFile::Batch::Commit() {
  if (done_) return true;
  done_ = true;
  if (--file_.batchDepth_ > 0) return true;
  const bool refused = file_.batchFailed_;
  file_.batchFailed_ = false;
  if (!file_.batchDirty_) return !refused;
  file_.batchDirty_ = false;
  return file_.Store() && !refused;
}

}  // namespace vrk::platform
