// Device targets and their norm.
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TestMedia.h"

namespace {

using namespace engine;
using enginetest::EngineTest;
using enginetest::TTestTask;

// Reads an integer option and fails the test if it cannot be read; -1 is the starting value.
std::int64_t IntOption(void* context, const char* name) {
  std::int64_t value = -1;
  EXPECT_GE(media::lib::av_opt_get_int(context, name, 0, &value), 0) << name;
  return value;
}

class Target : public EngineTest {};

TEST_F(Target, PalDvdWithoutLookingAtFrameRates) {
  TTestTask task;
  // ac=1 set before the target is replaced by the target's 2 channels.
  task.SetOption("ac", "1");
  // Spaces around the target name are trimmed. The "pal-" prefix fixes the norm, so no frame rate
  // is consulted and the verbose "Assuming PAL" line never appears.
  task.SetOption("target", " pal-dvd ");
  const TOptionSettings& s = task.Settings();
  EXPECT_EQ(s.VideoCodecName, "mpeg2video");
  EXPECT_EQ(s.AudioCodecName, "ac3");
  EXPECT_EQ(s.FileFormat, "dvd");
  EXPECT_EQ(s.FrameWidth, 720);
  EXPECT_EQ(s.FrameHeight, 576);
  EXPECT_EQ(s.FrameRate.num, 25);
  EXPECT_EQ(s.FrameRate.den, 1);
  AVCodecContext* video = task.CodecOptionContext(skVideo);
  EXPECT_EQ(IntOption(video, "g"), 15);
  EXPECT_EQ(IntOption(video, "b"), 6000000);
  EXPECT_EQ(IntOption(video, "maxrate"), 9000000);
  EXPECT_EQ(IntOption(video, "minrate"), 0);
  // 1835008 is 224 * 1024 * 8.
  EXPECT_EQ(IntOption(video, "bufsize"), 1835008);
  EXPECT_EQ(IntOption(task.CodecOptionContext(skAudio), "b"), 448000);
  EXPECT_EQ(task.FormatOptionContext()->packet_size, 2048u);
  EXPECT_EQ(task.FormatPrivateOptions(), (TOptionLineList{{"muxrate", "10080000"}}));
  EXPECT_EQ(s.AudioSampleRate, 48000);
  EXPECT_EQ(s.AudioChannels, 2);
  EXPECT_NEAR(s.FrameAspectRatio, 16.0 / 9.0, 1e-6);
  // No aspect was given, so 16:9 is assumed and logged at info level.
  EXPECT_TRUE(logged(media::llInfo, "Assuming 16:9 for aspect ratio"));
  EXPECT_FALSE(logged(media::llVerbose, "Assuming PAL for target."));
}

TEST_F(Target, DvdTakesTheNormFromA25FpsInput) {
  TTestTask task;
  // Without a norm prefix, the 25 fps input decides PAL and the choice is logged at verbose level.
  enginetest::AddInput(task, testsupport::VideoAudio25Avi());
  task.SetOption("target", "dvd");
  EXPECT_TRUE(logged(media::llVerbose, "Assuming PAL for target."));
  EXPECT_EQ(task.Settings().FrameHeight, 576);
  // The input's own aspect ratio counts as set.
  EXPECT_FALSE(logged(media::llInfo, "Assuming 16:9 for aspect ratio"));
}

TEST_F(Target, DvdFromANtscInputAndQuietVerbosity) {
  TTestTask task;
  enginetest::AddInput(task, testsupport::Video2997Mp4());
  // Verbosity 0 hides the verbose line, although the 29.97 fps input still selects NTSC: 480
  // lines, 30000/1001 and GOP 18.
  task.SetOption("v", "0");
  task.SetOption("target", "dvd");
  EXPECT_EQ(task.Settings().FrameHeight, 480);
  EXPECT_EQ(task.Settings().FrameRate.num, 30000);
  EXPECT_EQ(task.Settings().FrameRate.den, 1001);
  EXPECT_EQ(IntOption(task.CodecOptionContext(skVideo), "g"), 18);
  EXPECT_FALSE(logged(media::llVerbose, "Assuming NTSC for target."));
}

// An audio-only input gives no frame rate to choose a norm from. The target fails and leaves the
// video codec name unset.
TEST_F(Target, DvdWithoutVideoInputFails) {
  TTestTask task;
  enginetest::AddInput(task, testsupport::AudioWav());
  try {
    task.SetOption("target", "dvd");
    FAIL() << "accepted";
  } catch (const FFmpegException& e) {
    EXPECT_STREQ(e.what(), "frame_rate is invalid.");
  }
  EXPECT_TRUE(task.Settings().VideoCodecName.empty());
}

TEST_F(Target, UnknownRateFallsBackToTheGivenNorm) {
  TTestTask ntsc;
  // 50 fps matches neither norm, so the fallback decides.
  ntsc.SetOption("r", "50");
  ntsc.SetOption("target", "vcd");  // the option's fallback is NTSC
  EXPECT_EQ(ntsc.Settings().FrameHeight, 240);
  EXPECT_TRUE(logged(media::llVerbose, "Assuming NTSC for target."));

  TTestTask pal;
  pal.SetOption("r", "50");
  TOutputOptions output;
  // Target 1 turns the target on and NormType picks the fallback norm: 1 gives PAL, 288 lines for
  // VCD, and 0 gives NTSC, 240 lines.
  output.Target = 1;
  output.TargetType = 7;  // other values mean auto
  output.NormType = 1;
  pal.ApplyOutputOptions(output, "a.mpg");
  EXPECT_EQ(pal.Settings().FrameHeight, 288);
  output.NormType = 0;
  TTestTask other;
  other.SetOption("r", "50");
  other.ApplyOutputOptions(output, "a.mpg");
  EXPECT_EQ(other.Settings().FrameHeight, 240);
}

TEST_F(Target, RecordTargetVcdPal) {
  TTestTask task;
  TOutputOptions output;
  output.Target = 1;
  // TargetType 1 gives VCD in its PAL form here, with no input or rate: 352x288 at 25 fps.
  output.TargetType = 1;
  task.ApplyOutputOptions(output, "a.mpg");
  const TOptionSettings& s = task.Settings();
  EXPECT_EQ(s.FrameWidth, 352);
  EXPECT_EQ(s.FrameHeight, 288);
  EXPECT_EQ(s.FrameRate.num, 25);
  EXPECT_EQ(s.FrameRate.den, 1);
  EXPECT_EQ(IntOption(task.CodecOptionContext(skVideo), "g"), 15);
  EXPECT_EQ(IntOption(task.CodecOptionContext(skVideo), "minrate"), 1150000);
  EXPECT_EQ(IntOption(task.CodecOptionContext(skAudio), "b"), 224000);
  // Exact float comparison holds because the stored value and the literal are the same float.
  EXPECT_EQ(s.MuxPreload, 0.44f);
  EXPECT_EQ(s.VideoCodecName, "mpeg1video");
  EXPECT_EQ(s.AudioCodecName, "mp2");
  EXPECT_EQ(s.FileFormat, "vcd");
  EXPECT_EQ(task.FormatOptionContext()->packet_size, 2324u);
  EXPECT_EQ(task.FormatPrivateOptions(), (TOptionLineList{{"muxrate", "1411200"}}));
  EXPECT_NEAR(s.FrameAspectRatio, 4.0 / 3.0, 1e-6);
  EXPECT_TRUE(logged(media::llInfo, "Assuming 4:3 for aspect ratio"));
}

TEST_F(Target, SvcdFilmAndDv) {
  TTestTask svcd;
  svcd.SetOption("ac", "1");
  // The explicit 16:9 is kept, so no aspect line is logged; ac=1 is again raised to 2.
  svcd.SetOption("aspect", "16:9");
  svcd.SetOption("target", "ntsc-svcd");
  EXPECT_EQ(svcd.Settings().FrameWidth, 480);
  EXPECT_EQ(svcd.Settings().FrameHeight, 480);
  EXPECT_EQ(svcd.Settings().AudioChannels, 2);
  EXPECT_NEAR(svcd.Settings().FrameAspectRatio, 16.0 / 9.0, 1e-6);
  EXPECT_FALSE(logged(media::llInfo, "Assuming 4:3 for aspect ratio"));
  // "+scan_offset" is now an option of the MPEG-2 encoder itself.
  EXPECT_EQ(svcd.EncoderPrivateOptions(skVideo), (TOptionLineList{{"scan_offset", "1"}}));

  TTestTask film;
  film.SetOption("target", "film-vcd");
  EXPECT_EQ(film.Settings().FrameRate.num, 24000);
  EXPECT_EQ(film.Settings().FrameRate.den, 1001);
  EXPECT_EQ(film.Settings().FrameHeight, 240);
  // film-vcd runs at 24000/1001 with NTSC's 240 lines and GOP 18.
  EXPECT_EQ(IntOption(film.CodecOptionContext(skVideo), "g"), 18);

  struct TDv {
    const char* target;
    AVPixelFormat format;
    int height;
  };
  // DV targets set the pixel format, height, dv container and 48 kHz, but leave the requested
  // mpeg4 codec in place. pal-dv uses 4:2:0, ntsc-dv 4:1:1 and pal-dv50 4:2:2.
  for (const TDv& c :
       {TDv{"pal-dv", AV_PIX_FMT_YUV420P, 576}, TDv{"ntsc-dv", AV_PIX_FMT_YUV411P, 480},
        TDv{"pal-dv50", AV_PIX_FMT_YUV422P, 576}}) {
    TTestTask dv;
    dv.SetOption("vcodec", "mpeg4");
    dv.SetOption("target", c.target);
    EXPECT_EQ(dv.Settings().FramePixFmt, c.format) << c.target;
    EXPECT_EQ(dv.Settings().FrameHeight, c.height) << c.target;
    EXPECT_EQ(dv.Settings().FileFormat, "dv");
    EXPECT_EQ(dv.Settings().VideoCodecName, "mpeg4");  // codecs unchanged
    EXPECT_EQ(dv.Settings().AudioSampleRate, 48000);
  }
}

}  // namespace
