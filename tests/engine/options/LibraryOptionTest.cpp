// The generic library option, copying options into real contexts, and the
// names of the older library generation.
#include "engine/options/LegacyNames.h"
#include "media/LibPointers.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

using namespace engine;
using enginetest::EngineTest;
using enginetest::TTestTask;

class LibraryOption : public EngineTest {};

TEST_F(LibraryOption, FoundSetAndRecorded) {
  TTestTask task;
  // An empty option name is refused before any lookup.
  EXPECT_FALSE(task.SetLibraryOption("", "1"));
  // A value of blanks only is refused even for a known option such as "g".
  EXPECT_FALSE(task.SetLibraryOption("g", "  "));
  EXPECT_FALSE(task.SetLibraryOption("no_such_option", "1"));
  // "g" is set twice (here and below), and the recorded list keeps both calls.
  EXPECT_TRUE(task.SetLibraryOption("g", "30"));
  EXPECT_TRUE(task.SetLibraryOption("qmin", "3"));
  EXPECT_TRUE(task.SetLibraryOption("g", "31"));
  // "vb" and "abt" are found without their first letter.
  EXPECT_TRUE(task.SetLibraryOption("vb", "700000"));
  EXPECT_TRUE(task.SetLibraryOption("abt", "5000"));
  EXPECT_TRUE(task.SetLibraryOption("packetsize", "1000"));
  EXPECT_TRUE(task.SetLibraryOption("sws_flags", "area"));
  // Only successful calls are recorded, in call order and with duplicates kept; "vb" and "abt" are
  // recorded under the names they were found as, "b" and "bt".
  EXPECT_EQ(task.SetOptionNames(),
            (std::vector<std::string>{"g", "qmin", "g", "b", "bt", "packetsize", "sws_flags"}));
  std::int64_t value = 0;
  // "abt" went to the audio option context only: its "bt" reads 5000 while the video context's
  // "bt" does not.
  media::lib::av_opt_get_int(task.CodecOptionContext(skAudio), "bt", 0, &value);
  EXPECT_EQ(value, 5000);
  media::lib::av_opt_get_int(task.CodecOptionContext(skVideo), "bt", 0, &value);
  EXPECT_NE(value, 5000);
}

TEST_F(LibraryOption, BadValueIsLoggedAndRefused) {
  TTestTask task;
  // A known name with an unparsable value fails, logs the library's complaint and is not added to
  // the recorded names.
  EXPECT_FALSE(task.SetLibraryOption("g", "abc"));
  EXPECT_TRUE(logged(media::llError, "Invalid value \"abc\" for option \"g\""));
  EXPECT_TRUE(task.SetOptionNames().empty());
  // Through SetOption the failure is ignored.
  EXPECT_NO_THROW(task.SetOption("qmin", "lots"));
  EXPECT_TRUE(task.SetOptionNames().empty());
}

TEST_F(LibraryOption, DebugSwitchesTheLoggerToDebug) {
  TTestTask task;
  // Starting from info makes the change to debug observable.
  media::FFLogger().SetLogLevel(media::llInfo);
  EXPECT_TRUE(task.SetLibraryOption("qmax", "40"));
  // An ordinary option such as "qmax" leaves the logger's level alone.
  EXPECT_EQ(media::FFLogger().LogLevel(), media::llInfo);
  EXPECT_TRUE(task.SetLibraryOption("debug", "pict"));
  EXPECT_EQ(media::FFLogger().LogLevel(), media::llDebug);
}

TEST_F(LibraryOption, CopyOptionsHonoursTheMask) {
  TTestTask task;
  // These values land in the task's option contexts; "ab" lands in the audio one as its bit rate,
  // as the audio copy below shows.
  task.SetLibraryOption("g", "33");
  task.SetLibraryOption("ab", "64000");
  task.SetLibraryOption("flags", "+gray");

  media::CodecContextPtr encoder(media::lib::avcodec_alloc_context3(nullptr));
  // With the video encoding mask both the GOP size and the gray flag are copied into the fresh
  // context.
  task.CopyOptions(task.CodecOptionContext(skVideo), encoder.get(),
                   AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_VIDEO_PARAM);
  EXPECT_EQ(encoder->gop_size, 33);
  EXPECT_NE(encoder->flags & AV_CODEC_FLAG_GRAY, 0);

  media::CodecContextPtr audio(media::lib::avcodec_alloc_context3(nullptr));
  // The audio mask copies the audio bit rate but not "g", which carries no audio flag.
  task.CopyOptions(task.CodecOptionContext(skAudio), audio.get(),
                   AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_AUDIO_PARAM);
  EXPECT_EQ(audio->bit_rate, 64000);
  EXPECT_NE(audio->gop_size, 33);  // "g" is no audio option

  media::CodecContextPtr decoder(media::lib::avcodec_alloc_context3(nullptr));
  // The decoding mask drops the encoding-only "g" but keeps "flags", which is marked for decoding
  // as well.
  task.CopyOptions(task.CodecOptionContext(skVideo), decoder.get(),
                   AV_OPT_FLAG_DECODING_PARAM | AV_OPT_FLAG_VIDEO_PARAM);
  EXPECT_NE(decoder->gop_size, 33);
  EXPECT_NE(decoder->flags & AV_CODEC_FLAG_GRAY, 0);  // "flags" serves decoders too
}

TEST_F(LibraryOption, OptionContextsAreRecreatedOnInit) {
  TTestTask task;
  task.SetOption("g", "5");
  task.SetOption("vcodec", "libx264");
  task.SetOption("partitions", "+parti4x4");
  // InitOptions discards everything set before it: the video context loses "g", the recorded
  // names, the encoder's private options and the chosen codec name are cleared, and the contexts
  // are rebuilt with their media types.
  task.InitOptions();
  std::int64_t gop = 0;
  media::lib::av_opt_get_int(task.CodecOptionContext(skVideo), "g", 0, &gop);
  EXPECT_NE(gop, 5);
  EXPECT_TRUE(task.SetOptionNames().empty());
  EXPECT_TRUE(task.EncoderPrivateOptions(skVideo).empty());
  EXPECT_TRUE(task.Settings().VideoCodecName.empty());
  EXPECT_EQ(task.CodecOptionContext(skAudio)->codec_type, AVMEDIA_TYPE_AUDIO);
  EXPECT_EQ(task.CodecOptionContext(skAttachment)->codec_type, AVMEDIA_TYPE_ATTACHMENT);
}

class LegacyNames : public EngineTest {};

TEST_F(LegacyNames, EncoderNamesResolveToInstalledEncoders) {
  struct TCase {
    const char* name;
    const char* encoder;  // null: not installed
  };
  // "libfaac" and "vorbis" resolve to encoders of another name, while "libamr_nb" has a current
  // name but resolves to null here.
  const TCase cases[] = {{"libfaac", "aac"},           {"vorbis", "libvorbis"},
                         {"libx264", "libx264"},       {"libmp3lame", "libmp3lame"},
                         {"libxvid", "libxvid"},       {"libamr_nb", nullptr},
                         {"no_such_encoder", nullptr}, {"", nullptr}};
  for (const TCase& c : cases) {
    const AVCodec* codec = FindEncoderByName(c.name);
    if (c.encoder == nullptr) {
      EXPECT_EQ(codec, nullptr) << c.name;
    } else {
      ASSERT_NE(codec, nullptr) << c.name;
      EXPECT_STREQ(codec->name, c.encoder);
      // Comparing pointers proves the result is the library's encoder entry, not a decoder of the
      // same name.
      EXPECT_EQ(codec, media::lib::avcodec_find_encoder_by_name(c.encoder));  // an encoder
    }
  }
  // CurrentEncoderName maps the name even though no such encoder is installed.
  EXPECT_EQ(CurrentEncoderName("libamr_nb"), "libopencore_amrnb");
  // The profiles rename only an encoder whose name alone changed.
  EXPECT_EQ(RenamedEncoder("libamr_nb"), "libopencore_amrnb");
  // Names that FindEncoderByName maps to a different encoder, and names with no legacy entry such
  // as "mpeg4", come back unchanged.
  EXPECT_EQ(RenamedEncoder("libfaac"), "libfaac");
  EXPECT_EQ(RenamedEncoder("vorbis"), "vorbis");
  EXPECT_EQ(RenamedEncoder("mpeg4"), "mpeg4");
}

TEST_F(LegacyNames, FlagsAndOptionsOfTheOlderGeneration) {
  TTestTask task;
  // Choosing libx264 first makes its own options, such as "crf", known to SetLibraryOption.
  task.SetOption("vcodec", "libx264");
  EXPECT_TRUE(task.SetLibraryOption("partitions", "+parti8x8+partp8x8"));
  // Partition flags accumulate across calls: i8x8 and p8x8 are added, then p8x8 is removed and
  // b8x8 added, giving "i8x8,b8x8".
  EXPECT_TRUE(task.SetLibraryOption("partitions", "-partp8x8+partb8x8"));
  // "flags2" is split: wpred becomes weightb=1 and -mbtree becomes mbtree=0, while "fast" stays in
  // the generic flags2, as checked below.
  EXPECT_TRUE(task.SetLibraryOption("flags2", "+wpred-mbtree+fast"));
  EXPECT_TRUE(task.SetLibraryOption("directpred", "2"));
  // Legacy names are translated: "directpred" to "direct-pred" and "cqp" to "qp".
  EXPECT_TRUE(task.SetLibraryOption("cqp", "20"));
  EXPECT_TRUE(task.SetLibraryOption("crf", "23"));  // an own option of the chosen encoder
  EXPECT_FALSE(task.SetLibraryOption("partitions", "+partq16x16"));
  EXPECT_FALSE(task.SetLibraryOption("flags2", "+no_such_flag"));
  // Each private option appears once, in the order it was first set, even though "partitions" was
  // set twice.
  const TOptionLineList expected = {{"partitions", "i8x8,b8x8"}, {"weightb", "1"}, {"mbtree", "0"},
                                    {"direct-pred", "2"},        {"qp", "20"},     {"crf", "23"}};
  EXPECT_EQ(task.EncoderPrivateOptions(skVideo), expected);
  std::int64_t flags2 = 0;
  media::lib::av_opt_get_int(task.CodecOptionContext(skVideo), "flags2", 0, &flags2);
  EXPECT_NE(flags2 & AV_CODEC_FLAG2_FAST, 0);

  // Without a chosen encoder an encoder's own option is unknown, the legacy
  // x264 names are still checked against libx264.
  TTestTask plain;
  EXPECT_FALSE(plain.SetLibraryOption("crf", "23"));
  EXPECT_TRUE(plain.SetLibraryOption("me_method", "umh"));
  EXPECT_FALSE(plain.SetLibraryOption("me_method", "sideways"));
  // The error names the translated option, not "me_method".
  EXPECT_TRUE(logged(media::llError, "Invalid value \"sideways\" for option \"motion-est\""));
}

TEST_F(LegacyNames, MotionEstimationOfTheMpeg4Family) {
  TTestTask task;
  task.SetOption("vcodec", "mpeg4");
  // For mpeg4, "me_method" becomes "motion_est" with an underscore, unlike x264's "motion-est".
  EXPECT_TRUE(task.SetLibraryOption("me_method", "epzs"));
  EXPECT_TRUE(task.SetLibraryOption("b_strategy", "1"));
  EXPECT_EQ(task.EncoderPrivateOptions(skVideo),
            (TOptionLineList{{"motion_est", "epzs"}, {"b_strategy", "1"}}));
}

TEST(TaskWithoutLibraries, OptionsFailInsteadOfCrashing) {
  // The libraries are unloaded before the task is built, so its option contexts are null.
  media::FFLoader().UnloadLibs(media::EncoderLibraries);
  TTestTask task;
  EXPECT_EQ(task.CodecOptionContext(skVideo), nullptr);
  try {
    task.SetOption("r", "25");
    FAIL() << "accepted";
  } catch (const FFmpegException& e) {
    EXPECT_STREQ(e.what(), "The codec libraries are not loaded");
  }
  // SetLibraryOption reports the same condition by returning false instead of throwing.
  EXPECT_FALSE(task.SetLibraryOption("g", "12"));
}

TEST_F(LegacyNames, ThreadsSetTheCodecThreadCount) {
  TTestTask task;
  EXPECT_EQ(task.Settings().ThreadCount, 0);
  task.SetOption("threads", "2");
  EXPECT_EQ(task.Settings().ThreadCount, 2);
  // A negative count and a non-number throw different exceptions, and neither changes the count
  // set earlier.
  EXPECT_THROW(task.SetOption("threads", "-1"), FFmpegException);
  EXPECT_THROW(task.SetOption("threads", "many"), EConvertError);
  EXPECT_EQ(task.Settings().ThreadCount, 2);
}

}  // namespace
