/*
 * Holds pending player events in a fixed ring under one mutex, merging a repeat of the newest
 * kind; hasData_ is set while entries wait.
 */
#include "media/player/RERededuEventRing.h"

namespace media {

void TEventRing::Post(const TEntry& entry) {
  std::lock_guard lock(mutex_);
  const int newest = (write_ + kSlots - 1) % kSlots;
  // Two position posts in a row leave one slot holding the later position.
  if (read_ != write_ && slots_[newest].Kind == entry.Kind) {
    slots_[newest] = entry;
  } else {
    write_ = (write_ + 1) % kSlots;
    // Equal indexes mean empty, so nine entries fit; a tenth drops the oldest.
    if (write_ == read_) read_ = (read_ + 1) % kSlots;
    slots_[(write_ + kSlots - 1) % kSlots] = entry;
  }
  hasData_.set();
}

bool TEventRing::Take(TEntry& entry) {
  std::lock_guard lock(mutex_);
  if (read_ == write_) {
    hasData_.reset();
    return false;
  }
  entry = slots_[read_];
  read_ = (read_ + 1) % kSlots;
  if (read_ == write_) hasData_.reset();
  return true;
}

bool TEventRing::Empty() const {
  std::lock_guard lock(mutex_);
  return read_ == write_;
}

void TEventRing::Clear() {
  std::lock_guard lock(mutex_);
  read_ = write_ = 0;
  hasData_.reset();
}

}  // namespace media
