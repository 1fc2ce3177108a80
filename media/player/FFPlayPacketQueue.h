// The playback engine's packet queues and the flush marker packet.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "media/LibPointers.h"

namespace media {

// True for the marker packet that tells a decoder to flush.
bool IsFlushPacket(const AVPacket* packet);

// A queue of demuxed packets between the reader and one decoder. Every
// queued packet is owned by the queue until a decoder takes it.
class TPacketQueue {
 public:
  // onTaken runs after a decoder has taken a packet (outside the lock).
  explicit TPacketQueue(std::function<void()> onTaken = {}) : onTaken_(std::move(onTaken)) {}
  TPacketQueue(const TPacketQueue&) = delete;
  TPacketQueue& operator=(const TPacketQueue&) = delete;

  // Queues a reference to the packet's data. False when the packet could not
  // be referenced.
  bool Put(const AVPacket* packet);
  // Queues the flush marker.
  bool PutFlush();
  // Queues an empty packet of the stream: the decoder then drains its delayed output.
  bool PutEmpty(int streamIndex);
  // -1: the queue was aborted; 0: empty and not blocking; 1: a packet was taken.
  int Get(PacketPtr& packet, bool block);
  void Flush();
  void Abort();
  // Clears the abort flag so the queue can be used again.
  void Start();
  bool Aborted() const;

  int Count() const;
  std::int64_t Size() const;

 private:
  bool Queue(PacketPtr packet);

  const std::function<void()> onTaken_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PacketPtr> packets_;  // guarded by mutex_
  std::int64_t size_ = 0;          // packet bytes plus the per-node overhead; guarded by mutex_
  bool abort_ = false;             // guarded by mutex_
};

}  // namespace media
