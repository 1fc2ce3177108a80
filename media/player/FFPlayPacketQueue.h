// The playback engine's packet queues and the flush marker packet.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

struct AVPacket;

namespace media {

// The marker packet that tells a decoder to flush; recognised by identity.
AVPacket* FlushPacket();

// Frees a packet taken from a queue unless it is the flush packet.
void ReleaseQueuedPacket(AVPacket*& packet);

// A queue of demuxed packets between the reader and one decoder.
class TPacketQueue {
 public:
  TPacketQueue() = default;
  ~TPacketQueue();
  TPacketQueue(const TPacketQueue&) = delete;
  TPacketQueue& operator=(const TPacketQueue&) = delete;

  // Takes a reference to the packet's data (the flush packet is queued as it is).
  // Returns false when the packet could not be referenced.
  bool Put(AVPacket* packet);
  // Queues an empty packet of the stream: the decoder then drains its delayed output.
  bool PutEmpty(int streamIndex);
  // -1: the queue was aborted; 0: empty and not blocking; 1: a packet was taken.
  int Get(AVPacket*& packet, bool block);
  void Flush();
  void Abort();
  // Clears the abort flag so the queue can be used again.
  void Start();
  bool Aborted() const;

  int Count() const;
  std::int64_t Size() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<AVPacket*> packets_;
  std::int64_t size_ = 0;  // packet bytes plus the per-node overhead
  bool abort_ = false;
};

}  // namespace media
