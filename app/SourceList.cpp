/*
 * Keeps the source rows as a vector of Row values, each owning its job record, plus the selected
 * and focused indices, with -1 meaning none. Every mutator checks its range and returns without
 * notifying when nothing changes. Otherwise it fires the matching callbacks in a fixed order:
 * rows, then columns, then content. Callbacks that were never assigned are skipped.
 */
#include "app/SourceList.h"

namespace app {

// The table is built once, on the first call. Widths are in pixels.
const std::array<TSourceColumnInfo, kSourceColumnCount>& SourceColumns() {
  static const std::array<TSourceColumnInfo, kSourceColumnCount> columns{{
      {"Source", 140},
      {"Length", 65},
      {"Trimmed Length", 90},
      {"Destination File", 120},
      {"Progress", 60},
  }};
  return columns;
}

const std::string& TSourceList::Cell(int row, int column) const {
  const Row& r = RowAt(row);
  // Column 0 reads Caption because Cells[0] stays empty. A bad row or column throws
  // std::out_of_range from at().
  return column == colSource ? r.Caption : r.Cells.at(static_cast<std::size_t>(column));
}

// Unlike Cell, an out-of-range row gives null instead of throwing.
TlvFilesRecord* TSourceList::Record(int row) {
  if (row < 0 || row >= RowCount()) return nullptr;
  return rows_[static_cast<std::size_t>(row)].Record.get();
}

const TlvFilesRecord* TSourceList::Record(int row) const {
  if (row < 0 || row >= RowCount()) return nullptr;
  return rows_[static_cast<std::size_t>(row)].Record.get();
}

// This is a linear scan, and for duplicate captions the first one wins.
int TSourceList::IndexOfCaption(const std::string& caption) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].Caption == caption) return static_cast<int>(i);
  return -1;
}

int TSourceList::AppendRow(const std::string& caption, const std::string& length,
                           const std::string& trimmedLength, const std::string& destination,
                           std::unique_ptr<TlvFilesRecord> record) {
  Row row;
  row.Caption = caption;
  // The Source and Progress cells start empty.
  row.Cells = {std::string(), length, trimmedLength, destination, std::string()};
  row.Record = std::move(record);
  rows_.push_back(std::move(row));
  const int index = RowCount() - 1;
  // The view learns of the row first, then of the columns (only for the first row, index 0), then
  // that content changed.
  if (OnRowsInserted) OnRowsInserted(index, 1);
  if (index == 0 && OnColumnsChanged) OnColumnsChanged(true);
  if (OnContentChanged) OnContentChanged(false);
  return index;
}

void TSourceList::SetChecked(int row, bool checked) {
  if (row < 0 || row >= RowCount()) return;
  Row& r = rows_[static_cast<std::size_t>(row)];
  if (r.Checked == checked) return;
  r.Checked = checked;
  Changed(row);
  if (OnContentChanged) OnContentChanged(false);
}

int TSourceList::CheckedCount() const {
  int count = 0;
  for (const Row& row : rows_)
    if (row.Checked) ++count;
  return count;
}

void TSourceList::SetCell(int row, int column, const std::string& text) {
  // Column 0 is refused, so the caption cannot be overwritten through a cell.
  if (row < 0 || row >= RowCount() || column <= colSource || column >= kSourceColumnCount) return;
  std::string& cell = rows_[static_cast<std::size_t>(row)].Cells[static_cast<std::size_t>(column)];
  if (cell == text) return;
  cell = text;
  Changed(row);
  // progressOnly is true only for the Progress column, so changes to other cells are always
  // reported as full changes.
  if (OnContentChanged) OnContentChanged(column == colProgress);
}

void TSourceList::SetErrorText(int row, const std::string& text) {
  if (row < 0 || row >= RowCount()) return;
  std::string& error = rows_[static_cast<std::size_t>(row)].ErrorText;
  if (error == text) return;
  error = text;
  Changed(row);
  if (OnContentChanged) OnContentChanged(false);
}

void TSourceList::Select(int row) {
  // Any out-of-range index clears the selection, the same as -1.
  if (row < 0 || row >= RowCount()) row = -1;
  if (selected_ == row && focused_ == row) return;
  selected_ = row;
  focused_ = row;
  NotifySelection();
}

void TSourceList::SetSelected(int row) {
  if (row < 0 || row >= RowCount()) row = -1;
  if (selected_ == row) return;
  selected_ = row;
  NotifySelection();
}

void TSourceList::SetFocused(int row) {
  if (row < 0 || row >= RowCount()) row = -1;
  if (focused_ == row) return;
  focused_ = row;
  NotifySelection();
}

// Removal follows the selected row, not the focused one. Removing row 1 of 3 selects the new row
// 1; removing row 2 of 3 selects row 1, the new last row.
bool TSourceList::RemoveSelected() {
  if (selected_ < 0 || selected_ >= RowCount()) return false;
  const int removed = selected_;
  rows_.erase(rows_.begin() + removed);
  if (OnRowsRemoved) OnRowsRemoved(removed, 1);
  // With the last row gone, the selection is cleared and the view is told the columns went away.
  if (rows_.empty()) {
    selected_ = focused_ = -1;
    NotifySelection();
    if (OnColumnsChanged) OnColumnsChanged(false);
    if (OnContentChanged) OnContentChanged(false);
    return true;
  }
  const int next = removed < RowCount() ? removed : RowCount() - 1;
  selected_ = focused_ = next;
  NotifySelection();
  if (OnContentChanged) OnContentChanged(false);
  return true;
}

bool TSourceList::ClearList() {
  if (rows_.empty()) return false;
  const int count = RowCount();
  rows_.clear();
  // One notification covers all removed rows.
  if (OnRowsRemoved) OnRowsRemoved(0, count);
  selected_ = focused_ = -1;
  NotifySelection();
  if (OnColumnsChanged) OnColumnsChanged(false);
  if (OnContentChanged) OnContentChanged(false);
  return true;
}

void TSourceList::Changed(int row) {
  if (OnRowChanged) OnRowChanged(row);
}

void TSourceList::NotifySelection() {
  if (OnSelectionChanged) OnSelectionChanged(selected_, focused_);
}

}  // namespace app
