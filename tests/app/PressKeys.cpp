// Types key chords into a window of the X server of $DISPLAY through the
// XTEST extension, as a user at the keyboard would:
//   press_keys --window TITLE alt+f s
// Each chord is made of key names (X keysym names) joined by "+".
// On an X server without a window manager nobody gives a new window the
// keyboard focus, so the window named TITLE (a viewable top-level window,
// ordinary or dialog, with exactly that title, in a window manager's frame
// or not) is waited for, raised, given the input focus and the pointer, and
// the keys are typed only once the server reports that the focus is there.
// The keys then reach the program after its focus event, in the order they
// were typed.
// The XTEST library is opened at run time (only its run-time part is
// installed); its one entry point used here has a stable signature.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using FakeKeyEvent = int (*)(Display*, unsigned int, Bool, unsigned long);
using Clock = std::chrono::steady_clock;

// Generous: the program may start slowly on a loaded machine.
constexpr auto kWindowTimeout = std::chrono::seconds(90);
constexpr useconds_t kPollMicroseconds = 50000;

// Failed requests (a window that went away between two calls) are reported
// here instead of ending the program.
bool requestFailed = false;
int RememberError(Display*, XErrorEvent*) {
  requestFailed = true;
  return 0;
}

// The window's title: _NET_WM_NAME (UTF-8) when set, else WM_NAME.
std::string WindowTitle(Display* display, Window window) {
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &items,
                         &after, &data) == Success &&
      data != nullptr && type == utf8 && format == 8) {
    title.assign(reinterpret_cast<const char*>(data), items);
  }
  if (data != nullptr) XFree(data);
  if (!title.empty()) return title;
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

// Whether the window is an ordinary window or a dialog (a start picture,
// a menu or a tool tip may carry the program's title too).
bool OrdinaryWindow(Display* display, Window window) {
  const Atom typeAtom = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  const Atom normal = XInternAtom(display, "_NET_WM_WINDOW_TYPE_NORMAL", False);
  const Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool ordinary = true;  // no type at all: an ordinary window
  if (XGetWindowProperty(display, window, typeAtom, 0, 1, False, XA_ATOM, &type, &format, &items,
                         &after, &data) == Success &&
      data != nullptr && items > 0) {
    const Atom first = reinterpret_cast<const Atom*>(data)[0];
    ordinary = first == normal || first == dialog;
  }
  if (data != nullptr) XFree(data);
  return ordinary;
}

bool Viewable(Display* display, Window window) {
  XWindowAttributes attributes;
  requestFailed = false;
  if (!XGetWindowAttributes(display, window, &attributes) || requestFailed) return false;
  return attributes.map_state == IsViewable;
}

// The viewable top-level window titled `title` under `parent`, or None.
// Without a window manager the top-level windows are the root window's
// children; a window manager puts each into a frame of its own, so the
// search goes down through the viewable windows.
Window FindWindow(Display* display, const std::string& title, Window parent = None) {
  if (parent == None) parent = DefaultRootWindow(display);
  Window root = 0, up = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  Window found = None;
  requestFailed = false;
  if (!XQueryTree(display, parent, &root, &up, &children, &count) || requestFailed) return None;
  for (unsigned int i = 0; i < count && found == None; ++i) {
    if (!Viewable(display, children[i])) continue;
    if (OrdinaryWindow(display, children[i]) && WindowTitle(display, children[i]) == title) {
      found = children[i];
    } else {
      found = FindWindow(display, title, children[i]);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Raises the window, puts the pointer in its middle and gives it the input
// focus; true once the server says the focus is on it.
bool Focus(Display* display, Window window, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    requestFailed = false;
    XRaiseWindow(display, window);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) && !requestFailed) {
      XWarpPointer(display, None, window, 0, 0, 0, 0, attributes.width / 2, attributes.height / 2);
    }
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (!requestFailed && focus == window) return true;
    usleep(kPollMicroseconds);
  }
  return false;
}

// The key codes of a chord such as "alt+f"; empty when a name is unknown.
std::vector<KeyCode> ChordKeys(Display* display, const std::string& chord) {
  std::vector<KeyCode> codes;
  std::stringstream names(chord);
  std::string name;
  while (std::getline(names, name, '+')) {
    if (name == "alt") name = "Alt_L";
    if (name == "ctrl") name = "Control_L";
    if (name == "shift") name = "Shift_L";
    const KeySym sym = XStringToKeysym(name.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (code == 0) {
      std::fprintf(stderr, "press_keys: unknown key %s\n", name.c_str());
      return {};
    }
    codes.push_back(code);
  }
  return codes;
}

int Usage() {
  std::fprintf(stderr, "usage: press_keys --window TITLE CHORD...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[1], "--window") != 0) return Usage();
  const std::string title = argv[2];

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "press_keys: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(RememberError);
  void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
  auto fake = xtst ? reinterpret_cast<FakeKeyEvent>(dlsym(xtst, "XTestFakeKeyEvent")) : nullptr;
  if (fake == nullptr) {
    std::fprintf(stderr, "press_keys: no XTEST library: %s\n", dlerror());
    return 1;
  }

  std::vector<std::vector<KeyCode>> chords;
  for (int i = 3; i < argc; ++i) {
    chords.push_back(ChordKeys(display, argv[i]));
    if (chords.back().empty()) return 1;
  }

  const Clock::time_point deadline = Clock::now() + kWindowTimeout;
  Window window = None;
  while (window == None && Clock::now() < deadline) {
    window = FindWindow(display, title);
    if (window == None) usleep(kPollMicroseconds);
  }
  if (window == None) {
    std::fprintf(stderr, "press_keys: no window titled \"%s\"\n", title.c_str());
    return 1;
  }
  if (!Focus(display, window, deadline)) {
    std::fprintf(stderr, "press_keys: the window \"%s\" did not take the focus\n", title.c_str());
    return 1;
  }

  // The server queues the keys behind the focus change; the program reads
  // them in that order.
  for (const std::vector<KeyCode>& codes : chords) {
    for (KeyCode code : codes)
      fake(display, code, True, CurrentTime);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
      fake(display, *it, False, CurrentTime);
    XSync(display, False);
  }
  XCloseDisplay(display);
  return 0;
}
