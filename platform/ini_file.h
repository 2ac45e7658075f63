#pragma once
// Settings files in the INI form: "[section]" lines, then "key=value" lines.
//
// The semantics follow the desktop INI files the settings were designed around:
// section and key names are matched without regard to ASCII case; a value is the
// whole text after the first "=", blanks trimmed at both ends and one pair of
// enclosing quotes removed, commas and semicolons kept; numbers are decimal (or
// hexadecimal with "0x" or "$"), and a value that is no whole number reads as the
// default; a bool is a number, non-zero meaning true, written as "1" or "0".
//
// Several parts of the program open the same file, each with its own IniFile, as
// they did with the class library's INI class: every read sees the file as it is now
// (it is read again when it changed on disk), and every write changes one key of the
// file as it is now, leaving the other lines, sections and comments as they stand,
// and replaces the file atomically (temporary file, flush, rename). A Batch groups
// many writes into one replacement.
//
// A settings file is a few kilobytes. One larger than kMaxFileSize, or one that cannot
// be read, is refused whole: every read gives its default, every write fails and the
// file is left as it stands (LastError says why); nor is a write made that would grow
// the file beyond that size. Each read of the file is indexed
// once, so a lookup costs the same however long the file is.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vrk::platform {

class IniFile {
 public:
  static constexpr size_t kMaxFileSize = 4 * 1024 * 1024;

  explicit IniFile(std::string path);
  ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  const std::string& FileName() const { return path_; }

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue);
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue);
  bool ReadBool(const std::string& section, const std::string& key, bool defaultValue);

  // False (and a message in LastError) when the file could not be written. Line breaks
  // and other control characters in a value or key become blanks: they would split the
  // line and forge other keys.
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);
  bool WriteInteger(const std::string& section, const std::string& key, int32_t value);
  bool WriteBool(const std::string& section, const std::string& key, bool value);

  bool SectionExists(const std::string& section);
  bool ValueExists(const std::string& section, const std::string& key);
  // The keys of a section in file order.
  std::vector<std::string> ReadSection(const std::string& section);
  bool EraseSection(const std::string& section);
  bool DeleteKey(const std::string& section, const std::string& key);

  const std::string& LastError() const { return error_; }

  // True when the file exists but is not read (too large, or unreadable); LastError
  // says why.
  bool Refused();

  // Writes made while a Batch lives change the file once, when the Batch ends.
  class Batch {
   public:
    explicit Batch(IniFile& file);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    // Ends the batch early; false when the file could not be written, or a write of the
    // batch was refused.
    bool Commit();

   private:
    IniFile& file_;
    bool done_ = false;
  };

 private:
  struct Stamp {
    bool exists = false;
    int64_t inode = 0, size = 0, modified = 0;
    bool operator==(const Stamp&) const = default;
  };

  struct Index;
  struct Section;

  void Refresh();
  bool Store();
  // The index of text_, made when it is first needed after a change.
  const Index& Indexed();
  // The first section of that name, or null.
  const Section* FindSection(const std::string& section);
  // The text between a line's start and its "\n".
  std::string_view LineAt(size_t begin, size_t end) const;
  // After a change of text_.
  void Changed();
  // The refusal of a write to a file that was not read.
  bool RefuseWrite();

  std::string path_;
  // The file's lines, each closed by "\n" (the carriage returns of CR LF dropped).
  std::string text_;
  std::unique_ptr<Index> index_;
  Stamp stamp_;
  bool loaded_ = false;
  bool refused_ = false;
  std::string refusal_;  // why the file was not read
  int batchDepth_ = 0;
  bool batchDirty_ = false;
  bool batchFailed_ = false;
  std::string error_;
};

}  // namespace vrk::platform
