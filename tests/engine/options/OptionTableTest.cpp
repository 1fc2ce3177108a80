// The option table: what each option name sets, and the exact failure of
// bad values.
#include <cmath>
#include <functional>

#include "engine/FFmpegUtils.h"
#include "platform/Paths.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

using namespace engine;
using enginetest::EngineTest;
using enginetest::TTestTask;

// Reads an integer from the task's video codec option context through the library's av_opt_get_int
// with no search flags. A negative return fails the test, labelled with the option name, and the
// function then returns 0.
std::int64_t VideoOption(TCustomFFmpeg& task, const char* name) {
  std::int64_t value = 0;
  EXPECT_GE(media::lib::av_opt_get_int(task.CodecOptionContext(skVideo), name, 0, &value), 0)
      << name;
  return value;
}

// One row of the settings table. Before holds option lines that are applied first, in order, so a
// row can check how a later use of the same name overrides or clears an earlier one. Check
// receives the task after Name=Value is applied and returns whether the expected setting is
// present.
struct TSettingCase {
  TOptionLineList Before;  // options applied first
  std::string Name;
  std::string Value;
  std::function<bool(TTestTask&)> Check;
};

// Empty fixture over EngineTest; the log helpers logged, logLines and clearLog used below come
// from that base.
class OptionTable : public EngineTest {};

TEST_F(OptionTable, EachOptionSetsItsSetting) {
  // Each row runs on a fresh task. Some flags, such as copyts, xerror, keep_cover and dump, are
  // expected to be set whatever their text, even "0" or an empty value. In contrast, "hex" and
  // "an" given "0" after an earlier use are expected to clear their flag. The last row shows that
  // an unknown name is accepted without a throw and records no option names.
  const TSettingCase cases[] = {
      {{}, "f", "avi", [](TTestTask& t) { return t.Settings().FileFormat == "avi"; }},
      {{},
       "map",
       "1.2",
       [](TTestTask& t) {
         // "1.2" gives file 1, stream 2. With no sync part in the text, the sync file and stream
         // are expected to copy the same pair.
         const TStreamMap& m = t.Settings().StreamMaps.at(0);
         return m.FileIndex == 1 && m.StreamIndex == 2 && m.SyncFileIndex == 1 &&
                m.SyncStreamIndex == 2;
       }},
      {{},
       "map",
       "0x1:3:2.0",
       [](TTestTask& t) {
         // The file index is written in hexadecimal notation and is expected to read as 1, with
         // stream 3. The text after the second colon, "2.0", gives sync file 2 and sync stream 0.
         const TStreamMap& m = t.Settings().StreamMaps.at(0);
         return m.FileIndex == 1 && m.StreamIndex == 3 && m.SyncFileIndex == 2 &&
                m.SyncStreamIndex == 0;
       }},
      {{},
       "map_meta_data",
       "1:0",
       [](TTestTask& t) {
         // The output file comes first in the value and the input file second, so "1:0" maps
         // output 1 from input 0.
         return t.Settings().MetaDataMaps.at(0).OutFile == 1 &&
                t.Settings().MetaDataMaps.at(0).InFile == 0;
       }},
      {{}, "keep_cover", "1", [](TTestTask& t) { return t.Settings().KeepAttachedPictures; }},
      {{},
       "t",
       "1:00",
       [](TTestTask& t) {
         // Minute:second text "1:00" is 60 seconds, stored in microseconds as 60 × 1000000 =
         // 60000000. TotalDuration is expected to follow the recording time. By the same scale,
         // "ss" 2.5 gives 2500000 and "itsoffset" -1 gives -1000000.
         return t.Settings().RecordingTime == 60000000 && t.TotalDuration() == 60000000;
       }},
      {{}, "ss", "2.5", [](TTestTask& t) { return t.Settings().StartTime == 2500000; }},
      {{}, "itsoffset", "-1", [](TTestTask& t) { return t.Settings().InputTSOffset == -1000000; }},
      {{},
       "timestamp",
       "2020-01-01T00:00:01Z",
       [](TTestTask& t) { return t.Settings().RecordingTimestamp == 1577836801; }},
      {{},
       "fs",
       "5000000000",
       [](TTestTask& t) { return t.Settings().LimitFileSize == 5000000000; }},
      {{},
       "itsscale",
       "0:2",
       [](TTestTask& t) { return t.Settings().InputFilesTSScale[0][0] == 2.0; }},
      {{},
       "itsscale",
       "19:0.5",
       [](TTestTask& t) { return t.Settings().InputFilesTSScale[0][19] == 0.5; }},
      {{},
       "metadata",
       "title=A=B",
       [](TTestTask& t) {
         // Only the first '=' separates key from value, so "title=A=B" stores the single pair
         // title / "A=B".
         return t.Settings().Metadata ==
                std::vector<std::pair<std::string, std::string>>{{"title", "A=B"}};
       }},
      {{}, "dframes", "5", [](TTestTask& t) { return t.Settings().MaxFrames[skData] == 5; }},
      {{}, "vframes", "10", [](TTestTask& t) { return t.Settings().MaxFrames[skVideo] == 10; }},
      {{}, "aframes", "4", [](TTestTask& t) { return t.Settings().MaxFrames[skAudio] == 4; }},
      {{}, "dump", "", [](TTestTask& t) { return t.Settings().DoPktDump; }},
      {{{"hex", "1"}}, "hex", "0", [](TTestTask& t) { return !t.Settings().DoHexDump; }},
      {{}, "re", "yes", [](TTestTask& t) { return t.Settings().RateEmu; }},
      {{}, "loop_input", "1", [](TTestTask& t) { return t.Settings().LoopInput; }},
      {{}, "loop_output", "3", [](TTestTask& t) { return t.Settings().LoopOutput == 3; }},
      {{}, "v", "2", [](TTestTask& t) { return t.Settings().Verbose == 2; }},
      {{}, "threads", "2", [](TTestTask& t) { return t.Settings().ThreadCount == 2; }},
      {{{"threads", "3"}},
       "threads",
       "auto",
       [](TTestTask& t) { return t.Settings().ThreadCount == 0; }},
      {{}, "vsync", "2", [](TTestTask& t) { return t.Settings().VideoSyncMethod == 2; }},
      {{}, "async", "1", [](TTestTask& t) { return t.Settings().AudioSyncMethod == 1; }},
      {{},
       "adrift_threshold",
       "0.5",
       [](TTestTask& t) { return t.Settings().AudioDriftThreshold == 0.5f; }},
      {{}, "vglobal", "1", [](TTestTask& t) { return t.Settings().VideoGlobalHeader == 1; }},
      {{}, "copyts", "0", [](TTestTask& t) { return t.Settings().CopyTS; }},
      {{}, "shortest", "1", [](TTestTask& t) { return t.Settings().OptShortest; }},
      {{},
       "dts_delta_threshold",
       "2.5",
       [](TTestTask& t) { return t.Settings().DtsDeltaThreshold == 2.5f; }},
      {{}, "programid", "3", [](TTestTask& t) { return t.Settings().OptProgramID == 3; }},
      {{}, "xerror", "0", [](TTestTask& t) { return t.Settings().ExitOnError; }},
      {{}, "copyinkf", "1", [](TTestTask& t) { return t.Settings().CopyInitialNonKeyframes == 1; }},
      {{}, "b", "400000", [](TTestTask& t) { return VideoOption(t, "b") == 400000; }},
      {{},
       "vb",
       "300000",
       [](TTestTask& t) {
         // "vb" writes "b" in the video codec context only. The audio context is read directly and
         // must not hold 300000, which shows the two contexts are set apart.
         std::int64_t audio = 0;
         media::lib::av_opt_get_int(t.CodecOptionContext(skAudio), "b", 0, &audio);
         return VideoOption(t, "b") == 300000 && audio != 300000;
       }},
      {{},
       "r",
       "30000/1001",
       [](TTestTask& t) {
         // A ratio is kept as numerator and denominator without rounding. The next row shows that
         // the named rate "pal" is expected to give 25/1.
         return t.Settings().FrameRate.num == 30000 && t.Settings().FrameRate.den == 1001;
       }},
      {{},
       "r",
       "pal",
       [](TTestTask& t) {
         return t.Settings().FrameRate.num == 25 && t.Settings().FrameRate.den == 1;
       }},
      {{},
       "s",
       "320x240",
       [](TTestTask& t) {
         return t.Settings().FrameWidth == 320 && t.Settings().FrameHeight == 240;
       }},
      {{},
       "s",
       "vga",
       [](TTestTask& t) {
         // A named size such as "vga" is expected to expand to its width and height, here 640 by
         // 480.
         return t.Settings().FrameWidth == 640 && t.Settings().FrameHeight == 480;
       }},
      {{{"s", "qcif"}},
       "s",
       "",
       [](TTestTask& t) {
         // An empty size after "qcif" is expected to leave 176x144 in place, so an empty value
         // keeps the earlier size.
         return t.Settings().FrameWidth == 176 && t.Settings().FrameHeight == 144;
       }},
      {{},
       "aspect",
       "16:9",
       [](TTestTask& t) { return std::fabs(t.Settings().FrameAspectRatio - 16.0f / 9.0f) < 1e-6; }},
      {{}, "aspect", "1.5", [](TTestTask& t) { return t.Settings().FrameAspectRatio == 1.5f; }},
      {{},
       "pix_fmt",
       "yuv422p",
       [](TTestTask& t) { return t.Settings().FramePixFmt == AV_PIX_FMT_YUV422P; }},
      {{}, "intra", "1", [](TTestTask& t) { return t.Settings().IntraOnly; }},
      {{}, "vn", "", [](TTestTask& t) { return t.Settings().VideoDisable; }},
      {{}, "vdt", "2", [](TTestTask& t) { return t.Settings().VideoDiscard == 2; }},
      {{}, "qscale", "255", [](TTestTask& t) { return t.Settings().VideoQScale == 255.0f; }},
      {{},
       "rc_override",
       "0,100,2",
       [](TTestTask& t) { return t.Settings().VideoRCOverride == "0,100,2"; }},
      {{{"vcodec", "copy"}},
       "vcodec",
       "mpeg4",
       [](TTestTask& t) {
         // After "copy", naming a codec stores the name, but VideoStreamCopy is expected to stay
         // set.
         return t.Settings().VideoCodecName == "mpeg4" && t.Settings().VideoStreamCopy;
       }},
      {{{"vcodec", "mpeg4"}},
       "vcodec",
       "copy",
       [](TTestTask& t) {
         // After a named codec, "copy" clears the name and sets VideoStreamCopy.
         return t.Settings().VideoCodecName.empty() && t.Settings().VideoStreamCopy;
       }},
      {{}, "me_threshold", "5", [](TTestTask& t) { return t.Settings().MeThreshold == 5; }},
      {{}, "sameq", "1", [](TTestTask& t) { return t.Settings().SameQuality; }},
      {{}, "pass", "2", [](TTestTask& t) { return t.Settings().DoPass == 2; }},
      {{},
       "passlogfile",
       "stats",
       [](TTestTask& t) { return t.Settings().PassLogFileName == "stats"; }},
      {{}, "deinterlace", "1", [](TTestTask& t) { return t.Settings().DoDeinterlace; }},
      {{}, "psnr", "1", [](TTestTask& t) { return t.Settings().DoPSNR; }},
      {{},
       "vstats_file",
       "v.log",
       [](TTestTask& t) { return t.Settings().VStatsFileName == "v.log"; }},
      {{}, "vfilters", "hflip", [](TTestTask& t) { return t.Settings().VFilters == "hflip"; }},
      {{},
       "vf",
       "scale=80:60",
       [](TTestTask& t) { return t.Settings().VFilters == "scale=80:60"; }},
      {{}, "top", "1", [](TTestTask& t) { return t.Settings().TopFieldFirst == 1; }},
      {{}, "dc", "9", [](TTestTask& t) { return t.Settings().IntraDCPrecision == 9; }},
      {{},
       "vtag",
       "XVID",
       [](TTestTask& t) {
         // The four characters are packed with the first in the lowest byte: 'X' | 'V'<<8 |
         // 'I'<<16 | 'D'<<24. 'D' is widened to uint32 before the top shift so that shift stays
         // within an unsigned type.
         return t.Settings().VideoCodecTag ==
                ('X' | ('V' << 8) | ('I' << 16) | (static_cast<std::uint32_t>('D') << 24));
       }},
      {{}, "vlang", "eng", [](TTestTask& t) { return t.Settings().VideoLanguage == "eng"; }},
      {{}, "qphist", "1", [](TTestTask& t) { return t.Settings().QPHist; }},
      {{}, "force_fps", "1", [](TTestTask& t) { return t.Settings().ForceFPS; }},
      {{}, "streamid", "3:7", [](TTestTask& t) { return t.Settings().StreamIdMap[3] == 7; }},
      {{},
       "ab",
       "64000",
       [](TTestTask& t) {
         // "ab" has no setting of its own; it writes "b" in the audio codec context, which is read
         // back here.
         std::int64_t audio = 0;
         media::lib::av_opt_get_int(t.CodecOptionContext(skAudio), "b", 0, &audio);
         return audio == 64000;
       }},
      {{}, "aq", "5", [](TTestTask& t) { return t.Settings().AudioQScale == 5.0f; }},
      {{}, "ar", "22050", [](TTestTask& t) { return t.Settings().AudioSampleRate == 22050; }},
      {{}, "ar", "0", [](TTestTask& t) { return t.Settings().AudioSampleRate == 44100; }},
      {{}, "ac", "1", [](TTestTask& t) { return t.Settings().AudioChannels == 1; }},
      {{}, "ac", "-1", [](TTestTask& t) { return t.Settings().AudioChannels == 2; }},
      {{}, "an", "", [](TTestTask& t) { return t.Settings().AudioDisable; }},
      {{{"an", ""}}, "an", "0", [](TTestTask& t) { return !t.Settings().AudioDisable; }},
      {{},
       "acodec",
       "copy",
       [](TTestTask& t) {
         // "copy" sets AudioStreamCopy and leaves no codec name. The rows above expect "ar" 0 to
         // give 44100 and "ac" -1 to give 2, so those values select a default rather than being
         // stored as given.
         return t.Settings().AudioStreamCopy && t.Settings().AudioCodecName.empty();
       }},
      {{},
       "acodec",
       "libmp3lame",
       [](TTestTask& t) { return t.Settings().AudioCodecName == "libmp3lame"; }},
      {{},
       "atag",
       "mp4a",
       [](TTestTask& t) {
         // Audio tags follow the same byte order as video tags: 'm' in the lowest byte and 'a' in
         // the highest.
         return t.Settings().AudioCodecTag ==
                ('m' | ('p' << 8) | ('4' << 16) | (static_cast<std::uint32_t>('a') << 24));
       }},
      {{}, "vol", "512", [](TTestTask& t) { return t.Settings().AudioVolume == 512; }},
      {{}, "alang", "fre", [](TTestTask& t) { return t.Settings().AudioLanguage == "fre"; }},
      {{},
       "sample_fmt",
       "s16",
       [](TTestTask& t) { return t.Settings().AudioSampleFmt == AV_SAMPLE_FMT_S16; }},
      {{{"sample_fmt", "s16"}},
       "sample_fmt",
       "nonsense",
       [](TTestTask& t) { return t.Settings().AudioSampleFmt == -1; }},
      {{}, "sn", "1", [](TTestTask& t) { return t.Settings().SubtitleDisable; }},
      {{},
       "scodec",
       "mov_text",
       [](TTestTask& t) { return t.Settings().SubtitleCodecName == "mov_text"; }},
      {{}, "slang", "ger", [](TTestTask& t) { return t.Settings().SubtitleLanguage == "ger"; }},
      {{}, "stag", "tx3g", [](TTestTask& t) { return t.Settings().SubtitleCodecTag != 0; }},
      {{}, "vc", "2", [](TTestTask& t) { return t.Settings().VideoChannel == 2; }},
      {{}, "tvstd", "pal", [](TTestTask& t) { return t.Settings().VideoStandard == "pal"; }},
      {{}, "isync", "1", [](TTestTask& t) { return t.Settings().InputSync; }},
      {{}, "muxdelay", "0.3", [](TTestTask& t) { return t.Settings().MuxMaxDelay == 0.3f; }},
      {{}, "muxpreload", "0.2", [](TTestTask& t) { return t.Settings().MuxPreload == 0.2f; }},
      {{},
       "absf",
       "aac_adtstoasc",
       [](TTestTask& t) {
         // A filter name with no '=' gives exactly one entry, and that entry carries the name.
         return t.Settings().AudioBitstreamFilters.size() == 1 &&
                t.Settings().AudioBitstreamFilters[0].Name == "aac_adtstoasc";
       }},
      {{},
       "vbsf",
       " noise=amount=3 ",
       [](TTestTask& t) {
         // Surrounding spaces are dropped and the text after the first '=' becomes Arguments, so "
         // noise=amount=3 " gives Name "noise" and Arguments "amount=3". The next row expects
         // "=null", whose name part is empty, to add no filter at all.
         return t.Settings().VideoBitstreamFilters.size() == 1 &&
                t.Settings().VideoBitstreamFilters[0].Name == "noise" &&
                t.Settings().VideoBitstreamFilters[0].Arguments == "amount=3";
       }},
      {{},
       "sbsf",
       "=null",
       [](TTestTask& t) { return t.Settings().SubtitleBitstreamFilters.empty(); }},
      {{}, "g", "12", [](TTestTask& t) { return VideoOption(t, "g") == 12; }},
      {{},
       "sws_flags",
       "bilinear",
       [](TTestTask& t) {
         std::int64_t flags = 0;
         media::lib::av_opt_get_int(t.ScalerOptionContext(), "sws_flags", 0, &flags);
         // The named flag is set in the context ScalerOptionContext returns, and the test expects
         // the flags to read back as the integer 2.
         return flags == 2;
       }},
      {{},
       "packetsize",
       "2048",
       [](TTestTask& t) { return t.FormatOptionContext()->packet_size == 2048; }},
      {{}, "no_such_option_anywhere", "1", [](TTestTask& t) { return t.SetOptionNames().empty(); }},
  };
  // A new TTestTask per row keeps settings from leaking between rows. SCOPED_TRACE labels every
  // failure with name=value.
  for (const TSettingCase& c : cases) {
    SCOPED_TRACE(c.Name + "=" + c.Value);
    TTestTask task;
    for (const TOptionLine& line : c.Before)
      task.SetOption(line.first, line.second);
    // ASSERT_NO_THROW stops the whole test at the first row that throws, so later rows are not
    // run.
    ASSERT_NO_THROW(task.SetOption(c.Name, c.Value));
    EXPECT_TRUE(c.Check(task));
  }
}

// Which exception type a bad value must raise: FFmpegException for engine errors, EConvertError
// for failed number conversion, and EAssertionFailed for failed tag-length checks.
enum TErrorKind { ekEngine, ekConvert, ekAssertion };

struct TErrorCase {
  std::string Name;
  std::string Value;
  TErrorKind Kind;
  std::string Message;
};

TEST_F(OptionTable, BadValuesFailWithTheirMessages) {
  // Integer conversion refuses exponent form, empty text and the eleven-digit count. qscale
  // refuses 0 and 255.5, while 255 is accepted in the settings table. "padtop" and "padcolor" are
  // refused and point to vfilters. "target" "dvd" fails on a fresh task with a frame-rate message.
  const TErrorCase cases[] = {
      {"vol", "abc", ekConvert, "'abc' is not a valid integer value"},
      {"fs", "1e3", ekConvert, "'1e3' is not a valid integer value"},
      {"v", "", ekConvert, "'' is not a valid integer value"},
      {"vframes", "99999999999", ekConvert, "'99999999999' is not a valid integer value"},
      {"adrift_threshold", "x", ekConvert, "'x' is not a valid floating point value"},
      {"t", "abc", ekEngine, "Invalid duration specification for t: abc"},
      {"ss", "", ekEngine, "Invalid duration specification for ss: "},
      {"timestamp", "notadate", ekEngine, "Invalid date specification for timestamp: notadate"},
      {"itsscale", "20:2", ekEngine, "stream index over MAX_STREAMS(20)"},
      {"metadata", "title", ekEngine, "Missing ="},
      {"r", "abc", ekEngine, "Incorrect frame rate"},
      {"s", "abc", ekEngine, "Incorrect frame size"},
      {"aspect", "0:1", ekEngine, "Incorrect aspect ratio specification."},
      {"aspect", "4:0", ekEngine, "Incorrect aspect ratio specification."},
      {"aspect", "wide", ekEngine, "Incorrect aspect ratio specification."},
      {"aspect", "-4:3", ekEngine, "Incorrect aspect ratio specification."},
      {"pix_fmt", "nope", ekEngine, "Unknown pixel format requested: nope"},
      {"padtop", "8", ekEngine, "Please use vfilters=pad"},
      {"padcolor", "000000", ekEngine, "Please use vfilters=pad"},
      {"qscale", "0", ekEngine, "qscale must be > 0.0 and <= 255"},
      {"qscale", "255.5", ekEngine, "qscale must be > 0.0 and <= 255"},
      {"pass", "3", ekEngine, "pass number can be only 1 or 2"},
      {"vtag", "abc", ekAssertion, "video tag parameter must be 4 chars"},
      {"atag", "", ekAssertion, "audio tag parameter must be 4 chars"},
      {"stag", "tx3gg", ekAssertion, "subtitle tag parameter must be 4 chars"},
      {"newvideo", "", ekEngine, "At least one output file must be specified"},
      {"newaudio", "", ekEngine, "At least one output file must be specified"},
      {"newsubtitle", "", ekEngine, "At least one output file must be specified"},
      {"streamid", "3", ekEngine,
       "Invalid value \"3\" for option \"streamid\", required syntax is \"index:value\""},
      {"streamid", "3:", ekEngine,
       "Invalid value \"3:\" for option \"streamid\", required syntax is \"index:value\""},
      {"absf", " nosuchbsf=1 ", ekEngine, "Unknown bitstream filter nosuchbsf=1"},
      {"target", "dvd", ekEngine, "frame_rate is invalid."},
      {"target", "pal-foo", ekEngine, "Unknown target type"},
      {"vpre", "no_such_preset", ekEngine, "Preset \"no_such_preset\" not found"},
      {"fpre", "libx264-hq", ekEngine, "Preset \"libx264-hq\" not found"},
      {"vhook", "nothing.so", ekEngine, "Failed to add video hook function: nothing.so"},
      {"croptop", "10", ekEngine,
       "Vertical crop dimensions are outside the range of the original image.\nRemember to crop "
       "first and scale second."},
      {"cropleft", "1", ekEngine,
       "Horizontal crop dimensions are outside the range of the original image.\nRemember to "
       "crop first and scale second."},
  };
  // Each row copies a fresh task's settings before the call so it can then show that nothing of
  // the failed value was stored. An exception of an unlisted type is not caught here and fails the
  // test.
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(c.Name + "=" + c.Value);
    TTestTask task;
    const TOptionSettings before = task.Settings();
    try {
      task.SetOption(c.Name, c.Value);
      ADD_FAILURE() << "no failure";
    } catch (const FFmpegException& e) {
      EXPECT_EQ(c.Kind, ekEngine);
      EXPECT_EQ(e.what(), c.Message);
    } catch (const EConvertError& e) {
      EXPECT_EQ(c.Kind, ekConvert);
      EXPECT_EQ(e.what(), c.Message);
    } catch (const EAssertionFailed& e) {
      EXPECT_EQ(c.Kind, ekAssertion);
      EXPECT_EQ(e.what(), c.Message);
    }
    // Nothing of a failed option is stored.
    const TOptionSettings& after = task.Settings();
    // Only a chosen set of fields is compared. FrameTopBand, VideoCodecTag, Metadata and
    // AudioBitstreamFilters are checked against zero or empty, which a fresh task must also
    // satisfy.
    EXPECT_EQ(after.FileFormat, before.FileFormat);
    EXPECT_EQ(after.AudioVolume, before.AudioVolume);
    EXPECT_EQ(after.InputFilesTSScale, before.InputFilesTSScale);
    EXPECT_EQ(after.StreamIdMap, before.StreamIdMap);
    EXPECT_EQ(after.FrameTopBand, 0);
    EXPECT_EQ(after.VideoCodecTag, 0u);
    EXPECT_TRUE(after.Metadata.empty());
    EXPECT_TRUE(after.AudioBitstreamFilters.empty());
  }
}

// Stream indexes for streamid and itsscale must lie in 0..19. Both 20 and -1 are refused and leave
// StreamIdMap at its default, while 19 is accepted.
TEST_F(OptionTable, IndexesBeyondTheFixedTablesAreRejected) {
  TTestTask task;
  EXPECT_THROW(task.SetOption("streamid", "20:1"), FFmpegException);
  EXPECT_THROW(task.SetOption("streamid", "-1:1"), FFmpegException);
  EXPECT_THROW(task.SetOption("itsscale", "-1:2"), FFmpegException);
  EXPECT_EQ(task.Settings().StreamIdMap, TOptionSettings{}.StreamIdMap);
  task.SetOption("streamid", "19:4");
  EXPECT_EQ(task.Settings().StreamIdMap[19], 4);

  // The map list takes exactly kMaxStreamMaps entries and the metadata map list kMaxMetaDataMaps.
  // One more entry throws, and the list keeps its full size without the extra one.
  for (int i = 0; i < kMaxStreamMaps; ++i)
    task.SetOption("map", "0.0");
  EXPECT_THROW(task.SetOption("map", "0.1"), FFmpegException);
  EXPECT_EQ(task.Settings().StreamMaps.size(), static_cast<std::size_t>(kMaxStreamMaps));
  for (int i = 0; i < kMaxMetaDataMaps; ++i)
    task.SetOption("map_meta_data", "0:0");
  EXPECT_THROW(task.SetOption("map_meta_data", "0:0"), FFmpegException);
  EXPECT_EQ(task.Settings().MetaDataMaps.size(), static_cast<std::size_t>(kMaxMetaDataMaps));
}

// Huge, malformed and empty values either apply or are refused with one of
// the engine's own exceptions and a message; the task stays usable.
TEST_F(OptionTable, HugeAndMalformedValuesAreRefusedWithAMessage) {
  // One task receives every value in turn, so each refusal must leave it usable for the next call.
  // The final "b" call checks this. huge is 100000 nines; noise is a fixed 14-byte string taken
  // with its explicit length.
  TTestTask task;
  const std::string huge(100000, '9');
  const std::string noise = std::string("\x01\xff=\n<CRLF>%s%n", 14);
  int refused = 0;
  for (const char* name : {"map", "map_meta_data", "itsscale", "metadata", "streamid", "r", "s",
                           "aspect", "pix_fmt", "intra_matrix", "vbsf", "t", "timestamp", "vcodec",
                           "vpre", "target", "b", "flags2", "partitions"}) {
    for (const std::string& value : {huge, noise, std::string()}) {
      // Only the first 16 bytes of the value go into the label so that the 100000-byte value does
      // not flood the output.
      const std::string what = std::string(name) + "=" + value.substr(0, 16);
      try {
        task.SetOption(name, value);
      } catch (const engine::FFmpegException& e) {
        ++refused;
        EXPECT_STRNE(e.what(), "") << what;
      } catch (const engine::EConvertError& e) {
        ++refused;
        EXPECT_STRNE(e.what(), "") << what;
      } catch (const engine::EAssertionFailed& e) {
        ++refused;
        EXPECT_STRNE(e.what(), "") << what;
      } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": not an engine exception: " << e.what();
      }
    }
  }
  // 19 names times 3 values gives 57 attempts. At least one must be refused, but the test does not
  // fix which.
  EXPECT_GT(refused, 0);
  task.SetOption("b", "64000");
  EXPECT_EQ(VideoOption(task, "b"), 64000);
}

// Each informational name is accepted with any value and only logs "Do nothing: option - " plus
// the name at info level.
TEST_F(OptionTable, InformationalOptionsOnlyLog) {
  TTestTask task;
  for (const char* name : {"L", "h", "version", "formats", "codecs", "bsfs", "protocols", "filters",
                           "i", "y", "benchmark"}) {
    task.SetOption(name, "x");
    EXPECT_TRUE(logged(media::llInfo, std::string("Do nothing: option - ") + name)) << name;
  }
  // "timelimit" logs a warning. "f" with "pgmyuv" logs a deprecation note, stores "image2" as the
  // format and sets ImagePgmyuv.
  task.SetOption("timelimit", "5");
  EXPECT_TRUE(logged(media::llWarning, "Warning: -timelimit not implemented on Windows"));
  task.SetOption("f", "pgmyuv");
  EXPECT_TRUE(logged(media::llInfo, "pgmyuv format is deprecated, use image2"));
  EXPECT_EQ(task.Settings().FileFormat, "image2");
  EXPECT_TRUE(task.Settings().ImagePgmyuv);
}

// "list" logs the formats instead of choosing one, so both settings stay at -1.
TEST_F(OptionTable, ListsOfPixelAndSampleFormatsAreLogged) {
  TTestTask task;
  task.SetOption("pix_fmt", "list");
  task.SetOption("sample_fmt", "list");
  // The header line and one line per format, as the library words them.
  char line[128];
  // Expected lines are built with the library's own string functions and compared after TrimText.
  // Format -1 gives the header, so pixel formats -1..66 give 68 lines and sample formats -1..4
  // give 6.
  for (int format = -1; format <= 66; ++format) {
    media::lib::av_get_pix_fmt_string(line, sizeof line, static_cast<AVPixelFormat>(format));
    EXPECT_TRUE(logged(media::llInfo, engine::TrimText(line))) << line;
  }
  for (int format = -1; format <= 4; ++format) {
    media::lib::av_get_sample_fmt_string(line, sizeof line, static_cast<AVSampleFormat>(format));
    EXPECT_TRUE(logged(media::llInfo, engine::TrimText(line))) << line;
  }
  // 74 lines in all: nothing else may be logged while listing.
  EXPECT_EQ(logLines().size(), 68u + 6u);
  EXPECT_EQ(task.Settings().FramePixFmt, -1);
  EXPECT_EQ(task.Settings().AudioSampleFmt, -1);
}

// "loglevel" changes the process-wide logger, not a task setting. An unknown level throws
// std::invalid_argument and keeps the previous level. The last line puts debug back, because the
// logger outlives this test.
TEST_F(OptionTable, LogLevelIsProcessWide) {
  TTestTask task;
  task.SetOption("loglevel", "error");
  EXPECT_EQ(media::FFLogger().LogLevel(), media::llError);
  EXPECT_THROW(task.SetOption("loglevel", "loudest"), std::invalid_argument);
  EXPECT_EQ(media::FFLogger().LogLevel(), media::llError);
  media::FFLogger().SetLogLevel(media::llDebug);
}

// An empty "vstats" value names a file in the program folder: "vstats_", six characters, then
// ".log". The pattern string only supplies the expected length.
TEST_F(OptionTable, VstatsNamesAFileInTheProgramFolder) {
  TTestTask task;
  task.SetOption("vstats", "");
  const std::string& name = task.Settings().VStatsFileName;
  const std::string folder = platform::programFolder();
  ASSERT_EQ(name.size(), folder.size() + std::string("vstats_hhnnss.log").size());
  EXPECT_EQ(name.substr(0, folder.size() + 7), folder + "vstats_");
  EXPECT_EQ(name.substr(name.size() - 4), ".log");
  // Searching from just after "vstats_" (7 characters), the first non-digit must be the '.' of
  // ".log", so all six characters are digits.
  EXPECT_EQ(name.find_first_not_of("0123456789", folder.size() + 7), name.size() - 4);
}

// 300 on "b" and 999 on "ab" warn, while 1000 and 64000 do not, so values under 1000 trigger the
// warning. The value is still stored, as 300 reads back.
TEST_F(OptionTable, BitRateWarningBelowOneThousand) {
  TTestTask task;
  task.SetOption("b", "300");
  EXPECT_EQ(VideoOption(task, "b"), 300);
  const std::string warning =
      "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s";
  EXPECT_TRUE(logged(media::llWarning, warning));
  // Clearing the log keeps the earlier warning from satisfying the next check.
  clearLog();
  task.SetOption("ab", "999");
  EXPECT_TRUE(logged(media::llWarning, warning));
  clearLog();
  task.SetOption("vb", "1000");
  task.SetOption("ab", "64000");
  EXPECT_FALSE(logged(media::llWarning, warning));
}

// 64 comma-separated coefficients fill the matrix. Text after the 64th is ignored, as ",trailing
// text" shows. Setting one matrix leaves the other unset.
TEST_F(OptionTable, QuantiserMatrices) {
  TTestTask task;
  std::string values;
  for (int i = 0; i < 64; ++i)
    values += (i ? "," : "") + std::to_string(i + 1);
  task.SetOption("intra_matrix", values + ",trailing text");
  ASSERT_TRUE(task.Settings().IntraMatrix.has_value());
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ((*task.Settings().IntraMatrix)[i], i + 1);
  EXPECT_FALSE(task.Settings().InterMatrix.has_value());

  std::string short63;
  for (int i = 0; i < 63; ++i)
    short63 += (i ? "," : "") + std::to_string(16);
  try {
    // With only 63 values the error names coeff 62, and no inter matrix is stored.
    task.SetOption("inter_matrix", short63);
    FAIL() << "63 values accepted";
  } catch (const FFmpegException& e) {
    EXPECT_EQ(std::string(e.what()), "Syntax error in matrix \"" + short63 + "\" at coeff 62");
  }
  EXPECT_FALSE(task.Settings().InterMatrix.has_value());
  // A later use replaces the whole matrix; a failed one keeps the last good one.
  task.SetOption("intra_matrix", short63 + ",16");
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ((*task.Settings().IntraMatrix)[i], 16);
  // A non-number in the list raises EConvertError, and the matrix from the last good call stays.
  EXPECT_THROW(task.SetOption("intra_matrix", "1,2,x"), EConvertError);
  EXPECT_EQ((*task.Settings().IntraMatrix)[0], 16);
}

}  // namespace
