#pragma once

// The open dialog's filter list: the program's fixed list of captions and
// patterns, turned into the file dialog's form.

#include <QStringList>

namespace app::windows {

// The fixed list as the program states it: caption, "|", patterns joined by
// ";", "|", next caption ...
extern const char* const kOpenDialogFilter;

// One entry per caption: "Caption (pattern pattern ...)"; empty patterns
// (the lists end with ";") are dropped.
QStringList OpenDialogNameFilters();

}  // namespace app::windows
