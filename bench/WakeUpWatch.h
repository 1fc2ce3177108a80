// How late a thread that only sleeps wakes up: what the machine itself does to
// the threads of a program measured beside it.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

// Sleeps 5 ms at a time and counts how much later than asked it comes back.
class WakeUpWatch {
 public:
  WakeUpWatch()
      : thread_([this] {
          using Clock = std::chrono::steady_clock;
          while (!stop_) {
            const auto asked = Clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const double late =
                std::chrono::duration<double, std::milli>(Clock::now() - asked).count() - 5;
            ++wakeUps_;
            if (late > 20) ++over20_;
            if (late > 40) ++over40_;
            worst_ = std::max(worst_.load(), late);
          }
        }) {}
  ~WakeUpWatch() { Stop(); }
  WakeUpWatch(const WakeUpWatch&) = delete;
  WakeUpWatch& operator=(const WakeUpWatch&) = delete;

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int WakeUps() const { return wakeUps_; }
  int Over20() const { return over20_; }
  int Over40() const { return over40_; }
  double Worst() const { return worst_; }
  void Print() const {
    std::printf("  machine: of %d 5 ms sleeps, %d woke > 20 ms late, %d > 40 ms, worst %.1f ms\n",
                wakeUps_.load(), over20_.load(), over40_.load(), worst_.load());
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> wakeUps_{0}, over20_{0}, over40_{0};
  std::atomic<double> worst_{0};
  std::thread thread_;
};
