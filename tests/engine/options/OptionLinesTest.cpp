// Option lines and the order in which a task applies an input's and an
// output's options.
#include <ctime>

#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TestMedia.h"

namespace {

using namespace engine;
using enginetest::EngineTest;
using enginetest::TTestTask;

// Reads the video context's "b" option; the value starts at 0 before the read.
std::int64_t VideoBitRate(TCustomFFmpeg& task) {
  std::int64_t value = 0;
  media::lib::av_opt_get_int(task.CodecOptionContext(skVideo), "b", 0, &value);
  return value;
}

class OptionLines : public EngineTest {};

TEST_F(OptionLines, LineBreaksCrlfMarkersAndLowerCaseNames) {
  TTestTask task;
  // The whole text is trimmed first, so the leading blanks and line break vanish and " an" becomes
  // "an". Lines then split at CRLF, lone CR, LF and "<CRLF>", names are lowercased ("AR", "Vol"),
  // empty lines are skipped, and a name without "=" acts as a switch.
  task.ApplyOptionLines("  \r\n an\r\nAR=22050\rac=1<CRLF>Vol=300\n\n", true);
  const TOptionSettings& s = task.Settings();
  EXPECT_TRUE(s.AudioDisable);
  EXPECT_EQ(s.AudioSampleRate, 22050);
  EXPECT_EQ(s.AudioChannels, 1);
  EXPECT_EQ(s.AudioVolume, 300);

  // Later lines override earlier ones: "an=0" clears what the bare "an" just set.
  task.ApplyOptionLines("an<CRLF>an=0", true);
  EXPECT_FALSE(task.Settings().AudioDisable);
  task.ApplyOptionLines("an", true);
  EXPECT_TRUE(task.Settings().AudioDisable);

  // Names are not trimmed: " ac" is no option of the table and goes to the
  // library, which does not know it either.
  task.ApplyOptionLines("ar=8000\n ac=2", true);
  EXPECT_EQ(task.Settings().AudioSampleRate, 8000);
  // The untrimmed " ac" line is passed over without an exception, so the channels stay at 1.
  EXPECT_EQ(task.Settings().AudioChannels, 1);
  // Values keep everything after the first "=", blanks included: the text
  // is trimmed before "<CRLF>" becomes a line break.
  task.ApplyOptionLines("metadata=comment=a=b <CRLF>", true);
  // The value "comment=a=b " is split once more at its first "=", so the stored pair's value is
  // "a=b " with its trailing blank.
  EXPECT_EQ(task.Settings().Metadata.back().second, "a=b ");
}

TEST_F(OptionLines, SkippedAndCodecOnlyLines) {
  TTestTask task;
  // Stream-adding lines, presets and filter lines are ignored here: no filters are stored and no
  // new streams are created.
  task.ApplyOptionLines(
      "newaudio<CRLF>newvideo<CRLF>newsubtitle<CRLF>apre=x<CRLF>vpre=y<CRLF>spre=z<CRLF>"
      "vfilters=hflip<CRLF>vf=vflip",
      true);
  EXPECT_TRUE(task.Settings().VFilters.empty());
  EXPECT_TRUE(task.newStreams.empty());

  // With false, the codec and frame size lines are skipped; the call with true below applies the
  // same text.
  task.ApplyOptionLines("vcodec=mpeg4<CRLF>acodec=mp2<CRLF>scodec=mov_text<CRLF>s=320x240", false);
  EXPECT_TRUE(task.Settings().VideoCodecName.empty());
  EXPECT_TRUE(task.Settings().AudioCodecName.empty());
  EXPECT_TRUE(task.Settings().SubtitleCodecName.empty());
  EXPECT_EQ(task.Settings().FrameWidth, 0);

  task.ApplyOptionLines("vcodec=mpeg4<CRLF>acodec=mp2<CRLF>scodec=mov_text<CRLF>s=320x240", true);
  EXPECT_EQ(task.Settings().VideoCodecName, "mpeg4");
  EXPECT_EQ(task.Settings().AudioCodecName, "mp2");
  EXPECT_EQ(task.Settings().SubtitleCodecName, "mov_text");
  EXPECT_EQ(task.Settings().FrameWidth, 320);
}

TEST_F(OptionLines, AFailedLineStopsTheRest) {
  TTestTask task;
  // Lines apply one at a time: "ar" is kept, the bad "vol" leaves its default of 256, and "ac"
  // after it never runs, so it stays at the default of 2.
  EXPECT_THROW(task.ApplyOptionLines("ar=22050<CRLF>vol=abc<CRLF>ac=1", true), EConvertError);
  EXPECT_EQ(task.Settings().AudioSampleRate, 22050);
  EXPECT_EQ(task.Settings().AudioVolume, 256);
  EXPECT_EQ(task.Settings().AudioChannels, 2);
  // "padtop" throws a different exception, with the same effect: "ac" before it applies, and "ar"
  // after it does not.
  EXPECT_THROW(task.ApplyOptionLines("ac=1\npadtop=8\nar=8000", true), FFmpegException);
  EXPECT_EQ(task.Settings().AudioChannels, 1);
  EXPECT_EQ(task.Settings().AudioSampleRate, 22050);
}

TEST_F(OptionLines, InputOptionsInTheirOrder) {
  TTestTask task;
  TInputOptions input;
  InitInputOptions(input);
  input.ExtOptions = "vcodec=mpeg4<CRLF>b=400000<CRLF>f=mp4<CRLF>ss=1<CRLF>programid=7";
  input.FileFormat = "avi";
  input.StartTime = 5000000;
  input.ProgramID = 2;
  // Record fields are applied after the lines: "avi", 5000000 and 2 override the lines' f=mp4,
  // ss=1 and programid=7.
  task.ApplyInputOptions(input);
  EXPECT_EQ(task.Settings().VideoCodecName, "mpeg4");
  EXPECT_EQ(VideoBitRate(task), 400000);
  EXPECT_EQ(task.Settings().FileFormat, "avi");
  EXPECT_EQ(task.Settings().StartTime, 5000000);
  EXPECT_EQ(task.Settings().OptProgramID, 2);

  // Fields at their defaults leave what the lines set.
  TTestTask other;
  input.FileFormat.clear();
  input.StartTime = media::kNoPtsValue;
  input.ProgramID = -1;
  // An empty format, kNoPtsValue and -1 count as unset, so the lines' values remain; ss=1 is
  // stored as 1000000 microseconds.
  other.ApplyInputOptions(input);
  EXPECT_EQ(other.Settings().FileFormat, "mp4");
  EXPECT_EQ(other.Settings().StartTime, 1000000);
  EXPECT_EQ(other.Settings().OptProgramID, 7);
}

TEST_F(OptionLines, OutputCodecNamesComeFromThePendingList) {
  TTestTask task;
  TOutputOptions output;
  output.ExtOptions = "vcodec=mpeg4<CRLF>b=400000";
  // When the record has no file name, the name passed in is used. Each codec line is also kept in
  // the pending list and as the "def_vcodec" default.
  const TPendingOutput pending = task.ApplyOutputOptions(output, "out.avi");
  EXPECT_EQ(task.Settings().VideoCodecName, "mpeg4");
  EXPECT_EQ(VideoBitRate(task), 400000);
  EXPECT_EQ(pending.Options.FileName, "out.avi");
  EXPECT_EQ(pending.Defaults.at("def_vcodec"), "mpeg4");
  ASSERT_EQ(pending.Pending.size(), 1u);
  EXPECT_EQ(pending.Pending[0], TOptionLine("vcodec", "mpeg4"));

  // The record's own codec wins over the lines.
  TTestTask recordWins;
  output.VideoCodec = "libx264";
  output.FileName = "given.mp4";
  // The record's VideoCodec and FileName override the line and the argument.
  const TPendingOutput second = recordWins.ApplyOutputOptions(output, "out.avi");
  EXPECT_EQ(recordWins.Settings().VideoCodecName, "libx264");
  EXPECT_EQ(second.Options.FileName, "given.mp4");
}

TEST_F(OptionLines, RecordFieldsAfterLinesAndFrameSizeLast) {
  TTestTask task;
  TOutputOptions output;
  output.ExtOptions =
      "ar=22050<CRLF>vol=100<CRLF>metadata=title=X<CRLF>s=640x480<CRLF>vfilters=hflip<CRLF>"
      "r=30<CRLF>async=1";
  output.AudioSampleRate = 48000;
  output.FrameSize = "320x240";
  output.Title = "Y";
  output.Year = 2024;
  output.FrameRate = "25";
  output.AudioBitrate = 96000;
  output.VideoBitrate = 500000;
  output.GroupPictureSize = 12;
  output.PacketSize = 4096;
  output.MuxRate = 1000000;
  output.MuxPreload = 0.25f;
  output.AudioLanguage = "eng";
  output.VideoTag = "DX50";
  output.StartTime = 2000000;
  output.Duration = 3000000;
  output.CustomHook = true;
  // Trace: ar=22050 becomes 48000 and s=640x480 becomes 320x240 from the record. Title X from the
  // lines comes first, then the record's year and title. The packet size goes to the format
  // context, the mux rate to the format's private options as text, and the duration to both
  // RecordingTime and TotalDuration.
  task.ApplyOutputOptions(output, "out.mpg");
  const TOptionSettings& s = task.Settings();
  EXPECT_EQ(s.AudioSampleRate, 48000);
  EXPECT_EQ(s.AudioVolume, 100);     // AudioVolume -1 leaves the line's value
  EXPECT_EQ(s.AudioSyncMethod, -1);  // always copied from the record
  EXPECT_EQ(s.FrameRate.num, 25);
  EXPECT_EQ(s.FrameWidth, 320);
  EXPECT_EQ(s.FrameHeight, 240);
  EXPECT_EQ(s.VFilters, "hflip");
  EXPECT_EQ(s.AudioLanguage, "eng");
  EXPECT_NE(s.VideoCodecTag, 0u);
  EXPECT_EQ(s.StartTime, 2000000);
  EXPECT_EQ(s.RecordingTime, 3000000);
  EXPECT_EQ(task.TotalDuration(), 3000000);
  EXPECT_EQ(s.MuxPreload, 0.25f);
  const std::vector<std::pair<std::string, std::string>> metadata = {
      {"title", "X"}, {"year", "2024"}, {"title", "Y"}};
  EXPECT_EQ(s.Metadata, metadata);
  std::int64_t value = 0;
  media::lib::av_opt_get_int(task.CodecOptionContext(skAudio), "b", 0, &value);
  EXPECT_EQ(value, 96000);
  // The record's video bit rate and GOP size reach the video context.
  EXPECT_EQ(VideoBitRate(task), 500000);
  media::lib::av_opt_get_int(task.CodecOptionContext(skVideo), "g", 0, &value);
  EXPECT_EQ(value, 12);
  EXPECT_EQ(task.FormatOptionContext()->packet_size, 4096u);
  EXPECT_EQ(task.FormatPrivateOptions(), (TOptionLineList{{"muxrate", "1000000"}}));
  EXPECT_TRUE(task.CustomHookRequested());
}

TEST_F(OptionLines, RecordTimestamp) {
  TTestTask task;
  TOutputOptions output;
  output.Timestamp = -1.0;
  task.ApplyOutputOptions(output, "a.mp4");
  // A negative timestamp leaves the recording time at 0.
  EXPECT_EQ(task.Settings().RecordingTimestamp, 0);
  output.Timestamp = 0.0;
  // The current time is taken before the call, so the stored value must fall between this and the
  // time after the call.
  const std::int64_t before = std::time(nullptr);
  task.ApplyOutputOptions(output, "a.mp4");
  EXPECT_GE(task.Settings().RecordingTimestamp, before);
  EXPECT_LE(task.Settings().RecordingTimestamp, std::time(nullptr));
  output.Timestamp = 40000.25;  // a local date-time
  task.ApplyOutputOptions(output, "a.mp4");
  EXPECT_EQ(task.Settings().RecordingTimestamp, DateTimeToUnixTime(40000.25));
}

TEST_F(OptionLines, AFailedRecordFieldLeavesTheFieldsBeforeIt) {
  TTestTask task;
  TOutputOptions output;
  output.AudioChannels = 1;
  output.AudioTag = "toolong";
  output.FrameRate = "25";
  // The four-letter tag check fails on "toolong"; AudioChannels, applied before it, stays at 1,
  // and the frame rate, applied after it, is never set.
  EXPECT_THROW(task.ApplyOutputOptions(output, "a.mp4"), EAssertionFailed);
  EXPECT_EQ(task.Settings().AudioChannels, 1);
  EXPECT_EQ(task.Settings().FrameRate.den, 0);
}

TEST_F(OptionLines, PresetsFromTheRecordAndTheLines) {
  TTestTask task;
  TOutputOptions output;
  output.VideoCodec = "libx264";
  output.VideoPreset = "fast";
  output.ExtOptions = "vpre=hq";  // the record's preset wins as the default
  task.ApplyOutputOptions(output, "a.mp4");
  const TOptionLineList& privateOptions = task.EncoderPrivateOptions(skVideo);
  // The libx264 private options contain motion-est=hex, which comes from the record's "fast"
  // preset rather than the line's "hq".
  EXPECT_NE(
      std::find(privateOptions.begin(), privateOptions.end(), TOptionLine("motion-est", "hex")),
      privateOptions.end());
}

TEST_F(OptionLines, NewAudioTakesTheNextPendingCodec) {
  struct TCase {
    std::string recordCodec;
    std::vector<std::string> expected;  // main stream codec, then one per newaudio
  };
  // Each newaudio takes the acodec line pending before it; the third has none, so it gets the main
  // stream's codec, which is the record's codec when one is given.
  const TCase cases[] = {{"", {"mp2", "mp2", "libmp3lame", "mp2"}},
                         {"aac", {"aac", "mp2", "libmp3lame", "aac"}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.recordCodec);
    TTestTask task;
    TOutputOptions output;
    output.AudioCodec = c.recordCodec;
    output.ExtOptions =
        "acodec=mp2<CRLF>newaudio<CRLF>acodec=libmp3lame<CRLF>newaudio<CRLF>newaudio";
    TPendingOutput pending = task.ApplyOutputOptions(output, "out.mkv");
    EXPECT_EQ(task.Settings().AudioCodecName, c.expected[0]);
    // One opened output is assumed, so every replayed stream reports output index 0.
    task.outputs = 1;
    task.ReplayNewStreamLines(pending);
    ASSERT_EQ(task.newStreams.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(task.newStreams[i].Kind, skAudio);
      EXPECT_EQ(task.newStreams[i].OutputIndex, 0);
      EXPECT_EQ(task.newStreams[i].CodecName, c.expected[i + 1]);
    }
  }
}

TEST_F(OptionLines, SetOutputFileReplaysNewStreamsAfterOpening) {
  TTestTask task;
  TOutputOptions output;
  output.VideoCodec = "libx264";
  output.FrameSize = "160x120";
  output.ExtOptions =
      "vcodec=copy<CRLF>s=80x60<CRLF>vf=hflip<CRLF>newvideo<CRLF>scodec=mov_text<CRLF>"
      "newsubtitle";
  // vcodec=copy is consumed by newvideo as a stream copy, while the main codec stays the record's
  // libx264. The frame size ends at the line's 80x60, not the record's 160x120.
  EXPECT_EQ(task.SetOutputFile("out.mkv", &output), 1);
  EXPECT_EQ(task.openedNames, std::vector<std::string>{"out.mkv"});
  ASSERT_EQ(task.newStreams.size(), 2u);
  EXPECT_EQ(task.newStreams[0].Kind, skVideo);
  EXPECT_TRUE(task.newStreams[0].StreamCopy);
  EXPECT_EQ(task.newStreams[1].Kind, skSubtitle);
  EXPECT_EQ(task.newStreams[1].CodecName, "mov_text");
  EXPECT_EQ(task.Settings().FrameWidth, 80);
  EXPECT_EQ(task.Settings().VFilters, "hflip");

  // Without a record the output is opened as it stands.
  EXPECT_EQ(task.SetOutputFile("second.mkv", nullptr), 2);
  EXPECT_EQ(task.newStreams.size(), 2u);
}

class Crop : public EngineTest {};

TEST_F(Crop, MarginsAgainstTheInputFrameSize) {
  TTestTask task;
  // Cropping needs a known input frame size, so it throws before any input exists.
  EXPECT_THROW(task.SetOption("croptop", "10"), FFmpegException);
  enginetest::AddInput(task, testsupport::VideoAudio25Avi());  // 176x144
  ASSERT_EQ(task.Settings().FrameHeight, 144);
  task.SetOption("croptop", "10");
  EXPECT_EQ(task.Settings().FrameTopBand, 10);
  EXPECT_EQ(task.Settings().FrameHeight, 134);
  EXPECT_TRUE(logged(media::llWarning, "CropTop is deprecated in favor of the crop avfilter"));
  task.SetOption("cropbottom", "0");
  // A negative margin leaves the band at 0.
  task.SetOption("cropbottom", "-5");
  EXPECT_EQ(task.Settings().FrameBottomBand, 0);
  // A bottom margin equal to the remaining height of 134 is refused.
  EXPECT_THROW(task.SetOption("cropbottom", "134"), FFmpegException);
  task.SetOption("cropleft", "16");
  task.SetOption("cropright", "8");
  // 176 - 16 - 8 = 152.
  EXPECT_EQ(task.Settings().FrameWidth, 152);

  // An output's margins are subtracted first; its frame size applies to the
  // cropped picture.
  TTestTask outputTask;
  enginetest::AddInput(outputTask, testsupport::VideoAudio25Avi());
  TOutputOptions output;
  output.CropTop = 10;
  output.CropLeft = 8;
  output.FrameSize = "88x72";
  // The margins are taken from the input's 176x144 first; 88x72 then sets the size of the cropped
  // picture.
  outputTask.ApplyOutputOptions(output, "a.mp4");
  EXPECT_EQ(outputTask.Settings().FrameTopBand, 10);
  EXPECT_EQ(outputTask.Settings().FrameLeftBand, 8);
  EXPECT_EQ(outputTask.Settings().FrameWidth, 88);
  EXPECT_EQ(outputTask.Settings().FrameHeight, 72);
}

TEST_F(Crop, InputStreamSettingsAreTaken) {
  TTestTask task;
  enginetest::AddInput(task, testsupport::VideoAudio25Avi());
  const TOptionSettings& s = task.Settings();
  EXPECT_EQ(s.FrameWidth, 176);
  EXPECT_EQ(s.FrameRate.num, 25);
  EXPECT_EQ(s.FrameRate.den, 1);
  EXPECT_EQ(s.AudioSampleRate, 44100);
  EXPECT_EQ(s.AudioChannels, 2);
  EXPECT_NEAR(s.FrameAspectRatio, 176.0 / 144.0, 1e-4);
  EXPECT_EQ(task.InputFileCount(), 1);
  EXPECT_GT(task.TotalDuration(), 1900000);
  // "itsscale" addresses the next input.
  task.SetOption("itsscale", "1:3");
  EXPECT_EQ(s.InputFilesTSScale[1][1], 3.0);
  EXPECT_EQ(s.InputFilesTSScale[0][1], 0.0);
}

}  // namespace
