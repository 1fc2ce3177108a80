#pragma once

// The list of source files without widgets: one row per file with its
// caption, check box, five cells and job record, the selected and the focused
// row, and change notifications that a list view follows.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/FilesRecord.h"

namespace app {

enum TSourceColumn { colSource, colLength, colTrimmedLength, colDestination, colProgress };
constexpr int kSourceColumnCount = 5;

struct TSourceColumnInfo {
  const char* Caption;
  int Width;  // pixels
};
// The five columns in order: "Source", "Length", "Trimmed Length",
// "Destination File", "Progress".
const std::array<TSourceColumnInfo, kSourceColumnCount>& SourceColumns();

class TSourceList {
 public:
  struct Row {
    std::string Caption;  // full source path
    bool Checked = true;
    // Cell 0 is the caption, which is not kept twice: Cells[0] stays empty
    // and Cell(row, colSource) gives the caption.
    std::array<std::string, kSourceColumnCount> Cells;
    std::unique_ptr<TlvFilesRecord> Record;
    // Why the row's file failed in the last run that reached it; empty otherwise.
    std::string ErrorText;
  };

  // Change notifications for a view (any of them may be empty). Rows are
  // inserted only at the end.
  std::function<void(int first, int count)> OnRowsInserted;
  std::function<void(int first, int count)> OnRowsRemoved;
  std::function<void(int row)> OnRowChanged;  // check state, a cell or the error text
  std::function<void(int selected, int focused)> OnSelectionChanged;
  // The columns exist only while the list has rows: true when the first row
  // arrives, false when the last one goes (the view then shows its
  // background picture again).
  std::function<void(bool present)> OnColumnsChanged;
  // Anything worth keeping changed: rows added or removed, a check mark, a
  // cell or an error text. `progressOnly` when only a Progress cell changed
  // (a run reports its progress many times a second).
  std::function<void(bool progressOnly)> OnContentChanged;

  TSourceList() = default;
  TSourceList(const TSourceList&) = delete;
  TSourceList& operator=(const TSourceList&) = delete;

  int RowCount() const { return static_cast<int>(rows_.size()); }
  bool Empty() const { return rows_.empty(); }
  bool HasColumns() const { return !rows_.empty(); }
  const Row& RowAt(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
  const std::string& Caption(int row) const { return RowAt(row).Caption; }
  // The text of a cell; for column 0 the caption.
  const std::string& Cell(int row, int column) const;
  // The row's job record; null for a row out of range.
  TlvFilesRecord* Record(int row);
  const TlvFilesRecord* Record(int row) const;
  // The row whose caption equals `caption` exactly (letter case counts), or -1.
  int IndexOfCaption(const std::string& caption) const;

  // Appends a checked row with the caption, the four cells after the caption
  // and the record. Returns its index.
  int AppendRow(const std::string& caption, const std::string& length,
                const std::string& trimmedLength, const std::string& destination,
                std::unique_ptr<TlvFilesRecord> record);

  bool Checked(int row) const { return RowAt(row).Checked; }
  void SetChecked(int row, bool checked);
  int CheckedCount() const;
  // Rows out of range and column 0 (the caption) are ignored.
  void SetCell(int row, int column, const std::string& text);
  void SetErrorText(int row, const std::string& text);

  int Selected() const { return selected_; }
  int Focused() const { return focused_; }
  // Selects the row and makes it the focused one; -1 clears both.
  void Select(int row);
  void SetSelected(int row);
  void SetFocused(int row);

  // Removes the selected row with its record and selects the row that moved
  // into its place, or the new last row. False when no row was selected.
  bool RemoveSelected();
  // Removes every row with its record. False when the list was empty.
  bool ClearList();

 private:
  void Changed(int row);
  void NotifySelection();

  std::vector<Row> rows_;
  int selected_ = -1;
  int focused_ = -1;
};

}  // namespace app
