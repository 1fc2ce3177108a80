// Looks at what the X server of $DISPLAY shows, for the tests that run the
// real program under a window manager:
//   screen_pixels wait-alone WINDOW      waits until WINDOW is viewable and
//                                        its top-level window is the only
//                                        viewable one the window manager holds
//   screen_pixels resize WINDOW DW DH    asks for WINDOW's top-level window
//                                        to grow by DW x DH pixels and waits
//                                        until WINDOW's own size has changed
//   screen_pixels check WINDOW #RRGGBB   reads WINDOW's rectangle of the
//                                        screen and fails unless every pixel
//                                        there has that colour
//   screen_pixels shot FILE.png          writes the whole screen to FILE.png
//   screen_pixels moving WINDOW          reads WINDOW's rectangle until two
//                                        readings 400 ms apart differ, and
//                                        fails unless they do and neither is
//                                        all one colour (moving pictures)
//   screen_pixels changes WINDOW         succeeds when two readings 400 ms
//                                        apart differ (once, no waiting)
//   screen_pixels fills WINDOW           fails unless what is not black in
//                                        WINDOW reaches across its whole
//                                        width or height (4 pixels spare)
//   screen_pixels click WINDOW           clicks the left button in the
//                                        middle of WINDOW (through XTEST)
// WINDOW is an X window id (decimal or 0x hexadecimal). The screen's pixels
// are read from the root window, so they are what a user sees there.

// Qt before Xlib, whose macros (Status, None) Qt's headers cannot have.
#include <QImage>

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
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Generous: the program and the window manager may be slow on a loaded machine.
constexpr auto kWaitTimeout = std::chrono::seconds(90);
constexpr useconds_t kPollMicroseconds = 50000;

// Failed requests (a window that went away between two calls) are noted here
// instead of ending the program.
bool requestFailed = false;
int RememberError(Display*, XErrorEvent*) {
  requestFailed = true;
  return 0;
}

struct CloseDisplay {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
struct DestroyImage {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

std::vector<Window> Children(Display* display, Window window, Window* parent = nullptr) {
  Window root = None, up = None;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> result;
  requestFailed = false;
  if (XQueryTree(display, window, &root, &up, &children, &count) && !requestFailed) {
    result.assign(children, children + count);
    if (parent != nullptr) *parent = up;
  }
  if (children != nullptr) XFree(children);
  return result;
}

bool Viewable(Display* display, Window window) {
  XWindowAttributes attributes;
  requestFailed = false;
  return XGetWindowAttributes(display, window, &attributes) && !requestFailed &&
         attributes.map_state == IsViewable;
}

// A window the window manager holds (a client's top-level window) carries WM_STATE.
bool Managed(Display* display, Window window) {
  const Atom wmState = XInternAtom(display, "WM_STATE", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  requestFailed = false;
  const bool found = XGetWindowProperty(display, window, wmState, 0, 2, False, AnyPropertyType,
                                        &type, &format, &items, &after, &data) == Success &&
                     !requestFailed && type != None;
  if (data != nullptr) XFree(data);
  return found;
}

// The client top-level window that holds `window` (itself or an ancestor),
// or None.
Window TopLevel(Display* display, Window window) {
  const Window root = DefaultRootWindow(display);
  while (window != None && window != root) {
    if (Managed(display, window)) return window;
    Window parent = None;
    Children(display, window, &parent);
    if (requestFailed) return None;
    window = parent;
  }
  return None;
}

// Every viewable client top-level window under `window`.
void ViewableClients(Display* display, Window window, std::vector<Window>& found) {
  for (Window child : Children(display, window)) {
    if (!Viewable(display, child)) continue;
    if (Managed(display, child)) {
      found.push_back(child);
    } else {
      ViewableClients(display, child, found);
    }
  }
}

struct Rectangle {
  int x = 0, y = 0, width = 0, height = 0;
};

// The window's rectangle in root window coordinates.
bool ScreenRectangle(Display* display, Window window, Rectangle& rectangle) {
  XWindowAttributes attributes;
  Window child = None;
  requestFailed = false;
  if (!XGetWindowAttributes(display, window, &attributes) || requestFailed) return false;
  if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rectangle.x,
                             &rectangle.y, &child) ||
      requestFailed)
    return false;
  rectangle.width = attributes.width;
  rectangle.height = attributes.height;
  return true;
}

// The screen's pixels in `area` (clipped to the screen) as 0xRRGGBB values.
struct Pixels {
  Rectangle area;
  std::vector<unsigned> rgb;
};

unsigned Channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const unsigned long top = mask >> shift;
  return static_cast<unsigned>(((pixel & mask) >> shift) * 255 / top);
}

bool ReadScreen(Display* display, Rectangle area, Pixels& pixels) {
  const Window root = DefaultRootWindow(display);
  XWindowAttributes rootAttributes;
  if (!XGetWindowAttributes(display, root, &rootAttributes)) return false;
  const int right = std::min(area.x + area.width, rootAttributes.width);
  const int bottom = std::min(area.y + area.height, rootAttributes.height);
  area.x = std::max(area.x, 0);
  area.y = std::max(area.y, 0);
  area.width = right - area.x;
  area.height = bottom - area.y;
  if (area.width <= 0 || area.height <= 0) return false;
  const std::unique_ptr<XImage, DestroyImage> image(
      XGetImage(display, root, area.x, area.y, area.width, area.height, AllPlanes, ZPixmap));
  if (!image) return false;
  const Visual* visual = rootAttributes.visual;
  pixels.area = area;
  pixels.rgb.clear();
  pixels.rgb.reserve(static_cast<std::size_t>(area.width) * area.height);
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      const unsigned long pixel = XGetPixel(image.get(), x, y);
      pixels.rgb.push_back(Channel(pixel, visual->red_mask) << 16 |
                           Channel(pixel, visual->green_mask) << 8 |
                           Channel(pixel, visual->blue_mask));
    }
  }
  return true;
}

bool ParseWindow(const char* text, Window& window) {
  char* end = nullptr;
  window = std::strtoul(text, &end, 0);
  return end != text && *end == '\0' && window != None;
}

int WaitAlone(Display* display, Window window) {
  const Clock::time_point deadline = Clock::now() + kWaitTimeout;
  std::vector<Window> clients;
  Window top = None;
  while (Clock::now() < deadline) {
    top = TopLevel(display, window);
    clients.clear();
    ViewableClients(display, DefaultRootWindow(display), clients);
    if (top != None && Viewable(display, window) && clients.size() == 1 && clients[0] == top)
      return 0;
    usleep(kPollMicroseconds);
  }
  std::fprintf(stderr, "screen_pixels: window 0x%lx (top-level 0x%lx) is not alone: %zu windows\n",
               window, top, clients.size());
  return 1;
}

int Resize(Display* display, Window window, int grow, int growDown) {
  const Window top = TopLevel(display, window);
  Rectangle before, topBefore, now;
  if (top == None || !ScreenRectangle(display, window, before) ||
      !ScreenRectangle(display, top, topBefore)) {
    std::fprintf(stderr, "screen_pixels: window 0x%lx has no top-level window\n", window);
    return 1;
  }
  // The window manager carries the request out (or adjusts it).
  XResizeWindow(display, top, topBefore.width + grow, topBefore.height + growDown);
  XSync(display, False);
  const Clock::time_point deadline = Clock::now() + kWaitTimeout;
  while (Clock::now() < deadline) {
    if (ScreenRectangle(display, window, now) &&
        (now.width != before.width || now.height != before.height)) {
      std::printf("window 0x%lx: %dx%d, was %dx%d\n", window, now.width, now.height, before.width,
                  before.height);
      return 0;
    }
    usleep(kPollMicroseconds);
  }
  std::fprintf(stderr, "screen_pixels: window 0x%lx kept its size %dx%d\n", window, before.width,
               before.height);
  return 1;
}

int Check(Display* display, Window window, const char* colourText) {
  unsigned expected = 0;
  if (std::sscanf(colourText, "#%6x", &expected) != 1 || std::strlen(colourText) != 7) {
    std::fprintf(stderr, "screen_pixels: %s is no #RRGGBB colour\n", colourText);
    return 2;
  }
  Rectangle area;
  Pixels pixels;
  if (!ScreenRectangle(display, window, area) || !ReadScreen(display, area, pixels)) {
    std::fprintf(stderr, "screen_pixels: cannot read window 0x%lx from the screen\n", window);
    return 1;
  }
  std::size_t differing = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < pixels.rgb.size(); ++i) {
    if (pixels.rgb[i] != expected && differing++ == 0) first = i;
  }
  const Rectangle& a = pixels.area;
  if (differing > 0) {
    const int x = static_cast<int>(first % a.width), y = static_cast<int>(first / a.width);
    std::printf(
        "window 0x%lx, %dx%d at %d,%d: %zu of %zu pixels are not %s, the first at %d,%d "
        "is #%06x\n",
        window, a.width, a.height, a.x, a.y, differing, pixels.rgb.size(), colourText, x, y,
        pixels.rgb[first]);
    return 1;
  }
  std::printf("window 0x%lx, %dx%d at %d,%d: all %zu pixels are %s\n", window, a.width, a.height,
              a.x, a.y, pixels.rgb.size(), colourText);
  return 0;
}

int Shot(Display* display, const char* file) {
  XWindowAttributes root;
  Pixels pixels;
  if (!XGetWindowAttributes(display, DefaultRootWindow(display), &root) ||
      !ReadScreen(display, Rectangle{0, 0, root.width, root.height}, pixels)) {
    std::fprintf(stderr, "screen_pixels: cannot read the screen\n");
    return 1;
  }
  QImage image(pixels.area.width, pixels.area.height, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      line[x] = 0xff000000u | pixels.rgb[static_cast<std::size_t>(y) * image.width() + x];
  }
  if (!image.save(QString::fromLocal8Bit(file), "PNG")) {
    std::fprintf(stderr, "screen_pixels: cannot write %s\n", file);
    return 1;
  }
  return 0;
}

// Distinct colours in a reading (up to a few: "one colour" is all it needs).
std::size_t Colours(const Pixels& pixels) {
  std::vector<unsigned> seen;
  for (unsigned rgb : pixels.rgb) {
    if (std::find(seen.begin(), seen.end(), rgb) == seen.end()) seen.push_back(rgb);
    if (seen.size() > 8) break;
  }
  return seen.size();
}

int Moving(Display* display, Window window, bool once = false) {
  Rectangle area;
  Pixels before, after;
  const Clock::time_point deadline = Clock::now() + (once ? std::chrono::seconds(0) : kWaitTimeout);
  std::size_t differing = 0;
  for (;;) {
    if (!ScreenRectangle(display, window, area) || !ReadScreen(display, area, before)) break;
    usleep(400000);
    if (!ScreenRectangle(display, window, area) || !ReadScreen(display, area, after)) break;
    differing = 0;
    if (before.rgb.size() == after.rgb.size())
      for (std::size_t i = 0; i < before.rgb.size(); ++i)
        differing += before.rgb[i] != after.rgb[i] ? 1 : 0;
    if (differing > 0 && Colours(before) > 1 && Colours(after) > 1) {
      std::printf("window 0x%lx, %dx%d: %zu of %zu pixels changed in 400 ms\n", window, area.width,
                  area.height, differing, after.rgb.size());
      return 0;
    }
    if (once || Clock::now() >= deadline) break;
    usleep(kPollMicroseconds);
  }
  std::fprintf(stderr,
               "screen_pixels: window 0x%lx shows no moving picture (%zu pixels changed; %zu "
               "and %zu colours)\n",
               window, differing, Colours(before), Colours(after));
  return 1;
}

int Fills(Display* display, Window window) {
  Rectangle area;
  Pixels pixels;
  if (!ScreenRectangle(display, window, area) || !ReadScreen(display, area, pixels)) {
    std::fprintf(stderr, "screen_pixels: cannot read window 0x%lx from the screen\n", window);
    return 1;
  }
  const int width = pixels.area.width, height = pixels.area.height;
  int left = width, right = -1, top = height, bottom = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (pixels.rgb[static_cast<std::size_t>(y) * width + x] != 0) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  const bool across = right - left + 1 >= width - 4 || bottom - top + 1 >= height - 4;
  std::printf("window 0x%lx, %dx%d: the picture spans %d,%d to %d,%d\n", window, width, height,
              left, top, right, bottom);
  return across ? 0 : 1;
}

int Click(Display* display, Window window) {
  using FakeMotion = int (*)(Display*, int, int, int, unsigned long);
  using FakeButton = int (*)(Display*, unsigned int, Bool, unsigned long);
  void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
  auto motion = xtst ? reinterpret_cast<FakeMotion>(dlsym(xtst, "XTestFakeMotionEvent")) : nullptr;
  auto button = xtst ? reinterpret_cast<FakeButton>(dlsym(xtst, "XTestFakeButtonEvent")) : nullptr;
  Rectangle area;
  if (motion == nullptr || button == nullptr || !ScreenRectangle(display, window, area)) {
    std::fprintf(stderr, "screen_pixels: cannot click into window 0x%lx\n", window);
    return 1;
  }
  motion(display, -1, area.x + area.width / 2, area.y + area.height / 2, CurrentTime);
  button(display, 1, True, CurrentTime);
  button(display, 1, False, CurrentTime);
  XSync(display, False);
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: screen_pixels wait-alone WINDOW | resize WINDOW DW DH |"
               " check WINDOW #RRGGBB | shot FILE.png | moving WINDOW | changes WINDOW |"
               " fills WINDOW | click WINDOW\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  const std::unique_ptr<Display, CloseDisplay> display(XOpenDisplay(nullptr));
  if (!display) {
    std::fprintf(stderr, "screen_pixels: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(RememberError);
  if (command == "shot" && argc == 3) return Shot(display.get(), argv[2]);
  Window window = None;
  if (!ParseWindow(argv[2], window)) return Usage();
  if (command == "wait-alone" && argc == 3) return WaitAlone(display.get(), window);
  if (command == "check" && argc == 4) return Check(display.get(), window, argv[3]);
  if (command == "moving" && argc == 3) return Moving(display.get(), window);
  if (command == "click" && argc == 3) return Click(display.get(), window);
  if (command == "changes" && argc == 3) return Moving(display.get(), window, true);
  if (command == "fills" && argc == 3) return Fills(display.get(), window);
  if (command == "resize" && argc == 5)
    return Resize(display.get(), window, std::atoi(argv[3]), std::atoi(argv[4]));
  return Usage();
}
