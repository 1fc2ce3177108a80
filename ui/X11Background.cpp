#include "ui/X11Background.h"

#include <xcb/xcb.h>
#include <QGuiApplication>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace ui::x11 {

namespace {

xcb_connection_t* Connection() {
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};

// A colour channel of 0..255 placed in the bits of `mask`.
std::uint32_t Channel(int value, std::uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const std::uint32_t top = mask >> shift;
  return ((static_cast<std::uint32_t>(value) * top + 127) / 255) << shift;
}

// The pixel value of `colour` in the window's visual. Direct and true colour
// visuals (every current X server's) compose it from the channel masks,
// with the bits outside them (the alpha of a 32-bit visual) all set: opaque.
// Any other kind of visual (or a window that is gone) gets the screen's black.
std::uint32_t PixelOf(xcb_connection_t* connection, xcb_window_t window, const QColor& colour) {
  const std::unique_ptr<xcb_get_window_attributes_reply_t, FreeReply> attributes(
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window),
                                      nullptr));
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  const std::uint32_t black = screens.rem ? screens.data->black_pixel : 0;
  if (!attributes) return black;
  for (; screens.rem; xcb_screen_next(&screens)) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem;
         xcb_depth_next(&depths)) {
      for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
           xcb_visualtype_next(&visuals)) {
        const xcb_visualtype_t& visual = *visuals.data;
        if (visual.visual_id != attributes->visual) continue;
        if (visual._class != XCB_VISUAL_CLASS_TRUE_COLOR &&
            visual._class != XCB_VISUAL_CLASS_DIRECT_COLOR)
          return black;
        const std::uint32_t colourBits = visual.red_mask | visual.green_mask | visual.blue_mask;
        const std::uint8_t depth = depths.data->depth;
        const std::uint32_t allBits = depth >= 32 ? 0xffffffffu : (1u << depth) - 1;
        return Channel(colour.red(), visual.red_mask) | Channel(colour.green(), visual.green_mask) |
               Channel(colour.blue(), visual.blue_mask) | (allBits & ~colourBits);
      }
    }
  }
  return black;
}

}  // namespace

void SetBackground(WId window, const QColor& colour) {
  xcb_connection_t* connection = Connection();
  if (!connection || window == 0) return;
  const auto id = static_cast<xcb_window_t>(window);
  const std::uint32_t pixel = PixelOf(connection, id, colour);
  xcb_change_window_attributes(connection, id, XCB_CW_BACK_PIXEL, &pixel);
  xcb_flush(connection);
}

void RemoveBackground(WId window) {
  xcb_connection_t* connection = Connection();
  if (!connection || window == 0) return;
  const std::uint32_t none = XCB_BACK_PIXMAP_NONE;
  xcb_change_window_attributes(connection, static_cast<xcb_window_t>(window), XCB_CW_BACK_PIXMAP,
                               &none);
  xcb_flush(connection);
}

void FillWithBackground(WId window) {
  xcb_connection_t* connection = Connection();
  if (!connection || window == 0) return;
  // A width and height of 0 reach the window's edges; no expose events.
  xcb_clear_area(connection, 0, static_cast<xcb_window_t>(window), 0, 0, 0, 0);
  xcb_flush(connection);
}

}  // namespace ui::x11
