/*
 * Builds the skin's two colour sets and its style sheet, and installs them. MakeColours fills a
 * fixed set for the dark or the light case. SkinColours builds both sets once and picks one on
 * each call from the application palette's window lightness, so the choice follows the palette at
 * the moment of the call. SkinStyleSheet puts the chosen colours' names into one Qt style sheet.
 * ApplySkin installs that sheet on the whole application with the Fusion style, and TakeSkinTheme
 * installs it on a single window only while the application has no sheet of its own.
 */
#include "ui/Skin.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace ui {

namespace {

// Both branches set every colour field, and Dark keeps the flag so that SkinStyleSheet can choose
// its border and disabled colours, which are not part of the set.
TSkinColours MakeColours(bool dark) {
  TSkinColours c;
  c.Dark = dark;
  if (dark) {
    c.Window = QColor(0x26, 0x2a, 0x31);
    c.Panel = QColor(0x30, 0x35, 0x3e);
    c.Accent = QColor(0x2f, 0x7d, 0xc6);
    c.AccentText = QColor(0xff, 0xff, 0xff);
    c.Text = QColor(0xe8, 0xea, 0xed);
    c.ListBase = QColor(0x1f, 0x23, 0x29);
    c.ListAlternate = QColor(0x27, 0x2d, 0x35);
    c.SelectionFill = QColor(0x2b, 0x4f, 0x7a);
    c.SelectionFrame = QColor(0x5a, 0x9b, 0xe0);
    c.FormatText = QColor(0xa9, 0xc8, 0xff);
    c.VideoPanel = QColor(0x0c, 0x0e, 0x11);
  } else {
    c.Window = QColor(0xee, 0xf1, 0xf5);
    c.Panel = QColor(0xe1, 0xe7, 0xee);
    c.Accent = QColor(0x1f, 0x6f, 0xbf);
    c.AccentText = QColor(0xff, 0xff, 0xff);
    c.Text = QColor(0x1d, 0x23, 0x2b);
    c.ListBase = QColor(0xfc, 0xfd, 0xfe);
    c.ListAlternate = QColor(0xea, 0xf1, 0xf8);
    c.SelectionFill = QColor(0xc8, 0xe0, 0xfa);
    c.SelectionFrame = QColor(0x2e, 0x6d, 0xb4);
    c.FormatText = QColor(0x00, 0x00, 0x80);
    c.VideoPanel = QColor(0x10, 0x12, 0x16);
  }
  return c;
}

bool PaletteIsDark() {
  const QColor window = QApplication::palette().color(QPalette::Window);
  // QColor::lightness runs from 0 to 255, so a window colour of lightness 100 selects the dark set
  // and one of 200 selects the light set.
  return window.lightness() < 110;
}

}  // namespace

const TSkinColours& SkinColours() {
  // Both sets are function-local statics, built on the first call and kept for the program's life.
  // The returned reference therefore stays valid, but a caller who keeps it will not see a later
  // palette switch; calling the function again picks the other set.
  static const TSkinColours light = MakeColours(false);
  static const TSkinColours dark = MakeColours(true);
  return PaletteIsDark() ? dark : light;
}

// The placeholders are filled as follows: %1 Window, %2 Panel, %3 Accent, %4 AccentText, %5 Text,
// %6 ListBase, %7 ListAlternate, %8 border, %9 disabled, %10 SelectionFrame and %11 VideoPanel.
// The #pnlVideo rule colours TVideoPanel, which sets that object name.
QString SkinStyleSheet(const TSkinColours& c) {
  const QString sheet = QStringLiteral(R"(
QMainWindow, QDialog { background: %1; color: %5; }
QWidget { color: %5; }
QWidget:disabled { color: %9; }
QMenuBar { background: %2; border-bottom: 1px solid %8; }
QMenuBar::item { padding: 4px 10px; background: transparent; }
QMenuBar::item:selected { background: %3; color: %4; border-radius: 3px; }
QMenu { background: %6; border: 1px solid %8; padding: 3px; }
QMenu::item { padding: 4px 24px 4px 22px; }
QMenu::item:selected { background: %3; color: %4; }
QMenu::item:disabled { color: %9; }
QMenu::separator { height: 1px; background: %8; margin: 3px 6px; }
QToolBar { background: %2; border: none; border-bottom: 1px solid %8; spacing: 4px; padding: 3px; }
QToolBar QToolButton { padding: 3px 6px; border-radius: 4px; }
QToolBar QToolButton:hover { background: %7; }
QToolBar QToolButton:disabled { color: %9; }
QGroupBox { border: 1px solid %8; border-radius: 5px; margin-top: 10px; padding-top: 6px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 4px; }
QPushButton { background: %2; border: 1px solid %8; border-radius: 4px; padding: 4px 12px; min-height: 18px; }
QPushButton:hover { border-color: %3; }
QPushButton:pressed { background: %7; }
QPushButton:disabled { color: %9; }
QPushButton#btnStart { background: %3; color: %4; font-size: 15px; font-weight: bold;
                       border: 1px solid %10; border-radius: 6px; padding: 8px 18px; }
QPushButton#btnStart:disabled { background: %8; color: %9; }
QLineEdit, QListWidget, QTreeView, QListView, QPlainTextEdit {
  background: %6; border: 1px solid %8; border-radius: 3px; selection-background-color: %3;
  selection-color: %4; }
QLineEdit[readOnly="true"] { background: %1; }
QHeaderView::section { background: %2; border: none; border-right: 1px solid %8;
                       border-bottom: 1px solid %8; padding: 3px 6px; }
QLabel#lblTitle { font-size: 14px; font-weight: bold; color: %10; }
QWidget#pnlVideo { background: %11; }
QToolTip { background: %6; color: %5; border: 1px solid %8; padding: 3px; }
)");
  // These two colours exist only in the sheet; the Dark flag alone chooses between each pair.
  const QColor border = c.Dark ? QColor(0x4a, 0x51, 0x5c) : QColor(0xb9, 0xc3, 0xcf);
  const QColor disabled = c.Dark ? QColor(0x7b, 0x82, 0x8c) : QColor(0x8a, 0x93, 0x9e);
  // A multi-argument arg fills the lowest-numbered placeholders first, so the first call takes %1
  // to %9 and the second call takes the remaining %10 and %11. Changing the order of the arguments
  // would shift every colour.
  return sheet
      .arg(c.Window.name(), c.Panel.name(), c.Accent.name(), c.AccentText.name(), c.Text.name(),
           c.ListBase.name(), c.ListAlternate.name(), border.name(), disabled.name())
      .arg(c.SelectionFrame.name(), c.VideoPanel.name());
}

void ApplySkin(QApplication& application) {
  application.setStyle(QStringLiteral("Fusion"));
  // Because the sheet is set on the application, windows created afterwards inherit it without any
  // further call.
  application.setStyleSheet(SkinStyleSheet(SkinColours()));
}

void TakeSkinTheme(QWidget& window) {
  // When the application already carries a sheet, the window inherits it, so nothing is set. The
  // qApp test covers the case where no application object exists yet.
  if (qApp && !qApp->styleSheet().isEmpty()) return;  // inherited from the application
  window.setStyleSheet(SkinStyleSheet(SkinColours()));
}

}  // namespace ui
