/*
 * Transcodes the audio and video streams of one file into the output file named by the job,
 * directly through the codec libraries and on the calling thread. RunStraightPipeline sets up one
 * Stream per input stream: a decoder, an encoder and an output stream, plus a scaler for video or
 * a resampler and sample FIFO for audio. It then writes the header. Each packet read goes to its
 * stream's handle lambda, which decodes it, converts the frames and feeds the encoder, and drain
 * writes the encoder's packets interleaved. At the end the decoders, the audio FIFO and the
 * encoders are flushed before the trailer, and the result is an error message or an empty string.
 */
#include "StraightPipeline.h"

#include <vector>

#include "media/LibPointers.h"

namespace {

// State for one input stream, stored at that stream's index. inputIndex stays -1 for streams that
// are neither audio nor video, and their packets are skipped. nextPts counts pictures for video
// and samples for audio, in the encoder's time base.
struct Stream {
  int inputIndex = -1;
  media::CodecContextPtr decoder;
  media::CodecContextPtr encoder;
  AVStream* out = nullptr;
  media::SwsContextPtr scaler;
  media::SwrContextPtr resampler;
  media::AudioFifoPtr fifo;
  media::FramePtr scaled;
  std::int64_t nextPts = 0;
};

// Builds the returned error text: the step's name, then the library's description of the code.
std::string fail(const char* what, int code) {
  return std::string(what) + ": " + media::ErrorString(code);
}

// Pulls every packet the encoder has ready and writes it. EAGAIN (more input needed) and EOF
// (fully flushed) both end the loop normally. Timestamps are rescaled because the muxer may change
// the output stream's time base when the header is written, so it can differ from the encoder's.
int drain(AVFormatContext* output, Stream& s, AVPacket* packet) {
  for (;;) {
    const int r = media::lib::avcodec_receive_packet(s.encoder.get(), packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
    if (r < 0) return r;
    media::lib::av_packet_rescale_ts(packet, s.encoder->time_base, s.out->time_base);
    packet->stream_index = s.out->index;
    const int w = media::lib::av_interleaved_write_frame(output, packet);
    if (w < 0) return w;
  }
}

// Feeds the encoder from the FIFO in whole frames of frameSize samples, and when final, a shorter
// last frame takes the remainder. With frameSize 1152 and 2500 samples waiting, a normal call
// sends two frames and leaves 196, and the final call sends those 196.
int encodeAudio(AVFormatContext* output, Stream& s, AVPacket* packet, bool final) {
  AVCodecContext* c = s.encoder.get();
  // A frame_size of 0 means the encoder accepts frames of any size, and 1024 is used then.
  const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
  while (media::lib::av_audio_fifo_size(s.fifo.get()) >= frameSize ||
         (final && media::lib::av_audio_fifo_size(s.fifo.get()) > 0)) {
    media::FramePtr frame(media::lib::av_frame_alloc());
    frame->nb_samples = std::min(frameSize, media::lib::av_audio_fifo_size(s.fifo.get()));
    frame->format = c->sample_fmt;
    frame->sample_rate = c->sample_rate;
    media::lib::av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
    media::lib::av_frame_get_buffer(frame.get(), 0);
    media::lib::av_audio_fifo_read(s.fifo.get(), reinterpret_cast<void**>(frame->data),
                                   frame->nb_samples);
    // pts counts samples, which matches the encoder's 1/sample_rate time base set below.
    frame->pts = s.nextPts;
    s.nextPts += frame->nb_samples;
    if (const int r = media::lib::avcodec_send_frame(c, frame.get()); r < 0) return r;
    if (const int r = drain(output, s, packet); r < 0) return r;
  }
  return 0;
}

}  // namespace

std::string RunStraightPipeline(const StraightJob& job) {
  AVFormatContext* rawInput = nullptr;
  if (int r = media::lib::avformat_open_input(&rawInput, job.input.c_str(), nullptr, nullptr);
      r < 0)
    return fail("open input", r);
  media::InputContextPtr input(rawInput);
  media::lib::avformat_find_stream_info(rawInput, nullptr);
  AVFormatContext* rawOutput = nullptr;
  media::lib::avformat_alloc_output_context2(&rawOutput, nullptr, nullptr, job.output.c_str());
  if (!rawOutput) return "no output format";
  media::FormatContextPtr output(rawOutput);

  // One entry per input stream, so packet->stream_index indexes it directly. Output streams are
  // created in input order, for audio and video streams only.
  std::vector<Stream> streams(rawInput->nb_streams);
  for (unsigned i = 0; i < rawInput->nb_streams; ++i) {
    const AVStream* in = rawInput->streams[i];
    const AVCodecParameters* par = in->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    Stream& s = streams[i];
    s.inputIndex = static_cast<int>(i);
    const AVCodec* decoder = media::lib::avcodec_find_decoder(par->codec_id);
    s.decoder.reset(media::lib::avcodec_alloc_context3(decoder));
    media::lib::avcodec_parameters_to_context(s.decoder.get(), par);
    s.decoder->pkt_timebase = in->time_base;
    s.decoder->thread_count = 0;  // automatic, as the engine does
    if (int r = media::lib::avcodec_open2(s.decoder.get(), decoder, nullptr); r < 0)
      return fail("decoder", r);

    const bool video = par->codec_type == AVMEDIA_TYPE_VIDEO;
    const AVCodec* encoder = media::lib::avcodec_find_encoder_by_name(
        video ? job.videoEncoder.c_str() : job.audioEncoder.c_str());
    s.encoder.reset(media::lib::avcodec_alloc_context3(encoder));
    AVCodecContext* c = s.encoder.get();
    c->thread_count = 0;
    if (video) {
      c->width = job.width > 0 ? job.width : par->width;
      c->height = job.height > 0 ? job.height : par->height;
      c->pix_fmt = media::lib::av_get_pix_fmt(job.pixelFormat.c_str());
      if (c->pix_fmt == AV_PIX_FMT_NONE) return "unknown picture format " + job.pixelFormat;
      for (const auto& [name, value] : job.videoOptions)
        if (int r = media::lib::av_opt_set(c, name.c_str(), value.c_str(), AV_OPT_SEARCH_CHILDREN);
            r < 0)
          return fail(("encoder option " + name).c_str(), r);
      // A stream without an average frame rate is taken as 25 fps. The time base is the rate
      // inverted, so 30000/1001 fps gives ticks of 1001/30000 s and each picture advances pts by
      // one.
      const AVRational rate = in->avg_frame_rate.num ? in->avg_frame_rate : AVRational{25, 1};
      c->time_base = AVRational{rate.den, rate.num};
      c->framerate = rate;
      c->bit_rate = job.videoBitRate;
      c->sample_aspect_ratio = AVRational{1, 1};
      s.scaler.reset(media::lib::sws_getContext(
          par->width, par->height, static_cast<AVPixelFormat>(par->format), c->width, c->height,
          c->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr));
    } else {
      c->sample_rate = job.sampleRate > 0 ? job.sampleRate : par->sample_rate;
      // The encoder's first listed sample format is used, and the resampler set up below converts
      // the decoder's format into it.
      c->sample_fmt = encoder->sample_fmts[0];
      media::lib::av_channel_layout_copy(&c->ch_layout, &par->ch_layout);
      c->time_base = AVRational{1, c->sample_rate};
      c->bit_rate = job.audioBitRate;
    }
    // The global-header flag has to be set before the encoder is opened, so that containers asking
    // for it get the codec headers in the stream parameters.
    if (rawOutput->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int r = media::lib::avcodec_open2(c, encoder, nullptr); r < 0) return fail("encoder", r);
    if (!video) {
      SwrContext* swr = nullptr;
      media::lib::swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, c->sample_rate,
                                      &s.decoder->ch_layout, s.decoder->sample_fmt,
                                      s.decoder->sample_rate, 0, nullptr);
      s.resampler.reset(swr);
      media::lib::swr_init(swr);
      // The FIFO grows as it is written, and 4096 samples is only its starting size.
      s.fifo.reset(media::lib::av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels, 4096));
    }
    s.out = media::lib::avformat_new_stream(rawOutput, nullptr);
    media::lib::avcodec_parameters_from_context(s.out->codecpar, c);
    s.out->time_base = c->time_base;
  }
  if (int r = media::lib::avio_open(&rawOutput->pb, job.output.c_str(), AVIO_FLAG_WRITE); r < 0)
    return fail("create output", r);
  if (int r = media::lib::avformat_write_header(rawOutput, nullptr); r < 0)
    return fail("header", r);

  media::PacketPtr packet(media::lib::av_packet_alloc());
  media::PacketPtr encoded(media::lib::av_packet_alloc());
  media::FramePtr frame(media::lib::av_frame_alloc());
  // Decodes one packet, or flushes the decoder when given nullptr. AVERROR_EOF from sending is not
  // treated as an error. Each frame received is converted and sent to the encoder at once.
  auto handle = [&](Stream& s, AVPacket* in) -> int {
    if (int r = media::lib::avcodec_send_packet(s.decoder.get(), in); r < 0 && r != AVERROR_EOF)
      return r;
    for (;;) {
      const int r = media::lib::avcodec_receive_frame(s.decoder.get(), frame.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
      if (r < 0) return r;
      if (s.scaler) {
        media::FramePtr scaled(media::lib::av_frame_alloc());
        scaled->format = s.encoder->pix_fmt;
        scaled->width = s.encoder->width;
        scaled->height = s.encoder->height;
        media::lib::av_frame_get_buffer(scaled.get(), 0);
        media::lib::sws_scale(s.scaler.get(), frame->data, frame->linesize, 0, frame->height,
                              scaled->data, scaled->linesize);
        // Video pts is the running picture count, not the source timestamp, so pictures are spaced
        // evenly at the rate chosen above.
        scaled->pts = s.nextPts++;
        if (int e = media::lib::avcodec_send_frame(s.encoder.get(), scaled.get()); e < 0) return e;
        if (int e = drain(rawOutput, s, encoded.get()); e < 0) return e;
      } else {
        // The most samples this conversion can produce, counting any the resampler holds back, so
        // the converted frame is allocated large enough.
        const int room = media::lib::swr_get_out_samples(s.resampler.get(), frame->nb_samples);
        media::FramePtr converted(media::lib::av_frame_alloc());
        converted->format = s.encoder->sample_fmt;
        converted->nb_samples = room;
        media::lib::av_channel_layout_copy(&converted->ch_layout, &s.encoder->ch_layout);
        media::lib::av_frame_get_buffer(converted.get(), 0);
        const int n = media::lib::swr_convert(
            s.resampler.get(), converted->data, room,
            const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
        if (n > 0)
          media::lib::av_audio_fifo_write(s.fifo.get(), reinterpret_cast<void**>(converted->data),
                                          n);
        if (int e = encodeAudio(rawOutput, s, encoded.get(), false); e < 0) return e;
      }
      // The decoded frame is released before the next receive, so the frame object can be reused.
      media::lib::av_frame_unref(frame.get());
    }
    return 0;
  };

  // Reading stops the same way at the end of the input or at a read error.
  while (media::lib::av_read_frame(rawInput, packet.get()) >= 0) {
    Stream& s = streams[packet->stream_index];
    if (s.inputIndex >= 0)
      if (int r = handle(s, packet.get()); r < 0) return fail("transcode", r);
    media::lib::av_packet_unref(packet.get());
  }
  // The flush runs in order for each stream: the decoder's last frames reach the FIFO and the
  // encoder first, then the FIFO's short remainder, then the encoder's delayed packets. Errors in
  // this stage are not reported.
  for (Stream& s : streams) {
    if (s.inputIndex < 0) continue;
    handle(s, nullptr);
    if (s.fifo) encodeAudio(rawOutput, s, encoded.get(), true);
    media::lib::avcodec_send_frame(s.encoder.get(), nullptr);
    drain(rawOutput, s, encoded.get());
  }
  media::lib::av_write_trailer(rawOutput);
  media::lib::avio_closep(&rawOutput->pb);
  // An empty string tells the caller the run succeeded.
  return {};
}
