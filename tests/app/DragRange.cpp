// Drags the end thumb of the trim editor's range bar with the mouse, as a
// user would, on the X server of $DISPLAY:
//   drag_range TITLE FRACTION
// waits for the viewable window whose title begins with TITLE, finds the range bar's chosen
// span on the screen (the longest horizontal run of one saturated colour in
// the window's lower half, most of its width long, the same in two looks), presses the mouse on the
// end thumb at the span's right end, moves it in steps to FRACTION of the span's length and
// releases it there. Prints the span before and after ("span X1-X2 at Y, now X1-X2") and fails
// unless the span then ends where the thumb was let go (within a thumb's
// width). The XTEST library is opened at run time (only its run-time part
// is installed).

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
#include <cstring>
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
// The thumbs are 11 pixels wide; the span ends 2 pixels into the end thumb.
constexpr int kThumbWidth = 11;
constexpr int kSpanIntoThumb = 2;

struct Span {
  int x1 = 0, x2 = -1, y = -1;  // screen coordinates, x2 inclusive
  int Length() const { return x2 - x1 + 1; }
};

// The longest horizontal run of one saturated colour inside the window,
// away from its sides; true when it lies in the window's lower half and is
// longer than minShare of the window's width.
bool FindSpan(Display* display, Window window, Span& span, double minShare) {
  XWindowAttributes attributes;
  Window child = None;
  int left = 0, top = 0;
  requestFailed = false;
  if (!XGetWindowAttributes(display, window, &attributes) || requestFailed ||
      !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &left, &top,
                             &child))
    return false;
  // What the screen shows there, read from the root window.
  const std::unique_ptr<XImage, DestroyImage> image(
      XGetImage(display, DefaultRootWindow(display), left, top, attributes.width, attributes.height,
                AllPlanes, ZPixmap));
  if (!image) return false;
  const Visual* visual = attributes.visual;
  span = Span{};
  for (int y = 0; y < attributes.height; ++y) {
    int runStart = 0;
    unsigned runColour = 0;
    for (int x = 0; x <= attributes.width; ++x) {
      unsigned rgb = 0xffffffffu;
      if (x < attributes.width) {
        const unsigned long pixel = XGetPixel(image.get(), x, y);
        const unsigned r = Channel(pixel, visual->red_mask), g = Channel(pixel, visual->green_mask),
                       b = Channel(pixel, visual->blue_mask);
        if (std::max({r, g, b}) - std::min({r, g, b}) > 80) rgb = r << 16 | g << 8 | b;
      }
      if (x > 0 && rgb == runColour) continue;
      // Runs that touch the window's sides are not the bar's (it has margins).
      if (runColour != 0xffffffffu && runStart > 0 && x < attributes.width &&
          x - runStart > span.Length())
        span = Span{left + runStart, left + x - 1, top + y};
      runStart = x;
      runColour = rgb;
    }
  }
  // The bar runs along the window under the preview.
  return span.Length() > attributes.width * minShare && span.y - top > attributes.height / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: drag_range TITLE FRACTION\n");
    return 2;
  }
  const std::string title = argv[1];
  const double fraction = std::atof(argv[2]);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "drag_range: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(RememberError);
  void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
  auto motion = xtst ? reinterpret_cast<FakeMotion>(dlsym(xtst, "XTestFakeMotionEvent")) : nullptr;
  auto button = xtst ? reinterpret_cast<FakeButton>(dlsym(xtst, "XTestFakeButtonEvent")) : nullptr;
  if (motion == nullptr || button == nullptr) {
    std::fprintf(stderr, "drag_range: no XTEST library\n");
    return 1;
  }
  const Clock::time_point deadline = Clock::now() + kWindowTimeout;
  Window window = None;
  Span before;
  while (Clock::now() < deadline) {
    window = FindWindow(display, title, DefaultRootWindow(display));
    // The same span twice in a row: the window has been painted.
    Span again;
    if (window != None && FindSpan(display, window, before, 0.8)) {
      usleep(300000);
      if (FindSpan(display, window, again, 0.8) && again.x1 == before.x1 && again.x2 == before.x2 &&
          again.y == before.y)
        break;
    }
    before = Span{};
    usleep(kPollMicroseconds);
  }
  if (window == None || before.y < 0) {
    std::fprintf(stderr, "drag_range: no window \"%s\" with a range on the screen\n",
                 title.c_str());
    return 1;
  }
  // The end thumb's middle, then in steps to the target, then let go.
  const int from = before.x2 - kSpanIntoThumb + kThumbWidth / 2;
  const int to = before.x1 + static_cast<int>(before.Length() * fraction);
  const int screen = DefaultScreen(display);
  motion(display, screen, from, before.y, CurrentTime);
  XSync(display, False);
  usleep(100000);
  button(display, 1, True, CurrentTime);
  XSync(display, False);
  usleep(100000);
  const int steps = 20;
  for (int i = 1; i <= steps; ++i) {
    motion(display, screen, from + (to - from) * i / steps, before.y, CurrentTime);
    XSync(display, False);
    usleep(20000);
  }
  button(display, 1, False, CurrentTime);
  XSync(display, False);

  // The window repaints (and waits a moment after the seek that follows).
  Span after;
  const Clock::time_point shown = Clock::now() + std::chrono::seconds(20);
  bool moved = false;
  while (Clock::now() < shown) {
    usleep(kPollMicroseconds);
    if (FindSpan(display, window, after, 0.1) && std::abs(after.x2 - to) <= kThumbWidth) {
      moved = true;
      break;
    }
  }
  std::printf("span %d-%d at %d, now %d-%d (let go at %d)\n", before.x1, before.x2, before.y,
              after.x1, after.x2, to);
  XCloseDisplay(display);
  return moved ? 0 : 1;
}
