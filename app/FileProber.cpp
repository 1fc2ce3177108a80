/*
 * Runs file probes on one worker thread that owns its own encoder. Enqueue adds paths, and the
 * worker takes them front to back under the mutex, probes with the lock released and appends the
 * results to Done. Take therefore returns results in queue order. The state sits behind a
 * shared_ptr the worker also holds, so a detached worker can still finish after the prober is
 * gone.
 */
#include "app/FileProber.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/component/ZAravoZER.h"
#include "media/FFmpegLoader.h"

namespace app {

struct TFileProber::TState {
  std::mutex Mutex;
  std::condition_variable Changed;
  std::deque<std::string> Waiting;
  std::vector<TProbedFile> Done;
  // Set to 1 while the worker probes outside the lock, so that Outstanding still counts that path.
  int Probing = 0;
  bool Ending = false;
  bool WorkerEnded = false;
  std::function<void()> OnProbed;
  std::thread Worker;
};

namespace {

void Work(const std::shared_ptr<TFileProber::TState>& state);

}  // namespace

TFileProber::TFileProber() : state_(std::make_shared<TState>()) {
  // The lambda captures its own copy of the pointer, keeping the state alive for the worker.
  state_->Worker = std::thread([state = state_] { Work(state); });
}

TFileProber::~TFileProber() {
  std::unique_lock lock(state_->Mutex);
  state_->Ending = true;
  state_->Waiting.clear();
  // Cleared under the mutex, so once the destructor holds it no later result can reach the
  // callback.
  state_->OnProbed = nullptr;
  state_->Changed.notify_all();
  const bool ended = state_->Changed.wait_for(lock, std::chrono::seconds(3),
                                              [this] { return state_->WorkerEnded; });
  lock.unlock();
  // The worker keeps its own share of the state: one stuck in a probe ends
  // whenever the probe returns.
  if (ended)
    state_->Worker.join();
  else
    state_->Worker.detach();
}

void TFileProber::SetOnProbed(std::function<void()> onProbed) {
  std::lock_guard lock(state_->Mutex);
  state_->OnProbed = std::move(onProbed);
}

void TFileProber::Enqueue(const std::vector<std::string>& paths) {
  std::lock_guard lock(state_->Mutex);
  state_->Waiting.insert(state_->Waiting.end(), paths.begin(), paths.end());
  state_->Changed.notify_all();
}

void TFileProber::Cancel() {
  std::lock_guard lock(state_->Mutex);
  state_->Waiting.clear();
}

std::vector<TProbedFile> TFileProber::Take() {
  std::lock_guard lock(state_->Mutex);
  return std::exchange(state_->Done, {});
}

int TFileProber::Outstanding() const {
  std::lock_guard lock(state_->Mutex);
  return static_cast<int>(state_->Waiting.size() + state_->Done.size()) + state_->Probing;
}

namespace {

void Work(const std::shared_ptr<TFileProber::TState>& state) {
  // The worker's own component: its tasks exist only to probe.
  engine::TZAravoZER encoder;
  std::unique_lock lock(state->Mutex);
  while (true) {
    state->Changed.wait(lock, [&] { return state->Ending || !state->Waiting.empty(); });
    if (state->Ending) break;
    const std::string path = state->Waiting.front();
    state->Waiting.pop_front();
    state->Probing = 1;
    lock.unlock();
    TProbedFile file;
    // Loading is attempted before every path; a failure yields an unopened file marked
    // LibrariesMissing instead of a probe.
    if (!encoder.LoadCodecLibraries(media::DefaultLibraryFolder())) {
      file.Path = path;
      file.LibrariesMissing = true;
      file.Reason = encoder.LastErrorMessage();
    } else {
      file = ProbeForList(encoder, path);
    }
    lock.lock();
    state->Probing = 0;
    // The callback runs while the mutex is held, so it must not call the prober's methods, which
    // lock the same mutex.
    state->Done.push_back(std::move(file));
    // Called under the lock: the destructor clears it under the same lock.
    if (state->OnProbed) state->OnProbed();
  }
  state->WorkerEnded = true;
  state->Changed.notify_all();
}

}  // namespace

}  // namespace app
