// Every profile of the shipped files, built for a synthesized clip from a
// fresh configuration folder, is accepted by the engine's option handling.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "TempFolder.h"
#include "engine/options/CustomFFmpeg.h"
#include "engine/options/LegacyNames.h"
#include "media/FFmpegLoader.h"
#include "media/LibEntries.h"
#include "media/LibraryIO.h"
#include "platform/Paths.h"
#include "profiles/ChoiceList.h"
#include "profiles/GlobalObject.h"
#include "profiles/OptionBuilder.h"
#include "profiles/ProfileList.h"
#include "tests/support/TestMedia.h"

namespace {

// The probe's view of the clip, read straight from the file.
profiles::TSourceProperties Probe(const AVFormatContext* input) {
  // Every video stream is counted, but only the first one gives the size and bit rate; only the
  // first audio stream gives the sample rate and audio bit rate, and other stream types are
  // skipped.
  profiles::TSourceProperties source;
  bool video = false, audio = false;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVCodecParameters* par = input->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      ++source.VideoStreamCount;
      if (!video) {
        source.Width = par->width;
        source.Height = par->height;
        source.VideoBitRate = par->bit_rate;
        video = true;
      }
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && !audio) {
      source.SampleRate = par->sample_rate;
      source.AudioBitRate = par->bit_rate;
      audio = true;
    }
  }
  return source;
}

engine::TInputFile OpenInput(const std::string& file) {
  engine::TInputFile input;
  AVFormatContext* context = nullptr;
  if (media::OpenFormatInput(&context, file, nullptr, nullptr, input.IO) < 0)
    throw std::runtime_error("cannot open " + file);
  // The context is handed to input right after opening, so input owns it even if the probe below
  // throws.
  input.Context.reset(context);
  // Stream probing runs under the shared codec lock, in turn with other codec calls.
  std::lock_guard<std::mutex> lock(media::CodecLock());
  if (media::lib::avformat_find_stream_info(context, nullptr) < 0)
    throw std::runtime_error("cannot probe " + file);
  return input;
}

class BuiltOptions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The encoder libraries are loaded once for the whole suite; on failure the loader's last
    // error message is shown.
    ASSERT_TRUE(media::FFLoader().LoadLibs(media::EncoderLibraries))
        << media::FFLoader().LastErrorMessage();
  }
};

TEST_F(BuiltOptions, EveryShippedProfileIsAcceptedByTheEngineWithoutAQuestion) {
  profiles_test::TempFolder config;
  // The shipped settings are installed into an empty temporary folder, so every profile is built
  // from the shipped files alone.
  ASSERT_TRUE(profiles::InstallShippedSettings(config.path(), profiles::ShippedDataFolders()));
  profiles::TGlobalObject global;
  global.UseConfigFolder(config.path());
  const profiles::TProfileFiles files = profiles::TProfileFiles::FromGlobal(global);
  const std::string clip = testsupport::VideoAudioMp4();

  for (int32_t code : profiles::AllProfileCodes()) {
    SCOPED_TRACE("profile " + std::to_string(code));
    const std::string section = profiles::ProfileSection(code);
    // Each profile opens the clip again, because the input is moved into that profile's task at
    // the end.
    engine::TInputFile input = OpenInput(clip);
    const profiles::TSourceProperties source = Probe(input.Context.get());

    engine::TInputOptions inputOptions;
    engine::TOutputOptions output;
    engine::InitInputOptions(inputOptions);
    engine::InitOutputOptions(output);
    const std::string fileName =
        config.file("out." + files.Catalogue.ReadString(section, "FileExt", "mp4"));
    output.FileName = fileName;
    profiles::TJobFitting job;
    job.ZoomMode = files.Settings.ReadString(section, "paraZoom", "lbox");
    profiles::TFixedAnswerPrompts prompts(false);
    profiles::BuildConversionOptions(job, code, output, source, inputOptions, files, prompts);
    // Building a shipped profile for this clip must not need to ask any question.
    EXPECT_TRUE(prompts.Questions.empty());

    // "copy" (the profiles that keep the source's streams) needs no encoder.
    if (!output.VideoCodec.empty() && output.VideoCodec != "copy") {
      EXPECT_NE(engine::FindEncoderByName(output.VideoCodec), nullptr) << output.VideoCodec;
    }
    if (output.AudioCodec != "copy") {
      EXPECT_NE(engine::FindEncoderByName(output.AudioCodec), nullptr) << output.AudioCodec;
    }
    // An explicit file format is looked up in lower case; without one, the muxer is guessed from
    // the output file name.
    const AVOutputFormat* muxer =
        output.FileFormat.empty()
            ? media::lib::av_guess_format(nullptr, fileName.c_str(), nullptr)
            : media::lib::av_guess_format(profiles::LowerCase(output.FileFormat).c_str(), nullptr,
                                          nullptr);
    EXPECT_NE(muxer, nullptr) << output.FileFormat;
    // A constant quality replaces the bit rate.
    const std::string quality = files.Settings.ReadString(section, "paraQuality", "");
    // A whole-number paraQuality sets the bit rate to -1 and adds crf to ExtOptions; otherwise a
    // whole-number paraVideoBitRate must give a positive bit rate.
    if (profiles::WholeNumber(quality)) {
      EXPECT_EQ(output.VideoBitrate, -1);
      EXPECT_NE(output.ExtOptions.find("crf=" + quality), std::string::npos) << output.ExtOptions;
    } else if (profiles::WholeNumber(files.Settings.ReadString(section, "paraVideoBitRate", ""))) {
      EXPECT_GT(output.VideoBitrate, 0);
    }

    engine::TCustomFFmpeg task;
    task.InitOptions();
    // An exception from the engine is recorded as a failure, and the loop goes on to the next
    // profile.
    try {
      task.ApplyInputOptions(inputOptions);
      task.AddInputFile(std::move(input));
      task.ApplyOutputOptions(output, fileName);
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
  }
}

}  // namespace
