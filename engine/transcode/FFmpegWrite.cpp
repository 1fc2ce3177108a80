// The output side of a run: video synchronisation, cropping and scaling,
// encoding, stream copy, bitstream filters, writing and progress reports.
#include <cmath>
#include <cstring>

#include "engine/FFmpegUtils.h"
#include "engine/transcode/TranscodePipeline.h"
#include "engine/transcode/VideoSync.h"
#include "media/FFmpegLogger.h"

namespace engine {
namespace {

// Turns decoded media and copied packets into written output. For video, DecideVideoFrames sets
// how many frames a picture becomes and at which output times, EncodePicture crops and scales the
// picture and hands each frame to the road, and EncodeVideoFrame sends frames to the encoder;
// audio arrives through EncodeAudioFrame and subtitles through SubtitleOut. ReceivePackets drains
// an encoder, counting bytes and quality, and SendPacket passes each packet to the road's
// WritePacket; CopyPacket sends copied streams the same way. WritePacket runs the bitstream
// filters and the muxer and keeps OutputTime, which ReportProgress and ChooseInput read.
constexpr AVRational kMicroseconds{1, AV_TIME_BASE};

// Points the picture's planes at the crop origin; false when the pixel
// format cannot be cut there.
bool cropPicture(AVFrame* picture, int top, int left) {
  const AVPixFmtDescriptor* desc =
      media::lib::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture->format));
  // Bitstream and palette formats cannot be cut by moving pointers, so they fail.
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL))) return false;
  // A plane's largest component step is its bytes per pixel. For yuv420p with left 16 and top 8,
  // the luma pointer moves 8 rows and 16 bytes, and each chroma plane moves 4 rows and 8 bytes.
  int maxStep[4] = {0, 0, 0, 0};
  for (int c = 0; c < desc->nb_components; ++c) {
    const AVComponentDescriptor& comp = desc->comp[c];
    maxStep[comp.plane] = std::max(maxStep[comp.plane], comp.step);
  }
  // Planes 1 and 2 count as chroma and take the subsampled offsets; planes 0 and 3 take the full
  // ones. Only the pointers move: the caller sets the new width and height.
  for (int plane = 0; plane < 4 && picture->data[plane]; ++plane) {
    const bool chroma = plane == 1 || plane == 2;
    const int x = chroma ? left >> desc->log2_chroma_w : left;
    const int y = chroma ? top >> desc->log2_chroma_h : top;
    picture->data[plane] +=
        static_cast<std::ptrdiff_t>(y) * picture->linesize[plane] + x * maxStep[plane];
  }
  return true;
}

// The encoder's quality figures of a packet: lambda and picture type.
struct TPacketQuality {
  double Quality = -1;
  AVPictureType PictureType = AV_PICTURE_TYPE_NONE;
};

// The side data starts with the lambda as a 32-bit integer, followed by the picture-type byte.
// Data shorter than 5 bytes leaves Quality at -1, which ReceivePackets reads as unknown.
TPacketQuality qualityOf(const AVPacket* packet) {
  TPacketQuality result;
  std::size_t size = 0;
  const std::uint8_t* data =
      media::lib::av_packet_get_side_data(packet, AV_PKT_DATA_QUALITY_STATS, &size);
  if (!data || size < 5) return result;
  std::int32_t lambda;
  std::memcpy(&lambda, data, 4);
  result.Quality = lambda;
  result.PictureType = static_cast<AVPictureType>(data[4]);
  return result;
}

}  // namespace

// A picture is encoded only when DecideVideoFrames gives it at least one frame.
void TFFmpeg::VideoOut(TOutputStream& out, TInputStream& ist, AVFrame* picture,
                       std::int32_t pictureNumber) {
  TPictureOutput decision;
  decision.PictureNumber = pictureNumber;
  if (DecideVideoFrames(out, ist, decision)) EncodePicture(decision, ist, picture);
}

// Works in frames of the encoder's time base: with 1/25 and the stream 2 s past StartTime,
// syncIpts is 50 less SyncShift. ahead is how far that lies beyond the next output frame. A gap
// larger than the fill allowance still left is cut down to it, and the cut is kept in SyncShift
// for later pictures: with SyncOpts 50, syncIpts 200 and 2 s left (50 frames), ahead is 149, so 99
// frames are shifted away.
bool TFFmpeg::DecideVideoFrames(TOutputStream& out, TInputStream& ist, TPictureOutput& decision) {
  TOptionSettings& s = Settings();
  AVCodecContext* c = out.Encoder.get();
  const double frameSeconds = static_cast<double>(c->time_base.num) / c->time_base.den;
  double syncIpts =
      static_cast<double>(ist.Pts - s.StartTime) / 1000000.0 / frameSeconds - out.SyncShift;
  // Gaps are filled (repeated pictures, or a later time stamp in formats of
  // variable frame rate) only up to the run's allowance; a gap beyond it is
  // a break in the time stamps and is closed.
  const double ahead = syncIpts - static_cast<double>(out.SyncOpts) - 1;
  if (ahead > 0) {
    const double left = std::max(0.0, FillLimitSeconds(ist) - out.FilledSeconds) / frameSeconds;
    if (ahead > left) {
      out.SyncShift += ahead - left;
      syncIpts -= ahead - left;
    }
  }
  // The muxer's variable-frame-rate flag is passed on to VideoSyncFrameCount.
  const bool vfr = (OutputFile(out.FileIndex)->oformat->flags & AVFMT_VARIABLE_FPS) != 0;
  const std::int64_t syncBefore = out.SyncOpts;
  int frames = VideoSyncFrameCount(syncIpts, out.SyncOpts, s.VideoSyncMethod, vfr);
  // The filled time counts both the steps SyncOpts moved and the repeated frames, and is kept in
  // seconds against the allowance: a move of 3 and 2 frames add 4 frames, 0.16 s at 25 fps.
  const double filled = static_cast<double>(std::max<std::int64_t>(0, out.SyncOpts - syncBefore)) +
                        std::max(0, frames - 1);
  out.FilledSeconds += filled * frameSeconds;
  if (frames == 0) {
    ++run_->DroppedFrames;
    run_->SyncEvent = true;
    if (s.Verbose > 2) LogVerbose("*** drop!");
  } else if (frames > 1) {
    run_->DuplicatedFrames += frames - 1;
    run_->SyncEvent = true;
    if (s.Verbose > 2) LogVerbose(Format("*** %d dup!", frames - 1));
  }
  // The frame limit caps the count: with MaxFrames[0] 100 and 98 decided, at most 2; none left
  // means no encoding.
  frames = std::min(frames, s.MaxFrames[0] - out.DecidedFrames);
  if (frames <= 0) return false;
  decision.Out = &out;
  decision.Frames = frames;
  decision.FirstPts = out.SyncOpts;
  // SameQuality takes the decoder's quality for this picture, otherwise the output's own quality.
  decision.Quality = static_cast<int>(s.SameQuality ? ist.Quality : out.StreamQuality);
  // SyncOpts and DecidedFrames advance here, before any encoding, so ChooseInput sees the limit at
  // once.
  out.SyncOpts += frames;
  out.DecidedFrames += frames;
  return true;
}

// Without a filter graph, the picture is cropped by moving the plane pointers of a clone and is
// scaled into TempPicture when needed. Each decided frame is then a new reference to the same
// picture data, with consecutive pts from FirstPts.
void TFFmpeg::EncodePicture(const TPictureOutput& decision, const TInputStream& ist,
                            AVFrame* picture) {
  TOptionSettings& s = Settings();
  TOutputStream& out = *decision.Out;
  AVCodecContext* c = out.Encoder.get();
  AVFrame* final = picture;
  media::FramePtr cropped;
  if (!out.UseFilterGraph) {
    if (out.VideoCrop) {
      // av_frame_clone references the picture's buffers, so the crop moves pointers in the clone
      // only and copies no pixels.
      cropped.reset(media::lib::av_frame_clone(picture));
      if (!cropped || !cropPicture(cropped.get(), out.TopBand, out.LeftBand)) {
        if (s.ExitOnError) throw FFmpegException("error cropping picture");
        Log(media::llError, "error cropping picture");
        return;
      }
      cropped->width = picture->width - out.LeftBand - out.RightBand;
      cropped->height = picture->height - out.TopBand - out.BottomBand;
      final = cropped.get();
    }
    const int width = picture->width - out.LeftBand - out.RightBand;
    const int height = picture->height - out.TopBand - out.BottomBand;
    const auto format = static_cast<AVPixelFormat>(picture->format);
    // A change of the cropped size or of the pixel format against the last scaled input rebuilds
    // the scaler.
    if (width != out.ResampleWidth || height != out.ResampleHeight ||
        format != out.ResamplePixFmt) {
      Log(media::llQuiet, Format("Input Stream #%d.%d frame size changed to %dx%d, %s",
                                 ist.FileIndex, ist.StreamIndex, picture->width, picture->height,
                                 media::lib::av_get_pix_fmt_name(format)));
      if (picture->width != out.OriginalWidth || picture->height != out.OriginalHeight) {
        // Keep the crop in proportion to the new size, on even lines.
        auto scaleBand = [](int band, int now, int before) { return (band * now / before) & ~1; };
        out.TopBand = scaleBand(out.OriginalTopBand, picture->height, out.OriginalHeight);
        out.BottomBand = scaleBand(out.OriginalBottomBand, picture->height, out.OriginalHeight);
        out.LeftBand = scaleBand(out.OriginalLeftBand, picture->width, out.OriginalWidth);
        out.RightBand = scaleBand(out.OriginalRightBand, picture->width, out.OriginalWidth);
        if (out.VideoCrop) {
          cropped.reset(media::lib::av_frame_clone(picture));
          cropPicture(cropped.get(), out.TopBand, out.LeftBand);
          cropped->width = picture->width - out.LeftBand - out.RightBand;
          cropped->height = picture->height - out.TopBand - out.BottomBand;
          final = cropped.get();
        }
      }
      out.ResampleWidth = picture->width - out.LeftBand - out.RightBand;
      out.ResampleHeight = picture->height - out.TopBand - out.BottomBand;
      out.ResamplePixFmt = format;
      // A picture of another size or format always goes through the scaler.
      out.VideoResample = true;
      // TempPicture is allocated once, in the encoder's format and size, and is reused for every
      // scaled picture.
      if (!out.TempPicture) {
        out.TempPicture.reset(media::lib::av_frame_alloc());
        out.TempPicture->format = c->pix_fmt;
        out.TempPicture->width = c->width;
        out.TempPicture->height = c->height;
        if (media::lib::av_frame_get_buffer(out.TempPicture.get(), 0) < 0)
          throw FFmpegException("Cannot allocate temp picture, check pix fmt");
      }
      out.Scaler.reset(media::lib::sws_getContext(out.ResampleWidth, out.ResampleHeight, format,
                                                  c->width, c->height, c->pix_fmt, s.SwsFlags,
                                                  nullptr, nullptr, nullptr));
      if (!out.Scaler) throw FFmpegException("Cannot get resampling context");
    }
    // Scaling takes ResampleHeight rows of the cropped picture into TempPicture. That picture is
    // made writable first, because frames handed on earlier may still reference its buffers.
    if (out.VideoResample) {
      if (media::lib::av_frame_make_writable(out.TempPicture.get()) < 0)
        throw FFmpegException("Cannot allocate temp picture, check pix fmt");
      media::lib::sws_scale(out.Scaler.get(), final->data, final->linesize, 0, out.ResampleHeight,
                            out.TempPicture->data, out.TempPicture->linesize);
      final = out.TempPicture.get();
    }
  }

  // A stop ends the repeated frames early. A pict_type of NONE leaves the type to the encoder; for
  // interlaced encoding the field order follows the source unless TopFieldFirst is set (not -1).
  for (int i = 0; i < decision.Frames && !stopRequested_; ++i) {
    media::FramePtr frame(media::lib::av_frame_alloc());
    if (media::lib::av_frame_ref(frame.get(), final) < 0)
      throw FFmpegException("Video encoding failed");
    frame->width = c->width;
    frame->height = c->height;
    frame->interlaced_frame = picture->interlaced_frame;
    if (c->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME))
      frame->top_field_first = s.TopFieldFirst == -1 ? picture->top_field_first : s.TopFieldFirst;
    frame->quality = decision.Quality;
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    frame->pts = decision.FirstPts + i;
    frame->sample_aspect_ratio = c->sample_aspect_ratio;
    // The frame is moved, so the road owns this reference.
    road_->PictureToEncoder(out, std::move(frame), decision.PictureNumber);
  }
}

// The encoded size of this picture is how much EncodedBytes grew across the send and the drain; it
// goes to the statistics line with the frame's pts + 1 as its time.
void TFFmpeg::EncodeVideoFrame(TOutputStream& out, AVFrame* frame,
                               std::optional<std::int32_t> previewPicture) {
  const std::int64_t bytesBefore = out.EncodedBytes;
  if (media::lib::avcodec_send_frame(out.Encoder.get(), frame) < 0)
    throw FFmpegException("Video encoding failed");
  // The preview step sees the frame after it was sent, and only when a preview number was given.
  if (previewPicture && OnPreviewStep) OnPreviewStep(out, frame, *previewPicture);
  ReceivePackets(out, true);
  const int frameNumber = ++out.FrameNumber;
  // One statistics line per picture, with the bytes its encoding produced.
  if (!Settings().VStatsFileName.empty())
    WriteStatistics(out, static_cast<int>(out.EncodedBytes - bytesBefore), frameNumber,
                    frame->pts + 1);
}

void TFFmpeg::EncodeAudioFrame(TOutputStream& out, AVFrame* frame) {
  if (media::lib::avcodec_send_frame(out.Encoder.get(), frame) < 0)
    throw FFmpegException("Audio encoding failed");
  ReceivePackets(out, false);
}

// The packet is unreffed once the road returns, so the same packet object can take the encoder's
// next output.
void TFFmpeg::SendPacket(TOutputStream& out, AVPacket* packet) {
  road_->WritePacket(out, packet);
  media::lib::av_packet_unref(packet);
}

// Drains every packet the encoder has ready; EAGAIN and EOF end the loop normally. Each packet
// adds to the output's and the run's byte counts, carries its lambda and picture type into Quality
// and PictureType, and is rescaled from the encoder's time base to the stream's before SendPacket.
void TFFmpeg::ReceivePackets(TOutputStream& out, bool video) {
  AVCodecContext* c = out.Encoder.get();
  AVPacket* packet = out.EncodedPacket.get();
  for (;;) {
    const int result = media::lib::avcodec_receive_packet(c, packet);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
    if (result < 0)
      throw FFmpegException(video ? "Video encoding failed" : "Audio encoding failed");
    const int size = packet->size;
    out.EncodedBytes += size;
    if (video) {
      run_->VideoBytes += size;
      const TPacketQuality quality = qualityOf(packet);
      if (quality.Quality >= 0) out.Quality = static_cast<float>(quality.Quality);
      out.PictureType = quality.PictureType;
    } else {
      run_->AudioBytes += size;
    }
    // With PSNR on, the encoder's cumulative error sums are copied for the reports.
    if (video && (c->flags & AV_CODEC_FLAG_PSNR))
      for (int plane = 0; plane < 3; ++plane)
        out.ErrorSums[plane] = c->error[plane];
    // The two-pass statistics go to the pass log, once for each video packet.
    if (video && out.PassLogFile && c->stats_out) std::fputs(c->stats_out, out.PassLogFile);
    media::lib::av_packet_rescale_ts(packet, c->time_base, out.Stream->time_base);
    packet->stream_index = out.Stream->index;
    SendPacket(out, packet);
  }
}

// Encodes one decoded subtitle into the shared 1 MiB buffer and writes it as a packet. DVB
// subtitles get a second packet with no rectangles, which clears the display.
void TFFmpeg::SubtitleOut(TOutputStream& out, TInputStream&, AVSubtitle& subtitle,
                          std::int64_t pts) {
  const TOptionSettings& s = Settings();
  if (pts == media::kNoPtsValue) {
    if (s.ExitOnError) throw FFmpegException("Subtitle packets must have a pts");
    Log(media::llError, "Subtitle packets must have a pts");
    return;
  }
  AVCodecContext* c = out.Encoder.get();
  if (!out.EncoderOpen) return;
  const int passes = c->codec_id == AV_CODEC_ID_DVB_SUBTITLE ? 2 : 1;
  std::vector<std::uint8_t>& buffer = run_->SubtitleBuffer;
  if (buffer.empty()) buffer.resize(1024 * 1024);
  for (int i = 0; i < passes; ++i) {
    const std::int64_t start = subtitle.start_display_time;
    // start_display_time (in milliseconds) moves into the pts (in microseconds) and the end is
    // made relative: start 500 and end 3500 give pts + 500000, an end of 3000 and a start of 0.
    // The second pass sees start 0 and leaves the times as they are.
    subtitle.pts = pts + static_cast<std::int64_t>(subtitle.start_display_time) * 1000;
    subtitle.end_display_time -= subtitle.start_display_time;
    subtitle.start_display_time = 0;
    if (i == 1) subtitle.num_rects = 0;  // the second packet clears the display
    const int size = media::lib::avcodec_encode_subtitle(
        c, buffer.data(), static_cast<int>(buffer.size()), &subtitle);
    if (size < 0) throw FFmpegException("Subtitle encoding failed");
    media::PacketPtr packet(media::lib::av_packet_alloc());
    if (media::lib::av_new_packet(packet.get(), size) < 0)
      throw FFmpegException("Subtitle encoding failed");
    std::memcpy(packet->data, buffer.data(), static_cast<std::size_t>(size));
    packet->stream_index = out.Stream->index;
    packet->pts = media::lib::av_rescale_q(subtitle.pts, kMicroseconds, out.Stream->time_base);
    if (c->codec_id == AV_CODEC_ID_DVB_SUBTITLE)
      packet->pts += 90 * (i == 0 ? start : subtitle.end_display_time);
    packet->dts = packet->pts;
    // Text subtitles carry how long they stay on screen.
    packet->duration = media::lib::av_rescale_q(subtitle.end_display_time, AVRational{1, 1000},
                                                out.Stream->time_base);
    SendPacket(out, packet.get());
  }
}

// Writes a copied packet with its times rescaled to the output and moved back by StartTime: with
// StartTime 10 s and an output base of 1/1000, 10000 is subtracted. Until the first packet is
// written, non-key packets are skipped unless CopyInitialNonKeyframes is set. A missing dts is
// taken from the stream's time.
void TFFmpeg::CopyPacket(TOutputStream& out, TInputStream& ist, const AVPacket* packet) {
  const TOptionSettings& s = Settings();
  const AVRational otb = out.Stream->time_base;
  const std::int64_t startOffset = media::lib::av_rescale_q(s.StartTime, kMicroseconds, otb);
  if (!out.FrameNumber && !(packet->flags & AV_PKT_FLAG_KEY) && !s.CopyInitialNonKeyframes) return;
  const AVMediaType type = out.Stream->codecpar->codec_type;
  if (type == AVMEDIA_TYPE_AUDIO) run_->AudioBytes += packet->size;
  if (type == AVMEDIA_TYPE_VIDEO) {
    run_->VideoBytes += packet->size;
    // Each copied video packet counts as one output frame on the sync counter.
    ++out.SyncOpts;
  }
  media::PacketPtr copy(media::lib::av_packet_clone(packet));
  if (!copy) throw FFmpegException("Out of memory");
  const AVRational itb = ist.Stream->time_base;
  copy->stream_index = out.Stream->index;
  copy->pts = packet->pts != AV_NOPTS_VALUE
                  ? media::lib::av_rescale_q(packet->pts, itb, otb) - startOffset
                  : AV_NOPTS_VALUE;
  copy->dts = packet->dts != AV_NOPTS_VALUE
                  ? media::lib::av_rescale_q(packet->dts, itb, otb) - startOffset
                  : media::lib::av_rescale_q(ist.Pts, kMicroseconds, otb) - startOffset;
  copy->duration = media::lib::av_rescale_q(packet->duration, itb, otb);
  SendPacket(out, copy.get());
  // FrameNumber and DecidedFrames count the copied packets, for the key-frame check above and for
  // the frame limit.
  ++out.FrameNumber;
  ++out.DecidedFrames;
}

// For audio, the encoder first gets what its buffer still holds; then the audio or video encoder
// gets a null frame and is drained. Other encoders and unopened ones are left alone. EOF on the
// null frame (already flushed) is not a failure.
void TFFmpeg::FlushEncoder(TOutputStream& out) {
  if (!out.EncoderOpen) return;
  AVCodecContext* c = out.Encoder.get();
  if (c->codec_type == AVMEDIA_TYPE_AUDIO) {
    out.Audio.Flush([&](AVFrame* frame) { EncodeAudioFrame(out, frame); });
    out.SyncOpts = out.Audio.SyncOpts();
  } else if (c->codec_type != AVMEDIA_TYPE_VIDEO) {
    return;
  }
  const int result = media::lib::avcodec_send_frame(c, nullptr);
  if (result < 0 && result != AVERROR_EOF)
    throw FFmpegException(c->codec_type == AVMEDIA_TYPE_VIDEO ? "Video encoding failed"
                                                              : "Audio encoding failed");
  ReceivePackets(out, c->codec_type == AVMEDIA_TYPE_VIDEO);
}

// A null packet drains the bitstream filters; when none was ever set up it does nothing. Each
// packet is cloned and passed through the filter chain in order, each filter's output packets
// feeding the next, then written with interleaving.
void TFFmpeg::WritePacket(TOutputStream& out, AVPacket* packet) {
  const TOptionSettings& s = Settings();
  const bool endOfStream = packet == nullptr;
  if (endOfStream && !out.BitstreamFiltersReady) return;
  std::vector<media::PacketPtr> packets;
  if (!endOfStream) {
    packets.emplace_back(media::lib::av_packet_clone(packet));
    if (!packets.back()) throw FFmpegException("Out of memory");
  }
  // The chain is set up on the first packet: each filter takes the stream's parameters and time
  // base, or the previous filter's output ones.
  if (!out.BitstreamFilters.empty() && !out.BitstreamFiltersReady) {
    const AVCodecParameters* par = out.Stream->codecpar;
    AVRational timeBase = out.Stream->time_base;
    for (auto& filter : out.BitstreamFilters) {
      media::lib::avcodec_parameters_copy(filter->par_in, par);
      filter->time_base_in = timeBase;
      media::lib::av_bsf_init(filter.get());
      par = filter->par_out;
      timeBase = filter->time_base_out;
    }
    out.BitstreamFiltersReady = true;
  }
  for (std::size_t f = 0; f < out.BitstreamFilters.size(); ++f) {
    AVBSFContext* filter = out.BitstreamFilters[f].get();
    std::vector<media::PacketPtr> filtered;
    int result = 0;
    // At the end of the stream a null packet drains what the filter holds.
    if (endOfStream) packets.emplace_back(nullptr);
    for (auto& item : packets) {
      result = media::lib::av_bsf_send_packet(filter, item.get());
      if (result < 0) break;
      for (;;) {
        media::PacketPtr next(media::lib::av_packet_alloc());
        result = media::lib::av_bsf_receive_packet(filter, next.get());
        if (result < 0) break;
        filtered.push_back(std::move(next));
      }
      // EAGAIN and EOF from the receive only mean the filter has nothing more for now.
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) result = 0;
      if (result < 0) break;
    }
    // A filter failure drops the packets held so far and, without exit-on-error, only logs it.
    if (result < 0) {
      const std::string text =
          ErrorText(Format("%s failed for stream %d, codec %s", out.BitstreamFilterNames[f].c_str(),
                           out.Stream->index,
                           out.Encoder && out.Encoder->codec ? out.Encoder->codec->name : "copy"),
                    result);
      if (s.ExitOnError) throw FFmpegException(text);
      Log(media::llError, text);
      return;
    }
    packets = std::move(filtered);
  }
  TOutputFileHolder& file = *outputEntries_[out.FileIndex].File;
  for (auto& item : packets) {
    item->stream_index = out.Stream->index;
    const std::int64_t when = item->dts != AV_NOPTS_VALUE ? item->dts : item->pts;
    // OutputTime is the packet's end in seconds: dts 9000 plus duration 3000 in 1/90000 is 0.133
    // s. ChooseInput and the progress time read it.
    if (when != AV_NOPTS_VALUE)
      out.OutputTime = static_cast<double>(when + item->duration) * out.Stream->time_base.num /
                       out.Stream->time_base.den;
    int result = media::lib::av_interleaved_write_frame(file.Context.get(), item.get());
    // A buffer that could not be pushed out (a full disk) ends the run at
    // once, not at the trailer.
    if (result >= 0 && file.Context->pb && file.Context->pb->error < 0)
      result = file.Context->pb->error;
    if (result < 0) throw FFmpegException(ErrorText("av_interleaved_write_frame()", result));
    // These counters feed CheckWritten's tests after the run.
    ++file.PacketsWritten;
    ++out.PacketsWritten;
  }
}

// Writes one line per video picture to the statistics file, opened on first use with mode w, which
// replaces an existing file. q is lambda divided by FF_QP2LAMBDA, and PSNR divides the encoder's
// cumulative error by frames x pixels x 255^2. br is this picture's bytes over one frame duration:
// 5000 bytes at 1/25 give 1000 kbit/s. avg_br is all video bytes over the time, which is at least
// 0.01 s.
void TFFmpeg::WriteStatistics(TOutputStream& out, int frameBytes, int frameNumber,
                              std::int64_t syncOpts) {
  const TOptionSettings& s = Settings();
  if (!run_->StatisticsFile) {
    run_->StatisticsFile = std::fopen(s.VStatsFileName.c_str(), "w");
    if (!run_->StatisticsFile) throw FFmpegException("fopen fail: " + s.VStatsFileName);
  }
  std::FILE* f = run_->StatisticsFile;
  const AVCodecContext* c = out.Encoder.get();
  std::fprintf(f, "frame= %5d q= %2.1f ", frameNumber, out.Quality / FF_QP2LAMBDA);
  if (c->flags & AV_CODEC_FLAG_PSNR)
    std::fprintf(f, "PSNR= %6.2f ",
                 -10.0 * std::log10(static_cast<double>(c->error[0]) /
                                    (static_cast<double>(c->width) * c->height * 255.0 * 255.0 *
                                     std::max(1, frameNumber))));
  std::fprintf(f, "f_size= %6d ", frameBytes);
  const double timeBase = static_cast<double>(c->time_base.num) / c->time_base.den;
  const double time = std::max(0.01, static_cast<double>(syncOpts) * timeBase);
  const double bitrate = frameBytes * 8.0 / timeBase / 1000.0;
  const double averageBitrate = static_cast<double>(run_->VideoBytes) * 8.0 / time / 1000.0;
  std::fprintf(f, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
               static_cast<double>(run_->VideoBytes) / 1024, time, bitrate, averageBitrate);
  std::fprintf(f, "type= %c\n", media::lib::av_get_picture_type_char(out.PictureType));
}

// The first output's size: avio_size, else the current position when the size cannot be read; 0
// without an output, without I/O, or on error.
std::int64_t TFFmpeg::FirstOutputSize() const {
  if (OutputFileCount() == 0) return 0;
  AVFormatContext* output = OutputFile(0);
  if (!output->pb) return 0;
  std::int64_t size = media::lib::avio_size(output->pb);
  if (size < 0) size = media::lib::avio_seek(output->pb, 0, SEEK_CUR);
  return std::max<std::int64_t>(0, size);
}

// Builds one progress line. The first reported video output gives the frame count, fps and q (with
// the optional histogram and PSNR), and later ones add only their q; size, time and bitrate
// follow. Nothing is reported while that first video output has no frame yet, not even the final
// report. The line goes to OnProgress with its figures, else to the log.
void TFFmpeg::ReportProgress(bool final, int inputIndex) {
  TOptionSettings& s = Settings();
  // While the stages write, under the muxer's lock.
  const std::int64_t totalSize = road_->FirstOutputSize();
  std::string line;
  bool videoSeen = false;
  TProgressFigures figures;
  figures.InputIndex = inputIndex;
  figures.TotalDuration = TotalDuration();
  for (auto& record : outputStreams_) {
    const TOutputStream& out = *record;
    if (!out.Reported || out.Stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    // A copied stream shows q as -1.
    const double quality = out.StreamCopy ? -1 : out.Quality / FF_QP2LAMBDA;
    if (videoSeen) {
      line += Format("q=%2.1f ", quality);
      continue;
    }
    const double elapsed =
        static_cast<double>(media::lib::av_gettime() - run_->TimerStart) / 1000000.0;
    const int frame = out.FrameNumber;
    if (frame < 1) return;
    // fps is rounded, and 0 during the first second: 250 frames after 9.8 s give 26.
    const int fps = elapsed > 1 ? static_cast<int>(frame / elapsed + 0.5) : 0;
    line += Format("frame=%5d fps=%3d q=%3.1f ", frame, fps, quality);
    if (final) line += "L";
    if (s.QPHist) {
      // The histogram counts each report's q in buckets 0 to 51 and prints the first 32, one hex
      // digit each, as log2 of count + 1: 7 reports give 3.
      const int q = std::clamp(static_cast<int>(std::lrint(quality)), 0, 51);
      ++run_->QualityHistogram[q];
      for (int j = 0; j < 32; ++j)
        line +=
            Format("%X", static_cast<int>(std::lrint(std::log2(run_->QualityHistogram[j] + 1))));
    }
    const AVCodecContext* c = out.Encoder.get();
    if (c && (c->flags & AV_CODEC_FLAG_PSNR)) {
      line += "PSNR=";
      double errorSum = 0, scaleSum = 0;
      for (int j = 0; j < 3; ++j) {
        double scale = static_cast<double>(c->width) * c->height * 255.0 * 255.0;
        // Chroma planes count a quarter of the luma pixels; the final report multiplies by the
        // frame count, since the error sums are cumulative.
        if (j) scale /= 4;
        if (final) scale *= frame;
        const auto error = static_cast<double>(out.ErrorSums[j].load());
        errorSum += error;
        scaleSum += scale;
        line += Format("%c:%2.2f ", "YUV"[j], -10.0 * std::log10(error / scale));
      }
      line += Format("*:%2.2f ", -10.0 * std::log10(errorSum / scaleSum));
    }
    videoSeen = true;
    figures.Quality = quality;
    figures.FramesPerSecond = fps;
    figures.FrameNumber = frame;
  }

  // The time is the smallest non-negative OutputTime of all outputs, and at least 0.01 s:
  // 1,000,000 bytes over 8 s give 1000 kbit/s.
  double time = 1e10;
  for (auto& record : outputStreams_)
    if (record->OutputTime >= 0 && record->OutputTime < time) time = record->OutputTime;
  if (time < 0.01) time = 0.01;

  if (OnProgress || s.Verbose > 0 || final) {
    const double bitrate = static_cast<double>(totalSize) * 8 / time / 1000;
    line +=
        Format("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", totalSize / 1024.0, time, bitrate);
    if (run_->DuplicatedFrames || run_->DroppedFrames)
      line += Format(" dup=%d drop=%d", run_->DuplicatedFrames, run_->DroppedFrames);
    // When OnProgress takes the line, a duplicate or drop since the last report also sends it to
    // the log once.
    if (run_->SyncEvent && s.Verbose >= 0 && OnProgress) {
      LogVerbose(line);
      run_->SyncEvent = false;
    }
    figures.CurrentTime = static_cast<std::int64_t>(time * 1000000);
    figures.TotalSize = totalSize;
    figures.BitRate = bitrate;
    figures.Line = line;
    if (OnProgress)
      OnProgress(figures);
    else if (s.Verbose >= 0)
      LogVerbose(line);
  }

  if (final && s.Verbose >= 0) {
    const double payload =
        static_cast<double>(run_->VideoBytes + run_->AudioBytes + run_->GlobalHeaderBytes);
    // The overhead is what the file holds beyond the packets and the global headers: 1,050,000
    // bytes for 1,000,000 of payload is 5%.
    const double overhead = payload > 0 ? (totalSize - payload) * 100.0 / payload : 0.0;
    LogVerbose(Format("video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
                      run_->VideoBytes / 1024.0, run_->AudioBytes / 1024.0,
                      run_->GlobalHeaderBytes / 1024.0, overhead));
  }
}

}  // namespace engine
