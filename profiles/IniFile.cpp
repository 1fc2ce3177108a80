#include "profiles/IniFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "media/FFmpegLogger.h"
#include "platform/AtomicFile.h"

namespace profiles {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// One line of the file: where its text starts and ends (without the line
// break) and where the next line starts. Only "\n" ends a line; a carriage
// return before it belongs to the break, and one at the very end of the file
// is no break at all.
struct Line {
  size_t begin = 0;
  size_t textEnd = 0;
  size_t end = 0;
  bool hasBreak = false;
};

enum class LineKind { kOther, kSection, kKey };

struct ParsedLine {
  LineKind kind = LineKind::kOther;
  std::string name;   // section or key name, trimmed
  std::string value;  // key value, trimmed
};

std::vector<Line> SplitLines(const std::string& text) {
  std::vector<Line> lines;
  // A UTF-8 byte order mark before the first line is no part of it.
  size_t pos = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  while (pos < text.size()) {
    Line line;
    line.begin = pos;
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) {
      line.end = text.size();
      line.textEnd = text.size();
    } else {
      line.end = nl + 1;
      line.textEnd = nl;
      line.hasBreak = true;
    }
    if (line.textEnd > line.begin && text[line.textEnd - 1] == '\r') --line.textEnd;
    lines.push_back(line);
    pos = line.end;
  }
  return lines;
}

ParsedLine Parse(const std::string& text, const Line& line) {
  ParsedLine parsed;
  std::string content = TrimBlanks(text.substr(line.begin, line.textEnd - line.begin));
  if (content.empty() || content[0] == ';') return parsed;
  if (content[0] == '[') {
    size_t close = content.find(']');
    parsed.kind = LineKind::kSection;
    parsed.name =
        TrimBlanks(content.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return parsed;
  }
  size_t eq = content.find('=');
  if (eq == std::string::npos) return parsed;
  parsed.kind = LineKind::kKey;
  parsed.name = TrimBlanks(content.substr(0, eq));
  parsed.value = TrimBlanks(content.substr(eq + 1));
  return parsed;
}

// Why the last read of this thread found no regular file ("is a pipe, not
// a settings file"); empty when it did.
thread_local std::string lastNotRegular;

// Logs once per path and process that a settings file is no regular file.
void WarnNotRegular(const std::string& path, mode_t mode) {
  const char* kind = S_ISFIFO(mode)                   ? "a pipe"
                     : S_ISSOCK(mode)                 ? "a socket"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                                      : "not a regular file";
  lastNotRegular = std::string("is ") + kind + ", not a settings file";
  static std::mutex mutex;
  static std::set<std::string> warned;
  {
    std::lock_guard lock(mutex);
    if (!warned.insert(path).second) return;
  }
  media::FFLogger().Log(nullptr, media::llWarning,
                        path + " " + lastNotRegular + ": it reads as empty and is not written");
}

// The file's bytes; a missing file reads as empty. Nothing when the file
// exists but cannot be read: a write must not replace what it cannot see.
// Only a regular file or a folder is opened (a pipe would block the open
// until someone writes to it): anything else reads as nothing, with a
// warning naming it.
std::optional<std::string> ReadFileContents(const std::string& path) {
  lastNotRegular.clear();
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
    WarnNotRegular(path, status.st_mode);
    errno = EINVAL;
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return std::string();
    return std::nullopt;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return buffer.str();
}

std::string ReadWholeFile(const std::string& path) {
  return ReadFileContents(path).value_or(std::string());
}

// Holds an exclusive lock on the file's folder, so that writers of different
// processes take turns as well.
class FolderLock {
 public:
  explicit FolderLock(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

// Where a key stands in the file: the index of its section header (if any)
// and of its line (if any), plus the last line that belongs to the section's
// contents.
struct Location {
  std::optional<size_t> sectionLine;
  std::optional<size_t> keyLine;
  size_t lastContentLine = 0;
  std::string keyValue;
};

Location Locate(const std::string& text, const std::vector<Line>& lines, const std::string& section,
                const std::string& key) {
  Location loc;
  bool inSection = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    ParsedLine parsed = Parse(text, lines[i]);
    if (parsed.kind == LineKind::kSection) {
      if (inSection) break;  // the first matching section ends here
      if (SameTextIgnoringCase(parsed.name, section)) {
        inSection = true;
        loc.sectionLine = i;
        loc.lastContentLine = i;
      }
      continue;
    }
    if (!inSection) continue;
    if (parsed.kind != LineKind::kOther ||
        !TrimBlanks(text.substr(lines[i].begin, lines[i].textEnd - lines[i].begin)).empty())
      loc.lastContentLine = i;
    if (parsed.kind == LineKind::kKey && !key.empty() && SameTextIgnoringCase(parsed.name, key)) {
      loc.keyLine = i;
      loc.keyValue = parsed.value;
      break;
    }
  }
  return loc;
}

std::string LineBreakOf(const std::string& text, const std::vector<Line>& lines) {
  for (const Line& line : lines)
    if (line.hasBreak) return text.substr(line.textEnd, line.end - line.textEnd);
  return "\n";
}

// The break that ends a last line that has none: a carriage return already
// there becomes the first half of the break, so that the line's text stays
// as it was read.
std::string BreakToEnd(const std::string& text, const std::string& lineBreak) {
  return !text.empty() && text.back() == '\r' ? "\n" : lineBreak;
}

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return TrimBlanks(text);
}

// Writers of one process take turns, so that two writes in a row never lose
// one of the two values.
std::mutex& WriteMutex() {
  static std::mutex mutex;
  return mutex;
}

// errno of the last failed write of this thread.
thread_local int lastWriteErrno = 0;
// Set instead when the file to write is no regular file.
thread_local std::string lastWriteReason;

std::optional<int32_t> ParseInteger(const std::string& text) {
  std::string t = TrimBlanks(text);
  if (t.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(t.c_str(), &end, 10);
  if (errno != 0 || end != t.c_str() + t.size() || IsBlank(t[0])) return std::nullopt;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

}  // namespace

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& def) const {
  std::string text = ReadWholeFile(path_);
  Location loc = Locate(text, SplitLines(text), section, key);
  return loc.keyLine ? loc.keyValue : def;
}

int32_t IniFile::ReadInteger(const std::string& section, const std::string& key,
                             int32_t def) const {
  const std::string value = ReadString(section, key, std::string());
  if (const std::optional<int32_t> number = ParseInteger(value)) return *number;
  if (!TrimBlanks(value).empty())
    media::FFLogger().Log(this, media::llWarning,
                          "'" + value + "' is not a number: \"" + key + "\" of [" + section +
                              "] in " + path_ + " reads as " + std::to_string(def));
  return def;
}

std::string WriteFailureText(const IniFile& file, const std::string& key) {
  return "\"" + key + "\" could not be stored in " + file.path() + " (" +
         IniFile::LastWriteError() + ")";
}

bool LogIfNotWritten(bool written, const IniFile& file, const std::string& key) {
  if (!written) media::FFLogger().Log(&file, media::llWarning, WriteFailureText(file, key));
  return written;
}

std::string IniFile::LastWriteError() {
  if (!lastWriteReason.empty()) return lastWriteReason;
  return lastWriteErrno != 0 ? std::strerror(lastWriteErrno) : std::string("unknown error");
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

std::string IniFile::ReadFailure() const {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  if (errno == ENOENT) return {};
  return path_ + " cannot be read (" + std::strerror(errno) + ")";
}

bool IniFile::SectionExists(const std::string& section) const {
  std::string text = ReadWholeFile(path_);
  return Locate(text, SplitLines(text), section, std::string()).sectionLine.has_value();
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
  std::string text = ReadWholeFile(path_);
  return Locate(text, SplitLines(text), section, key).keyLine.has_value();
}

namespace {

// `text` with the key's line rewritten, or inserted at the end of its section
// (the section appended when it is missing); every other line stays as it is.
std::string WithValue(const std::string& text, const std::string& section, const std::string& key,
                      const std::string& value) {
  std::vector<Line> lines = SplitLines(text);
  std::string lineBreak = LineBreakOf(text, lines);
  Location loc = Locate(text, lines, section, key);
  if (loc.keyLine) {
    const Line& line = lines[*loc.keyLine];
    std::string oldKey = Parse(text, line).name;  // keep the key's spelling
    return text.substr(0, line.begin) + oldKey + "=" + value + text.substr(line.textEnd);
  }
  if (loc.sectionLine) {
    const Line& after = lines[loc.lastContentLine];
    std::string insert = key + "=" + value + lineBreak;
    if (!after.hasBreak) return text + BreakToEnd(text, lineBreak) + insert;  // no final break
    return text.substr(0, after.end) + insert + text.substr(after.end);
  }
  std::string result = text;
  if (!result.empty() && result.back() != '\n') result += BreakToEnd(result, lineBreak);
  result += "[" + section + "]" + lineBreak + key + "=" + value + lineBreak;
  return result;
}

}  // namespace

bool IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  return WriteStrings(section, {{key, value}});
}

bool IniFile::WriteStrings(const std::string& section,
                           const std::vector<std::pair<std::string, std::string>>& values) {
  std::vector<TEntry> entries;
  entries.reserve(values.size());
  for (const auto& [key, value] : values)
    entries.push_back({section, key, value});
  return WriteEntries(entries);
}

bool IniFile::WriteEntries(const std::vector<TEntry>& entries) {
  if (path_.empty()) return false;
  for (const TEntry& entry : entries)
    if (OneLine(entry.Section).empty() || OneLine(entry.Key).empty()) return false;

  std::lock_guard<std::mutex> lock(WriteMutex());
  FolderLock folderLock(path_);
  errno = 0;
  const std::optional<std::string> contents = ReadFileContents(path_);
  if (!contents) {
    lastWriteErrno = errno != 0 ? errno : EIO;
    lastWriteReason = lastNotRegular;
    return false;
  }
  std::string result = *contents;
  for (const TEntry& entry : entries)
    result = WithValue(result, OneLine(entry.Section), OneLine(entry.Key), OneLine(entry.Value));
  if (platform::writeFileAtomically(path_, result)) return true;
  lastWriteErrno = errno != 0 ? errno : EIO;
  lastWriteReason.clear();
  return false;
}

bool IniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  return WriteString(section, key, std::to_string(value));
}

bool IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  return WriteString(section, key, value ? "1" : "0");
}

}  // namespace profiles
