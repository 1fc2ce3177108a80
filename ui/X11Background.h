#pragma once

// The background of a native X11 window, set through the xcb connection of
// Qt's X11 platform. A window with a background is filled with it by the X
// server itself wherever it gets exposed (a window above it closed, the
// window grew), before anybody is told; a window without one keeps whatever
// pixels were on the screen there until its owner draws.
// Every function does nothing when the program does not run on the xcb
// platform or `window` is 0.

#include <qwindowdefs.h>
#include <QColor>

namespace ui::x11 {

// Gives the window the background `colour`.
void SetBackground(WId window, const QColor& colour);

// Takes the window's background away: the X server no longer draws into it.
void RemoveBackground(WId window);

// Fills the whole window with its background now.
void FillWithBackground(WId window);

}  // namespace ui::x11
