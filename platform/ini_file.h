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
#include <cstdint>
#include <string>
#include <vector>

namespace vrk::platform {

class IniFile {
 public:
  explicit IniFile(std::string path);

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

  // Writes made while a Batch lives change the file once, when the Batch ends.
  class Batch {
   public:
    explicit Batch(IniFile& file);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    // Ends the batch early; false when the file could not be written.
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

  void Refresh();
  bool Store();
  // Index of the "[section]" line, or -1.
  int SectionLine(const std::string& section) const;
  // Index of the key's line inside the section starting at `sectionLine`, or -1.
  int KeyLine(int sectionLine, const std::string& key) const;
  // One past the last line that belongs to the section starting at `sectionLine`.
  int SectionEnd(int sectionLine) const;

  std::string path_;
  std::vector<std::string> lines_;
  Stamp stamp_;
  bool loaded_ = false;
  int batchDepth_ = 0;
  bool batchDirty_ = false;
  std::string error_;
};

}  // namespace vrk::platform
