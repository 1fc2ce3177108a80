#pragma once

// Probing files for the source list on a thread of its own, so that a file
// on a slow or stalled mount never holds up the window: paths go in, probed
// files come out in the same order, and the owner is told when one is ready.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AddFiles.h"

namespace app {

class TFileProber {
 public:
  TFileProber();
  // Drops the queued paths and waits a short while for the file being
  // probed; a probe that does not come back (a stalled mount) is left to
  // end on its own.
  ~TFileProber();
  TFileProber(const TFileProber&) = delete;
  TFileProber& operator=(const TFileProber&) = delete;

  // Called on the worker whenever a probed file is ready to be taken. It must
  // only hand the news over (post an event, wake a waiter); it never runs
  // after the prober was destroyed. Set it before the first Enqueue.
  void SetOnProbed(std::function<void()> onProbed);

  // Queues paths behind those still waiting.
  void Enqueue(const std::vector<std::string>& paths);
  // Drops the paths not yet probed; the one being probed still comes out.
  void Cancel();
  // The probed files not taken yet, in the order the paths were queued.
  std::vector<TProbedFile> Take();
  // Paths queued or being probed, and probed files not taken yet.
  int Outstanding() const;

  // Shared by the prober and its worker, which may outlive it.
  struct TState;

 private:
  std::shared_ptr<TState> state_;
};

}  // namespace app
