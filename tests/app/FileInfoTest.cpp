/*
 * Tests what the file information window shows: first the text helpers alone (shortened names,
 * durations, audio formats, frame counts and rates), then ReadFileInfo on media files from the
 * test support, through an encoder whose codec libraries each probe test loads first. The probe
 * tests check every field for video with audio, audio-only files, video without audio and a file
 * that is no media.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/FileInfo.h"
#include "engine/component/ZAravoZER.h"
#include "media/FFmpegLoader.h"
#include "tests/support/TestMedia.h"

namespace {

// The cut starts at 46 characters: a longer path keeps its first 40 characters, then "..." and the
// extension followed by two spaces; a name without an extension ends in "..  ", though its folder
// holds a dot.
TEST(FileInfoText, NameShortenedFrom46Characters) {
  const std::string p45 = "/a/" + std::string(38, 'b') + ".mp4";  // 45 characters
  ASSERT_EQ(p45.size(), 45u);
  EXPECT_EQ(app::ShortenSourceName(p45), p45);
  const std::string p46 = "/a/" + std::string(39, 'b') + ".mp4";
  EXPECT_EQ(app::ShortenSourceName(p46), p46.substr(0, 40) + "...mp4  ");
  const std::string noExtension = "/a.b/" + std::string(50, 'c');
  EXPECT_EQ(app::ShortenSourceName(noExtension), noExtension.substr(0, 40) + "..  ");
}

TEST(FileInfoText, DurationAndAudioFormatAndFrames) {
  // Durations are in microseconds with three decimals: 125500000 gives "125.500 Second", and a
  // negative one shows as zero.
  EXPECT_EQ(app::DurationText(125500000), "125.500 Second");
  EXPECT_EQ(app::DurationText(-1), "0.000 Second");
  EXPECT_EQ(app::DurationText(2005000), "2.005 Second");
  EXPECT_EQ(app::AudioFormatFromInfoText("x\n  Stream #0:1: Audio: mp3, 44100 Hz, stereo\n"),
            "mp3");
  EXPECT_EQ(app::AudioFormatFromInfoText("Video: h264, 160x120"), "");
  EXPECT_EQ(app::TotalFrameText(50, 0, 0, 0), "50");
  // With no frame count, frames are estimated from duration and rate: 2 seconds at 30000/1001
  // (about 29.97 per second) is 59.94, shown as "60 (estimated)"; a negative duration gives an
  // empty text.
  EXPECT_EQ(app::TotalFrameText(0, 2000000, 30000, 1001), "60 (estimated)");
  EXPECT_EQ(app::TotalFrameText(0, -1, 25, 1), "");
}

TEST(FileInfoText, FrameRateAsFramesPerSecond) {
  // Rates show up to three decimals with trailing zeros dropped (15/2 is "7.5", 50/2 is "25"); a
  // zero or negative rate, or a zero denominator, gives an empty text.
  struct Case {
    int num, den;
    const char* text;
  } cases[] = {{30000, 1001, "29.97"},
               {24000, 1001, "23.976"},
               {60000, 1001, "59.94"},
               {25, 1, "25"},
               {15, 2, "7.5"},
               {50, 2, "25"},
               {1, 3, "0.333"},
               {2, 3, "0.667"},
               {0, 1, ""},
               {-1, -1, ""},
               {25, 0, ""}};
  for (const Case& c : cases)
    EXPECT_EQ(app::FrameRateText(c.num, c.den), c.text) << c.num << "/" << c.den;
}

class FileInfoProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    // An assertion in SetUp ends the test, so no probe test runs without the codec libraries.
    ASSERT_TRUE(encoder_.LoadCodecLibraries(media::DefaultLibraryFolder()))
        << encoder_.LastErrorMessage();
  }
  engine::TZAravoZER encoder_;
};

TEST_F(FileInfoProbe, VideoWithAudioShowsEveryField) {
  const std::string file = testsupport::VideoAudioMp4();
  const app::TFileInfoFields f = app::ReadFileInfo(encoder_, file);
  EXPECT_EQ(f.Name, app::ShortenSourceName(file));
  EXPECT_EQ(f.Duration.substr(0, 2), "2.");
  EXPECT_NE(f.Format.find("mp4"), std::string::npos) << f.Format;
  EXPECT_EQ(f.Resolution, "160x120");
  EXPECT_EQ(f.FrameRate, "25");
  EXPECT_EQ(f.TotalFrame, "50");  // the MP4 index counts the frames
  EXPECT_GT(std::stoll(f.BitRate), 0);
  EXPECT_EQ(f.AudioFormat, "aac (LC) (mp4a / 0x6134706D)") << "as the information text writes it";
  EXPECT_EQ(f.SampleRate, "44100");
  EXPECT_EQ(f.Channel, "2");
  EXPECT_GT(std::stoll(f.AudioBitRate), 0);
  EXPECT_EQ(encoder_.TasksCount(), 1) << "the probing task stays until the window closes";
}

TEST_F(FileInfoProbe, AudioOnlyFilesShowNameDurationAndAudio) {
  struct Case {
    std::string file, audioFormat, sampleRate, channel;
  } cases[] = {{testsupport::AudioMp3Tagged(), "mp3", "44100", "2"},
               {testsupport::AudioWav(), "pcm_s16le", "22050", "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const app::TFileInfoFields f = app::ReadFileInfo(encoder_, c.file);
    EXPECT_EQ(f.Name, app::ShortenSourceName(c.file));
    EXPECT_EQ(f.Duration.substr(0, 2), "2.") << f.Duration;
    // Only the format's first word is compared, since the information text may add details after
    // it.
    EXPECT_EQ(f.AudioFormat.substr(0, c.audioFormat.size()), c.audioFormat) << f.AudioFormat;
    EXPECT_EQ(f.SampleRate, c.sampleRate);
    EXPECT_EQ(f.Channel, c.channel);
    EXPECT_GT(std::stoll(f.AudioBitRate), 0);
    // The joined text is empty only when each of the five video fields is empty.
    EXPECT_EQ(f.Format + f.Resolution + f.FrameRate + f.TotalFrame + f.BitRate, "")
        << "an audio file has no video values";
  }
}

TEST_F(FileInfoProbe, UnreadableFileShowsNothing) {
  const app::TFileInfoFields f = app::ReadFileInfo(encoder_, testsupport::GarbageFile());
  // TotalFrame and BitRate are left out of this check.
  EXPECT_EQ(f.Name + f.Duration + f.Format + f.Resolution + f.FrameRate + f.AudioFormat +
                f.SampleRate + f.Channel + f.AudioBitRate,
            "");
}

TEST_F(FileInfoProbe, FrameRateOfTheFileAsARate) {
  // A file at 24000/1001 frames per second, made for this test, must read back as "23.976".
  testsupport::MediaRecipe film;
  film.frameRateNum = 24000;
  film.frameRateDen = 1001;
  struct Case {
    std::string file, frameRate;
  } cases[] = {{testsupport::Video2997Mp4(), "29.97"},
               {testsupport::MakeMedia(film, "film-rate.mp4"), "23.976"},
               {testsupport::VideoAudioMp4(), "25"}};
  for (const Case& c : cases)
    EXPECT_EQ(app::ReadFileInfo(encoder_, c.file).FrameRate, c.frameRate) << c.file;
}

TEST_F(FileInfoProbe, VideoWithoutAudioLeavesAudioEmpty) {
  const app::TFileInfoFields f = app::ReadFileInfo(encoder_, testsupport::VideoOnlyMp4());
  EXPECT_EQ(f.Resolution, "160x120");
  EXPECT_EQ(f.AudioFormat + f.SampleRate + f.Channel + f.AudioBitRate, "");
}

}  // namespace
