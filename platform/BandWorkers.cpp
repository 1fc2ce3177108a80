/*
 * Shares the numbered bands of one job between the caller and worker threads that start on the
 * first run with more than one band. run publishes the job under mutex_ and takes bands itself.
 * Every thread claims a band by advancing nextBand_ under the lock and runs it unlocked, while
 * unfinished_ counts the bands not yet returned.
 */
#include "platform/BandWorkers.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace platform {

BandWorkers::BandWorkers(int extraThreads) : extraThreads_(std::max(extraThreads, 0)) {}

BandWorkers::~BandWorkers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workReady_.notify_all();
  threads_.waitIdle();
}

int BandWorkers::extraThreadsForCores(int most) {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  // Eight cores with most 4 give clamp(7, 0, 4) = 4; one core gives 0.
  return std::clamp(cores - 1, 0, std::max(most, 0));
}

int BandWorkers::runningExtraThreads() const {
  std::lock_guard lock(mutex_);
  return started_;
}

void BandWorkers::startExtraThreads() {
  // Set before starting so that a failed start is never retried.
  startTried_ = true;
  for (int i = 0; i < extraThreads_; ++i) {
    try {
      threads_.start([this] { workerLoop(); });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones started share the work
    }
    std::lock_guard lock(mutex_);
    ++started_;
  }
}

bool BandWorkers::runOneBand(std::unique_lock<std::mutex>& lock) {
  if (work_ == nullptr || nextBand_ >= bands_) return false;
  const int band = nextBand_++;
  const std::function<void(int)>& work = *work_;
  lock.unlock();
  work(band);
  lock.lock();
  // Whichever thread returns the last band wakes run.
  if (--unfinished_ == 0) workDone_.notify_all();
  return true;
}

void BandWorkers::workerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Bands left of the current work, whenever this thread got going.
    workReady_.wait(lock, [&] { return stopping_ || (work_ != nullptr && nextBand_ < bands_); });
    if (stopping_) return;
    while (runOneBand(lock)) {
    }
  }
}

void BandWorkers::run(int bands, const std::function<void(int)>& work) {
  if (bands <= 0) return;
  if (bands > 1 && extraThreads_ > 0 && !startTried_) startExtraThreads();
  std::unique_lock lock(mutex_);
  if (bands == 1 || started_ == 0) {
    lock.unlock();
    for (int band = 0; band < bands; ++band)
      work(band);
    return;
  }
  work_ = &work;
  bands_ = bands;
  nextBand_ = 0;
  unfinished_ = bands;
  workReady_.notify_all();
  while (runOneBand(lock)) {
  }
  // Workers may still be running bands after none is left to claim.
  workDone_.wait(lock, [&] { return unfinished_ == 0; });
  // Cleared before returning because work_ points at the caller's function.
  work_ = nullptr;
  bands_ = 0;
}

}  // namespace platform
