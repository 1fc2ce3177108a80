// The reader thread of the playback engine: opens the input and the
// decoders, then feeds the packet queues and carries out seeks.

#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>

#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "media/LibEntries.h"
#include "media/ProbeText.h"
#include "media/UnicodeProtocol.h"
#include "media/player/FFPlay.h"

namespace media {
namespace {}  // namespace

// The format library polls this during blocking opens and reads. A nonzero return makes the
// pending call fail, so setting abortRequest_ releases a reader thread stuck in I/O.
int TPlayEngine::InterruptCallback(void* opaque) {
  return static_cast<TPlayEngine*>(opaque)->abortRequest_ ? 1 : 0;
}

// On success, openResult_ is published and opened_ signalled before reading starts. On failure
// they are set only after CloseInput, so a waiter for a failed open finds the resources already
// released.
void TPlayEngine::ReaderThread() {
  const bool opened = OpenInput();
  if (opened) {
    openResult_ = 1;
    opened_.set();
    if (WaitForDisplay()) ReadLoop();
  }
  CloseInput();
  if (!opened) {
    openResult_ = -2;
    opened_.set();
  }
}

bool TPlayEngine::OpenInput() {
  AVDictionary* formatOptions = nullptr;
  // The size option is sent only when both dimensions are positive; for example, 640 and 480 give
  // "640x480".
  if (options_.FrameWidth > 0 && options_.FrameHeight > 0) {
    char size[32];
    std::snprintf(size, sizeof size, "%dx%d", options_.FrameWidth, options_.FrameHeight);
    lib::av_dict_set(&formatOptions, "video_size", size, 0);
  }
  lib::av_dict_set(&formatOptions, "framerate", "25", 0);
  AVFormatContext* opened = nullptr;
  const int result =
      OpenFormatInput(&opened, ToLibraryName(fileName_), nullptr, &formatOptions, io_);
  lib::av_dict_free(&formatOptions);
  // The context is adopted before the result is checked, so the smart pointer owns whatever the
  // call left in opened, whether it succeeded or failed.
  formatContext_.reset(opened);
  if (result < 0) {
    player_.SetLastErrorMessage(fileName_ + ": " + OpenErrorMessage(result));
    return false;
  }
  // Blocking reads give up once the engine is told to stop.
  formatContext_->interrupt_callback.callback = &TPlayEngine::InterruptCallback;
  formatContext_->interrupt_callback.opaque = this;
  if (options_.GenerateTimeStamps) formatContext_->flags |= AVFMT_FLAG_GENPTS;
  int found;
  {
    // Stream probing is serialised through the same codec lock that guards avcodec_open2 in
    // ComponentOpen.
    std::lock_guard lock(CodecLock());
    found = lib::avformat_find_stream_info(formatContext_.get(), nullptr);
  }
  if (found < 0) {
    player_.SetLastErrorMessage(fileName_ + ": could not find codec parameters");
    return false;
  }
  // Probing may have read to the end of a short input. Clearing the flag keeps ReadLoop's
  // avio_feof check from treating the input as finished before its first read.
  if (formatContext_->pb != nullptr) formatContext_->pb->eof_reached = 0;
  const AVInputFormat* format = formatContext_->iformat;
  // A negative option means automatic: byte seeking is chosen for formats that flag discontinuous
  // timestamps. Otherwise any positive value turns it on.
  if (options_.SeekByBytes < 0)
    seekByBytes_ = (format->flags & AVFMT_TS_DISCONT) != 0;
  else
    seekByBytes_ = options_.SeekByBytes > 0;
  const std::string formatName = format->name != nullptr ? format->name : "";
  stillImage_ = formatName == "image2";
  liveCapture_ = formatName == "vfwcap" || formatName == "vfwcapture";
  // A missing start time counts as 0 and a missing duration as -1.
  startTime_ = formatContext_->start_time != AV_NOPTS_VALUE ? formatContext_->start_time : 0;
  duration_ = formatContext_->duration != AV_NOPTS_VALUE ? formatContext_->duration : -1;

  // INT64_MIN means no start position. The position is relative to the file's start: StartTime
  // 5000000 with startTime_ 1000000 seeks to 6000000, logged as 6.000 s. A failed seek is only
  // logged.
  if (options_.StartTime != INT64_MIN) {
    const std::int64_t target = options_.StartTime + startTime_;
    if (lib::avformat_seek_file(formatContext_.get(), -1, INT64_MIN, target, INT64_MAX, 0) < 0)
      FFLogger().LogFmt(this, llError, "%s: could not seek to position %0.3f", fileName_.c_str(),
                        static_cast<double>(target) / AV_TIME_BASE);
  }

  // Every stream is discarded first. ComponentOpen restores AVDISCARD_DEFAULT only on the streams
  // it opens, so the demuxer skips packets of all others.
  for (unsigned i = 0; i < formatContext_->nb_streams; ++i)
    formatContext_->streams[i]->discard = AVDISCARD_ALL;
  int videoIndex = -1;
  int audioIndex = -1;
  int subtitleIndex = -1;
  if (!options_.DisableVideo)
    videoIndex = lib::av_find_best_stream(formatContext_.get(), AVMEDIA_TYPE_VIDEO,
                                          options_.WantedStream[0], -1, nullptr, 0);
  if (!options_.DisableAudio)
    audioIndex = lib::av_find_best_stream(formatContext_.get(), AVMEDIA_TYPE_AUDIO,
                                          options_.WantedStream[1], -1, nullptr, 0);
  // The subtitle search is gated by DisableVideo, since subtitles are only shown by blending into
  // pictures.
  if (!options_.DisableVideo)
    subtitleIndex = lib::av_find_best_stream(formatContext_.get(), AVMEDIA_TYPE_SUBTITLE,
                                             options_.WantedStream[2], -1, nullptr, 0);

  // The results of the audio and subtitle opens are ignored. Success is judged below by whether
  // audioStream_ or videoStream_ got set, and a failed video open with display enabled switches
  // showMode_ to 2.
  if (audioIndex >= 0) ComponentOpen(audioIndex);
  int videoResult = -1;
  if (videoIndex >= 0) videoResult = ComponentOpen(videoIndex);
  if (videoResult < 0 && !options_.DisableDisplay) showMode_ = 2;
  if (subtitleIndex >= 0) ComponentOpen(subtitleIndex);

  if (videoStream_ < 0 && audioStream_ < 0) {
    player_.SetLastErrorMessage(fileName_ + ": could not open codecs, no stream to play.");
    return false;
  }
  return true;
}

// Returns false only on abort. Without a video stream, or with display disabled, the flag is set
// here so the wait returns at once. Otherwise it blocks until displayPrepared_ or abortRequest_ is
// set and pictureChanged_ is notified.
bool TPlayEngine::WaitForDisplay() {
  std::unique_lock lock(pictureMutex_);
  if (videoStream_ < 0 || options_.DisableDisplay) displayPrepared_ = true;
  pictureChanged_.wait(lock, [&] { return displayPrepared_ || abortRequest_; });
  return !abortRequest_;
}

// Reading pauses when the combined byte size passes kMaxQueueSize, or when every stream's queue is
// past its own limit: bytes for audio, packet counts for video and subtitles. A stream that is not
// open counts as full, so audio-only input stalls on the audio byte limit alone.
bool TPlayEngine::QueuesFull() const {
  const std::int64_t total = audioQueue_.Size() + videoQueue_.Size() + subtitleQueue_.Size();
  if (total > kMaxQueueSize) return true;
  return (audioStream_ < 0 || audioQueue_.Size() > kAudioQueueFull) &&
         (videoStream_ < 0 || videoQueue_.Count() > kPacketQueueFullCount) &&
         (subtitleStream_ < 0 || subtitleQueue_.Count() > kPacketQueueFullCount);
}

void TPlayEngine::HandleSeek() {
  std::int64_t position;
  std::int64_t offset;
  int flags;
  {
    // The request fields are copied together under seekMutex_, so the seek works from one
    // consistent request.
    std::lock_guard lock(seekMutex_);
    position = seekPosition_;
    offset = seekOffset_;
    flags = seekFlags_;
  }
  if (seekByBytes_) flags |= AVSEEK_FLAG_BYTE;
  // A positive offset bounds the target from below and a negative one from above, with a margin of
  // 2. For example, position 10000000 and offset 3000000 give minimum 7000002 and no maximum, so
  // the seek cannot land at or before the old position 7000000.
  const std::int64_t minimum = offset > 0 ? position - offset + 2 : INT64_MIN;
  const std::int64_t maximum = offset < 0 ? position - offset - 2 : INT64_MAX;
  int result = lib::avformat_seek_file(formatContext_.get(), -1, minimum, position, maximum, flags);
  // The fallbacks are the frame seek, then the same seek in the other direction, made by toggling
  // AVSEEK_FLAG_BACKWARD.
  if (result < 0) result = lib::av_seek_frame(formatContext_.get(), -1, position, flags);
  if (result < 0)
    result = lib::av_seek_frame(formatContext_.get(), -1, position, flags ^ AVSEEK_FLAG_BACKWARD);
  if (result < 0) {
    FFLogger().LogFmt(this, llError, "%s: error while seeking", fileName_.c_str());
    // The event is set even on failure, so a waiter for a picture from after the seek is released.
    player_.PictureReadyEvent().set();
  } else {
    if (videoStream_ >= 0) {
      // Cleared before the flush packet goes out: the decoder sets them again
      // for the first picture after it. Under the picture lock, so that a
      // picture being queued now is either announced before or dropped.
      std::lock_guard lock(pictureMutex_);
      firstPictureAfterFlush_ = false;
      videoFlushPending_ = true;
      player_.PictureReadyEvent().reset();
      // The pictures queued now are from before the seek: the display lets
      // them go at its next tick instead of showing them at their times.
      for (TVideoPicture& picture : pictures_) {
        picture.Target = 0;
        picture.Stale = true;
      }
    }
    // A decoder waiting for room in the picture queue goes to the flush, and
    // the display lets the stale pictures go without waiting for their time.
    pictureChanged_.notify_all();
    if (videoStream_ >= 0) KickRefresh();
    // Each queue is emptied and then given a flush marker, so its decoder resets before the first
    // packet from the new position.
    if (audioStream_ >= 0) {
      audioQueue_.Flush();
      audioQueue_.PutFlush();
    }
    if (subtitleStream_ >= 0) {
      subtitleQueue_.Flush();
      subtitleQueue_.PutFlush();
    }
    if (videoStream_ >= 0) {
      videoQueue_.Flush();
      videoQueue_.PutFlush();
    }
  }
  // These are reset even after a failed seek, so reading resumes and the end of input is detected
  // and logged afresh.
  endOfFile_ = false;
  endOfFileReported_ = false;
  emptyPacketQueued_ = false;
  atEnd_ = false;
  {
    std::lock_guard lock(seekMutex_);
    seekRequest_ = false;
  }
  showNextAtOnce_ = true;
  // SeekDoneEvent is set only after seekRequest_ has been cleared. SeekingFlag is cleared here
  // only when there is no video stream.
  player_.SeekDoneEvent().set();
  if (videoStream_ < 0) player_.SeekingFlag() = false;
}

void TPlayEngine::ReadLoop() {
  // One packet is reused for every read. Put takes its own reference, and the unref at the end of
  // each pass releases the data, whether it was queued or not.
  PacketPtr packet(lib::av_packet_alloc());
  if (!packet) return;
  while (!abortRequest_) {
    // Pause changes reach the demuxer once per change, by comparing against the last state
    // applied.
    if (paused_ != lastPaused_) {
      lastPaused_ = paused_;
      if (lastPaused_)
        readPauseResult_ = lib::av_read_pause(formatContext_.get());
      else
        lib::av_read_play(formatContext_.get());
    }
    // Seeks are handled before the fullness check, so full queues cannot hold a seek back; the
    // seek empties them anyway.
    if (seekRequest_) {
      HandleSeek();
      continue;
    }
    if (QueuesFull()) {
      WaitToRead(std::chrono::milliseconds(10));
      continue;
    }
    // The end is reached either after a read returned AVERROR_EOF (endOfFile_) or when the I/O
    // layer reports it. Only in the second case is a read still attempted below.
    const bool inputAtEnd =
        formatContext_->pb != nullptr && lib::avio_feof(formatContext_->pb) != 0;
    if (endOfFile_ || inputAtEnd) {
      if (videoStream_ >= 0) {
        // The decoder hands out its delayed pictures on an empty packet.
        if (!emptyPacketQueued_) emptyPacketQueued_ = videoQueue_.PutEmpty(videoStream_);
        // No picture is coming any more once the decoder has drained: nobody
        // waits for one then. (Earlier, a wait for the picture after a seek
        // would end before that picture.)
        if (videoQueue_.Count() == 0 && videoDrained_) player_.PictureReadyEvent().set();
      }
      WaitToRead(std::chrono::milliseconds(10));
      if (audioQueue_.Count() == 0 && videoQueue_.Count() == 0 && subtitleQueue_.Count() == 0) {
        std::lock_guard lock(pictureMutex_);
        // With video the end comes when the last queued picture has been shown.
        atEnd_ = videoStream_ < 0 || (pictureCount_ == 0 && videoDrained_);
      }
      // After a real EOF no read is tried until a seek clears endOfFile_.
      if (endOfFile_) continue;
    }
    const int result = lib::av_read_frame(formatContext_.get(), packet.get());
    // EAGAIN means no data is available yet, so the read is retried after a short wait.
    if (result == AVERROR(EAGAIN)) {
      WaitToRead(std::chrono::milliseconds(10));
      continue;
    }
    if (result < 0) {
      const bool endOfInput = result == AVERROR_EOF;
      // On a read error other than end of input, picture waiters are released.
      if (videoStream_ >= 0 && !endOfInput) player_.PictureReadyEvent().set();
      // The end or error is logged once until a seek resets endOfFileReported_. Inputs in the
      // image2 format are never logged.
      if (!stillImage_ && !endOfFileReported_) {
        endOfFileReported_ = true;
        if (endOfInput)
          FFLogger().LogFmt(this, llInfo, "reach end of file: %s", fileName_.c_str());
        else {
          char text[AV_ERROR_MAX_STRING_SIZE] = {};
          lib::av_strerror(result, text, sizeof text);
          FFLogger().LogFmt(this, llError, "error #%d while reading file: %s", result, text);
        }
      }
      // Only AVERROR_EOF stops reading. An I/O error waits 100 ms and any other error 10 ms before
      // the loop tries again.
      if (endOfInput) {
        endOfFile_ = true;
      } else if (formatContext_->pb != nullptr && formatContext_->pb->error != 0) {
        WaitToRead(std::chrono::milliseconds(100));
      } else {
        WaitToRead(std::chrono::milliseconds(10));
      }
      continue;
    }
    // Packets of streams that are not open are not queued and are only unreferenced below.
    if (packet->stream_index == audioStream_)
      audioQueue_.Put(packet.get());
    else if (packet->stream_index == videoStream_)
      videoQueue_.Put(packet.get());
    else if (packet->stream_index == subtitleStream_)
      subtitleQueue_.Put(packet.get());
    lib::av_packet_unref(packet.get());
  }
}

// Streams are closed, which aborts their queues and joins their decoder threads, before the format
// context is freed. io_ goes last, after the context that used it.
void TPlayEngine::CloseInput() {
  if (audioStream_ >= 0) ComponentClose(audioStream_);
  if (videoStream_ >= 0) ComponentClose(videoStream_);
  if (subtitleStream_ >= 0) ComponentClose(subtitleStream_);
  player_.DetachProbe();
  formatContext_.reset();
  io_.reset();
}

// Returns 0 on success and -1 on failure. Each error path frees the context it allocated through
// CodecContextPtr. A null decoder from avcodec_find_decoder is rejected only at the open step.
int TPlayEngine::ComponentOpen(int streamIndex) {
  AVStream* stream = formatContext_->streams[streamIndex];
  const AVCodec* codec = lib::avcodec_find_decoder(stream->codecpar->codec_id);
  CodecContextPtr context(lib::avcodec_alloc_context3(codec));
  if (!context || lib::avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) {
    FFLogger().Log(this, llError, "avcodec_open() failed.");
    return -1;
  }
  // This tells the decoder which time base packet timestamps use.
  context->pkt_timebase = stream->time_base;
  if (context->codec_type == AVMEDIA_TYPE_AUDIO) {
    const int channels = context->ch_layout.nb_channels;
    // Mono and stereo are kept as they are; any other channel count is requested from the device
    // as stereo, so 6 channels become 2.
    audioChannels_ = (channels == 1 || channels == 2) ? channels : 2;
  }
  context->workaround_bugs = 1;
  context->lowres = options_.LowResolution;
  if (options_.Fast) context->flags2 |= AV_CODEC_FLAG2_FAST;
  context->err_recognition = options_.ErrorRecognition;
  context->error_concealment = options_.ErrorConcealment;
  context->thread_count = options_.DecoderThreads;
  int opened = -1;
  if (codec != nullptr) {
    std::lock_guard lock(CodecLock());
    opened = lib::avcodec_open2(context.get(), codec, nullptr);
  }
  if (opened < 0) {
    FFLogger().Log(this, llError, "avcodec_open() failed.");
    return -1;
  }

  if (context->codec_type == AVMEDIA_TYPE_AUDIO) {
    SDL_AudioSpec wanted{};
    SDL_AudioSpec obtained{};
    wanted.freq = context->sample_rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = static_cast<Uint8>(audioChannels_);
    wanted.silence = 0;
    wanted.samples = kAudioBlockSamples;
    wanted.callback = &TPlayEngine::AudioCallback;
    wanted.userdata = this;
    // SDL may grant a different spec. Only obtained.size, the device buffer in bytes, is kept from
    // it.
    audioDevice_.reset(lib::SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0));
    if (!audioDevice_) {
      FFLogger().LogFmt(this, llError, "SDL_OpenAudio() failed: %s", lib::SDL_GetError());
      return -1;
    }
    audioHardwareBufferSize_ = static_cast<int>(obtained.size);
    audioRate_ = context->sample_rate;
  }

  // From here the demuxer stops discarding this stream's packets.
  stream->discard = AVDISCARD_DEFAULT;
  switch (context->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      audioSt_ = stream;
      audioCodec_ = std::move(context);
      audioDuration_ = stream->duration != AV_NOPTS_VALUE
                           ? lib::av_rescale_q(stream->duration, stream->time_base, AV_TIME_BASE_Q)
                           : -1;
      audioBuffer_.assign(kAudioBufferSize, 0);
      silence_.assign(1024, 0);
      sampleRing_.assign(kSampleRingSize, 0);
      audioFrame_.reset(lib::av_frame_alloc());
      audioOutSize_ = 0;
      audioOutIndex_ = 0;
      audioDiffCum_ = 0;
      audioDiffCount_ = 0;
      // The coefficient c is chosen so that c raised to kAudioDiffAverageCount equals 0.01; for
      // example, a count of 20 gives about 0.794.
      audioDiffCoefficient_ = std::exp(std::log(0.01) / kAudioDiffAverageCount);
      // This is two device blocks in seconds; for example, 1024 samples at 44100 Hz give about
      // 0.046 s.
      audioDiffThreshold_ = 2.0 * kAudioBlockSamples / audioRate_;
      // Start clears any earlier abort, and the first queued item is a flush marker, so the
      // decoder begins flushed. The stream index is published only after the queue is ready.
      audioQueue_.Start();
      audioQueue_.PutFlush();
      audioStream_ = streamIndex;
      // Unpausing starts the AudioCallback calls, so it comes last, after all audio state is set.
      lib::SDL_PauseAudioDevice(audioDevice_.get(), 0);
      break;
    case AVMEDIA_TYPE_VIDEO:
      videoSt_ = stream;
      streamWidth_ = context->width;
      streamHeight_ = context->height;
      videoCodec_ = std::move(context);
      videoStream_ = streamIndex;
      videoQueue_.Start();
      videoQueue_.PutFlush();
      // std::thread reports a failed start as std::system_error. The video state is then rolled
      // back so the stream counts as not open.
      try {
        videoThread_ = std::thread([this] {
          SdlThreadData sdlData;
          VideoThread();
        });
      } catch (const std::system_error&) {
        FFLogger().Log(this, llError, "SDL_CreateThread() failed.");
        videoStream_ = -1;
        videoSt_ = nullptr;
        videoCodec_.reset();
        return -1;
      }
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      subtitleSt_ = stream;
      subtitleCodec_ = std::move(context);
      subtitleStream_ = streamIndex;
      subtitleQueue_.Start();
      subtitleQueue_.PutFlush();
      try {
        subtitleThread_ = std::thread([this] {
          SdlThreadData sdlData;
          SubtitleThread();
        });
      } catch (const std::system_error&) {
        FFLogger().Log(this, llError, "SDL_CreateThread() failed.");
        subtitleStream_ = -1;
        subtitleSt_ = nullptr;
        subtitleCodec_.reset();
        return -1;
      }
      break;
    default:
      break;
  }
  return 0;
}

void TPlayEngine::ComponentClose(int streamIndex) {
  if (streamIndex == audioStream_) {
    // The device is released before the resampler, packet, frame and codec that its callback may
    // use.
    audioQueue_.Abort();
    audioDevice_.reset();
    audioQueue_.Flush();
    swr_.reset();
    lib::av_channel_layout_uninit(&swrLayout_);
    audioPacket_.reset();
    audioFrame_.reset();
    audioCodec_.reset();
    audioStream_ = -1;
    audioSt_ = nullptr;
  } else if (streamIndex == videoStream_) {
    videoQueue_.Abort();
    { std::lock_guard lock(pictureMutex_); }
    pictureChanged_.notify_all();
    // The decoder thread is joined before the codec it uses is freed.
    if (videoThread_.joinable()) videoThread_.join();
    videoQueue_.Flush();
    videoCodec_.reset();
    videoStream_ = -1;
    videoSt_ = nullptr;
  } else if (streamIndex == subtitleStream_) {
    subtitleQueue_.Abort();
    { std::lock_guard lock(subtitleMutex_); }
    subtitleChanged_.notify_all();
    if (subtitleThread_.joinable()) subtitleThread_.join();
    subtitleQueue_.Flush();
    subtitleCodec_.reset();
    subtitleStream_ = -1;
    subtitleSt_ = nullptr;
  }
}

}  // namespace media
