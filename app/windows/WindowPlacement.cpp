/*
 * Turns a window's normal geometry and maximised flag into the text kept in the settings file and
 * back, and places a window from that text. PlaceWindow parses the kept text and uses it only when
 * its rectangle lies wholly inside one screen's available area; otherwise it centres the default
 * size on the primary screen. KeepWindowPlace writes the window's current place under the same
 * key.
 */
#include "app/windows/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "profiles/IniFile.h"
#include "profiles/ProfileList.h"

namespace app::windows {

namespace {

constexpr const char* kMaximized = "maximized";

}  // namespace

std::string WindowPlaceText(const TWindowPlace& place) {
  const QRect& r = place.Normal;
  std::string text = std::to_string(r.x()) + "," + std::to_string(r.y()) + "," +
                     std::to_string(r.width()) + "," + std::to_string(r.height());
  // Example: an 800x600 window at 10,20 that is maximised gives "10,20,800,600,maximized".
  if (place.Maximized) text += std::string(",") + kMaximized;
  return text;
}

std::optional<TWindowPlace> ParseWindowPlace(const std::string& text) {
  const QStringList parts = QString::fromStdString(text).split(QLatin1Char(','));
  // Four fields, or five when the fifth is the maximised marker; anything else, an empty text
  // included, yields nothing.
  if (parts.size() != 4 && parts.size() != 5) return std::nullopt;
  int numbers[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    numbers[i] = parts[i].trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
  }
  // Width and height must be at least 1, while the position may be negative.
  if (numbers[2] < 1 || numbers[3] < 1) return std::nullopt;
  TWindowPlace place;
  place.Normal = QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
  if (parts.size() == 5) {
    if (parts[4].trimmed() != QLatin1String(kMaximized)) return std::nullopt;
    place.Maximized = true;
  }
  return place;
}

QRect CentredRect(const QSize& size, const QRect& area) {
  // Example: 800x600 in a 1920x1040 area at 0,0 gives a top-left corner of 560,220.
  return QRect(area.x() + (area.width() - size.width()) / 2,
               area.y() + (area.height() - size.height()) / 2, size.width(), size.height());
}

bool FitsAScreen(const QRect& rect) {
  for (const QScreen* screen : QGuiApplication::screens())
    if (screen->availableGeometry().contains(rect)) return true;
  return false;
}

void PlaceWindow(QWidget& window, const profiles::IniFile& settings, const char* key,
                 QSize defaultSize) {
  const std::optional<TWindowPlace> kept =
      ParseWindowPlace(settings.ReadString(profiles::kSettingsSection, key, ""));
  if (kept && FitsAScreen(kept->Normal)) {
    window.setGeometry(kept->Normal);
    if (kept->Maximized) window.setWindowState(window.windowState() | Qt::WindowMaximized);
    return;
  }
  // With no primary screen the window only takes the default size, at whatever position the
  // platform gives it.
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (primary == nullptr) {
    window.resize(defaultSize);
    return;
  }
  window.setGeometry(CentredRect(defaultSize, primary->availableGeometry()));
}

void KeepWindowPlace(const QWidget& window, profiles::IniFile& settings, const char* key) {
  TWindowPlace place;
  place.Maximized = window.isMaximized();
  // A maximised window keeps the geometry it returns to.
  place.Normal = place.Maximized ? window.normalGeometry() : window.geometry();
  // A geometry with a side below 1 is not written, so the place kept earlier stays.
  if (!place.Normal.isValid()) return;
  profiles::LogIfNotWritten(
      settings.WriteString(profiles::kSettingsSection, key, WindowPlaceText(place)), settings, key);
}

}  // namespace app::windows
