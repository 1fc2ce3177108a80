#pragma once

// The source list kept on disk between two runs of the program: every row
// with its check mark, cells, last result and job record, and the state of a
// run that had not ended when the file was written. The file is text, one
// "key value" line per field (see README.md, "Where settings live"); it is
// replaced in one step at every write, so a crash leaves the old list or the
// new one, never a mix.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/FilesRecord.h"
#include "app/SourceList.h"

namespace app {

// The list file's name in the settings folder and the version this program
// writes; a file of a higher version is not read.
inline constexpr const char* kListFileName = "sourcelist.txt";
inline constexpr int kListFileVersion = 1;
// Files larger than this are no list this program wrote.
inline constexpr std::size_t kListFileMaxBytes = 64u * 1024u * 1024u;

// A row's part in the run that was under way when the list was written.
enum class TRunMark { None, Left, Done, Failed };

struct TListedRow {
  std::string Caption;
  bool Checked = true;
  std::array<std::string, kSourceColumnCount> Cells;
  std::string ErrorText;
  TlvFilesRecord Record;
  TRunMark Run = TRunMark::None;
  // The source file as it was when the list was written: size in bytes and
  // modification time in nanoseconds since the epoch (-1: unknown).
  std::int64_t SourceSize = -1;
  std::int64_t SourceTime = -1;
};

struct TListContents {
  std::vector<TListedRow> Rows;
  // True while a run had not ended: a file still saying so at start-up was
  // left by a program that was killed.
  bool RunOpen = false;
};

// The file's text for the contents.
std::string FormatListFile(const TListContents& contents);
// Reads the text; false with `error` naming what is wrong (and the line)
// when it is no complete list of this version or an older one.
bool ParseListFile(const std::string& text, TListContents& contents, std::string& error);

// Size and modification time of a file; false when it is gone or no regular
// file.
bool SourceStamp(const std::string& path, std::int64_t& size, std::int64_t& time);

struct TListLoad {
  TListContents Contents;
  // Empty when the file was read or did not exist; else what the user is
  // told: what was wrong and where the damaged file was put aside.
  std::string Notice;
};
// Reads the list file at `path`. A file that cannot be read as a list is
// renamed beside itself (".damaged-N" appended) and the contents are empty.
TListLoad LoadListFile(const std::string& path);
// Writes the file atomically; false with the system's reason in `error`.
bool SaveListFile(const std::string& path, const TListContents& contents, std::string& error);
// The same with the rows given one at a time (`rowAt` fills row 0 to
// rows - 1 in turn), so that a long list is never held twice in memory nor
// as one text: the bytes written are those of FormatListFile.
bool SaveListFile(const std::string& path, int rows, bool runOpen,
                  const std::function<void(int row, TListedRow& listed)>& rowAt,
                  std::string& error);

// Who keeps the list: the first program that holds the lock file beside the
// list. A second program at the same time only reads the list.
class TListOwnerLock {
 public:
  explicit TListOwnerLock(const std::string& listPath);
  ~TListOwnerLock();
  TListOwnerLock(const TListOwnerLock&) = delete;
  TListOwnerLock& operator=(const TListOwnerLock&) = delete;
  // False when another program holds the lock.
  bool Owned() const { return owned_; }

 private:
  int fd_ = -1;
  bool owned_ = false;
};

}  // namespace app
