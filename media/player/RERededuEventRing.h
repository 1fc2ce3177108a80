// The ring of events waiting for the player component's event thread.
#pragma once

#include <cstdint>
#include <mutex>

#include "media/player/RERededuTypes.h"
#include "platform/ManualResetEvent.h"

namespace media {

// The ring of events waiting for the player's event thread: ten slots; a new
// entry of the same kind as the newest pending one overwrites it, and when the
// ring is full the oldest entry is dropped.
class TEventRing {
 public:
  static constexpr int kSlots = 10;
  enum TKind : std::uint8_t { ekPosition = 1, ekState = 2, ekQuit = 3 };
  struct TEntry {
    TKind Kind = ekQuit;
    TPlayState State = psPlay;
    std::int64_t Position = 0;
  };

  void Post(const TEntry& entry);
  // Takes the oldest entry; false when the ring is empty.
  bool Take(TEntry& entry);
  bool Empty() const;
  void Clear();
  platform::ManualResetEvent& HasData() { return hasData_; }

 private:
  mutable std::mutex mutex_;
  TEntry slots_[kSlots];
  int read_ = 0;
  int write_ = 0;
  platform::ManualResetEvent hasData_{false};
};

}  // namespace media
