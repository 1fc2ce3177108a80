/*
 * Converts between the live source list, with the queue's run state, and the list-file form of its
 * rows. CaptureList and SaveKeptList build every row through ListRow, using run marks computed
 * once from the queue; SaveKeptList hands rows to the file writer one at a time instead of
 * building the whole contents. At start-up, RestoreRows rebuilds the list from loaded contents and
 * sorts rows into missing, changed, left and done. PrepareResume then checks only the left rows,
 * and ResumeQuestion words the prompt from the counts.
 */
#include "app/KeptList.h"

#include <algorithm>
#include <memory>

namespace app {
namespace {

// Pending becomes Left and Done stays Done. Failed, Cancelled and any value outside the listed
// cases end as Failed.
TRunMark MarkOf(const TTaskResult& result) {
  switch (result.Outcome) {
    case TTaskOutcome::Pending:
      return TRunMark::Left;
    case TTaskOutcome::Done:
      return TRunMark::Done;
    case TTaskOutcome::Failed:
    case TTaskOutcome::Cancelled:
      break;
  }
  return TRunMark::Failed;
}

bool Contains(const std::vector<int>& rows, int row) {
  return std::find(rows.begin(), rows.end(), row) != rows.end();
}

bool RunOpen(const TQueueDriver* queue) {
  return queue != nullptr && queue->RunOpen();
}

// Each row's part in the run under way: empty when no run is open.
std::vector<TRunMark> RunMarks(const TSourceList& list, const TQueueDriver* queue) {
  std::vector<TRunMark> marks;
  // Empty marks mean no run, so ListRow leaves each row's Run at its default.
  if (!RunOpen(queue)) return marks;
  marks.assign(static_cast<std::size_t>(list.RowCount()), TRunMark::None);
  const std::vector<int>& rows = queue->QueueRows();
  const std::vector<TTaskResult>& results = queue->Results();
  // Queue rows and results are paired by task index, and a task with no result yet is Left. With
  // rows {3,5,7} and one Done result, row 3 is Done and rows 5 and 7 are Left.
  for (std::size_t task = 0; task < rows.size(); ++task) {
    const int row = rows[task];
    // Queue rows outside the list are ignored.
    if (row < 0 || row >= list.RowCount()) continue;
    marks[static_cast<std::size_t>(row)] =
        task < results.size() ? MarkOf(results[task]) : TRunMark::Left;
  }
  // Unqueued files are marked after the queue loop, so Failed overrides any mark it set.
  for (const TUnqueuedFile& file : queue->Unqueued())
    if (file.Row >= 0 && file.Row < list.RowCount())
      marks[static_cast<std::size_t>(file.Row)] = TRunMark::Failed;
  return marks;
}

void ListRow(const TSourceList& list, int index, const std::vector<TRunMark>& marks,
             TListedRow& listed) {
  const TSourceList::Row& row = list.RowAt(index);
  listed.Caption = row.Caption;
  listed.Checked = row.Checked;
  for (int column = 0; column < kSourceColumnCount; ++column)
    listed.Cells[static_cast<std::size_t>(column)] = list.Cell(index, column);
  listed.ErrorText = row.ErrorText;
  // A row without a record keeps the default record.
  if (row.Record) listed.Record = *row.Record;
  if (!marks.empty()) listed.Run = marks[static_cast<std::size_t>(index)];
  // The result is ignored. For a gone file, size and time stay at the -1 of a fresh TListedRow,
  // meaning unknown.
  SourceStamp(row.Caption, listed.SourceSize, listed.SourceTime);
}

}  // namespace

TListContents CaptureList(const TSourceList& list, const TQueueDriver* queue) {
  TListContents contents;
  const std::vector<TRunMark> marks = RunMarks(list, queue);
  contents.RunOpen = RunOpen(queue);
  contents.Rows.resize(static_cast<std::size_t>(list.RowCount()));
  for (int index = 0; index < list.RowCount(); ++index)
    ListRow(list, index, marks, contents.Rows[static_cast<std::size_t>(index)]);
  return contents;
}

bool SaveKeptList(const std::string& path, const TSourceList& list, const TQueueDriver* queue,
                  std::string& error) {
  // The marks are computed once; each row is captured from the list only when the writer asks for
  // it.
  const std::vector<TRunMark> marks = RunMarks(list, queue);
  return SaveListFile(
      path, list.RowCount(), RunOpen(queue),
      [&](int index, TListedRow& listed) { ListRow(list, index, marks, listed); }, error);
}

TRestoredRows RestoreRows(TSourceList& list, const TListContents& contents) {
  TRestoredRows restored;
  for (const TListedRow& listed : contents.Rows) {
    // Each appended row gets its own copy of the saved record.
    auto record = std::make_unique<TlvFilesRecord>(listed.Record);
    const int row =
        list.AppendRow(listed.Caption, listed.Cells[colLength], listed.Cells[colTrimmedLength],
                       listed.Cells[colDestination], std::move(record));
    list.SetChecked(row, listed.Checked);
    // The Progress cell is not taken by AppendRow, so it is set afterwards.
    list.SetCell(row, colProgress, listed.Cells[colProgress]);
    list.SetErrorText(row, listed.ErrorText);
    ++restored.Rows;
    std::int64_t size = -1;
    std::int64_t time = -1;
    // A missing row is kept and counted, but the continue also keeps it out of Left and Done.
    if (!SourceStamp(listed.Caption, size, time)) {
      restored.Missing.push_back(row);
      list.SetCell(row, colProgress, kMissingCellText);
      list.SetErrorText(row, "The source file " + listed.Caption + " is gone.");
      continue;
    }
    // The comparison runs only when the file knew the size (not -1). A changed row still goes on
    // to the run-mark sorting below.
    if (listed.SourceSize >= 0 && (size != listed.SourceSize || time != listed.SourceTime)) {
      restored.Changed.push_back(row);
      list.SetCell(row, colProgress, kChangedCellText);
      list.SetErrorText(row, "The source file " + listed.Caption +
                                 " changed after the list was saved; its length and the trim "
                                 "range may no longer fit it.");
    }
    // Run marks count only when the file said a run was open. Failed and None rows go into neither
    // list.
    if (!contents.RunOpen) continue;
    if (listed.Run == TRunMark::Left) restored.Left.push_back(row);
    if (listed.Run == TRunMark::Done) restored.Done.push_back(row);
  }
  return restored;
}

// Contains is a linear search, so the cost grows with rows times left rows.
void PrepareResume(TSourceList& list, const TRestoredRows& restored) {
  for (int row = 0; row < list.RowCount(); ++row) {
    const bool left = Contains(restored.Left, row);
    list.SetChecked(row, left);
    // Clearing the Progress cell also removes a "Changed" text set by RestoreRows; the error text
    // stays.
    if (left) list.SetCell(row, colProgress, std::string());
  }
}

std::string ResumeQuestion(const TRestoredRows& restored) {
  const std::size_t left = restored.Left.size();
  const std::size_t done = restored.Done.size();
  std::string text = "The last conversion was interrupted before its end. ";
  // Each count picks its own singular or plural. Done 1 and left 3 give "1 file was converted and
  // kept; 3 files are left."
  text += std::to_string(done) + (done == 1 ? " file was" : " files were") +
          " converted and kept; " + std::to_string(left) + (left == 1 ? " file is" : " files are") +
          " left. Convert the files left now?";
  return text;
}

}  // namespace app
