// The main window's part of the per-file editors: the trim editor opened on
// the focused row, and the row and its job record following its OK.

#include <string>

#include "app/windows/MainWindow.h"
#include "editors/dialogs/Trim.h"
#include "profiles/GlobalObject.h"

namespace app::windows {

void TfrmMain::TrimClick() {
  TSourceList& list = SourceList();
  if (list.Empty()) return;
  // The focused row; when no row has the focus, the first row becomes the
  // selection and is taken.
  int row = list.Focused();
  const bool fallback = row < 0 || row >= list.RowCount();
  if (fallback) {
    list.Select(0);
    row = 0;
  }
  TlvFilesRecord* record = list.Record(row);
  if (record == nullptr) return;
  // One preview plays at a time.
  StopPreview();

  editors::dialogs::TTrimSubject subject;
  subject.SourceFile = record->SourceFile;
  subject.TrimStart = record->TrimStart;
  subject.TrimLength = record->TrimLength;
  subject.FirstRowFallback = fallback;
  subject.Mute = Settings().ReadInteger(profiles::kSettingsSection, "mute", 0) == 1;
  editors::dialogs::TfrmTrim form(this);
  if (!form.Edit(subject)) return;
  // The list cannot change while the editor is open: the row is still the file's.
  const editors::TTrimOutcome& outcome = form.Outcome();
  record->TrimStart = outcome.TrimStart;
  record->TrimLength = outcome.TrimLength;
  if (outcome.LengthCell) list.SetCell(row, colTrimmedLength, std::to_string(*outcome.LengthCell));
  // The record's new range is kept with the list.
  session_->SaveList();
}

}  // namespace app::windows
