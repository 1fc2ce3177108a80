/*
 * Drives profiles::BuildConversionOptions through a small harness. Each Run writes a user profile
 * and a catalogue as section formatInfo504 of two ini files in a temporary folder, then starts
 * from freshly initialised output and input options. It runs the builder once with prompts that
 * give a fixed answer and returns the options with every question asked. Each table case rewrites
 * both files, so cases do not leak into one another. The groups cover frame fitting and crops,
 * video and audio rates, encoders and container targets, and the catalogue range check that the
 * "as source" choices rely on.
 */
#include "profiles/OptionBuilder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TempFolder.h"

namespace {

using engine::TInputOptions;
using engine::TOutputOptions;
using profiles::TFixedAnswerPrompts;
using profiles::TJobFitting;
using profiles::TProfileFiles;
using profiles::TSourceProperties;

// The profile code; the harness writes section formatInfo504 so that this code finds it.
constexpr int kCode = 504;

// Results of one builder run: the output and input options as the builder left them, and the
// questions the prompts recorded.
struct Built {
  TOutputOptions Output;
  TInputOptions Input;
  std::vector<TFixedAnswerPrompts::TPrompt> Questions;
};

// Writes the profile's sections and runs the builder once.
class Builder {
 public:
  // Both files are rewritten on every call, so a Builder reused across cases reads only the
  // current case's text. When prepared is given it replaces the initialised output options; the
  // output file name is set after that in either case.
  Built Run(const std::string& user, const std::string& catalogue, const TJobFitting& job,
            const TSourceProperties& source, bool answer = true,
            const TOutputOptions* prepared = nullptr) {
    profiles_test::WriteText(dir_.file("tarvex.ini"), "[formatInfo504]\n" + user);
    profiles_test::WriteText(dir_.file("tarvexformat.ini"), "[formatInfo504]\n" + catalogue);
    Built built;
    engine::InitOutputOptions(built.Output);
    engine::InitInputOptions(built.Input);
    if (prepared) built.Output = *prepared;
    built.Output.FileName = "/out/file.wmv";
    TFixedAnswerPrompts prompts(answer);
    // The third file is default-constructed, so no file path is given for it.
    TProfileFiles files{profiles::IniFile(dir_.file("tarvex.ini")),
                        profiles::IniFile(dir_.file("tarvexformat.ini")), profiles::IniFile()};
    profiles::BuildConversionOptions(job, kCode, built.Output, source, built.Input, files, prompts);
    built.Questions = prompts.Questions;
    return built;
  }
  const std::string& folder() const { return dir_.path(); }

 private:
  profiles_test::TempFolder dir_;
};

// One video stream is set by default; a test that wants a source without picture sets
// VideoStreamCount to 0 itself.
TSourceProperties Source(int w, int h, int64_t videoBitRate = 1000000, int sampleRate = 44100,
                         int64_t audioBitRate = 128000) {
  TSourceProperties source;
  source.VideoStreamCount = 1;
  source.Width = w;
  source.Height = h;
  source.VideoBitRate = videoBitRate;
  source.SampleRate = sampleRate;
  source.AudioBitRate = audioBitRate;
  return source;
}

// Arguments follow the order of TJobFitting's fields: top, left, bottom, right.
TJobFitting Zoom(const std::string& mode, int top = 0, int left = 0, int bottom = 0,
                 int right = 0) {
  return TJobFitting{mode, top, left, bottom, right};
}

// A video profile shared by many tests; the audio test shows that paraVolume=256 leaves
// AudioVolume at -1.
const std::string kVideo = "paraVideoEncoder=wmv2\nparaAudioEncoder=wmav2\nparaVolume=256\n";

// ---- fitting ------------------------------------------------------------------

struct FitCase {
  const char* name;
  std::string mode;
  int srcW, srcH;
  std::string size;
  // The job's left and right crop; top and bottom job crops are zero in every case.
  int cropLeft, cropRight;
  std::string frameSize, aspect, filters;
  // The expected left and top crops after fitting; the right and bottom are checked against these
  // too.
  int outCropLeft, outCropTop;
};

TEST(OptionBuilder, FittingModesSetSizeAspectFiltersAndCrops) {
  // Letterboxing 640x360 into 320x240 scales to 320x180 and pads (240-180)/2 = 30 at the top,
  // while 720x576 becomes 300x240 padded 10 at the left. Pan and scan of 640x360 keeps a 4:3 width
  // of 480 by cropping 80 at each side, and 480x640 keeps a height of 360 by cropping 140 above
  // and below. With a job crop, letterbox and centre put crop, scale and pad into the filter chain
  // and leave FrameSize empty.
  const FitCase cases[] = {
      {"letterbox of a wide source", "lbox", 640, 360, "320x240", 0, 0, "320x180", "320:180",
       "pad=320:240:0:30", 0, 0},
      {"letterbox of a tall source", "lbox", 720, 576, "320x240", 0, 0, "300x240", "300:240",
       "pad=320:240:10:0", 0, 0},
      {"letterbox with a job crop", "lbox", 720, 576, "320x240", 8, 8, "", "300:240",
       "crop=8:0:704:576,scale=300:240,pad=320:240:10:0", 0, 0},
      {"letterbox of an equal size", "lbox", 320, 240, "320x240", 0, 0, "320x240", "320:240",
       "pad=320:240:0:0", 0, 0},
      {"full screen stretches", "full", 640, 360, "320x240", 0, 0, "320x240", "320:240", "", 0, 0},
      {"full screen keeps the job crop", "full", 640, 360, "320x240", 8, 8, "320x240", "320:240",
       "", 8, 0},
      {"pan and scan of a wide source", "pan", 640, 360, "320x240", 0, 0, "320x240", "320:240", "",
       80, 0},
      {"pan and scan after a job crop", "pan", 640, 360, "320x240", 10, 10, "320x240", "320:240",
       "", 80, 0},
      {"pan and scan margins are even", "pan", 640, 360, "320x240", 5, 0, "320x240", "320:240", "",
       82, 0},
      {"pan and scan of a tall source", "pan", 480, 640, "320x240", 0, 0, "320x240", "320:240", "",
       0, 140},
      {"pan and scan of a 4:3 source", "pan", 640, 480, "320x240", 0, 0, "320x240", "320:240", "",
       0, 0},
      {"centre with black bands", "center", 640, 360, "320x240", 0, 0, "320x180", "320:240",
       "pad=320:240:0:30:black", 0, 0},
      {"centre with a job crop", "center", 720, 576, "320x240", 8, 8, "", "320:240",
       "crop=8:0:704:576,scale=300:240,pad=320:240:10:0:black", 0, 0},
      {"unknown mode sets nothing", "zoom", 640, 360, "320x240", 0, 0, "", "", "", 0, 0},
      {"as source keeps the source size", "lbox", 640, 360, "as source", 0, 0, "640x360", "640:360",
       "pad=640:360:0:0", 0, 0},
  };
  Builder builder;
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    TOutputOptions prepared;
    engine::InitOutputOptions(prepared);
    // A job crop is given as left and right only, with top and bottom set to zero.
    if (c.cropLeft > 0 || c.cropRight > 0) {  // as the queue driver does
      prepared.CropTop = prepared.CropBottom = 0;
      prepared.CropLeft = c.cropLeft;
      prepared.CropRight = c.cropRight;
    }
    Built b = builder.Run(kVideo + "paraVideoSize=" + c.size + "\n", "Format=asf\n",
                          Zoom(c.mode, 0, c.cropLeft, 0, c.cropRight), Source(c.srcW, c.srcH), true,
                          &prepared);
    EXPECT_EQ(b.Output.FrameSize, c.frameSize);
    EXPECT_EQ(b.Output.FrameAspectRatio, c.aspect);
    EXPECT_EQ(b.Output.VideoFilters, c.filters);
    EXPECT_EQ(b.Output.CropLeft, c.outCropLeft);
    EXPECT_EQ(b.Output.CropTop, c.outCropTop);
    // Only full screen keeps the job's right crop. Every other mode is expected to crop evenly, so
    // the right equals the left and the bottom equals the top.
    EXPECT_EQ(b.Output.CropRight, c.mode == "full" ? c.cropRight : c.outCropLeft);
    EXPECT_EQ(b.Output.CropBottom, c.outCropTop);
    // A valid size never asks a question.
    EXPECT_TRUE(b.Questions.empty());
  }
}

TEST(OptionBuilder, NewFiltersFollowExistingOnesAndAnEmptyChainAddsNothing) {
  Builder builder;
  TOutputOptions prepared;
  engine::InitOutputOptions(prepared);
  // An existing filter stays first and a letterbox pad is joined after it with a comma; full
  // screen adds no filter and leaves the chain as it was.
  prepared.VideoFilters = "hflip";
  Built lbox = builder.Run(kVideo + "paraVideoSize=320x240\n", "", Zoom("lbox"), Source(640, 360),
                           true, &prepared);
  EXPECT_EQ(lbox.Output.VideoFilters, "hflip,pad=320:240:0:30");
  Built full = builder.Run(kVideo + "paraVideoSize=320x240\n", "", Zoom("full"), Source(640, 360),
                           true, &prepared);
  EXPECT_EQ(full.Output.VideoFilters, "hflip");
}

TEST(OptionBuilder, MalformedSizesAskWhetherToUse320x240) {
  struct Case {
    const char* entry;  // the paraVideoSize line, empty for none
    bool asks;
    bool answer;
    std::string frameSize;
  };
  // A size missing its width or height asks, and so does a capital X or the default "null". A yes
  // answer uses 320x240 and a no keeps the source's 640x360. Sizes with both parts present do not
  // ask; a part that is no number takes the source's value, so "400xb" gives 400x360 and "1x2x4"
  // keeps the source height.
  const Case cases[] = {
      {"paraVideoSize=320x\n", true, true, "320x240"},
      {"paraVideoSize=x240\n", true, true, "320x240"},
      {"paraVideoSize=null\n", true, false, "640x360"},
      {"", true, false, "640x360"},  // the default "null"
      {"paraVideoSize=320X240\n", true, true, "320x240"},
      {"paraVideoSize=axb\n", false, true, "640x360"},
      {"paraVideoSize=400xb\n", false, true, "400x360"},
      {"paraVideoSize=1x2x4\n", false, true, "1x360"},
  };
  Builder builder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    Built b = builder.Run(kVideo + c.entry, "", Zoom("full"), Source(640, 360), c.answer);
    ASSERT_EQ(b.Questions.size(), c.asks ? 1u : 0u);
    if (c.asks) {
      EXPECT_EQ(b.Questions[0].Caption, "Warning");
      EXPECT_EQ(b.Questions[0].Text, "Error output Video Size.Use the default size 320x240?");
    }
    EXPECT_EQ(b.Output.FrameSize, c.frameSize);
  }
}

TEST(OptionBuilder, H263SizesSnapToTheNextStandardSize) {
  struct Case {
    const char* encoder;
    const char* size;
    const char* frameSize;
  };
  // For h263 a size between standard sizes moves up to the next one, so 320x240 becomes 352x288,
  // and 800x600, above the largest, becomes 704x576. The mpeg4 case shows that other encoders keep
  // the size. "352x28" stays because its text occurs inside "352x288".
  const Case cases[] = {
      {"h263", "400x300", "704x576"},
      {"h263", "176x144", "176x144"},
      {"h263", "100x80", "100x80"},
      {"h263", "320x240", "352x288"},
      {"h263", "800x600", "704x576"},
      {"h263", "160x120", "160x120"},
      {"mpeg4", "400x300", "400x300"},
      // The list is searched as one text: a size found inside another stays.
      {"h263", "352x28", "352x28"},
      {"h263", "300x200", "352x288"},
  };
  Builder builder;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.encoder) + " " + c.size);
    Built b = builder.Run(std::string("paraVideoEncoder=") + c.encoder +
                              "\nparaVolume=256\nparaVideoSize=" + c.size + "\n",
                          "Format=3gp\n", Zoom("full"), Source(640, 480));
    EXPECT_EQ(b.Output.VideoCodec, c.encoder);
    EXPECT_EQ(b.Output.FrameSize, c.frameSize);
  }
}

// ---- rates --------------------------------------------------------------------

TEST(OptionBuilder, VideoBitRateFromTheUserTheSourceOrTheCatalogue) {
  struct Case {
    const char* name;
    std::string user;
    std::string catalogue;
    int64_t sourceBitRate;
    int32_t expected;
  };
  // The catalogue list is in kilobits per second; its numbers give the range 128000 to 1000000
  // bit/s for the source's rate.
  const std::string list = "VideoBitRate=as source,128,256,512,1000\n";
  // A user number is multiplied by 1000, so 768 gives 768000; zero means unset (-1) and an absent
  // value gives 512000. For "as source" the source rate is taken when it lies within the list's
  // range, bounds included. Otherwise the catalogue's own paraVideoBitRate is used, or 256 when
  // that is absent, or -1 when the catalogue also says as source in any case. A user text that is
  // no number, such as "fast" or "As Source", takes the same choice: 128000 lies inside the range,
  // while 2000000 does not and falls to the catalogue's 300.
  const Case cases[] = {
      {"user value", "paraVideoBitRate=768\n", list, 1500000, 768000},
      {"default 512", "", list, 1500000, 512000},
      {"zero is unset", "paraVideoBitRate=0\n", list, 1500000, -1},
      {"source outside the range", "paraVideoBitRate=as source\n", list + "paraVideoBitRate=384\n",
       1500000, 384000},
      {"source inside the range", "paraVideoBitRate=as source\n", list + "paraVideoBitRate=384\n",
       800000, 800000},
      {"upper bound inclusive", "paraVideoBitRate=as source\n", list, 1000000, 1000000},
      {"catalogue default 256", "paraVideoBitRate=as source\n", list, 1500000, 256000},
      {"catalogue as source", "paraVideoBitRate=as source\n", list + "paraVideoBitRate=AS SOURCE\n",
       1500000, -1},
      {"not a whole number", "paraVideoBitRate=fast\n", list + "paraVideoBitRate=300\n", 128000,
       128000},
      {"As Source is no keyword", "paraVideoBitRate=As Source\n", list + "paraVideoBitRate=300\n",
       2000000, 300000},
  };
  Builder builder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built b = builder.Run(kVideo + "paraVideoSize=320x240\n" + c.user, c.catalogue, Zoom("full"),
                          Source(320, 240, c.sourceBitRate));
    EXPECT_EQ(b.Output.VideoBitrate, c.expected);
  }
}

TEST(OptionBuilder, AudioValuesFromTheUserTheSourceOrTheCatalogue) {
  struct Case {
    const char* name;
    std::string user;
    std::string catalogue;
    int32_t sampleRate, bitRate, channels, volume;
  };
  // Sample rates are plain hertz while audio bit rates are in kilobits, so the audio bit rate
  // range here is 32000 to 192000.
  const std::string lists = "SampleRate=as source,22050,48000\nAudioBitRate=as source,32,192\n";
  // Fractional kilobits stay exact: 12.5 and 12.2 become 12500 and 12200. Absent values give
  // 44100, 128000, two channels and volume 3, while a volume of 256 or channels of "as source" or
  // 0 give -1. "As source" keeps the source's 32000 Hz and 64000 bit/s when these lie within the
  // lists' ranges. Outside a single-entry range the catalogue's values are used, and a catalogue
  // without lists leaves the defaults.
  const Case cases[] = {
      {"user values", "paraSampleRate=22050\nparaAudioBitRate=96\nparaChannel=1\nparaVolume=512\n",
       lists, 22050, 96000, 1, 512},
      {"a fraction of a kilobit", "paraAudioBitRate=12.5\n", lists, 44100, 12500, 2, 3},
      {"decimal digits stay exact", "paraAudioBitRate=12.2\n", lists, 44100, 12200, 2, 3},
      {"defaults", "", lists, 44100, 128000, 2, 3},
      {"as source inside the ranges",
       "paraSampleRate=as source\nparaAudioBitRate=as source\nparaChannel=as source\n"
       "paraVolume=256\n",
       lists, 32000, 64000, -1, -1},
      {"as source outside the ranges",
       "paraSampleRate=as source\nparaAudioBitRate=as source\nparaVolume=256\n",
       "SampleRate=as source,48000\nAudioBitRate=as source,320\nparaSampleRate=48000\n"
       "paraAudioBitRate=320\n",
       48000, 320000, 2, -1},
      {"catalogue defaults", "paraSampleRate=as source\nparaAudioBitRate=as source\n",
       "SampleRate=48000\n", 44100, 128000, 2, 3},
      {"zero channels are unset", "paraChannel=0\n", lists, 44100, 128000, -1, 3},
  };
  Builder builder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These source audio values are the ones the "as source" cases expect to see copied.
    TSourceProperties source = Source(320, 240, 1000000, 32000, 64000);
    Built b = builder.Run(
        "paraVideoEncoder=wmv2\nparaAudioEncoder=wmav2\nparaVideoSize=320x240\n" + c.user,
        c.catalogue, Zoom("full"), source);
    EXPECT_EQ(b.Output.AudioSampleRate, c.sampleRate);
    EXPECT_EQ(b.Output.AudioBitrate, c.bitRate);
    EXPECT_EQ(b.Output.AudioChannels, c.channels);
    EXPECT_EQ(b.Output.AudioVolume, c.volume);
  }
}

TEST(OptionBuilder, FrameRateOnlyWhenItIsAPositiveNumber) {
  Builder builder;
  // Only a positive decimal number is copied. "as source", zero, a name and a slashed fraction
  // leave FrameRate empty, and no entry at all gives 29.97.
  for (auto [value, expected] : {std::pair<std::string, std::string>{"25", "25"},
                                 {"29.97", "29.97"},
                                 {"as source", ""},
                                 {"0", ""},
                                 {"ntsc", ""},
                                 {"30000/1001", ""}}) {
    Built b = builder.Run(kVideo + "paraVideoSize=320x240\nparaFrameRate=" + value + "\n", "",
                          Zoom("full"), Source(320, 240));
    EXPECT_EQ(b.Output.FrameRate, expected) << value;
  }
  Built absent =
      builder.Run(kVideo + "paraVideoSize=320x240\n", "", Zoom("full"), Source(320, 240));
  EXPECT_EQ(absent.Output.FrameRate, "29.97");
}

// Each case throws TProfileValueError with a text naming the key and the profile's section. The
// cases are a user volume that is no number and catalogue values read for "as source" that are not
// whole numbers, 44.1 as a sample rate among them.
TEST(OptionBuilder, ValuesThatMustBeWholeNumbersStopThePreparation) {
  Builder builder;
  const struct {
    std::string user;
    std::string catalogue;
    const char* key;
  } cases[] = {
      {"paraVolume=loud\n", "", "paraVolume"},
      {"paraVolume=256\nparaVideoBitRate=as source\n", "paraVideoBitRate=fast\n",
       "paraVideoBitRate"},
      {"paraVolume=256\nparaSampleRate=as source\n", "paraSampleRate=44.1\n", "paraSampleRate"},
      {"paraVolume=256\nparaAudioBitRate=as source\n", "paraAudioBitRate=good\n",
       "paraAudioBitRate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    try {
      builder.Run("paraVideoEncoder=wmv2\nparaVideoSize=320x240\n" + c.user, c.catalogue,
                  Zoom("full"), Source(320, 240));
      // Reached only when the builder returned without throwing.
      ADD_FAILURE() << "no error";
    } catch (const profiles::TProfileValueError& error) {
      EXPECT_NE(std::string(error.what()).find(c.key), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find("formatInfo504"), std::string::npos);
    }
  }
}

// ---- encoders, containers and targets ---------------------------------------------

TEST(OptionBuilder, EncodersPresetsContainersAndTargets) {
  struct Case {
    std::string format;
    std::string encoder;
    std::string size;
    std::string videoCodec, preset, fileFormat;
    int target, targetType;
    std::string aspect;
  };
  // libx264 gets a preset named after the format in lower case, and MPEGTS uses the mp4 preset.
  // The mpeg2video encoder sets Target 3 whatever the format. mpeg1video takes 1 or 2 from a
  // region-prefixed vcd or svcd name, and plain vcd takes 0. TargetType is 2 for NTSC names and 1
  // for PAL names, and the aspect depends on both the region and the size. The flv, 3gp, 3g2 and
  // mov encoder names leave VideoCodec empty.
  const Case cases[] = {
      {"ipod", "libx264", "320x240", "libx264", "libx264-ipod", "ipod", 0, 0, ""},
      {"PSP", "libx264", "320x240", "libx264", "libx264-psp", "PSP", 0, 0, ""},
      {"Ps3", "libx264", "320x240", "libx264", "libx264-ps3", "", 0, 0, ""},
      {"mp4", "libx264", "320x240", "libx264", "libx264-mp4", "", 0, 0, ""},
      {"AVI", "mpeg4", "320x240", "mpeg4", "", "AVI", 0, 0, ""},
      {"flv", "flv", "320x240", "", "", "flv", 0, 0, ""},
      {"mpeg", "mpeg2video", "720x576", "mpeg2video", "", "", 3, 0, ""},
      {"NTSC-DVD", "mpeg2video", "720x480", "mpeg2video", "", "", 3, 2, "16:9"},
      {"pal-dvd", "mpeg2video", "720x480", "mpeg2video", "", "", 3, 1, "4:3"},
      {"pal-dvd", "mpeg2video", "720x576", "mpeg2video", "", "", 3, 1, "16:9"},
      {"ntsc-vcd", "mpeg1video", "352x240", "mpeg1video", "", "", 1, 2, "4:3"},
      {"PAL-SVCD", "mpeg1video", "480x576", "mpeg1video", "", "", 2, 1, "4:3"},
      // The MPEG-2 encoder makes any target a DVD.
      {"PAL-SVCD", "mpeg2video", "480x576", "mpeg2video", "", "", 3, 1, "4:3"},
      // Containers kept as the catalogue writes them; encoder names outside
      // the list leave the container's default encoder.
      {"3gp", "3gp", "176x144", "", "", "3gp", 0, 0, ""},
      {"3G2", "3g2", "176x144", "", "", "3G2", 0, 0, ""},
      {"mov", "mov", "320x240", "", "", "mov", 0, 0, ""},
      {"vcd", "mpeg1video", "352x288", "mpeg1video", "", "vcd", 0, 0, ""},
      {"MPEGTS", "libx264", "320x240", "libx264", "libx264-mp4", "MPEGTS", 0, 0, ""},
      {"vob", "mpeg2video", "720x576", "mpeg2video", "", "vob", 3, 0, ""},
      {"asf", "wmv2", "320x240", "wmv2", "", "asf", 0, 0, ""},
      {"dv", "dvvideo", "720x576", "dvvideo", "", "dv", 0, 0, ""},
      {"swf", "flv", "320x240", "", "", "", 0, 0, ""},
  };
  Builder builder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format + " " + c.encoder);
    // A zoom mode that sets nothing keeps the target's aspect.
    Built b = builder.Run(
        "paraVolume=256\nparaVideoEncoder=" + c.encoder + "\nparaVideoSize=" + c.size + "\n",
        "Format=" + c.format + "\n", Zoom("none"), Source(720, 576));
    EXPECT_EQ(b.Output.VideoCodec, c.videoCodec);
    EXPECT_EQ(b.Output.VideoPreset, c.preset);
    EXPECT_EQ(b.Output.FileFormat, c.fileFormat);
    EXPECT_EQ(b.Output.Target, c.target);
    EXPECT_EQ(b.Output.TargetType, c.targetType);
    EXPECT_EQ(b.Output.FrameAspectRatio, c.aspect);
  }
}

TEST(OptionBuilder, AudioEncoderOfAVideoProfile) {
  Builder builder;
  Built amr = builder.Run(
      "paraVideoEncoder=h263\nparaVolume=256\nparaAudioEncoder=libamr_nb\n"
      "paraVideoSize=176x144\n",
      "", Zoom("full"), Source(176, 144));
  // The libamr_nb encoder name is passed on as libopencore_amrnb.
  EXPECT_EQ(amr.Output.AudioCodec, "libopencore_amrnb");
  EXPECT_FALSE(amr.Output.DisableAudio);
  Built none = builder.Run(
      "paraVideoEncoder=wmv2\nparaVolume=256\nparaAudioEncoder=  \n"
      "paraVideoSize=176x144\n",
      "", Zoom("full"), Source(176, 144));
  // A blank audio encoder disables audio and leaves the codec empty.
  EXPECT_TRUE(none.Output.DisableAudio);
  EXPECT_EQ(none.Output.AudioCodec, "");
}

TEST(OptionBuilder, AudioOnlyProfilesIgnoreTheSourcePicture) {
  Builder builder;
  struct Case {
    std::string format, fileFormat;
  };
  for (const Case& c :
       {Case{"AC3", "ac3"}, Case{"Matroska", "matroska"}, Case{"mp3", ""}, Case{"ipod", ""},
        Case{"AMR", "amr"}, Case{"asf", "asf"}, Case{"Aiff", "aiff"}, Case{"au", "au"},
        Case{"VOC", "voc"}, Case{"flac", "flac"}, Case{"FLV", "flv"}, Case{"avi", "avi"},
        Case{"mmf", "mmf"}, Case{"wav", ""}}) {
    SCOPED_TRACE(c.format);
    // An empty video encoder makes the profile audio-only whatever the format. The input gets
    // vn=1, video and subtitles are disabled, and no size, filter or crop is set even with lbox.
    // The audio codec is libfaac. mp3, ipod and wav leave FileFormat empty; the other formats give
    // it in lower case.
    Built b = builder.Run("paraVideoEncoder=\nparaSampleRate=48000\nparaAudioBitRate=192\n",
                          "Format=" + c.format + "\n", Zoom("lbox"), Source(640, 360));
    EXPECT_EQ(b.Output.FileFormat, c.fileFormat);
    EXPECT_EQ(b.Output.AudioCodec, "libfaac");
    EXPECT_EQ(b.Input.ExtOptions, "vn=1");
    EXPECT_TRUE(b.Output.DisableVideo);
    EXPECT_TRUE(b.Output.DisableSubtitle);
    EXPECT_FALSE(b.Output.DisableAudio);
    EXPECT_EQ(b.Output.AudioSampleRate, 48000);
    EXPECT_EQ(b.Output.AudioBitrate, 192000);
    EXPECT_EQ(b.Output.AudioChannels, 2);
    EXPECT_EQ(b.Output.AudioVolume, 3);
    EXPECT_EQ(b.Output.FrameSize, "");
    EXPECT_EQ(b.Output.VideoFilters, "");
    EXPECT_EQ(b.Output.CropTop, -1);
  }
}

TEST(OptionBuilder, ASourceWithoutPictureConvertsTheAudioOfAVideoProfile) {
  Builder builder;
  TSourceProperties source = Source(0, 0);
  source.VideoStreamCount = 0;
  // With no video stream the codecs still follow the profile. Video is disabled, no bit rate, size
  // or filter is set, and no size question is asked.
  Built b = builder.Run(kVideo + "paraVideoSize=320x240\nparaVideoBitRate=768\n", "Format=asf\n",
                        Zoom("lbox"), source);
  EXPECT_TRUE(b.Output.DisableVideo);
  EXPECT_EQ(b.Output.VideoCodec, "wmv2");
  EXPECT_EQ(b.Output.VideoBitrate, -1);
  EXPECT_EQ(b.Output.FrameSize, "");
  EXPECT_EQ(b.Output.VideoFilters, "");
  EXPECT_EQ(b.Output.AudioCodec, "wmav2");
  EXPECT_EQ(b.Output.AudioSampleRate, 44100);
  EXPECT_TRUE(b.Questions.empty());
}

TEST(OptionBuilder, AMissingProfileTakesEveryDefault) {
  Builder builder;
  // Empty profile and catalogue sections, so every value comes from the builder's defaults.
  Built b = builder.Run("", "", Zoom("lbox"), Source(640, 360));
  // No video encoder: an audio-only profile with the old AAC encoder name.
  EXPECT_EQ(b.Output.AudioCodec, "libfaac");
  EXPECT_EQ(b.Output.AudioVolume, 3);
  EXPECT_EQ(b.Output.AudioBitrate, 128000);
  EXPECT_EQ(b.Output.FileFormat, "");
}

// ---- range checks -----------------------------------------------------------------

TEST(OptionBuilder, SourceWithinProfileRangeFollowsTheListsRange) {
  using profiles::TRangeSetting;
  struct Case {
    std::string list;
    TRangeSetting setting;
    int64_t value;
    bool within;
  };
  // A leading "as source" entry is skipped, and the remaining numbers give the range, bounds
  // included. Bit-rate lists are in kilobits, so 1000 allows 1000000 and 12.2 allows 12200. A
  // single number, an empty first entry, only "as source" or "null" gives no range, and the check
  // is false.
  const Case cases[] = {
      {"as source,8000,48000", TRangeSetting::SampleRate, 44100, true},
      {"as source,8000,48000", TRangeSetting::SampleRate, 48000, true},
      {"as source,8000,48000", TRangeSetting::SampleRate, 48001, false},
      {"8000,22050,48000", TRangeSetting::SampleRate, 8000, true},
      {"8000,22050,48000", TRangeSetting::SampleRate, 7999, false},
      {"as source,22050", TRangeSetting::SampleRate, 22050, true},
      {"as source", TRangeSetting::SampleRate, 44100, false},
      {"44100", TRangeSetting::SampleRate, 44100, false},
      {",8000,48000", TRangeSetting::SampleRate, 44100, false},
      {"null", TRangeSetting::SampleRate, 44100, false},
      {"as source,128,256,512,1000", TRangeSetting::VideoBitRate, 1000000, true},
      {"as source,128,256,512,1000", TRangeSetting::VideoBitRate, 1000001, false},
      {"as source,128,256,512,1000", TRangeSetting::VideoBitRate, 128000, true},
      {"as source,128,256,512,1000", TRangeSetting::VideoBitRate, 127999, false},
      {"12.2,16,24", TRangeSetting::AudioBitRate, 12200, true},
      {"12.2,16,24", TRangeSetting::AudioBitRate, 0, false},
      {"AS SOURCE,32,320", TRangeSetting::AudioBitRate, 32000, true},
  };
  Builder builder;
  profiles_test::TempFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list + " " + std::to_string(c.value));
    const char* key = c.setting == TRangeSetting::SampleRate     ? "SampleRate"
                      : c.setting == TRangeSetting::AudioBitRate ? "AudioBitRate"
                                                                 : "VideoBitRate";
    // The list is written under section formatInfo5, so code 5 finds it and code 500 does not.
    profiles_test::WriteText(dir.file("c.ini"),
                             "[formatInfo5]\n" + std::string(key) + "=" + c.list + "\n");
    profiles::IniFile catalogue(dir.file("c.ini"));
    EXPECT_EQ(profiles::SourceWithinProfileRange(catalogue, 5, c.setting, c.value), c.within);
    // Section formatInfo500 is another profile's: nothing there.
    EXPECT_FALSE(profiles::SourceWithinProfileRange(catalogue, 500, c.setting, c.value));
  }
}

}  // namespace
