// The profiles for today's devices and the web: each converts a tagged clip
// into the container, codecs, picture format and audio format it promises,
// keeps the source's tags, and its quality setting steers the file size.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "engine/transcode/FFmpeg.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "profiles/GlobalObject.h"
#include "profiles/IniFile.h"
#include "profiles/OptionBuilder.h"
#include "profiles/ProfileList.h"
#include "tests/support/MediaFile.h"
#include "tests/support/TestMedia.h"

namespace {

// One row per profile code, giving what the converted file must read back as. SampleRate 0 means
// the output keeps the source's rate. HoldsCover decides whether the cover tests expect the
// picture to be kept or expect a log line about it.
struct TExpected {
  int32_t Code;
  const char* Demuxer;  // the demuxer that reads the output back
  AVCodecID Video;      // AV_CODEC_ID_NONE for an audio profile
  AVPixelFormat PixelFormat;
  AVCodecID Audio;
  int SampleRate;   // 0: the source's
  bool HoldsCover;  // the container keeps a cover picture
};

// Returns AV_PIX_FMT_NONE when the file does not open or FindStream finds no video, so audio
// outputs compare equal to the audio rows' AV_PIX_FMT_NONE.
AVPixelFormat PixelFormatOf(const std::string& path) {
  media::InputContextPtr file = testsupport::OpenMediaFile(path);
  if (!file) return AV_PIX_FMT_NONE;
  const AVStream* video = testsupport::FindStream(file.get(), AVMEDIA_TYPE_VIDEO);
  return video ? static_cast<AVPixelFormat>(video->codecpar->format) : AV_PIX_FMT_NONE;
}

// Every test gets a fresh config_ folder, so a quality written by one test never reaches the next
// one; the libraries are loaded once for the whole suite.
class TodaysProfiles : public ::testing::TestWithParam<TExpected> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(media::FFLoader().LoadLibs(media::EncoderLibraries))
        << media::FFLoader().LastErrorMessage();
    media::FFLogger().SetLogLevel(media::llError);
  }

  // Copies the shipped profile settings into the fresh folder; Convert and the quality test read
  // their profile files from it.
  void SetUp() override {
    ASSERT_TRUE(profiles::InstallShippedSettings(config_.path(), profiles::ShippedDataFolders()));
  }

  // Converts `source` with profile `code` after storing `quality` (when not
  // empty) as the user's choice; the output's path, empty on failure.
  std::string Convert(int32_t code, const std::string& source, const std::string& quality,
                      const std::string& name) {
    profiles::TGlobalObject global;
    global.UseConfigFolder(config_.path());
    profiles::TProfileFiles files = profiles::TProfileFiles::FromGlobal(global);
    const std::string section = profiles::ProfileSection(code);
    // The quality is written into files.Settings before BuildConversionOptions reads them; an
    // empty string keeps the shipped value.
    if (!quality.empty()) files.Settings.WriteString(section, "paraQuality", quality);
    const testsupport::WrittenFile in = testsupport::ReadBack(source);
    profiles::TSourceProperties properties;
    // As the queue driver counts them: a cover picture is no video.
    properties.VideoStreamCount =
        in.videoStreams - static_cast<int>(testsupport::AttachedPictures(source).size());
    properties.Width = in.width;
    properties.Height = in.height;
    properties.SampleRate = in.sampleRate;
    // The source's pixel format is passed to the option builder as well; the PictureFormats cases
    // check the format it leads to.
    properties.PixelFormat = PixelFormatOf(source);
    engine::TInputOptions input;
    engine::TOutputOptions output;
    engine::InitInputOptions(input);
    engine::InitOutputOptions(output);
    const std::string destination =
        config_.file(name + "." + files.Catalogue.ReadString(section, "FileExt", "x"));
    output.FileName = destination;
    profiles::TJobFitting job;
    job.ZoomMode = "lbox";
    profiles::TFixedAnswerPrompts prompts(false);
    // A TProfileValueError thrown here is not caught, so gtest fails the calling test with the
    // exception.
    profiles::BuildConversionOptions(job, code, output, properties, input, files, prompts);
    engine::TFFmpeg task;
    task.ApplyInputOptions(input);
    // SetOutputFile reports failure with a value below 1. ADD_FAILURE records the error but
    // returns the empty path, which the caller's ASSERT_FALSE(output.empty()) then stops on.
    if (!task.OpenInputFile(source) || task.SetOutputFile(destination, &output) < 1) {
      ADD_FAILURE() << task.LastErrorText();
      return std::string();
    }
    task.RunTask();
    if (!task.Completed()) {
      ADD_FAILURE() << task.ErrorMessage();
      return std::string();
    }
    return destination;
  }

  profiles_test::TempFolder config_;
};

// A tag of the file; Ogg keeps its tags in the comment header of the stream,
// so the first stream's tag counts as well.
std::string TagOf(const std::string& path, const char* key) {
  // A file-level value is returned first. Stream 0 is read only when that value is empty, and no
  // stream after the first is searched.
  const std::string fileTag = testsupport::MetadataValue(path, key);
  if (!fileTag.empty()) return fileTag;
  media::InputContextPtr file = testsupport::OpenMediaFile(path);
  // A file that did not open, or one with no streams, gives an empty tag; that fails the
  // comparison with the source's tag, which is never empty.
  if (!file || file->nb_streams == 0) return std::string();
  const AVDictionaryEntry* entry =
      media::lib::av_dict_get(file->streams[0]->metadata, key, nullptr, 0);
  return entry ? entry->value : std::string();
}

TEST_P(TodaysProfiles, ConvertsIntoWhatItPromisesAndKeepsTheTags) {
  const TExpected& expected = GetParam();
  const bool video = expected.Video != AV_CODEC_ID_NONE;
  // Video rows convert the tagged Matroska clip and audio rows convert the tagged MP3.
  const std::string source = video ? testsupport::WithMetadataMkv() : testsupport::AudioMp3Tagged();
  const std::string output = Convert(expected.Code, source, "", "out");
  ASSERT_FALSE(output.empty());

  const testsupport::WrittenFile in = testsupport::ReadBack(source);
  const testsupport::WrittenFile w = testsupport::ReadBack(output);
  EXPECT_EQ(w.format, expected.Demuxer);
  EXPECT_EQ(w.video, expected.Video);
  EXPECT_EQ(w.audio, expected.Audio);
  // For example, the Opus rows expect 48000 whatever the source's rate is, while the rows with 0
  // expect the source's own rate.
  EXPECT_EQ(w.sampleRate, expected.SampleRate ? expected.SampleRate : in.sampleRate);
  EXPECT_EQ(w.channels, in.channels);
  if (video) {
    EXPECT_EQ(PixelFormatOf(output), expected.PixelFormat);
    EXPECT_EQ(w.width, in.width);
    EXPECT_EQ(w.height, in.height);
  }
  EXPECT_NEAR(w.duration, in.duration, 0.5);
  for (const char* tag : {"title", "artist", "album"}) {
    // Without this ASSERT, a fixture that lacks the tag would pass trivially, comparing two empty
    // strings.
    ASSERT_FALSE(testsupport::MetadataValue(source, tag).empty()) << tag;
    EXPECT_EQ(TagOf(output, tag), testsupport::MetadataValue(source, tag)) << tag;
  }
}

// The source's chapters come along, with their titles and times.
TEST_P(TodaysProfiles, KeepsTheChapters) {
  const TExpected& expected = GetParam();
  if (expected.Audio == AV_CODEC_ID_FLAC)
    GTEST_SKIP() << "the FLAC muxer of these libraries (FFmpeg 5.1) writes no chapters";
  const std::string source = testsupport::ChapteredMkv();
  const std::vector<testsupport::FileChapter> before = testsupport::ReadChapters(source);
  ASSERT_EQ(before.size(), 2u);
  const std::string output = Convert(expected.Code, source, "", "chapters");
  ASSERT_FALSE(output.empty());
  const std::vector<testsupport::FileChapter> after = testsupport::ReadChapters(output);
  ASSERT_EQ(after.size(), before.size());
  // Chapters are matched by index, so their order must be kept; start and end times must agree
  // within 0.05 seconds.
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].Title, before[i].Title) << i;
    EXPECT_NEAR(after[i].Start, before[i].Start, 0.05) << i;
    EXPECT_NEAR(after[i].End, before[i].End, 0.05) << i;
  }
}

// The source's cover picture comes along, byte for byte, as the one attached
// picture of a container that holds one; WebM and Ogg cannot, and the log
// says it is left out. The cover never takes the place of the moving
// picture: a music file stays a music file, a video's own pictures are the
// ones converted.
TEST_P(TodaysProfiles, KeepsTheCoverPictureWhereTheContainerHoldsOne) {
  const TExpected& expected = GetParam();
  const bool video = expected.Video != AV_CODEC_ID_NONE;
  media::TFFLogger& logger = media::FFLogger();
  logger.SetTriggerEventInMainThread(false);
  // Warnings are let through so the cover messages reach the callback; the suite's error-only
  // level is set again at the end.
  logger.SetLogLevel(media::llWarning);
  // Audio rows get two music files with covers. Video rows get a video with a cover plus one music
  // file, so both kinds of source are checked.
  std::vector<std::string> sources = {testsupport::AudioWithCoverM4a(),
                                      testsupport::AudioWithCoverFlac()};
  if (video) sources = {testsupport::VideoWithCoverMkv(), testsupport::AudioWithCoverM4a()};
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    const std::vector<std::string> cover = testsupport::AttachedPictures(source);
    ASSERT_EQ(cover.size(), 1u);
    // More than 100 bytes marks an intact cover, unlike the 100-byte cut cover in the
    // damaged-cover test.
    ASSERT_GT(cover[0].size(), 100u);
    std::vector<std::string> lines;
    // Only lines that mention "cover picture" are kept, so other warnings do not upset the counts.
    // The lambda captures lines by reference and is removed right after Convert.
    logger.SetOnLog([&](const void*, std::uint32_t, media::TLogLevel, const std::string& text) {
      if (text.find("cover picture") != std::string::npos) lines.push_back(text);
    });
    const std::string output = Convert(expected.Code, source, "", "cover");
    logger.SetOnLog(nullptr);
    ASSERT_FALSE(output.empty());

    if (expected.HoldsCover) {
      EXPECT_EQ(testsupport::AttachedPictures(output), cover);
      // lines.front() is evaluated only when the expectation fails, which means lines is not empty
      // at that point.
      EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
      EXPECT_TRUE(testsupport::AttachedPictures(output).empty());
      // A cover that was left out must be reported exactly once per conversion.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find("left out"), std::string::npos) << lines[0];
    }
    const testsupport::StreamsBesideCovers in = testsupport::ReadStreamsBesideCovers(source);
    const testsupport::StreamsBesideCovers out = testsupport::ReadStreamsBesideCovers(output);
    EXPECT_EQ(out.Audio, 1);
    EXPECT_EQ(out.AudioCodec, expected.Audio);
    EXPECT_GT(out.AudioPackets, 0);
    EXPECT_NEAR(testsupport::ReadBack(output).duration, testsupport::ReadBack(source).duration,
                0.5);
    // Moving pictures only where the source has them; each of the source's
    // pictures converted.
    EXPECT_EQ(out.Video, in.Video);
    // The music sources have no moving pictures, so out.Video must be 0 and the codec check is
    // skipped. For the video source, equal packet counts mean no frame was dropped or added.
    if (in.Video > 0) {
      EXPECT_EQ(out.VideoCodec, expected.Video);
      EXPECT_EQ(out.VideoPackets, in.VideoPackets);
    }
    // Each source writes an output with the same name "cover", so the previous output is removed
    // first.
    std::filesystem::remove(output);
  }
  logger.SetLogLevel(media::llError);
}

// A cover whose bytes are cut short is no reason to lose the sound: the
// conversion completes with all of it; the damaged cover stays out, and the
// log says so.
TEST_P(TodaysProfiles, ADamagedCoverPictureDoesNotStopTheSound) {
  const TExpected& expected = GetParam();
  const std::string source = testsupport::AudioWithCutCoverM4a();
  const std::vector<std::string> cover = testsupport::AttachedPictures(source);
  ASSERT_EQ(cover.size(), 1u);
  // The cut cover is exactly 100 bytes, which tells this fixture apart from the intact covers.
  ASSERT_EQ(cover[0].size(), 100u);
  media::TFFLogger& logger = media::FFLogger();
  logger.SetTriggerEventInMainThread(false);
  logger.SetLogLevel(media::llWarning);
  std::vector<std::string> lines;
  logger.SetOnLog([&](const void*, std::uint32_t, media::TLogLevel, const std::string& text) {
    if (text.find("cover picture") != std::string::npos) lines.push_back(text);
  });
  const std::string output = Convert(expected.Code, source, "", "cut-cover");
  logger.SetOnLog(nullptr);
  // The level goes back to errors before the ASSERTs, so a failing ASSERT does not leave warnings
  // on for later tests.
  logger.SetLogLevel(media::llError);
  ASSERT_FALSE(output.empty());
  EXPECT_TRUE(testsupport::AttachedPictures(output).empty());
  ASSERT_EQ(lines.size(), 1u);
  // A container that holds covers reports the picture as damaged; one that cannot hold covers
  // reports that instead.
  EXPECT_NE(lines[0].find(expected.HoldsCover ? "damaged" : "cannot hold"), std::string::npos)
      << lines[0];
  const testsupport::StreamsBesideCovers out = testsupport::ReadStreamsBesideCovers(output);
  EXPECT_EQ(out.Audio, 1);
  EXPECT_EQ(out.AudioCodec, expected.Audio);
  // The damaged cover must not turn into a video stream either.
  EXPECT_EQ(out.Video, 0);
  EXPECT_NEAR(testsupport::ReadBack(output).duration, testsupport::ReadBack(source).duration, 0.5);
}

TEST_P(TodaysProfiles, ALowerQualityValueGivesALargerFile) {
  const TExpected& expected = GetParam();
  if (expected.Video == AV_CODEC_ID_NONE) GTEST_SKIP() << "an audio profile has no quality";
  const std::string clip = testsupport::VideoAudioMp4();
  // Both outputs come from the same clip and differ only in the paraQuality each call writes, so
  // the size comparison reflects the setting alone.
  const std::string fine = Convert(expected.Code, clip, "20", "fine");
  const std::string coarse = Convert(expected.Code, clip, "40", "coarse");
  ASSERT_FALSE(fine.empty());
  ASSERT_FALSE(coarse.empty());
  EXPECT_GT(std::filesystem::file_size(fine), std::filesystem::file_size(coarse));
}

TEST_P(TodaysProfiles, AQualityOutsideTheEncodersRangeIsRefusedByName) {
  const TExpected& expected = GetParam();
  if (expected.Video == AV_CODEC_ID_NONE) GTEST_SKIP() << "an audio profile has no quality";
  profiles::TGlobalObject global;
  global.UseConfigFolder(config_.path());
  profiles::TProfileFiles files = profiles::TProfileFiles::FromGlobal(global);
  const std::string section = profiles::ProfileSection(expected.Code);
  // A quality beyond every encoder's range, a speed name no encoder knows.
  for (const auto& [key, value] : {std::pair<const char*, const char*>{"paraQuality", "99"},
                                   std::pair<const char*, const char*>{"paraSpeed", "turbo"}}) {
    profiles::TProfileFiles bad = files;
    bad.Settings.WriteString(section, key, value);
    engine::TInputOptions input;
    engine::TOutputOptions output;
    engine::InitInputOptions(input);
    engine::InitOutputOptions(output);
    profiles::TSourceProperties source;
    // No media file is used; the builder sees only these properties.
    source.VideoStreamCount = 1;
    source.Width = 160;
    source.Height = 120;
    profiles::TFixedAnswerPrompts prompts(false);
    try {
      profiles::BuildConversionOptions({"lbox"}, expected.Code, output, source, input, bad,
                                       prompts);
      // Reached only when the builder accepted the bad value.
      ADD_FAILURE() << key << "=" << value << " was taken";
    } catch (const profiles::TProfileValueError& error) {
      // The message must quote the refused value in single quotes, for example '99' or 'turbo'.
      EXPECT_NE(std::string(error.what()).find("'" + std::string(value) + "'"), std::string::npos)
          << error.what();
    }
    bad.Settings.WriteString(section, key, files.ShippedSettings.ReadString(section, key, ""));
  }
}

// Having its own fixture name lets these TEST_F cases run once instead of once per profile row;
// they pick their profile codes themselves.
class PictureFormats : public TodaysProfiles {};

// A 10-bit source stays 10-bit in H.265 (Main 10, which today's players
// decode); 4:2:2 and 4:4:4 sources, and a 10-bit source for another encoder,
// become the profile's 4:2:0 with a line in the log naming both formats.
TEST_F(PictureFormats, DeepOrFullChromaSourcesBecomeWhatThePlayersDecode) {
  struct Case {
    const char* source;  // the source's picture format
    int32_t code;
    AVPixelFormat expected;
    bool logged;
  };
  // Only the 10-bit source into 1001 keeps its format. Every other non-4:2:0 row falls to yuv420p
  // and must log one line, and a yuv420p source passes through with no line.
  const Case cases[] = {
      {"yuv420p10le", 1001, AV_PIX_FMT_YUV420P10LE, false},
      {"yuv420p10le", 1000, AV_PIX_FMT_YUV420P, true},
      {"yuv422p", 1001, AV_PIX_FMT_YUV420P, true},
      {"yuv444p", 1002, AV_PIX_FMT_YUV420P, true},
      {"yuv422p", 1000, AV_PIX_FMT_YUV420P, true},
      {"yuv420p", 1001, AV_PIX_FMT_YUV420P, false},
  };
  media::TFFLogger& logger = media::FFLogger();
  logger.SetTriggerEventInMainThread(false);
  // The change is a warning; the suite otherwise shows errors only.
  logger.SetLogLevel(media::llWarning);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " into " + std::to_string(c.code));
    // FFV1 in Matroska can store each of these pixel formats, so the source really has the format
    // under test, as the next ASSERT checks.
    testsupport::MediaRecipe recipe;
    recipe.container = "matroska";
    recipe.videoCodec = "ffv1";
    recipe.pixelFormat = c.source;
    const std::string source =
        testsupport::MakeMedia(recipe, std::string("picture-") + c.source + ".mkv");
    ASSERT_EQ(PixelFormatOf(source), media::lib::av_get_pix_fmt(c.source));
    std::vector<std::string> lines;
    logger.SetOnLog([&](const void*, std::uint32_t, media::TLogLevel, const std::string& text) {
      // Only lines that mention "picture format" are counted.
      if (text.find("picture format") != std::string::npos) lines.push_back(text);
    });
    const std::string output = Convert(c.code, source, "", "picture");
    logger.SetOnLog(nullptr);
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(PixelFormatOf(output), c.expected);
    const testsupport::WrittenFile w = testsupport::ReadBack(output);
    // The frame size from the recipe must survive the format change.
    EXPECT_EQ(w.width, recipe.width);
    EXPECT_EQ(w.height, recipe.height);
    EXPECT_GT(w.videoFrames, 0);
    if (c.logged) {
      ASSERT_EQ(lines.size(), 1u);
      // The line must name both formats, for example "yuv422p" and "yuv420p" for a 4:2:2 row.
      EXPECT_NE(lines[0].find(c.source), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find(media::lib::av_get_pix_fmt_name(c.expected)), std::string::npos)
          << lines[0];
    } else {
      EXPECT_TRUE(lines.empty()) << lines.front();
    }
    // Every row writes to the same name "picture", so the output is removed before the next row.
    std::filesystem::remove(output);
  }
  logger.SetLogLevel(media::llError);
}

// Rows 1002 and 1003 expect the cover to be dropped. Row 1004 reads back with the same demuxer but
// keeps the cover, and that also changes which message the damaged-cover test looks for. Audio
// rows set Video to AV_CODEC_ID_NONE, which makes the quality tests skip them.
INSTANTIATE_TEST_SUITE_P(
    NewCategory, TodaysProfiles,
    ::testing::Values(
        TExpected{1000, "mov,mp4,m4a,3gp,3g2,mj2", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P,
                  AV_CODEC_ID_AAC, 0, true},
        TExpected{1001, "mov,mp4,m4a,3gp,3g2,mj2", AV_CODEC_ID_HEVC, AV_PIX_FMT_YUV420P,
                  AV_CODEC_ID_AAC, 0, true},
        TExpected{1002, "matroska,webm", AV_CODEC_ID_VP9, AV_PIX_FMT_YUV420P, AV_CODEC_ID_OPUS,
                  48000, false},
        TExpected{1003, "matroska,webm", AV_CODEC_ID_AV1, AV_PIX_FMT_YUV420P, AV_CODEC_ID_OPUS,
                  48000, false},
        TExpected{1004, "matroska,webm", AV_CODEC_ID_AV1, AV_PIX_FMT_YUV420P, AV_CODEC_ID_OPUS,
                  48000, true},
        TExpected{1005, "mov,mp4,m4a,3gp,3g2,mj2", AV_CODEC_ID_NONE, AV_PIX_FMT_NONE,
                  AV_CODEC_ID_AAC, 0, true},
        TExpected{1006, "ogg", AV_CODEC_ID_NONE, AV_PIX_FMT_NONE, AV_CODEC_ID_OPUS, 48000, false},
        TExpected{1007, "flac", AV_CODEC_ID_NONE, AV_PIX_FMT_NONE, AV_CODEC_ID_FLAC, 0, true}),
    [](const ::testing::TestParamInfo<TExpected>& info) {
      // Test names end in the profile code, for example
      // ConvertsIntoWhatItPromisesAndKeepsTheTags/code1002.
      return "code" + std::to_string(info.param.Code);
    });

}  // namespace
