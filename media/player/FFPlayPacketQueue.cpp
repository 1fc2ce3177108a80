/*
 * Keeps a mutex-guarded FIFO of owned packets between a producer thread and one consumer thread.
 * Put stores a new reference to a packet's data, while PutFlush and PutEmpty store data-less
 * marker packets. Get hands out the front packet and can block on the condition variable until a
 * packet arrives or Abort is called. Size counts data bytes plus a fixed charge per node, so
 * marker packets also add to it.
 */
#include "media/player/FFPlayPacketQueue.h"

#include "media/LibEntries.h"

namespace media {
namespace {

// Bytes counted for each queued node besides the packet's data.
constexpr std::int64_t kNodeOverhead = 72;

// The flush marker is an empty packet whose opaque field points here.
char flushMarker;

}  // namespace

// The marker is recognised only by the address in opaque, not by its contents.
bool IsFlushPacket(const AVPacket* packet) {
  return packet != nullptr && packet->opaque == &flushMarker;
}

bool TPacketQueue::Queue(PacketPtr packet) {
  {
    std::lock_guard lock(mutex_);
    size_ += kNodeOverhead + packet->size;
    packets_.push_back(std::move(packet));
  }
  // The lock is released before notifying, so a woken Get does not block straight away on the
  // mutex.
  changed_.notify_all();
  return true;
}

bool TPacketQueue::Put(const AVPacket* packet) {
  PacketPtr node(lib::av_packet_alloc());
  if (!node || lib::av_packet_ref(node.get(), packet) < 0) return false;
  return Queue(std::move(node));
}

bool TPacketQueue::PutFlush() {
  PacketPtr node(lib::av_packet_alloc());
  if (!node) return false;
  node->opaque = &flushMarker;
  node->stream_index = -1;
  return Queue(std::move(node));
}

bool TPacketQueue::PutEmpty(int streamIndex) {
  PacketPtr node(lib::av_packet_alloc());
  if (!node) return false;
  node->stream_index = streamIndex;
  return Queue(std::move(node));
}

int TPacketQueue::Get(PacketPtr& packet, bool block) {
  {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (abort_) return -1;
      if (!packets_.empty()) break;
      if (!block) return 0;
      changed_.wait(lock);
    }
    packet = std::move(packets_.front());
    packets_.pop_front();
    size_ -= kNodeOverhead + packet->size;
  }
  // The callback runs outside the lock, so it may call back into this queue without deadlocking on
  // the non-recursive mutex.
  if (onTaken_) onTaken_();
  return 1;
}

void TPacketQueue::Flush() {
  std::deque<PacketPtr> old;
  {
    std::lock_guard lock(mutex_);
    // The packets are swapped out under the lock and freed when old goes out of scope, so the
    // frees happen without holding the mutex.
    old.swap(packets_);
    size_ = 0;
  }
}

void TPacketQueue::Abort() {
  {
    std::lock_guard lock(mutex_);
    abort_ = true;
  }
  changed_.notify_all();
}

void TPacketQueue::Start() {
  std::lock_guard lock(mutex_);
  abort_ = false;
}

bool TPacketQueue::Aborted() const {
  std::lock_guard lock(mutex_);
  return abort_;
}

int TPacketQueue::Count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(packets_.size());
}

std::int64_t TPacketQueue::Size() const {
  std::lock_guard lock(mutex_);
  return size_;
}

}  // namespace media
