#pragma once

// Between the source list in memory and the list file: what the file keeps
// of the rows and of a run under way, and the rows brought back from it at
// the next start.

#include <string>
#include <vector>

#include "app/ListFile.h"
#include "app/QueueDriver.h"
#include "app/SourceList.h"

namespace app {

// The Progress cell of a row whose source file is gone, and of one whose
// source changed after the list was written.
inline constexpr const char* kMissingCellText = "Missing";
inline constexpr const char* kChangedCellText = "Changed";

// The list's rows with their records; when `queue` has a run under way
// (queued and not ended), the rows' parts in it.
TListContents CaptureList(const TSourceList& list, const TQueueDriver* queue);
// Writes what CaptureList gives into the list file at `path`, one row at a
// time (a list of thousands of rows is not copied for it); false with the
// system's reason in `error`.
bool SaveKeptList(const std::string& path, const TSourceList& list, const TQueueDriver* queue,
                  std::string& error);

struct TRestoredRows {
  int Rows = 0;
  std::vector<int> Missing;  // rows whose source file is gone
  std::vector<int> Changed;  // rows whose source file changed since the list was written
  std::vector<int> Left;     // rows an interrupted run had not finished
  std::vector<int> Done;     // rows an interrupted run had finished
};
// Appends the file's rows to the list (which is expected empty). A row whose
// source file is gone, or changed, is kept and says so in its Progress cell
// and its error text.
TRestoredRows RestoreRows(TSourceList& list, const TListContents& contents);

// Prepares the list for resuming an interrupted run: the rows it had left
// are checked (their progress cleared), every other row is unchecked; the
// finished rows keep their "100%" and the name of the file written.
void PrepareResume(TSourceList& list, const TRestoredRows& restored);

// The question asked at start-up after an interrupted run.
std::string ResumeQuestion(const TRestoredRows& restored);

}  // namespace app
