/*
 * Writes and reads the list file as line-based text. It holds a header with the magic and version,
 * an optional "run open" line, one block per row from "row" to "end row" with nested watermark
 * blocks, and a closing "end N" with the row count. Record and watermark fields go through tables
 * of named getters and setters, so writing and parsing use the same names. LoadListFile checks and
 * parses the file and moves a damaged one aside; SaveListFile writes through an atomic-file helper
 * one row at a time. TListOwnerLock holds an exclusive lock on a file beside the list.
 */
#include "app/ListFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>

#include "editors/WaterMark.h"
#include "platform/AtomicFile.h"

namespace app {
namespace {

constexpr const char* kMagic = "Tarvex source list";

// ---- one value in text ------------------------------------------------------------------

std::string Escape(const std::string& value) {
  // Only backslash, line feed and carriage return are escaped, so every value stays on one line.
  // Spaces are kept because the reader splits a line only at its first space. A line break inside
  // "x", "y" is written as backslash and 'n'.
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool Unescape(const std::string& text, std::string& value) {
  value.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      value += text[i];
      continue;
    }
    // A backslash at the very end, or one followed by anything other than a backslash, 'n' or 'r',
    // makes the value unreadable.
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\':
        value += '\\';
        break;
      case 'n':
        value += '\n';
        break;
      case 'r':
        value += '\r';
        break;
      default:
        return false;
    }
  }
  return true;
}

template <typename Int>
bool ParseInt(const std::string& text, Int& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be the number: "12x", "" and "+5" fail, and so does a value out of the
  // type's range.
  return ec == std::errc() && ptr == end && !text.empty();
}

// ---- the fields of a record and of a watermark item, by name --------------------------------

// Reads and writes one field of an object of type T as text.
template <typename T>
struct TField {
  const char* Name;
  // Get gives the text written after the field's name; Set parses it back, returning false when it
  // is unreadable.
  std::function<std::string(const T&)> Get;
  std::function<bool(T&, const std::string&)> Set;
};

template <typename T>
TField<T> Text(const char* name, std::string T::*member) {
  // Text fields are escaped on writing and unescaped on reading.
  return {name, [member](const T& o) { return Escape(o.*member); },
          [member](T& o, const std::string& v) { return Unescape(v, o.*member); }};
}

template <typename T, typename Int>
TField<T> Number(const char* name, Int T::*member) {
  return {name, [member](const T& o) { return std::to_string(o.*member); },
          [member](T& o, const std::string& v) { return ParseInt(v, o.*member); }};
}

template <typename T>
TField<T> Flag(const char* name, bool T::*member) {
  return {name, [member](const T& o) { return std::string(o.*member ? "1" : "0"); },
          [member](T& o, const std::string& v) {
            // Only "0" and "1" are accepted.
            if (v != "0" && v != "1") return false;
            o.*member = v == "1";
            return true;
          }};
}

// A field of the item's font, written with the item.
template <typename Int>
TField<editors::TWmRec> FontNumber(const char* name, Int editors::TWmFont::*member) {
  // These reach into the item's Font member, which Number cannot, since it takes a member of the
  // item itself.
  return {
      name, [member](const editors::TWmRec& o) { return std::to_string(o.Font.*member); },
      [member](editors::TWmRec& o, const std::string& v) { return ParseInt(v, o.Font.*member); }};
}
TField<editors::TWmRec> FontFlag(const char* name, bool editors::TWmFont::*member) {
  return {name,
          [member](const editors::TWmRec& o) { return std::string(o.Font.*member ? "1" : "0"); },
          [member](editors::TWmRec& o, const std::string& v) {
            if (v != "0" && v != "1") return false;
            o.Font.*member = v == "1";
            return true;
          }};
}

const std::vector<TField<TlvFilesRecord>>& RecordFields() {
  using R = TlvFilesRecord;
  // The table's order is the order lines are written. Reading looks fields up by name, so their
  // order in a file does not matter, and a field a file lacks keeps its default. The static table
  // is built once, on the first call.
  static const std::vector<TField<R>> fields = {
      Text("SourceFile", &R::SourceFile),
      Text("DestFile", &R::DestFile),
      Number("SourceLength", &R::SourceLength),
      Number("TrimStart", &R::TrimStart),
      Number("TrimLength", &R::TrimLength),
      Text("ZoomMode", &R::ZoomMode),
      Number("CropTop", &R::CropTop),
      Number("CropLeft", &R::CropLeft),
      Number("CropBottom", &R::CropBottom),
      Number("CropRight", &R::CropRight),
      Number("ViewCropTop", &R::ViewCropTop),
      Number("ViewCropLeft", &R::ViewCropLeft),
      Number("ViewCropBottom", &R::ViewCropBottom),
      Number("ViewCropRight", &R::ViewCropRight),
      Number("Brightness", &R::Brightness),
      Number("Contrast", &R::Contrast),
      Number("Saturation", &R::Saturation),
      Number("Exposure", &R::Exposure),
      Flag("ProcessText", &R::ProcessText),
      Flag("ProcessImage", &R::ProcessImage),
  };
  return fields;
}

const std::vector<TField<editors::TWmRec>>& WatermarkFields() {
  using W = editors::TWmRec;
  using F = editors::TWmFont;
  static const std::vector<TField<W>> fields = {
      Text("Text", &W::Text),
      {"FontName", [](const W& o) { return Escape(o.Font.Name); },
       [](W& o, const std::string& v) { return Unescape(v, o.Font.Name); }},
      FontNumber("FontSize", &F::Size),
      FontFlag("FontBold", &F::Bold),
      FontFlag("FontItalic", &F::Italic),
      FontFlag("FontUnderline", &F::Underline),
      FontFlag("FontStrikeOut", &F::StrikeOut),
      FontNumber("FontColor", &F::Color),
      Number("TextLeft", &W::TextLeft),
      Number("TextTop", &W::TextTop),
      Number("TextWidth", &W::TextWidth),
      Number("TextHeight", &W::TextHeight),
      Number("TextOpacity", &W::TextOpacity),
      Number("BackColor", &W::BackColor),
      Flag("BackOn", &W::BackOn),
      Text("ImageFile", &W::ImageFile),
      Number("ImageLeft", &W::ImageLeft),
      Number("ImageTop", &W::ImageTop),
      Number("ImageWidth", &W::ImageWidth),
      Number("ImageHeight", &W::ImageHeight),
      Number("ImageOpacity", &W::ImageOpacity),
      Number("Kind", &W::Kind),
      Number("StartSecond", &W::StartSecond),
      Number("EndSecond", &W::EndSecond),
  };
  return fields;
}

template <typename T>
const TField<T>* FindField(const std::vector<TField<T>>& fields, const std::string& name) {
  // The first field with the name is returned, found by a linear search.
  for (const TField<T>& field : fields)
    if (name == field.Name) return &field;
  return nullptr;
}

const char* RunMarkName(TRunMark mark) {
  switch (mark) {
    case TRunMark::Left:
      return "left";
    case TRunMark::Done:
      return "done";
    case TRunMark::Failed:
      return "failed";
    case TRunMark::None:
      break;
  }
  // None, and any value outside the listed cases, is written as "none".
  return "none";
}

bool ParseRunMark(const std::string& text, TRunMark& mark) {
  // Parsing goes back through RunMarkName, so reading and writing use the same four words.
  for (TRunMark m : {TRunMark::None, TRunMark::Left, TRunMark::Done, TRunMark::Failed})
    if (text == RunMarkName(m)) {
      mark = m;
      return true;
    }
  return false;
}

std::string CellKey(int column) {
  // Column 2 gives "cell2".
  return "cell" + std::to_string(column);
}

// ---- reading --------------------------------------------------------------------------------

// The parser's place in the file: which block the next line belongs to.
class TListParser {
 public:
  explicit TListParser(TListContents& contents) : contents_(contents) {}

  bool Parse(const std::string& text, std::string& error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    bool ended = false;
    while (std::getline(in, line)) {
      ++number;
      // Any line after the "end" line fails, an empty one included.
      if (ended) return Fail(error, number, "text after the end of the list");
      std::string reason;
      // The first line must be the header.
      if (number == 1) {
        if (!Header(line, reason)) return Fail(error, number, reason);
        continue;
      }
      if (!Line(line, ended, reason)) return Fail(error, number, reason);
    }
    if (number == 0) {
      error = "the file is empty";
      return false;
    }
    // Without the closing "end" line the file counts as cut short.
    if (!ended) {
      error = "the file ends before the end of the list (it was cut short)";
      return false;
    }
    return true;
  }

 private:
  static bool Fail(std::string& error, int number, const std::string& reason) {
    error = "line " + std::to_string(number) + ": " + reason;
    return false;
  }

  bool Header(const std::string& line, std::string& reason) {
    // The header is the magic, one blank and a version. "Tarvex source list 1" gives version 1,
    // and versions 1 to kListFileVersion are accepted.
    const std::string magic = std::string(kMagic) + " ";
    if (line.compare(0, magic.size(), magic) != 0) {
      reason = "this is no list of files of Tarvex";
      return false;
    }
    int version = 0;
    if (!ParseInt(line.substr(magic.size()), version) || version < 1) {
      reason = "the list's version is unreadable";
      return false;
    }
    if (version > kListFileVersion) {
      reason = "the list was written by a newer version of Tarvex (list version " +
               std::to_string(version) + "; this one reads up to " +
               std::to_string(kListFileVersion) + ")";
      return false;
    }
    return true;
  }

  bool Line(const std::string& line, bool& ended, std::string& reason) {
    // The key runs to the first space and the value is the rest, or empty when there is none.
    // "caption My file.mp4" gives key "caption" and value "My file.mp4".
    const std::size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
    // Outside a row, only "run open", "row" and "end N" are allowed.
    if (row_ == nullptr) {
      if (key == "run" && value == "open") {
        contents_.RunOpen = true;
        return true;
      }
      if (key == "row" && value.empty()) {
        // row_ is set only while no row is open, and no other row is added before "end row" clears
        // it. So no later emplace_back can move the row it points to.
        row_ = &contents_.Rows.emplace_back();
        return true;
      }
      // The count must equal the rows read, so "end 2" after three rows fails.
      if (key == "end" && ParseInt(value, count_)) {
        if (count_ != static_cast<int>(contents_.Rows.size())) {
          reason = "the list names " + std::to_string(count_) + " rows but holds " +
                   std::to_string(contents_.Rows.size());
          return false;
        }
        ended = true;
        return true;
      }
      reason = "unexpected \"" + key + "\" outside a row";
      return false;
    }
    if (key == "end" && value == "row") {
      if (item_ != nullptr) {
        reason = "a watermark item is not closed";
        return false;
      }
      // A row must have a non-empty caption.
      if (row_->Caption.empty()) {
        reason = "a row names no file";
        return false;
      }
      row_ = nullptr;
      return true;
    }
    // Inside a watermark, only its fields and "end watermark" are allowed.
    if (item_ != nullptr) {
      if (key == "end" && value == "watermark") {
        item_ = nullptr;
        return true;
      }
      const TField<editors::TWmRec>* field = FindField(WatermarkFields(), key);
      if (field == nullptr || !field->Set(*item_, value)) return Bad(key, reason);
      return true;
    }
    if (key == "watermark" && value.empty()) {
      // item_ points into the item now shared by the row's record, so fields set through it land
      // in the record.
      auto item = std::make_shared<editors::TWmRec>();
      item_ = item.get();
      row_->Record.WaterMarks.push_back(std::move(item));
      return true;
    }
    // The row's own keys are tried before record fields. Inside a row, "run" is the row's mark,
    // not the list's "run open".
    if (RowLine(key, value)) return true;
    const TField<TlvFilesRecord>* field = FindField(RecordFields(), key);
    // An unknown key, or an unreadable value, fails the whole parse.
    if (field == nullptr || !field->Set(row_->Record, value)) return Bad(key, reason);
    return true;
  }

  bool RowLine(const std::string& key, const std::string& value) {
    TListedRow& row = *row_;
    if (key == "caption") return Unescape(value, row.Caption);
    if (key == "checked") {
      if (value != "0" && value != "1") return false;
      row.Checked = value == "1";
      return true;
    }
    if (key == "error") return Unescape(value, row.ErrorText);
    if (key == "run") return ParseRunMark(value, row.Run);
    if (key == "source-size") return ParseInt(value, row.SourceSize);
    if (key == "source-time") return ParseInt(value, row.SourceTime);
    // Only columns from colLength on are read, matching what AppendListRow writes.
    for (int column = colLength; column < kSourceColumnCount; ++column)
      if (key == CellKey(column))
        return Unescape(value, row.Cells[static_cast<std::size_t>(column)]);
    return false;
  }

  static bool Bad(const std::string& key, std::string& reason) {
    reason = "the line \"" + key + "\" is unknown or its value is unreadable";
    return false;
  }

  TListContents& contents_;
  TListedRow* row_ = nullptr;
  editors::TWmRec* item_ = nullptr;
  int count_ = 0;
};

std::string ReadReason() {
  // It must be called right after the failing call, before anything else can change errno.
  return std::strerror(errno);
}

// A free name beside `path` for a damaged list.
std::string AsideName(const std::string& path) {
  // Tries ".damaged-1", ".damaged-2" and so on. A name counts as free only when lstat fails with
  // ENOENT, so even a dangling symbolic link counts as taken.
  for (int n = 1;; ++n) {
    const std::string candidate = path + ".damaged-" + std::to_string(n);
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT) return candidate;
  }
}

}  // namespace

namespace {

std::string ListHead(bool runOpen) {
  std::string out = std::string(kMagic) + " " + std::to_string(kListFileVersion) + "\n";
  if (runOpen) out += "run open\n";
  return out;
}

std::string ListEnd(std::size_t rows) {
  // The row count written here is checked by the parser against the rows it read.
  return "end " + std::to_string(rows) + "\n";
}

void AppendListRow(std::string& out, const TListedRow& row) {
  out += "row\n";
  // The reader accepts a row's lines in any order; this is the order written.
  out += "caption " + Escape(row.Caption) + "\n";
  out += std::string("checked ") + (row.Checked ? "1" : "0") + "\n";
  for (int column = colLength; column < kSourceColumnCount; ++column)
    out += CellKey(column) + " " + Escape(row.Cells[static_cast<std::size_t>(column)]) + "\n";
  out += "error " + Escape(row.ErrorText) + "\n";
  out += std::string("run ") + RunMarkName(row.Run) + "\n";
  // An unknown -1 is written as "-1" and read back by the signed parse.
  out += "source-size " + std::to_string(row.SourceSize) + "\n";
  out += "source-time " + std::to_string(row.SourceTime) + "\n";
  for (const TField<TlvFilesRecord>& field : RecordFields())
    out += std::string(field.Name) + " " + field.Get(row.Record) + "\n";
  for (const auto& item : row.Record.WaterMarks) {
    // Null watermark pointers are skipped.
    if (!item) continue;
    out += "watermark\n";
    for (const TField<editors::TWmRec>& field : WatermarkFields())
      out += std::string(field.Name) + " " + field.Get(*item) + "\n";
    out += "end watermark\n";
  }
  out += "end row\n";
}

}  // namespace

// Built from the same pieces as the streaming SaveListFile, so both give the same text.
std::string FormatListFile(const TListContents& contents) {
  std::string out = ListHead(contents.RunOpen);
  for (const TListedRow& row : contents.Rows)
    AppendListRow(out, row);
  out += ListEnd(contents.Rows.size());
  return out;
}

bool ParseListFile(const std::string& text, TListContents& contents, std::string& error) {
  // The contents are reset both before and after a failure, so a failed parse never leaves partial
  // rows.
  contents = TListContents();
  TListParser parser(contents);
  if (parser.Parse(text, error)) return true;
  contents = TListContents();
  return false;
}

bool SourceStamp(const std::string& path, std::int64_t& size, std::int64_t& time) {
  struct stat st {};
  // stat follows symbolic links; anything other than a regular file, a directory for example,
  // counts as no source.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<std::int64_t>(st.st_size);
  // Nanoseconds since the epoch: 1 second plus 5 nanoseconds gives 1000000005.
  time = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

TListLoad LoadListFile(const std::string& path) {
  TListLoad load;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // No file, or no settings folder yet: no list was kept.
    if (errno != ENOENT && errno != ENOTDIR)
      load.Notice = "The list of files " + path + " could not be read (" + ReadReason() +
                    "); the program starts with an empty list.";
    return load;
  }
  std::string problem;
  std::string text;
  // A non-regular or oversized file goes straight to the aside path without being read. The size
  // is shown in whole MiB rounded down, so 70,000,000 bytes shows as 66.
  if (!S_ISREG(st.st_mode)) {
    problem = "it is no regular file";
  } else if (static_cast<std::size_t>(st.st_size) > kListFileMaxBytes) {
    problem = "it is " + std::to_string(st.st_size / (1024 * 1024)) +
              " MiB large, far more than a list of files";
  } else {
    std::ifstream in(path, std::ios::binary);
    // A file that exists but cannot be opened is reported and left where it is, not moved aside.
    if (!in) {
      load.Notice = "The list of files " + path + " could not be read (" + ReadReason() +
                    "); the program starts with an empty list.";
      return load;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    // After a good parse the notice stays empty.
    if (ParseListFile(text, load.Contents, problem)) return load;
  }
  // Nothing is lost: the damaged file goes aside under a new name.
  const std::string aside = AsideName(path);
  std::string kept;
  // When the rename fails, the file stays in place and the notice says so.
  if (::rename(path.c_str(), aside.c_str()) == 0)
    kept = "it was kept as " + aside;
  else
    kept = "it could not be put aside (" + ReadReason() + ") and stays as it is";
  load.Notice = "The list of files " + path + " could not be read (" + problem + "); " + kept +
                ", and the program starts with an empty list.";
  return load;
}

bool SaveListFile(const std::string& path, const TListContents& contents, std::string& error) {
  return SaveListFile(
      path, static_cast<int>(contents.Rows.size()), contents.RunOpen,
      [&contents](int row, TListedRow& listed) {
        // Copies each stored row into the buffer the writer fills.
        listed = contents.Rows[static_cast<std::size_t>(row)];
      },
      error);
}

bool SaveListFile(const std::string& path, int rows, bool runOpen,
                  const std::function<void(int row, TListedRow& listed)>& rowAt,
                  std::string& error) {
  const bool written =
      platform::writeFileAtomically(path, [&](const platform::AtomicPieceWriter& write) {
        // Any piece that fails to write stops the write at once.
        if (!write(ListHead(runOpen))) return false;
        // One row's text at a time, in a buffer that keeps its size.
        std::string text;
        for (int row = 0; row < rows; ++row) {
          TListedRow listed;
          rowAt(row, listed);
          // clear keeps the buffer's capacity, so one row's text is reused for the next.
          text.clear();
          AppendListRow(text, listed);
          if (!write(text)) return false;
        }
        // A negative count writes no rows and "end 0".
        return write(ListEnd(static_cast<std::size_t>(std::max(rows, 0))));
      });
  if (written) return true;
  // The reason is whatever errno holds once the atomic write reports failure.
  error = std::strerror(errno);
  return false;
}

TListOwnerLock::TListOwnerLock(const std::string& listPath) {
  const std::string lockPath = listPath + ".lock";
  // O_CLOEXEC keeps programs started from this one from inheriting the descriptor, and with it the
  // lock.
  fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    // A folder that cannot be written: nobody can keep a list in it, and
    // saving says so when it fails.
    owned_ = true;
    return;
  }
  int result;
  // The call is retried when a signal interrupts it. LOCK_NB makes a lock held elsewhere fail at
  // once, so Owned is false instead of waiting.
  while ((result = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  owned_ = result == 0;
}

TListOwnerLock::~TListOwnerLock() {
  // Closing the descriptor releases the lock; the lock file itself stays on disk.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace app
