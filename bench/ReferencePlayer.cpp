/*
 * A reference video player built on FFmpeg and SDL calls. A reader thread demuxes packets into an
 * audio queue and a video queue. A video thread decodes into a picture queue of at most three. The
 * SDL audio callback decodes and resamples sound as the device asks for it, and a display thread
 * shows each picture when it is due by the audio clock, or, without sound, by the time since the
 * first picture. A serial, raised under the picture lock at each seek, tags packets and pictures
 * so that whatever was queued before the seek is dropped. Open starts the display thread and waits
 * for its window before it starts the other two; Close stops all three and then frees the decoders
 * and the input.
 */
#include "ReferencePlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "media/LibEntries.h"

namespace bench {
namespace {

// The video thread blocks once this many decoded pictures are waiting to be shown.
constexpr int kPictureQueueSize = 3;
// Samples per channel asked for in each device callback; the device's real buffer size comes back
// in obtained.size.
constexpr int kAudioBlockSamples = 1024;
// The reader rests when both queues hold this many packets, or when they hold
// this much data together.
constexpr int kEnoughPackets = 25;
// 15 MiB of packet data across both queues together.
constexpr std::int64_t kMaxQueuedBytes = 15 * 1024 * 1024;
// The reader's rest lasts up to 10 ms, and WakeReader cuts it short.
constexpr auto kReaderRest = std::chrono::milliseconds(10);
constexpr auto kDisplayIdle = std::chrono::milliseconds(5);
// Caps each wait for a picture that is not yet due, so a seek or a stop is seen within 10 ms.
constexpr double kDisplayLongestWait = 0.010;  // seconds

}  // namespace

// Packet queue.

void ReferencePlayer::PacketQueue::Put(QueuedPacket entry) {
  std::lock_guard lock(mutex_);
  // Only real packets add to the byte count; the null end marker adds nothing.
  if (entry.packet) bytes_ += entry.packet->size;
  entries_.push_back(std::move(entry));
  changed_.notify_all();
}

bool ReferencePlayer::PacketQueue::Get(QueuedPacket& entry, bool wait) {
  std::unique_lock lock(mutex_);
  // With wait false it returns at once; after Abort it returns false even when entries remain.
  if (wait) changed_.wait(lock, [&] { return aborted_ || !entries_.empty(); });
  if (aborted_ || entries_.empty()) return false;
  entry = std::move(entries_.front());
  entries_.pop_front();
  if (entry.packet) bytes_ -= entry.packet->size;
  return true;
}

// Clears entries and bytes but leaves aborted_ as it was.
void ReferencePlayer::PacketQueue::Flush() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  bytes_ = 0;
}

void ReferencePlayer::PacketQueue::Abort() {
  std::lock_guard lock(mutex_);
  aborted_ = true;
  changed_.notify_all();
}

int ReferencePlayer::PacketQueue::Count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(entries_.size());
}

std::int64_t ReferencePlayer::PacketQueue::Bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

// Opening and closing.

double ReferencePlayer::Now() {
  // Seconds of the steady clock; only differences between two calls are meaningful.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool ReferencePlayer::OpenDecoder(int streamIndex, media::CodecContextPtr& codec) {
  AVStream* stream = input_->streams[streamIndex];
  const AVCodec* decoder = media::lib::avcodec_find_decoder(stream->codecpar->codec_id);
  if (decoder == nullptr) return false;
  codec.reset(media::lib::avcodec_alloc_context3(decoder));
  if (!codec || media::lib::avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0)
    return false;
  codec->pkt_timebase = stream->time_base;
  codec->thread_count = 0;  // the library's choice: all cores
  // Open set every stream to discard all; only a stream that gets a decoder here is read again.
  stream->discard = AVDISCARD_DEFAULT;
  return media::lib::avcodec_open2(codec.get(), decoder, nullptr) >= 0;
}

bool ReferencePlayer::Open(const std::string& fileName) {
  sdl_.emplace(SDL_INIT_AUDIO | SDL_INIT_VIDEO);
  if (!sdl_->started()) {
    error_ = std::string("SDL: ") + media::lib::SDL_GetError();
    return false;
  }
  AVFormatContext* opened = nullptr;
  if (media::lib::avformat_open_input(&opened, fileName.c_str(), nullptr, nullptr) < 0) {
    error_ = fileName + ": cannot be opened";
    return false;
  }
  input_.reset(opened);
  if (media::lib::avformat_find_stream_info(input_.get(), nullptr) < 0) {
    error_ = fileName + ": no stream information";
    return false;
  }
  // The start time is in microseconds; seeks add it and PositionUs subtracts it, so position 0 is
  // the file's first moment.
  startTimeUs_ = input_->start_time != AV_NOPTS_VALUE ? input_->start_time : 0;
  // Every stream is discarded first so the demuxer can drop packets of streams that are never
  // decoded.
  for (unsigned i = 0; i < input_->nb_streams; ++i)
    input_->streams[i]->discard = AVDISCARD_ALL;
  videoIndex_ =
      media::lib::av_find_best_stream(input_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  audioIndex_ =
      media::lib::av_find_best_stream(input_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  // A video stream is required; sound is optional, and without it the display runs on its own
  // clock.
  if (videoIndex_ < 0) {
    error_ = fileName + ": no video stream";
    return false;
  }
  if (!OpenDecoder(videoIndex_, videoCodec_)) {
    error_ = fileName + ": the video decoder cannot be opened";
    return false;
  }
  if (audioIndex_ >= 0) {
    if (!OpenDecoder(audioIndex_, audioCodec_)) {
      error_ = fileName + ": the audio decoder cannot be opened";
      return false;
    }
    const int channels = audioCodec_->ch_layout.nb_channels;
    // Anything other than mono is resampled to stereo.
    audioChannels_ = channels == 1 ? 1 : 2;
    audioRate_ = audioCodec_->sample_rate;
    // Signed 16-bit output uses 2 bytes per sample per channel, for example stereo at 48000 Hz
    // gives 192000 bytes per second.
    bytesPerSecond_ = 2 * audioChannels_ * audioRate_;
    audioFrame_.reset(media::lib::av_frame_alloc());
    SDL_AudioSpec wanted{};
    SDL_AudioSpec obtained{};
    wanted.freq = audioRate_;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = static_cast<Uint8>(audioChannels_);
    wanted.samples = kAudioBlockSamples;
    wanted.callback = &ReferencePlayer::AudioCallback;
    wanted.userdata = this;
    audioDevice_.reset(media::lib::SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0));
    if (!audioDevice_) {
      error_ = std::string("SDL audio: ") + media::lib::SDL_GetError();
      return false;
    }
    // The device buffer in bytes, used by both clocks as the sound that is given but not yet
    // heard.
    deviceBufferBytes_ = static_cast<int>(obtained.size);
  }

  // The display thread makes the window itself; displayReady_ turns 1 on success or -1 on failure,
  // and Open blocks until it is set.
  display_ = std::thread([this] { DisplayThread(); });
  {
    std::unique_lock lock(displayReadyMutex_);
    displayReadyChanged_.wait(lock, [&] { return displayReady_ != 0; });
    if (displayReady_ < 0) {
      error_ = "SDL: the window cannot be made";
      return false;
    }
  }
  // The reader and the decoder start only after the window exists.
  reader_ = std::thread([this] { ReaderThread(); });
  video_ = std::thread([this] { VideoThread(); });
  // Unpausing the device is what starts the callbacks.
  if (audioDevice_) media::lib::SDL_PauseAudioDevice(audioDevice_.get(), 0);
  return true;
}

void ReferencePlayer::Close() {
  // Does nothing if Open never started SDL, or if Close has already run, because sdl_ is reset at
  // the end.
  if (!sdl_) return;
  // Set first so that every loop that wakes up below sees it and leaves.
  stop_ = true;
  // The callback stops with its device.
  audioDevice_.reset();
  // Abort wakes the video thread from its blocking Get.
  audioQueue_.Abort();
  videoQueue_.Abort();
  WakeReader();
  { std::lock_guard lock(pictureMutex_); }
  pictureChanged_.notify_all();
  // The threads use the codecs and the input, so they are joined before any of those are freed.
  for (std::thread* thread : {&reader_, &video_, &display_})
    if (thread->joinable()) thread->join();
  pictures_.clear();
  swr_.reset();
  audioFrame_.reset();
  audioCodec_.reset();
  videoCodec_.reset();
  input_.reset();
  sdl_.reset();
}

void ReferencePlayer::Seek(std::int64_t targetUs) {
  {
    std::lock_guard lock(seekMutex_);
    // Stored in stream time; a later Seek before the reader takes this one replaces it, so only
    // the last target counts.
    seekTarget_ = targetUs + startTimeUs_;
  }
  WakeReader();
}

// Clocks.

double ReferencePlayer::AudioClock() const {
  std::lock_guard lock(clockMutex_);
  // NaN without sound, or while the last sound written belongs to a serial from before the latest
  // seek.
  if (clockSerial_ != serial_ || bytesPerSecond_ == 0) return NAN;
  if (!clockRunning_) return clockValue_;
  // Between two callbacks the device plays at most what it was given.
  const double deviceBuffer = static_cast<double>(deviceBufferBytes_) / bytesPerSecond_;
  // For example, a 4096-byte device buffer at 192000 bytes per second allows at most 0.0213 s past
  // clockValue_, however long ago the callback ran.
  return clockValue_ + std::min(Now() - clockTime_, deviceBuffer);
}

double ReferencePlayer::VideoClock() const {
  std::lock_guard lock(shownMutex_);
  if (!anyShown_) return NAN;
  // Advances with real time from the moment the last picture was shown.
  return shownPts_ + (Now() - shownAt_);
}

std::int64_t ReferencePlayer::PositionUs() const {
  std::lock_guard lock(shownMutex_);
  if (!anyShown_) return -1;
  // For example, a shown time of 2.5 s in a file starting at 1000000 µs gives position 1500000.
  return std::llround(shownPts_ * 1e6) - startTimeUs_;
}

// Reader.

void ReferencePlayer::WakeReader() {
  {
    std::lock_guard lock(readerMutex_);
    // A counter instead of a flag: each rest compares against the value it saw when it began, so a
    // wake during the rest ends it.
    ++readerWakes_;
  }
  readerWake_.notify_all();
}

void ReferencePlayer::ReaderThread() {
  media::PacketPtr packet(media::lib::av_packet_alloc());
  if (!packet) return;
  auto rest = [&] {
    std::unique_lock lock(readerMutex_);
    const std::uint64_t seen = readerWakes_;
    readerWake_.wait_for(lock, kReaderRest, [&] { return readerWakes_ != seen || stop_; });
  };
  while (!stop_) {
    std::optional<std::int64_t> target;
    {
      std::lock_guard lock(seekMutex_);
      // Swapping takes the target and leaves seekTarget_ empty in a single step under the lock.
      target.swap(seekTarget_);
    }
    if (target) {
      // With stream index -1 the target is in microseconds, and the open bounds allow any position
      // the demuxer picks.
      media::lib::avformat_seek_file(input_.get(), -1, INT64_MIN, *target, INT64_MAX, 0);
      {
        // Under the picture lock, so that the display and the decoder see
        // the new serial together with the cleared end.
        std::lock_guard lock(pictureMutex_);
        ++serial_;
        inputEnded_ = false;
        videoDrained_ = false;
        ended_ = false;
      }
      // Wakes the video thread waiting for room and the display waiting for pictures, so both see
      // the new serial.
      pictureChanged_.notify_all();
      // Packets already queued carry the old serial; they are cleared here, and any that get
      // through are skipped by the serial checks.
      audioQueue_.Flush();
      videoQueue_.Flush();
      continue;
    }
    // Full means more than 15 MiB queued, or more than 25 packets in both queues (the audio queue
    // is ignored without sound); for example 30 video packets and 10 audio packets is not full.
    const bool full = audioQueue_.Bytes() + videoQueue_.Bytes() > kMaxQueuedBytes ||
                      ((audioIndex_ < 0 || audioQueue_.Count() > kEnoughPackets) &&
                       videoQueue_.Count() > kEnoughPackets);
    // After the input ends the reader only rests until a seek clears inputEnded_.
    if (full || inputEnded_) {
      rest();
      continue;
    }
    const int result = media::lib::av_read_frame(input_.get(), packet.get());
    if (result == AVERROR(EAGAIN)) {
      rest();
      continue;
    }
    if (result < 0) {
      // The end (or a broken input): the decoder hands out what it holds.
      inputEnded_ = true;
      // A null packet tagged with the serial tells the video decoder to hand out the frames it
      // holds; the audio queue gets no marker.
      videoQueue_.Put({nullptr, serial_});
      continue;
    }
    // The read packet is reused, so each queue gets its own clone; packets of other streams are
    // only unreferenced.
    if (packet->stream_index == videoIndex_)
      videoQueue_.Put({media::PacketPtr(media::lib::av_packet_clone(packet.get())), serial_});
    else if (packet->stream_index == audioIndex_)
      audioQueue_.Put({media::PacketPtr(media::lib::av_packet_clone(packet.get())), serial_});
    media::lib::av_packet_unref(packet.get());
  }
}

// Video decoder.

void ReferencePlayer::VideoThread() {
  media::FramePtr frame(media::lib::av_frame_alloc());
  if (!frame) return;
  const AVRational timeBase = input_->streams[videoIndex_]->time_base;
  int decoderSerial = -1;
  QueuedPacket entry;
  while (!stop_ && videoQueue_.Get(entry, true)) {
    // Taking a packet may make room, so the reader is woken rather than left to finish its 10 ms
    // rest.
    WakeReader();
    // A new serial means a seek happened, so the decoder is flushed of frames from before it.
    if (entry.serial != decoderSerial) {
      media::lib::avcodec_flush_buffers(videoCodec_.get());
      decoderSerial = entry.serial;
    }
    // Packets from before the latest seek are skipped.
    if (entry.serial != serial_) continue;
    // No packet drains the decoder.
    media::lib::avcodec_send_packet(videoCodec_.get(), entry.packet.get());
    for (;;) {
      const int result = media::lib::avcodec_receive_frame(videoCodec_.get(), frame.get());
      if (result == AVERROR_EOF) {
        std::lock_guard lock(pictureMutex_);
        // Marked as drained only if no seek has happened since the end marker was sent.
        if (decoderSerial == serial_) videoDrained_ = true;
        break;
      }
      if (result < 0) break;
      const std::int64_t stamp = frame->best_effort_timestamp;
      // Times are in seconds of the stream's time base; a frame without a timestamp counts as 0.
      QueuedPicture picture{media::FramePtr(media::lib::av_frame_clone(frame.get())),
                            stamp == AV_NOPTS_VALUE ? 0.0 : stamp * av_q2d(timeBase),
                            decoderSerial};
      media::lib::av_frame_unref(frame.get());
      std::unique_lock lock(pictureMutex_);
      // Waits for room in the queue, a stop, or a seek.
      pictureChanged_.wait(lock, [&] {
        return stop_ || decoderSerial != serial_ ||
               static_cast<int>(pictures_.size()) < kPictureQueueSize;
      });
      if (stop_) return;
      // A picture decoded before a seek is dropped, and so is one whose clone failed.
      if (decoderSerial != serial_ || !picture.frame) continue;
      pictures_.push_back(std::move(picture));
      pictureChanged_.notify_all();
    }
  }
}

// Audio.

void SDLCALL ReferencePlayer::AudioCallback(void* opaque, Uint8* stream, int length) {
  // Runs on SDL's audio thread, not on any of the player's threads.
  static_cast<ReferencePlayer*>(opaque)->FillAudio(stream, length);
}

bool ReferencePlayer::DecodeAudio() {
  AVCodecContext* codec = audioCodec_.get();
  for (;;) {
    if (media::lib::avcodec_receive_frame(codec, audioFrame_.get()) >= 0) {
      AVFrame* frame = audioFrame_.get();
      // The resampler is rebuilt when there is none, or when the frame's sample format differs
      // from the last one.
      if (!swr_ || frame->format != swrFormat_) {
        AVChannelLayout outLayout{};
        media::lib::av_channel_layout_default(&outLayout, audioChannels_);
        SwrContext* made = nullptr;
        media::lib::swr_alloc_set_opts2(
            &made, &outLayout, AV_SAMPLE_FMT_S16, audioRate_, &frame->ch_layout,
            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        media::lib::av_channel_layout_uninit(&outLayout);
        swr_.reset(made);
        swrFormat_ = frame->format;
        // If the resampler cannot be made, the frame is dropped and decoding goes on with the next
        // one.
        if (!swr_ || media::lib::swr_init(swr_.get()) < 0) {
          swr_.reset();
          media::lib::av_frame_unref(frame);
          continue;
        }
      }
      // The most output samples this frame can give, including any the resampler still holds.
      const int capacity = media::lib::swr_get_out_samples(swr_.get(), frame->nb_samples);
      audioBuffer_.resize(static_cast<std::size_t>(std::max(capacity, 0)) * 2 * audioChannels_);
      std::uint8_t* out[] = {audioBuffer_.data()};
      const int samples = media::lib::swr_convert(
          swr_.get(), out, capacity, const_cast<const std::uint8_t**>(frame->extended_data),
          frame->nb_samples);
      const std::int64_t stamp = frame->best_effort_timestamp;
      media::lib::av_frame_unref(frame);
      if (samples <= 0) continue;
      // A frame without a timestamp continues from where the previous buffer ended.
      const double start = stamp == AV_NOPTS_VALUE
                               ? audioBufferEnd_
                               : stamp * av_q2d(input_->streams[audioIndex_]->time_base);
      // For example, 1024 samples at 48000 Hz move the end forward by 21.3 ms.
      audioBufferEnd_ = start + static_cast<double>(samples) / audioRate_;
      audioBufferSize_ = samples * 2 * audioChannels_;
      audioBufferIndex_ = 0;
      audioBufferSerial_ = audioDecoderSerial_;
      return true;
    }
    QueuedPacket entry;
    // Never blocks: the callback does not wait for the reader, and an empty queue means silence.
    if (!audioQueue_.Get(entry, false)) return false;
    WakeReader();
    if (entry.serial != audioDecoderSerial_) {
      media::lib::avcodec_flush_buffers(codec);
      audioDecoderSerial_ = entry.serial;
    }
    if (entry.serial != serial_ || !entry.packet) continue;
    media::lib::avcodec_send_packet(codec, entry.packet.get());
  }
}

void ReferencePlayer::FillAudio(Uint8* stream, int length) {
  const double callbackTime = Now();
  bool wroteSound = false;
  while (length > 0) {
    // Refills when the buffer is used up, or when it holds sound from before the latest seek.
    if (audioBufferIndex_ >= audioBufferSize_ || audioBufferSerial_ != serial_) {
      if (!DecodeAudio()) {
        // Whatever part of the device's request is left over gets silence.
        std::memset(stream, 0, static_cast<std::size_t>(length));
        break;
      }
    }
    const int chunk = std::min(length, audioBufferSize_ - audioBufferIndex_);
    std::memcpy(stream, audioBuffer_.data() + audioBufferIndex_, static_cast<std::size_t>(chunk));
    audioBufferIndex_ += chunk;
    stream += chunk;
    length -= chunk;
    wroteSound = true;
  }
  std::lock_guard lock(clockMutex_);
  if (wroteSound) {
    // What was just written sounds once the device's buffer before it has
    // played.
    const int unplayed = audioBufferSize_ - audioBufferIndex_ + deviceBufferBytes_;
    clockValue_ = audioBufferEnd_ - static_cast<double>(unplayed) / bytesPerSecond_;
    clockTime_ = callbackTime;
    clockSerial_ = audioBufferSerial_;
    clockRunning_ = true;
  } else if (clockRunning_) {
    // Silence: the sound given before has played out, the clock stops there.
    clockValue_ += static_cast<double>(deviceBufferBytes_) / bytesPerSecond_;
    clockTime_ = callbackTime;
    clockRunning_ = false;
  }
}

// Display.

void ReferencePlayer::DisplayThread() {
  media::SdlThreadData threadData;
  const int width = videoCodec_->width;
  const int height = videoCodec_->height;
  // Declared in this order, they go texture first, then renderer, then window.
  media::SdlWindowPtr window(media::lib::SDL_CreateWindow(
      "reference", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, 0));
  media::SdlRendererPtr renderer(window ? media::lib::SDL_CreateRenderer(window.get(), -1, 0)
                                        : nullptr);
  media::SdlTexturePtr texture;
  int textureWidth = 0;
  int textureHeight = 0;
  {
    std::lock_guard lock(displayReadyMutex_);
    // This hand-off to Open happens before any picture is shown.
    displayReady_ = renderer ? 1 : -1;
  }
  displayReadyChanged_.notify_all();
  if (!renderer) return;

  int shownSerial = -1;
  double basePts = 0;   // without sound: the first picture's time ...
  double baseTime = 0;  // ... and when it was shown
  std::unique_lock lock(pictureMutex_);
  while (!stop_) {
    if (pictures_.empty()) {
      // The end is reached only when the input has ended, the decoder is drained, and a picture of
      // the current serial has been shown.
      if (inputEnded_ && videoDrained_ && shownSerial == serial_) ended_ = true;
      pictureChanged_.wait_for(lock, kDisplayIdle);
      continue;
    }
    const int serial = serial_;
    QueuedPicture& head = pictures_.front();
    // Pictures from before the latest seek are dropped and room is signalled.
    if (head.serial != serial) {
      pictures_.pop_front();
      pictureChanged_.notify_all();
      continue;
    }
    double clock;
    if (shownSerial != serial)
      clock = head.pts;  // the first picture after opening or a seek: at once
    else if (audioIndex_ >= 0)
      clock = AudioClock();  // NaN until the sound of the new position plays
    else
      clock = basePts + (Now() - baseTime);
    if (std::isnan(clock)) {
      pictureChanged_.wait_for(lock, kDisplayIdle);
      continue;
    }
    // A picture whose successor is due already is never shown.
    if (pictures_.size() > 1 && pictures_[1].pts <= clock) {
      pictures_.pop_front();
      ++dropped_;
      pictureChanged_.notify_all();
      continue;
    }
    // Waits for the shorter of the time until the picture is due and 10 ms, then checks again.
    if (head.pts > clock) {
      pictureChanged_.wait_for(
          lock, std::chrono::duration<double>(std::min(head.pts - clock, kDisplayLongestWait)));
      continue;
    }
    QueuedPicture picture = std::move(head);
    pictures_.pop_front();
    pictureChanged_.notify_all();
    // The lock is released during the upload and the present, so the video thread can keep adding
    // pictures.
    lock.unlock();
    // The picture's time runs from here, before its upload, as in the
    // program's player, so that both video clocks mean the same.
    const double shownAt = Now();

    AVFrame* frame = picture.frame.get();
    // Widths and heights are rounded down to even numbers for the YV12 texture, whose chroma
    // planes are half size.
    const int pictureWidth = frame->width & ~1;
    const int pictureHeight = frame->height & ~1;
    // The texture is made again whenever the picture size changes.
    if (!texture || pictureWidth != textureWidth || pictureHeight != textureHeight) {
      texture.reset(media::lib::SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_YV12,
                                                  SDL_TEXTUREACCESS_STREAMING, pictureWidth,
                                                  pictureHeight));
      textureWidth = pictureWidth;
      textureHeight = pictureHeight;
    }
    // The clips of the benchmark are YUV 4:2:0; other pictures are counted
    // as shown without being drawn.
    if (texture && frame->format == AV_PIX_FMT_YUV420P)
      media::lib::SDL_UpdateYUVTexture(texture.get(), nullptr, frame->data[0], frame->linesize[0],
                                       frame->data[1], frame->linesize[1], frame->data[2],
                                       frame->linesize[2]);
    media::lib::SDL_SetRenderDrawColor(renderer.get(), 0, 0, 0, 255);
    media::lib::SDL_RenderClear(renderer.get());
    if (texture) media::lib::SDL_RenderCopy(renderer.get(), texture.get(), nullptr, nullptr);
    media::lib::SDL_RenderPresent(renderer.get());
    {
      // Written under their own lock so VideoClock and PositionUs can read them from other
      // threads.
      std::lock_guard shownLock(shownMutex_);
      shownPts_ = picture.pts;
      shownAt_ = shownAt;
      anyShown_ = true;
    }
    // The first picture of each serial sets the base that the clock without sound runs from.
    if (shownSerial != serial) {
      shownSerial = serial;
      basePts = picture.pts;
      baseTime = shownAt;
    }
    ++shown_;
    picture.frame.reset();
    // Locked again before the loop checks stop_ and the queue.
    lock.lock();
  }
}

}  // namespace bench
