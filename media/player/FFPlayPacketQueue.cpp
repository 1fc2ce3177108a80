#include "media/player/FFPlayPacketQueue.h"

#include "media/LibEntries.h"

namespace media {
namespace {

// Bytes counted for each queued node besides the packet's data.
constexpr std::int64_t kNodeOverhead = 72;

std::int64_t CountedSize(const AVPacket* packet) {
  return kNodeOverhead + (packet == FlushPacket() ? 0 : packet->size);
}

}  // namespace

AVPacket* FlushPacket() {
  static AVPacket flush = [] {
    AVPacket packet{};
    static std::uint8_t text[] = "FLUSH";
    packet.data = text;
    packet.size = 0;
    packet.stream_index = -1;
    return packet;
  }();
  return &flush;
}

void ReleaseQueuedPacket(AVPacket*& packet) {
  if (packet != nullptr && packet != FlushPacket()) lib::av_packet_free(&packet);
  packet = nullptr;
}

TPacketQueue::~TPacketQueue() {
  Flush();
}

bool TPacketQueue::Put(AVPacket* packet) {
  AVPacket* node = packet;
  if (packet != FlushPacket()) {
    node = lib::av_packet_alloc();
    if (node == nullptr) return false;
    if (lib::av_packet_ref(node, packet) < 0) {
      lib::av_packet_free(&node);
      return false;
    }
  }
  {
    std::lock_guard lock(mutex_);
    packets_.push_back(node);
    size_ += CountedSize(node);
  }
  changed_.notify_all();
  return true;
}

bool TPacketQueue::PutEmpty(int streamIndex) {
  AVPacket* node = lib::av_packet_alloc();
  if (node == nullptr) return false;
  node->stream_index = streamIndex;
  {
    std::lock_guard lock(mutex_);
    packets_.push_back(node);
    size_ += CountedSize(node);
  }
  changed_.notify_all();
  return true;
}

int TPacketQueue::Get(AVPacket*& packet, bool block) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (abort_) return -1;
    if (!packets_.empty()) {
      packet = packets_.front();
      packets_.pop_front();
      size_ -= CountedSize(packet);
      return 1;
    }
    if (!block) return 0;
    changed_.wait(lock);
  }
}

void TPacketQueue::Flush() {
  std::deque<AVPacket*> old;
  {
    std::lock_guard lock(mutex_);
    old.swap(packets_);
    size_ = 0;
  }
  for (AVPacket* packet : old)
    ReleaseQueuedPacket(packet);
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
