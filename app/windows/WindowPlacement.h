#pragma once

// Where a main window comes up: the place it had when it last closed, kept in
// the settings file, or its default size centred on the primary screen when
// nothing usable was kept (the first start, a screen that is gone).

#include <QRect>
#include <QSize>
#include <optional>
#include <string>

class QWidget;

namespace profiles {
class IniFile;
}

namespace app::windows {

// The main window's key in the settings section.
inline constexpr const char* kMainWindowGeometryKey = "MainWindowGeometry";

// A window's place as the settings file keeps it: "x,y,width,height" of its
// normal (not maximised) geometry, followed by ",maximized" when it was
// maximised.
struct TWindowPlace {
  QRect Normal;
  bool Maximized = false;
};
std::string WindowPlaceText(const TWindowPlace& place);
// Nothing for a text that is no such place (empty, damaged, a side below 1).
std::optional<TWindowPlace> ParseWindowPlace(const std::string& text);

// `size` centred on `area`.
QRect CentredRect(const QSize& size, const QRect& area);
// Whether the available geometry of some screen holds the whole rectangle.
bool FitsAScreen(const QRect& rect);

// Before the window is first shown: gives it the place kept under `key` of the
// settings section when that fits a screen, else `defaultSize` centred on the
// primary screen's available geometry.
void PlaceWindow(QWidget& window, const profiles::IniFile& settings, const char* key,
                 QSize defaultSize);
// Keeps the window's place under `key` of the settings section.
void KeepWindowPlace(const QWidget& window, profiles::IniFile& settings, const char* key);

}  // namespace app::windows
