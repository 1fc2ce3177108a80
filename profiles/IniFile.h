#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "profiles/ProfileText.h"

namespace profiles {

// One INI file accessed the way the classic profile functions do it.
//
// Section and key names are compared without regard to ASCII letter case and
// the first match wins; blanks around names and values are trimmed. Every call
// opens the file, performs its one read or write and closes it again; nothing
// is cached, so a value written through one object is seen at once by every
// other reader. A missing or unreadable file behaves like an empty one.
//
// A write rewrites only the line of its key (or inserts one line, and the
// section header when the section is missing); every other line stays byte for
// byte. The new contents go to a temporary file in the same folder that then
// replaces the old file in one rename, so a reader or a crash never meets a
// half-written file. A write that fails is lost silently and reported by the
// return value and LastWriteError only.
//
// A value that must be a number and is not reads as the default; a warning
// naming the key and the file goes to the log.
class IniFile {
 public:
  IniFile() = default;
  explicit IniFile(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  // The trimmed value of the key, or `def` when the file, the section or the
  // key is missing.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  // A decimal integer (optional sign, blanks around allowed); any other text
  // reads as `def`.
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
  // Written as "1" and "0"; any whole number other than 0 reads as true, text
  // that is no whole number reads as `def`.
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;

  // Why the file cannot be read now, with the system's reason ("Too many
  // open files", "Permission denied"); empty when it can be read or is
  // missing.
  std::string ReadFailure() const;

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;

  // Line breaks inside `value` are replaced by blanks: a value is one line.
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);
  // Writes several keys of one section in order (a key named twice keeps its
  // last value) as one replacement of the file: either every value is
  // stored or none is.
  bool WriteStrings(const std::string& section,
                    const std::vector<std::pair<std::string, std::string>>& values);
  // One value of a write that spans sections.
  struct TEntry {
    std::string Section;
    std::string Key;
    std::string Value;
  };
  // Writes keys of any sections in order as one replacement of the file:
  // either every value is stored or none is.
  bool WriteEntries(const std::vector<TEntry>& entries);
  bool WriteInteger(const std::string& section, const std::string& key, int32_t value);
  bool WriteBool(const std::string& section, const std::string& key, bool value);

  // The system's reason why the last write of this thread failed ("Permission
  // denied", "Is a directory", ...).
  static std::string LastWriteError();

 private:
  std::string path_;
};

// What a failed write means for the user: "<key> could not be stored in
// <file> (<the system's reason>)". Call it right after the write failed.
std::string WriteFailureText(const IniFile& file, const std::string& key);
// Logs WriteFailureText as a warning when `written` is false; returns
// `written`. For writes whose loss the user need not be asked about.
bool LogIfNotWritten(bool written, const IniFile& file, const std::string& key);

}  // namespace profiles
