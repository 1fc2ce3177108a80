// A straight player built from the same libraries as the program's player, as
// the yardstick of the player pace benchmark (bench/PlayerPaceBench.cpp).
#pragma once

// Four threads and SDL's audio callback, nothing else:
// - the reader reads packets into an audio and a video packet queue and
//   carries out seeks;
// - the video decoder turns video packets into pictures, queued three deep;
// - SDL's audio callback decodes audio packets on demand (silence when none is
//   waiting) and is the master clock;
// - the display thread owns the window, the renderer and one YV12 texture: it
//   uploads a picture and shows it when the audio clock reaches its time, and
//   drops a picture whose successor's time has already passed.
// A seek moves every queue to a new serial number; packets and pictures of an
// older one are thrown away where they are met. The first picture after a seek
// is shown at once, the ones after it wait for the sound of the new position.
//
// The codec libraries and SDL are reached through the program's run-time
// loaded entry points (media::lib::), loaded by the caller (PlayerLibraries).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media/LibPointers.h"
#include "media/player/SdlOwners.h"

namespace bench {

class ReferencePlayer {
 public:
  ReferencePlayer() = default;
  ~ReferencePlayer() { Close(); }
  ReferencePlayer(const ReferencePlayer&) = delete;
  ReferencePlayer& operator=(const ReferencePlayer&) = delete;

  // Opens the file, its decoders, the sound device and the window, and starts
  // playing. False with Error() saying why.
  bool Open(const std::string& fileName);
  void Close();
  const std::string& Error() const { return error_; }

  // Asks for a seek to the time (microseconds from the file's start).
  void Seek(std::int64_t targetUs);

  // The last picture has been shown.
  bool Ended() const { return ended_; }
  // Seconds: the position of the sound now heard (NaN before the first block
  // of the current serial has been handed to SDL).
  double AudioClock() const;
  // Seconds: the time of the picture on screen, moved on with the wall clock
  // since it was chosen for showing (NaN before the first).
  double VideoClock() const;
  // The time of the picture on screen, microseconds from the file's start; -1
  // before the first.
  std::int64_t PositionUs() const;
  int ShownPictures() const { return shown_; }
  int DroppedPictures() const { return dropped_; }

 private:
  // A packet with the serial it was read under; no packet marks the end of
  // the stream.
  struct QueuedPacket {
    media::PacketPtr packet;
    int serial = 0;
  };
  class PacketQueue {
   public:
    void Put(QueuedPacket entry);
    // The oldest entry; waits for one when asked to. False when there is none
    // (without waiting) or the queue is aborted.
    bool Get(QueuedPacket& entry, bool wait);
    void Flush();
    void Abort();
    int Count() const;
    std::int64_t Bytes() const;

   private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QueuedPacket> entries_;
    std::int64_t bytes_ = 0;
    bool aborted_ = false;
  };
  struct QueuedPicture {
    media::FramePtr frame;
    double pts = 0;  // seconds
    int serial = 0;
  };

  static double Now();
  void ReaderThread();
  void VideoThread();
  void DisplayThread();
  bool OpenDecoder(int streamIndex, media::CodecContextPtr& codec);
  static void SDLCALL AudioCallback(void* opaque, Uint8* stream, int length);
  void FillAudio(Uint8* stream, int length);
  // Decodes the next block of sound into audioBuffer_; false when no packet
  // is waiting.
  bool DecodeAudio();
  // Wakes the reader (a packet was taken, a seek was asked for, the stop).
  void WakeReader();

  std::string error_;
  std::optional<media::SdlSession> sdl_;
  media::InputContextPtr input_;
  std::int64_t startTimeUs_ = 0;
  int audioIndex_ = -1;
  int videoIndex_ = -1;
  media::CodecContextPtr audioCodec_;  // the audio callback's
  media::CodecContextPtr videoCodec_;  // the video thread's
  media::SdlAudioDevice audioDevice_;

  std::atomic<bool> stop_{false};
  std::atomic<int> serial_{0};
  std::mutex seekMutex_;
  std::optional<std::int64_t> seekTarget_;  // guarded by seekMutex_, in the stream's AV_TIME_BASE
  std::mutex readerMutex_;
  std::condition_variable readerWake_;
  std::uint64_t readerWakes_ = 0;  // guarded by readerMutex_
  std::atomic<bool> inputEnded_{false};
  std::atomic<bool> videoDrained_{false};
  std::atomic<bool> ended_{false};
  PacketQueue audioQueue_;
  PacketQueue videoQueue_;

  // Pictures waiting for the display.
  std::mutex pictureMutex_;
  std::condition_variable pictureChanged_;
  std::deque<QueuedPicture> pictures_;

  // Audio callback state.
  media::FramePtr audioFrame_;
  int audioDecoderSerial_ = -1;
  media::SwrContextPtr swr_;
  int swrFormat_ = -1;
  std::vector<std::uint8_t> audioBuffer_;
  int audioBufferSize_ = 0;
  int audioBufferIndex_ = 0;
  int audioBufferSerial_ = -1;
  double audioBufferEnd_ = 0;  // time of the buffer's end, seconds
  int audioChannels_ = 2;
  int audioRate_ = 0;
  int bytesPerSecond_ = 0;
  int deviceBufferBytes_ = 0;
  // The audio clock as of the last callback that wrote sound.
  mutable std::mutex clockMutex_;
  double clockValue_ = 0;
  double clockTime_ = 0;
  int clockSerial_ = -1;
  bool clockRunning_ = false;

  // The picture on screen.
  mutable std::mutex shownMutex_;
  double shownPts_ = 0;
  double shownAt_ = 0;
  bool anyShown_ = false;
  std::atomic<int> shown_{0};
  std::atomic<int> dropped_{0};

  std::mutex displayReadyMutex_;
  std::condition_variable displayReadyChanged_;
  int displayReady_ = 0;  // 0 starting, 1 ready, -1 failed; guarded by displayReadyMutex_

  std::thread reader_;
  std::thread video_;
  std::thread display_;
};

}  // namespace bench
