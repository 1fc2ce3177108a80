/*
 * Runs a piece of work in a forked child, or spawns a program, and turns what `wait4` reports
 * about that child into `Figures`. Both paths read the clock before the child is created and again
 * once `wait4` returns, so the wall time includes process start-up. CPU time and peak memory come
 * from the child's own resource usage. If the fork, the spawn or the wait fails, the result is a
 * default `Figures`: zeros with `ok` false.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

// Handed to `posix_spawn` so the program inherits this process's environment.
extern char** environ;

namespace {

// The figures of a finished child process.
Figures FiguresOf(std::chrono::steady_clock::time_point start, int status, const rusage& usage) {
  Figures f;
  f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // User plus system time, e.g. 1 s 500000 µs user and 0 s 250000 µs system give 1.75 s.
  f.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
          usage.ru_stime.tv_usec / 1e6;
  // `ru_maxrss` is divided as KiB, so 204800 gives 200 MiB.
  f.peakMiB = usage.ru_maxrss / 1024.0;
  // A child killed by a signal, or exiting non-zero, counts as failed.
  f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return f;
}

}  // namespace

Figures MeasureInChild(const std::function<bool()>& work) {
  Figures f;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  // `_exit` skips `atexit` handlers and stdio flushing in the child, so work that prints must
  // flush its own output.
  if (child == 0) ::_exit(work() ? 0 : 1);
  int status = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &status, 0, &usage) < 0) return f;
  return FiguresOf(start, status, usage);
}

Figures MeasureProgram(const std::vector<std::string>& args, const std::string& output) {
  // `posix_spawn` wants mutable `char*`; the copies keep those pointers valid until the spawn is
  // done.
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (std::string& arg : copies)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.empty() ? "/dev/null" : output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Figures f;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  // `posix_spawn` does not search PATH, so `args[0]` must be a path.
  const bool spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  if (!spawned || ::wait4(pid, &status, 0, &usage) < 0) return f;
  return FiguresOf(start, status, usage);
}
