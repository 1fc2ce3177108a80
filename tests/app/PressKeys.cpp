// Types key chords into the X server of $DISPLAY through the XTEST
// extension, as a user at the keyboard would: press_keys alt+f s
// Each argument is one chord: key names (X keysym names) joined by "+".
// The XTEST library is opened at run time (only its run-time part is
// installed); its one entry point used here has a stable signature.

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using FakeKeyEvent = int (*)(Display*, unsigned int, Bool, unsigned long);

}  // namespace

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "press_keys: cannot open the display\n");
    return 1;
  }
  void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
  auto fake = xtst ? reinterpret_cast<FakeKeyEvent>(dlsym(xtst, "XTestFakeKeyEvent")) : nullptr;
  if (fake == nullptr) {
    std::fprintf(stderr, "press_keys: no XTEST library: %s\n", dlerror());
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    std::vector<KeyCode> codes;
    std::stringstream chord(argv[i]);
    std::string name;
    while (std::getline(chord, name, '+')) {
      if (name == "alt") name = "Alt_L";
      const KeySym sym = XStringToKeysym(name.c_str());
      const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
      if (code == 0) {
        std::fprintf(stderr, "press_keys: unknown key %s\n", name.c_str());
        return 1;
      }
      codes.push_back(code);
    }
    for (KeyCode code : codes)
      fake(display, code, True, 0);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
      fake(display, *it, False, 0);
    XSync(display, False);
    usleep(300000);  // the program handles one chord before the next arrives
  }
  XCloseDisplay(display);
  return 0;
}
