/*
 * Routes SIGINT, SIGTERM and SIGHUP to one handler that calls the stop function held in
 * process-wide atomics, and puts the earlier actions back on destruction; since the state is
 * global, only one instance may live at a time.
 */
#include "cli/Signals.h"

#include <signal.h>

#include <atomic>

namespace cli {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<void (*)(void*)> g_stop{nullptr};
std::atomic<void*> g_context{nullptr};
struct sigaction g_previous[3];

void onSignal(int) {
  if (auto stop = g_stop.load()) stop(g_context.load());
}

}  // namespace

StopOnSignals::StopOnSignals(void (*stop)(void* context), void* context) {
  // The context is stored before the function, so a handler that finds the function set also finds
  // its context.
  g_context = context;
  g_stop = stop;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  for (int i = 0; i < 3; ++i) {
    sigaction(kSignals[i], nullptr, &g_previous[i]);
    // A signal the parent ignored is neither hooked nor unblocked here.
    if (g_previous[i].sa_handler == SIG_IGN) continue;
    sigaction(kSignals[i], &action, nullptr);
    sigaddset(&stopSignals, kSignals[i]);
  }
  pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
}

StopOnSignals::~StopOnSignals() {
  for (int i = 0; i < 3; ++i)
    sigaction(kSignals[i], &g_previous[i], nullptr);
  g_stop = nullptr;
  g_context = nullptr;
}

}  // namespace cli
