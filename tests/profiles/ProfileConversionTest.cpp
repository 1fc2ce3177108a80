// Every profile of the shipped files converts a synthesized clip from a fresh
// configuration folder, and the written file holds what the profile promises.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "TempFolder.h"
#include "engine/options/LegacyNames.h"
#include "engine/transcode/FFmpeg.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "media/LibPointers.h"
#include "profiles/ChoiceList.h"
#include "profiles/GlobalObject.h"
#include "profiles/OptionBuilder.h"
#include "profiles/ProfileList.h"
#include "tests/support/MediaFile.h"
#include "tests/support/TestMedia.h"

namespace {

// Reads the clip back and copies its video stream count, frame size, and bit and sample rates into
// the source description that BuildConversionOptions receives.
profiles::TSourceProperties describe(const std::string& clip) {
  const testsupport::WrittenFile file = testsupport::ReadBack(clip);
  profiles::TSourceProperties source;
  source.VideoStreamCount = file.videoStreams;
  source.Width = file.width;
  source.Height = file.height;
  source.VideoBitRate = file.videoBitRate;
  source.SampleRate = file.sampleRate;
  source.AudioBitRate = file.audioBitRate;
  return source;
}

// Parameterized by profile code, so each instance runs one profile's whole conversion.
class ProfileConversion : public ::testing::TestWithParam<int32_t> {
 protected:
  // Runs once for the suite before any instance, so the encoder libraries are loaded a single
  // time. A failed load aborts with the loader's last error, and logging is cut down to errors.
  static void SetUpTestSuite() {
    ASSERT_TRUE(media::FFLoader().LoadLibs(media::EncoderLibraries))
        << media::FFLoader().LastErrorMessage();
    media::FFLogger().SetLogLevel(media::llError);
  }
};

TEST_P(ProfileConversion, ConvertsAndDeliversWhatTheProfilePromises) {
  const int32_t code = GetParam();
  // Each profile gets its own temporary configuration folder, so no setting written for one
  // conversion reaches another.
  profiles_test::TempFolder config;
  // Copies the shipped settings into the new folder. The global object then reads its profile
  // files from there, and TProfileFiles is taken from it.
  ASSERT_TRUE(profiles::InstallShippedSettings(config.path(), profiles::ShippedDataFolders()));
  profiles::TGlobalObject global;
  global.UseConfigFolder(config.path());
  const profiles::TProfileFiles files = profiles::TProfileFiles::FromGlobal(global);
  const std::string section = profiles::ProfileSection(code);
  const std::string clip = testsupport::VideoAudioMp4();

  engine::TInputOptions input;
  engine::TOutputOptions output;
  engine::InitInputOptions(input);
  engine::InitOutputOptions(output);
  // The extension is the catalogue's FileExt for this profile, or "mp4" when the key is absent,
  // giving for example "out.mp4" inside the temp folder.
  const std::string destination =
      config.file("out." + files.Catalogue.ReadString(section, "FileExt", "mp4"));
  output.FileName = destination;
  profiles::TJobFitting job;
  // paraZoom from the user's settings, "lbox" when absent, is passed on as the job's zoom mode.
  job.ZoomMode = files.Settings.ReadString(section, "paraZoom", "lbox");
  profiles::TFixedAnswerPrompts prompts(false);
  profiles::BuildConversionOptions(job, code, output, describe(clip), input, files, prompts);
  // Any question that option building would ask lands in the prompts object, and a shipped profile
  // is expected to need none.
  EXPECT_TRUE(prompts.Questions.empty());

  // Input options are applied, then the input is opened, then the output is set. SetOutputFile
  // must return at least 1, and after RunTask the task must report completion.
  engine::TFFmpeg task;
  task.ApplyInputOptions(input);
  ASSERT_TRUE(task.OpenInputFile(clip)) << task.LastErrorText();
  ASSERT_GE(task.SetOutputFile(destination, &output), 1) << task.LastErrorText();
  task.RunTask();
  ASSERT_TRUE(task.Completed()) << task.ErrorMessage();

  const testsupport::WrittenFile w = testsupport::ReadBack(destination);
  // An empty format name means the written file could not be read back as media.
  ASSERT_FALSE(w.format.empty()) << "unreadable output " << destination;
  // The container the profile names (or the one its file extension implies).
  const AVOutputFormat* muxer =
      output.FileFormat.empty()
          ? media::lib::av_guess_format(nullptr, destination.c_str(), nullptr)
          : media::lib::av_guess_format(profiles::LowerCase(output.FileFormat).c_str(), nullptr,
                                        nullptr);
  ASSERT_NE(muxer, nullptr);
  // av_find_input_format may find no demuxer under the muxer's name, so the container name is
  // compared only when one is found.
  const AVInputFormat* demuxer = media::lib::av_find_input_format(muxer->name);
  if (demuxer) {
    EXPECT_EQ(w.format, demuxer->name) << muxer->name;
  }

  // A stream copied as it is ("copy") keeps the source's codec.
  const testsupport::WrittenFile source = testsupport::ReadBack(clip);
  // For an encoded stream, the codec id of the encoder the profile names is compared. A sample
  // rate or channel count of 0 or less is left unchecked.
  if (output.AudioCodec == "copy") {
    EXPECT_EQ(w.audio, source.audio);
  } else {
    const AVCodec* audio = engine::FindEncoderByName(output.AudioCodec);
    ASSERT_NE(audio, nullptr) << output.AudioCodec;
    EXPECT_EQ(w.audio, audio->id) << output.AudioCodec;
  }
  if (output.AudioSampleRate > 0) {
    EXPECT_EQ(w.sampleRate, output.AudioSampleRate);
  }
  if (output.AudioChannels > 0) {
    EXPECT_EQ(w.channels, output.AudioChannels);
  }

  // When video is disabled or no video codec is named, the written file must hold no video stream.
  if (output.DisableVideo || output.VideoCodec.empty()) {
    EXPECT_EQ(w.video, AV_CODEC_ID_NONE);
  } else if (output.VideoCodec == "copy") {
    EXPECT_EQ(w.video, source.video);
    EXPECT_EQ(w.width, source.width);
    EXPECT_EQ(w.height, source.height);
  } else {
    const AVCodec* video = engine::FindEncoderByName(output.VideoCodec);
    ASSERT_NE(video, nullptr) << output.VideoCodec;
    EXPECT_EQ(w.video, video->id) << output.VideoCodec;
    int width = 0, height = 0;
    // Only a size of the form WxH is checked: "320x240" gives 320 and 240, while a value such as
    // "as source" parses nothing and skips the check.
    if (std::sscanf(output.FrameSize.c_str(), "%dx%d", &width, &height) == 2) {
      // The frame size the profile asks for, unless a filter chain pads it out.
      if (output.VideoFilters.find("pad=") == std::string::npos) {
        EXPECT_EQ(w.width, width);
        EXPECT_EQ(w.height, height);
      } else {
        EXPECT_GE(w.width, width);
        EXPECT_GE(w.height, height);
      }
    }
  }
  // The written file must last between 1.5 and 2.5 seconds.
  EXPECT_NEAR(w.duration, 2.0, 0.5);
}

// One instance per profile code, named for example "code604" by the lambda, so a failing profile
// shows in the test name.
INSTANTIATE_TEST_SUITE_P(EveryShippedProfile, ProfileConversion,
                         ::testing::ValuesIn(profiles::AllProfileCodes()),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return "code" + std::to_string(info.param);
                         });

}  // namespace
