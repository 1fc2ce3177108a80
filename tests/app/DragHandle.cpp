// Drags a handle of the crop editor's rectangle (or a watermark editor's
// layer) with the mouse, as a user would, on the X server of $DISPLAY:
//   drag_handle TITLE X Y DX DY [RRGGBB]
// waits for the viewable window whose title begins with TITLE, finds the
// still's box on the screen (the top-left corner of the pixels in the box's
// background colour, or in the colour RRGGBB when given, in the window's
// left half, the same in two looks), presses the mouse at X,Y of the box,
// moves it in steps by DX,DY and releases it there. Prints the box's corner
// ("box at X,Y"). The XTEST library is opened at run time (only its
// run-time part is installed).

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "XWindowLookup.h"

namespace {

using namespace xlookup;

using FakeMotion = int (*)(Display*, int, int, int, unsigned long);
using FakeButton = int (*)(Display*, unsigned int, Bool, unsigned long);
using Clock = std::chrono::steady_clock;

constexpr auto kWindowTimeout = std::chrono::seconds(90);
constexpr useconds_t kPollMicroseconds = 50000;
// The background of the editor's pictures.
constexpr unsigned kBackground = 0xA6CAF0;

struct Corner {
  int x = -1, y = -1;  // screen coordinates
  bool operator==(const Corner&) const = default;
};

// The top-left corner of the background-coloured pixels in the window's
// left half: the still's box (its bands reach its top and left sides).
bool FindBox(Display* display, Window window, unsigned colour, Corner& corner) {
  XWindowAttributes attributes;
  Window child = None;
  int left = 0, top = 0;
  requestFailed = false;
  if (!XGetWindowAttributes(display, window, &attributes) || requestFailed ||
      !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &left, &top,
                             &child))
    return false;
  const std::unique_ptr<XImage, DestroyImage> image(
      XGetImage(display, DefaultRootWindow(display), left, top, attributes.width, attributes.height,
                AllPlanes, ZPixmap));
  if (!image) return false;
  const Visual* visual = attributes.visual;
  corner = Corner{};
  int minX = attributes.width, minY = attributes.height;
  for (int y = 0; y < attributes.height; ++y)
    for (int x = 0; x < attributes.width / 2; ++x) {
      const unsigned long pixel = XGetPixel(image.get(), x, y);
      const unsigned rgb = Channel(pixel, visual->red_mask) << 16 |
                           Channel(pixel, visual->green_mask) << 8 |
                           Channel(pixel, visual->blue_mask);
      if (rgb != colour) continue;
      minX = std::min(minX, x);
      minY = std::min(minY, y);
    }
  if (minX == attributes.width) return false;
  corner = Corner{left + minX, top + minY};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: drag_handle TITLE X Y DX DY [RRGGBB]\n");
    return 2;
  }
  const unsigned colour =
      argc == 7 ? static_cast<unsigned>(std::strtoul(argv[6], nullptr, 16)) : kBackground;
  const std::string title = argv[1];
  const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
  const int dx = std::atoi(argv[4]), dy = std::atoi(argv[5]);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "drag_handle: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(RememberError);
  void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
  auto motion = xtst ? reinterpret_cast<FakeMotion>(dlsym(xtst, "XTestFakeMotionEvent")) : nullptr;
  auto button = xtst ? reinterpret_cast<FakeButton>(dlsym(xtst, "XTestFakeButtonEvent")) : nullptr;
  if (motion == nullptr || button == nullptr) {
    std::fprintf(stderr, "drag_handle: no XTEST library\n");
    return 1;
  }
  const Clock::time_point deadline = Clock::now() + kWindowTimeout;
  Window window = None;
  Corner box;
  bool found = false;
  while (Clock::now() < deadline && !found) {
    window = FindWindow(display, title, DefaultRootWindow(display));
    Corner again;
    if (window != None && FindBox(display, window, colour, box)) {
      usleep(300000);
      found = FindBox(display, window, colour, again) && again == box;
    }
    if (!found) usleep(kPollMicroseconds);
  }
  if (!found) {
    std::fprintf(stderr, "drag_handle: no window \"%s\" with the still's box on the screen\n",
                 title.c_str());
    return 1;
  }
  const int screen = DefaultScreen(display);
  const int fromX = box.x + x, fromY = box.y + y;
  motion(display, screen, fromX, fromY, CurrentTime);
  XSync(display, False);
  usleep(100000);
  button(display, 1, True, CurrentTime);
  XSync(display, False);
  usleep(100000);
  const int steps = 20;
  for (int i = 1; i <= steps; ++i) {
    motion(display, screen, fromX + dx * i / steps, fromY + dy * i / steps, CurrentTime);
    XSync(display, False);
    usleep(20000);
  }
  button(display, 1, False, CurrentTime);
  XSync(display, False);
  std::printf("box at %d,%d\n", box.x, box.y);
  XCloseDisplay(display);
  return 0;
}
