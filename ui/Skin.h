#pragma once

// The program's own skin: one style sheet and a small palette that every
// window takes, following the desktop's light or dark palette.

#include <QColor>
#include <QString>

class QApplication;
class QWidget;

namespace ui {

struct TSkinColours {
  QColor Window;          // window background
  QColor Panel;           // tool bar, group boxes
  QColor Accent;          // buttons, selection frame
  QColor AccentText;      // text on the accent colour
  QColor Text;            // ordinary text
  QColor ListBase;        // list fill
  QColor ListAlternate;   // tint of every second row
  QColor SelectionFill;   // light blue of a selected row
  QColor SelectionFrame;  // darker frame around it
  QColor FormatText;      // format rows of the profile list (navy)
  QColor VideoPanel;      // background of the video panel
  bool Dark = false;
};

// The colours for the current application palette (dark when the window
// colour is dark).
const TSkinColours& SkinColours();

// The style sheet of every window.
QString SkinStyleSheet(const TSkinColours& colours);

// Applies style sheet and font to the application; windows created later
// take it too.
void ApplySkin(QApplication& application);

// Applies the application's skin to one window created before ApplySkin or
// kept apart from it ("take the main window's skin theme").
void TakeSkinTheme(QWidget& window);

}  // namespace ui
