#pragma once

// The open dialog's filter list: the program's fixed list of captions and
// patterns, turned into the file dialog's form.

#include <QStringList>

class QFileDialog;

namespace app::windows {

// The fixed list as the program states it: caption, "|", patterns joined by
// ";", "|", next caption ...
extern const char* const kOpenDialogFilter;

// One entry per caption: "Caption (pattern pattern ...)"; empty patterns
// (the lists end with ";") are dropped.
QStringList OpenDialogNameFilters();

// Sets up the open dialog: multiple existing files, the filter list, names
// matched whatever their case (".AVI" and ".avi"), a resizable window.
void ConfigureOpenDialog(QFileDialog& dialog);

}  // namespace app::windows
