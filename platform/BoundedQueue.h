#pragma once

// A queue of at most a fixed number of items between threads: Push waits
// for room, Pop for an item. Close lets the consumer drain what is queued;
// Abort drops it and ends every wait at once.
//
// A wait in the main thread runs the main thread's queued calls meanwhile
// (MainThread::waitPumping), so that a thread on the other side that hands
// work to the main thread cannot deadlock with it.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/MainThread.h"

namespace platform {

template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Waits for room and queues the item. False (the item is dropped) when
  // the queue was closed or aborted.
  bool Push(T item) {
    std::unique_lock lock(mutex_);
    wait(lock, notFull_, [this] { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    items_.push_back(std::move(item));
    notify(notEmpty_);
    return true;
  }

  // Waits for an item. False when the queue is closed and empty, or aborted.
  bool Pop(T& item) {
    std::unique_lock lock(mutex_);
    wait(lock, notEmpty_, [this] { return closed_ || !items_.empty(); });
    if (items_.empty()) return false;
    item = std::move(items_.front());
    items_.pop_front();
    notify(notFull_);
    return true;
  }

  // Takes no more items; those queued are still handed out.
  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    notifyAll();
  }

  // Takes no more items and drops those queued.
  void Abort() {
    std::deque<T> dropped;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      dropped.swap(items_);
      notifyAll();
    }
  }

 private:
  template <class Ready>
  void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, Ready ready) {
    if (ready()) return;
    if (!MainThread::isMainThread()) {
      changed.wait(lock, ready);
      return;
    }
    ++mainWaiters_;
    lock.unlock();
    MainThread::waitPumping([&] {
      std::lock_guard again(mutex_);
      return ready();
    });
    lock.lock();
    --mainWaiters_;
  }

  void notify(std::condition_variable& changed) {
    changed.notify_one();
    if (mainWaiters_ > 0) MainThread::wake();
  }

  void notifyAll() {
    notFull_.notify_all();
    notEmpty_.notify_all();
    if (mainWaiters_ > 0) MainThread::wake();
  }

  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable notFull_;
  std::condition_variable notEmpty_;
  std::deque<T> items_;  // guarded by mutex_
  bool closed_ = false;  // guarded by mutex_
  int mainWaiters_ = 0;  // guarded by mutex_
};

}  // namespace platform
