#pragma once

// Worker threads that share one piece of work, band by band, with the thread
// that asks for it. The threads are started on first use and wait between
// pieces of work; they end with their owner.

#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/ThreadTracker.h"

namespace platform {

class BandWorkers {
 public:
  // extraThreads: threads besides the caller's (0: the caller does everything).
  explicit BandWorkers(int extraThreads);
  ~BandWorkers();
  BandWorkers(const BandWorkers&) = delete;
  BandWorkers& operator=(const BandWorkers&) = delete;

  // One extra thread per further processor core, at most `most`.
  static int extraThreadsForCores(int most);

  // Calls work(band) once for every band in [0, bands), on the calling
  // thread and the extra threads, and returns when every call has returned. work
  // must not throw. When no extra thread can be started, the caller does
  // every band.
  void run(int bands, const std::function<void(int)>& work);

  // Extra threads running (started on the first run with more than one band).
  int runningExtraThreads() const;

 private:
  void startExtraThreads();
  void workerLoop();
  // Takes the next band of the current work and runs it; false when none is left.
  bool runOneBand(std::unique_lock<std::mutex>& lock);

  const int extraThreads_;
  mutable std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable workDone_;
  const std::function<void(int)>* work_ = nullptr;  // guarded by mutex_
  int bands_ = 0;                                   // guarded by mutex_
  int nextBand_ = 0;                                // guarded by mutex_
  int unfinished_ = 0;                              // guarded by mutex_
  bool stopping_ = false;                           // guarded by mutex_
  int started_ = 0;                                 // guarded by mutex_
  bool startTried_ = false;
  // Last, so that its threads are joined before the members above go.
  ThreadTracker threads_;
};

}  // namespace platform
