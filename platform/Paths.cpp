/*
 * Works out the program's, home and settings folders on Linux and tests paths with stat.
 * configFolder builds on homeFolder and withTrailingSeparator, so each folder it returns ends in
 * "/". programFolder reads the /proc/self/exe link and answers "./" when that fails.
 */
#include "platform/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {

std::string withTrailingSeparator(const std::string& folder) {
  if (folder.empty() || folder.back() == '/') return folder;
  return folder + "/";
}

std::string programFolder() {
  std::vector<char> buffer(4096);
  for (;;) {
    // readlink writes no terminating zero, and a result that fills the whole buffer may be cut
    // short, so the loop doubles the buffer and reads again.
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return "./";
    if (static_cast<size_t>(n) < buffer.size()) {
      std::string path(buffer.data(), static_cast<size_t>(n));
      auto slash = path.rfind('/');
      // Keeps the slash: "/opt/app/bin/prog" gives "/opt/app/bin/".
      return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  // The password database is asked only when HOME is unset or empty.
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string configFolder() {
  if (const char* dir = std::getenv("TARVEX_CONFIG_DIR"); dir && *dir)
    return withTrailingSeparator(dir);
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    return withTrailingSeparator(xdg) + "tarvex/";
  return withTrailingSeparator(homeFolder()) + ".config/tarvex/";
}

bool fileExists(const std::string& path) {
  struct stat st {};
  // False both for a missing path and for one stat cannot read.
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool directoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
