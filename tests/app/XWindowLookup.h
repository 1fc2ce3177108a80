#pragma once

// Finding a program's window on the X server and reading its pixels, for the
// test tools that drive the real program with the mouse (drag_handle,
// drag_range). Failed requests are noted in requestFailed instead of ending
// the tool (install RememberError as the error handler).

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <string>

namespace xlookup {

inline bool requestFailed = false;
inline int RememberError(Display*, XErrorEvent*) {
  requestFailed = true;
  return 0;
}

struct DestroyImage {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

inline std::string WindowTitle(Display* display, Window window) {
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &items,
                         &after, &data) == Success &&
      data != nullptr && type == utf8 && format == 8)
    title.assign(reinterpret_cast<const char*>(data), items);
  if (data != nullptr) XFree(data);
  return title;
}

inline bool Viewable(Display* display, Window window) {
  XWindowAttributes attributes;
  requestFailed = false;
  return XGetWindowAttributes(display, window, &attributes) && !requestFailed &&
         attributes.map_state == IsViewable;
}

// The viewable window titled `title` at or below `parent` (through the
// window manager's frames), or None.
inline Window FindWindow(Display* display, const std::string& title, Window parent) {
  Window root = None, up = None;
  Window* children = nullptr;
  unsigned int count = 0;
  Window found = None;
  requestFailed = false;
  if (!XQueryTree(display, parent, &root, &up, &children, &count) || requestFailed) return None;
  for (unsigned int i = 0; i < count && found == None; ++i) {
    if (!Viewable(display, children[i])) continue;
    found = WindowTitle(display, children[i]).rfind(title, 0) == 0
                ? children[i]
                : FindWindow(display, title, children[i]);
  }
  if (children != nullptr) XFree(children);
  return found;
}

inline unsigned Channel(unsigned long pixel, unsigned long mask) {
  const int shift = std::countr_zero(mask);
  return static_cast<unsigned>(((pixel & mask) >> shift) * 255 / (mask >> shift));
}

}  // namespace xlookup
