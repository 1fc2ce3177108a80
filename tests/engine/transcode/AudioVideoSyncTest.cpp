/*
 * Checks the video sync decision VideoSyncFrameCount, 16-bit volume scaling, and TAudioPipeline's
 * resampling, frame cutting, silence padding and discarding of early samples. The video tests pass
 * a picture position and the running output position, then read back how many copies to write and
 * where the position ends up; runRates replays that decision over a whole stream. The audio
 * fixture loads the encoder libraries, opens a real encoder, builds mono 16-bit frames and records
 * what the pipeline hands to its sink: positions, sizes and the first float sample. Write takes
 * the input time and an atStart flag the pipeline may clear, and Flush delivers what is left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/transcode/AudioPipeline.h"
#include "engine/FFmpegException.h"
#include "engine/transcode/VideoSync.h"
#include "media/FFmpegLoader.h"

namespace {

using engine::VideoSyncFrameCount;

TEST(VideoSync, SingleDecisions) {
  struct Case {
    double ipts;
    std::int64_t opts;
    int method;
    bool vfr;
    int frames;
    std::int64_t optsAfter;
  };
  // opts is passed by reference. Method 0 sets it to the rounded picture position (7.4 gives 7),
  // and method 2 moves it to the rounded position when the picture is ahead (2.8 gives 3). In the
  // method 1 cases and every drop case it stays at 2 for the caller to advance. Method 1 compares
  // ipts - opts: 0.5 - 2 = -1.5 is dropped, 5.0 - 2 = 3 gives three copies.
  const Case cases[] = {
      {7.4, 2, 0, false, 1, 7},   // passthrough takes the picture's own position
      {7.5, 2, 0, false, 1, 8},   // rounded half to even
      {0.5, 2, 1, false, 0, 2},   // more than 1.1 frames behind: dropped
      {0.95, 2, 1, false, 1, 2},  // -1.05: kept
      {5.0, 2, 1, false, 3, 2},   // 3 frames ahead: written three times
      {3.05, 2, 1, false, 1, 2},  // 1.05 ahead: once
      {1.3, 2, 2, false, 0, 2},   // variable rate: -0.7 dropped
      {1.5, 2, 2, false, 1, 2},   // -0.5 kept
      {2.8, 2, 2, false, 1, 3},   // 0.8 ahead: position moves, written once
      {1.3, 2, -1, true, 0, 2},   // automatic on a variable-rate format behaves as 2
      {5.0, 2, -1, false, 3, 2},  // automatic on a constant-rate format behaves as 1
  };
  for (const Case& c : cases) {
    std::int64_t opts = c.opts;
    EXPECT_EQ(VideoSyncFrameCount(c.ipts, opts, c.method, c.vfr), c.frames)
        << c.ipts << " m" << c.method;
    EXPECT_EQ(opts, c.optsAfter) << c.ipts << " m" << c.method;
  }
}

// Feeds pictures of inputRate into an encoder of outputRate with method 1.
void runRates(double inputRate, double outputRate, int pictures, int& written, int& dropped,
              int& duplicated) {
  std::int64_t opts = 0;
  written = dropped = duplicated = 0;
  for (int i = 0; i < pictures; ++i) {
    // Picture position in output frame units; at 25 fps in and 12.5 fps out, picture i lies at i /
    // 2.
    const double ipts = i / inputRate * outputRate;
    const int frames = VideoSyncFrameCount(ipts, opts, 1, false);
    if (frames == 0) ++dropped;
    if (frames > 1) duplicated += frames - 1;
    written += frames;
    // The caller advances the output position by what was written, as the tests above expect
    // method 1 to leave it.
    opts += frames;
  }
}

TEST(VideoSync, HalvingTheRateDropsEverySecondPicture) {
  int written, dropped, duplicated;
  runRates(25, 12.5, 50, written, dropped, duplicated);
  EXPECT_NEAR(dropped, 25, 1);
  EXPECT_EQ(duplicated, 0);
  EXPECT_NEAR(written, 25, 1);
}

TEST(VideoSync, DoublingTheRateDuplicatesEveryPicture) {
  int written, dropped, duplicated;
  runRates(25, 50, 50, written, dropped, duplicated);
  EXPECT_EQ(dropped, 0);
  EXPECT_NEAR(duplicated, 49, 1);
  EXPECT_NEAR(written, 99, 1);
}

TEST(Volume, SixteenBitSamples) {
  // 256 is unity gain, so 512 doubles: 1000 becomes 2000, and results clamp to the 16-bit range
  // (30000 becomes 32767, -30000 becomes -32768). -1 stays -1 because (-256 + 128) >> 8 rounds
  // toward minus infinity.
  EXPECT_EQ(engine::ScaleSample(1000, 512), 2000);
  EXPECT_EQ(engine::ScaleSample(30000, 512), 32767);
  EXPECT_EQ(engine::ScaleSample(-30000, 512), -32768);
  EXPECT_EQ(engine::ScaleSample(100, 128), 50);
  EXPECT_EQ(engine::ScaleSample(101, 128), 51);  // rounded: (101 * 128 + 128) >> 8
  EXPECT_EQ(engine::ScaleSample(-1, 256), -1);
}

class AudioPipeline : public ::testing::Test {
 protected:
  // The libraries must be loaded before any media::lib call in the tests.
  void SetUp() override { ASSERT_TRUE(media::FFLoader().LoadLibs(media::EncoderLibraries)); }

  media::CodecContextPtr openEncoder(const char* name, int rate, int channels) {
    const AVCodec* codec = media::lib::avcodec_find_encoder_by_name(name);
    media::CodecContextPtr context(media::lib::avcodec_alloc_context3(codec));
    context->sample_rate = rate;
    // The encoder's first listed sample format is used; for aac the sink sees FLTP frames, so the
    // pipeline converts from S16.
    context->sample_fmt = codec->sample_fmts[0];
    media::lib::av_channel_layout_default(&context->ch_layout, channels);
    // A time base of 1/rate makes pts count samples, which the position checks below depend on.
    context->time_base = {1, rate};
    context->bit_rate = 64000;
    EXPECT_EQ(media::lib::avcodec_open2(context.get(), codec, nullptr), 0);
    return context;
  }

  // A decoded-like frame of 16-bit mono samples of the given value.
  media::FramePtr monoFrame(int samples, int rate, std::int16_t value) {
    media::FramePtr frame(media::lib::av_frame_alloc());
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = rate;
    frame->nb_samples = samples;
    media::lib::av_channel_layout_default(&frame->ch_layout, 1);
    // Alignment 0 lets the library choose; one S16 channel is then filled with the value.
    EXPECT_EQ(media::lib::av_frame_get_buffer(frame.get(), 0), 0);
    std::fill_n(reinterpret_cast<std::int16_t*>(frame->data[0]), samples, value);
    return frame;
  }

  struct Delivered {
    std::vector<std::int64_t> pts;
    std::vector<int> sizes;
    std::vector<float> firstSample;  // of channel 0, as float
    std::int64_t total = 0;
  };

  engine::TAudioPipeline::TFrameSink collect(Delivered& d) {
    // The sink keeps a reference to d, so d must outlive every call; only FLTP frames record a
    // first sample.
    return [&d](AVFrame* frame) {
      d.pts.push_back(frame->pts);
      d.sizes.push_back(frame->nb_samples);
      d.total += frame->nb_samples;
      if (frame->format == AV_SAMPLE_FMT_FLTP)
        d.firstSample.push_back(reinterpret_cast<float*>(frame->extended_data[0])[0]);
    };
  }
};

TEST_F(AudioPipeline, ResamplesAndCutsWholeEncoderFrames) {
  auto encoder = openEncoder("aac", 44100, 2);
  ASSERT_EQ(encoder->frame_size, 1024);
  AVChannelLayout mono{};
  media::lib::av_channel_layout_default(&mono, 1);
  engine::TAudioPipeline pipeline;
  engine::TAudioPipeline::TSettings settings;
  settings.SyncMethod = 1;  // positions run on from frame to frame
  // 22050 Hz mono S16 into a 44100 Hz stereo encoder, so resampling must be on.
  pipeline.Open(encoder.get(), 22050, mono, AV_SAMPLE_FMT_S16, settings);
  EXPECT_TRUE(pipeline.Resampling());
  Delivered d;
  bool atStart = true;
  for (int i = 0; i < 20; ++i) {
    auto frame = monoFrame(1000, 22050, 8000);
    // Input time advances by 1000 / 22050 s per frame, matching the samples sent.
    pipeline.Write(frame.get(), i * 1000 / 22050.0, atStart, collect(d), nullptr);
  }
  // Before Flush, each delivered frame is a whole 1024-sample encoder frame; any remainder stays
  // in the pipeline.
  for (int size : d.sizes)
    EXPECT_EQ(size, 1024);
  pipeline.Flush(collect(d));
  // 20000 samples at 22.05 kHz are 40000 at 44.1 kHz; the last frame is padded.
  EXPECT_NEAR(static_cast<double>(d.total), 40000, 1024);
  // With sync method 1, each frame's pts is the previous pts plus the previous size, and SyncOpts
  // is the position after the last frame.
  for (std::size_t i = 1; i < d.pts.size(); ++i)
    EXPECT_EQ(d.pts[i], d.pts[i - 1] + d.sizes[i - 1]);
  EXPECT_EQ(pipeline.SyncOpts(), d.pts.back() + d.sizes.back());
}

TEST_F(AudioPipeline, WithoutSyncMethodPositionsFollowTheInputTime) {
  auto encoder = openEncoder("aac", 44100, 1);
  AVChannelLayout mono{};
  media::lib::av_channel_layout_default(&mono, 1);
  engine::TAudioPipeline pipeline;
  // Default settings, with no sync method.
  pipeline.Open(encoder.get(), 44100, mono, AV_SAMPLE_FMT_S16, {});
  Delivered d;
  bool atStart = true;
  auto frame = monoFrame(1024, 44100, 100);
  pipeline.Write(frame.get(), 0.0, atStart, collect(d), nullptr);
  // A gap of 1 s in the input time moves the next frame's position by 1 s.
  pipeline.Write(frame.get(), 1.0, atStart, collect(d), nullptr);
  ASSERT_EQ(d.pts.size(), 2u);
  EXPECT_EQ(d.pts[0], 0);
  // 1.0 s at 44100 Hz is 44100 samples.
  EXPECT_EQ(d.pts[1], 44100);
  EXPECT_TRUE(atStart);  // untouched without a sync method
}

TEST_F(AudioPipeline, LateStartGetsSilencePrepended) {
  auto encoder = openEncoder("aac", 44100, 1);
  AVChannelLayout mono{};
  media::lib::av_channel_layout_default(&mono, 1);
  engine::TAudioPipeline pipeline;
  engine::TAudioPipeline::TSettings settings;
  settings.SyncMethod = 1;
  // Verbosity 3 lets the pipeline report the inserted silence through the log callback.
  settings.Verbosity = 3;
  pipeline.Open(encoder.get(), 44100, mono, AV_SAMPLE_FMT_S16, settings);
  Delivered d;
  std::vector<std::string> log;
  bool atStart = true;
  auto frame = monoFrame(4410, 44100, 16000);
  // The first frame claims to start at 0.3 s, so 0.3 * 44100 = 13230 samples of silence come
  // before it and atStart is cleared.
  pipeline.Write(frame.get(), 0.3, atStart, collect(d),
                 [&](const std::string& l) { log.push_back(l); });
  EXPECT_FALSE(atStart);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "adding 13230 audio samples of silence");
  pipeline.Flush(collect(d));
  // 0.3 s of silence and 0.1 s of tone.
  EXPECT_NEAR(static_cast<double>(d.total), 13230 + 4410, 1024);
  ASSERT_GE(d.firstSample.size(), 13u);
  EXPECT_EQ(d.firstSample[0], 0.0f);
  EXPECT_EQ(d.firstSample[12], 0.0f);                     // frame 12 starts at 12288 < 13230
  EXPECT_NEAR(d.firstSample[13], 16000 / 32768.0, 1e-3);  // frame 13 starts at 13312: tone
}

TEST_F(AudioPipeline, EarlySamplesAreDiscarded) {
  // pcm_s16le at the input's rate and format needs no resampling and takes frames of any size.
  auto encoder = openEncoder("pcm_s16le", 8000, 1);
  AVChannelLayout mono{};
  media::lib::av_channel_layout_default(&mono, 1);
  engine::TAudioPipeline pipeline;
  engine::TAudioPipeline::TSettings settings;
  settings.SyncMethod = 1;
  pipeline.Open(encoder.get(), 8000, mono, AV_SAMPLE_FMT_S16, settings);
  EXPECT_FALSE(pipeline.Resampling());
  Delivered d;
  bool atStart = true;
  auto first = monoFrame(800, 8000, 1);
  pipeline.Write(first.get(), 0.0, atStart, collect(d), nullptr);
  // The next packet claims to start at 0.05 s while 0.1 s were written: 400 samples overlap.
  auto second = monoFrame(800, 8000, 1);
  atStart = true;
  // The second frame claims 0.05 s, sample 400 at 8000 Hz, while 800 samples are already written.
  // Its first 400 samples are dropped and 400 are kept.
  pipeline.Write(second.get(), 0.05, atStart, collect(d), nullptr);
  EXPECT_FALSE(atStart);
  EXPECT_EQ(d.total, 800 + 400);
  // PCM takes whatever arrives: one frame per call.
  EXPECT_EQ(d.sizes, (std::vector<int>{800, 400}));
}

TEST_F(AudioPipeline, VolumeScalesEveryFormat) {
  auto s16 = monoFrame(4, 8000, 1000);
  // 512 doubles S16 samples: 1000 becomes 2000.
  engine::ApplyVolume(s16.get(), 512);
  EXPECT_EQ(reinterpret_cast<std::int16_t*>(s16->data[0])[3], 2000);
  media::FramePtr planar(media::lib::av_frame_alloc());
  planar->format = AV_SAMPLE_FMT_FLTP;
  planar->nb_samples = 2;
  media::lib::av_channel_layout_default(&planar->ch_layout, 2);
  ASSERT_EQ(media::lib::av_frame_get_buffer(planar.get(), 0), 0);
  for (int ch = 0; ch < 2; ++ch)
    for (int i = 0; i < 2; ++i)
      reinterpret_cast<float*>(planar->extended_data[ch])[i] = 0.5f;
  // 128 halves float planar samples in every channel: 0.5 becomes 0.25, checked on the second
  // channel's second sample.
  engine::ApplyVolume(planar.get(), 128);
  EXPECT_FLOAT_EQ(reinterpret_cast<float*>(planar->extended_data[1])[1], 0.25f);
}

}  // namespace
