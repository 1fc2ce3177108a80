#pragma once

// Stopping a running conversion from outside: SIGINT (Ctrl-C), SIGTERM and
// SIGHUP all ask the conversion to stop, so that what was written is
// finalised instead of being cut off by the default action.

namespace cli {

class StopOnSignals {
 public:
  // stop(context) is called from the signal handler: it must be
  // async-signal-safe (setting an atomic flag is). A signal that the parent
  // set to be ignored (nohup) stays ignored. The three signals are unblocked
  // once the handlers are in place: a stop that came while they were blocked
  // (before the program could handle it) is delivered then.
  StopOnSignals(void (*stop)(void* context), void* context);
  ~StopOnSignals();  // restores the previous handlers
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;
};

}  // namespace cli
