#include "platform/Shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace platform {
namespace {

// Runs /bin/sh with the arguments and waits for it; its exit status or -1.
int RunShell(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::string shell = "sh";
  argv.push_back(shell.data());
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string EnvironmentOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != 0 ? value : fallback;
}

}  // namespace

bool openInFileManager(const std::string& path) {
  const std::string command = EnvironmentOr("TARVEX_OPEN_COMMAND", "xdg-open");
  // The shell starts the handler in the background and returns at once.
  return RunShell({"-c", command + " \"$1\" >/dev/null 2>&1 &", "sh", path}) == 0;
}

bool powerOff() {
  return RunShell({"-c", EnvironmentOr("TARVEX_POWEROFF_COMMAND", "systemctl poweroff")}) == 0;
}

}  // namespace platform
