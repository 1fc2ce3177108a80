// The "same as source" profiles: the source's streams go into MP4 or Matroska
// as they are. The packets of the output are read back and compared with the
// source's, byte for byte; a codec the container cannot hold is refused with
// a message naming codec and container.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "TempFolder.h"
#include "engine/transcode/FFmpeg.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "profiles/GlobalObject.h"
#include "profiles/OptionBuilder.h"
#include "profiles/ProfileList.h"
#include "tests/support/MediaFile.h"
#include "tests/support/TestMedia.h"

namespace {

constexpr int32_t kRemuxMp4 = 1008;
constexpr int32_t kRemuxMkv = 1009;

struct TConversion {
  std::string Output;  // the written file; empty when the conversion failed
  std::string Error;   // why it failed
};

class RemuxProfiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(media::FFLoader().LoadLibs(media::EncoderLibraries))
        << media::FFLoader().LastErrorMessage();
    media::FFLogger().SetLogLevel(media::llError);
  }

  void SetUp() override {
    ASSERT_TRUE(profiles::InstallShippedSettings(config_.path(), profiles::ShippedDataFolders()));
  }

  profiles::TProfileFiles Files() const {
    profiles::TGlobalObject global;
    global.UseConfigFolder(config_.path());
    return profiles::TProfileFiles::FromGlobal(global);
  }

  // Converts `source` with profile `code` as the queue driver prepares it.
  TConversion Convert(int32_t code, const std::string& source, const std::string& name,
                      const profiles::TJobFitting& job = {"lbox"}) {
    const profiles::TProfileFiles files = Files();
    const std::string section = profiles::ProfileSection(code);
    const testsupport::WrittenFile in = testsupport::ReadBack(source);
    profiles::TSourceProperties properties;
    // As the queue driver counts them: a cover picture is no video.
    properties.VideoStreamCount =
        in.videoStreams - static_cast<int>(testsupport::AttachedPictures(source).size());
    properties.Width = in.width;
    properties.Height = in.height;
    properties.SampleRate = in.sampleRate;
    engine::TInputOptions input;
    engine::TOutputOptions output;
    engine::InitInputOptions(input);
    engine::InitOutputOptions(output);
    TConversion result;
    const std::string destination =
        config_.file(name + "." + files.Catalogue.ReadString(section, "FileExt", "x"));
    output.FileName = destination;
    profiles::TFixedAnswerPrompts prompts(false);
    try {
      profiles::BuildConversionOptions(job, code, output, properties, input, files, prompts);
    } catch (const profiles::TProfileValueError& error) {
      result.Error = error.what();
      return result;
    }
    engine::TFFmpeg task;
    task.ApplyInputOptions(input);
    if (!task.OpenInputFile(source) || task.SetOutputFile(destination, &output) < 1) {
      result.Error = task.LastErrorText();
      return result;
    }
    task.RunTask();
    if (!task.Completed()) {
      result.Error = task.ErrorMessage();
      return result;
    }
    result.Output = destination;
    return result;
  }

  profiles_test::TempFolder config_;
};

struct TRemuxCase {
  int32_t Code;
  const char* Source;  // the fixture's name, for the test's name
  std::string (*Make)();
  const char* Demuxer;  // the demuxer that reads the output back
};

class RemuxCopiesThePackets : public RemuxProfiles,
                              public ::testing::WithParamInterface<TRemuxCase> {};

// The streams of the output are those of the source, kind by kind, with the
// same codecs, the same packets (bytes, key flags) and the same times.
TEST_P(RemuxCopiesThePackets, StreamsAndPacketsAreUnchanged) {
  const TRemuxCase& c = GetParam();
  const std::string source = c.Make();
  const TConversion result = Convert(c.Code, source, "copy");
  ASSERT_FALSE(result.Output.empty()) << result.Error;
  EXPECT_EQ(testsupport::ReadBack(result.Output).format, c.Demuxer);

  const testsupport::FilePackets in = testsupport::ReadPackets(source);
  const testsupport::FilePackets out = testsupport::ReadPackets(result.Output);
  ASSERT_TRUE(in.opened && out.opened);
  ASSERT_EQ(out.Streams.size(), in.Streams.size());
  // The output's time line may start elsewhere (a source whose audio begins
  // before its pictures is moved to start at 0), by the same amount for
  // every stream: the streams stay in step.
  std::optional<double> shift;
  for (const testsupport::StreamPackets& original : in.Streams) {
    SCOPED_TRACE(media::lib::avcodec_descriptor_get(original.Codec)->name);
    const testsupport::StreamPackets* copied = nullptr;
    for (const testsupport::StreamPackets& stream : out.Streams)
      if (stream.Type == original.Type) copied = &stream;
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->Codec, original.Codec);
    EXPECT_EQ(copied->Width, original.Width);
    EXPECT_EQ(copied->Height, original.Height);
    EXPECT_EQ(copied->SampleRate, original.SampleRate);
    EXPECT_EQ(copied->Channels, original.Channels);
    ASSERT_EQ(copied->Packets.size(), original.Packets.size());
    for (size_t i = 0; i < original.Packets.size(); ++i) {
      const testsupport::ReadPacket& a = original.Packets[i];
      const testsupport::ReadPacket& b = copied->Packets[i];
      ASSERT_EQ(b.Data, a.Data) << "packet " << i;
      EXPECT_EQ(b.Key, a.Key) << "packet " << i;
      // Times agree, after the shift, to the coarser of the two time bases
      // (Matroska counts milliseconds).
      if (a.Pts != AV_NOPTS_VALUE && b.Pts != AV_NOPTS_VALUE) {
        const double before = a.Pts * av_q2d(original.TimeBase);
        const double after = b.Pts * av_q2d(copied->TimeBase);
        if (!shift) shift = after - before;
        const double tolerance = 2 * std::max(av_q2d(original.TimeBase), av_q2d(copied->TimeBase));
        EXPECT_NEAR(after - before, *shift, tolerance) << "packet " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    SameAsSource, RemuxCopiesThePackets,
    ::testing::Values(
        TRemuxCase{kRemuxMp4, "H264AacMp4", &testsupport::VideoAudioMp4, "mov,mp4,m4a,3gp,3g2,mj2"},
        TRemuxCase{kRemuxMp4, "Mpeg4Mp3Avi", &testsupport::VideoAudioAvi,
                   "mov,mp4,m4a,3gp,3g2,mj2"},
        TRemuxCase{kRemuxMkv, "H264AacMp4", &testsupport::VideoAudioMp4, "matroska,webm"},
        TRemuxCase{kRemuxMkv, "Mpeg4Mp3Avi", &testsupport::VideoAudioAvi, "matroska,webm"},
        TRemuxCase{kRemuxMkv, "PcmWav", &testsupport::AudioWav, "matroska,webm"}),
    [](const ::testing::TestParamInfo<TRemuxCase>& info) {
      return std::to_string(info.param.Code) + "_" + info.param.Source;
    });

// The tags of the source come along.
TEST_F(RemuxProfiles, TheSourcesTagsAreKept) {
  const std::string source = testsupport::WithMetadataMkv();
  for (int32_t code : {kRemuxMp4, kRemuxMkv}) {
    SCOPED_TRACE(code);
    const TConversion result = Convert(code, source, "tags" + std::to_string(code));
    ASSERT_FALSE(result.Output.empty()) << result.Error;
    for (const char* tag : {"title", "artist", "album"}) {
      ASSERT_FALSE(testsupport::MetadataValue(source, tag).empty()) << tag;
      EXPECT_EQ(testsupport::MetadataValue(result.Output, tag),
                testsupport::MetadataValue(source, tag))
          << tag;
    }
  }
}

// The chapters come along, with their titles and times.
TEST_F(RemuxProfiles, TheChaptersAreKept) {
  const std::string source = testsupport::ChapteredMkv();
  const std::vector<testsupport::FileChapter> before = testsupport::ReadChapters(source);
  ASSERT_EQ(before.size(), 2u);
  for (int32_t code : {kRemuxMp4, kRemuxMkv}) {
    SCOPED_TRACE(code);
    const TConversion result = Convert(code, source, "chapters" + std::to_string(code));
    ASSERT_FALSE(result.Output.empty()) << result.Error;
    const std::vector<testsupport::FileChapter> after = testsupport::ReadChapters(result.Output);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(after[i].Title, before[i].Title) << i;
      EXPECT_NEAR(after[i].Start, before[i].Start, 0.05) << i;
      EXPECT_NEAR(after[i].End, before[i].End, 0.05) << i;
    }
  }
}

// The source's cover picture comes along, byte for byte, as the output's one
// attached picture; the moving pictures and the sound are copied as before,
// and a music file stays a music file.
TEST_F(RemuxProfiles, TheCoverPictureIsKept) {
  struct Case {
    int32_t Code;
    std::string (*Make)();
  };
  const Case cases[] = {{kRemuxMp4, &testsupport::VideoWithCoverMkv},
                        {kRemuxMkv, &testsupport::VideoWithCoverMkv},
                        {kRemuxMp4, &testsupport::AudioWithCoverM4a},
                        {kRemuxMkv, &testsupport::AudioWithCoverFlac}};
  for (const Case& c : cases) {
    const std::string source = c.Make();
    SCOPED_TRACE(std::to_string(c.Code) + " " + source);
    const std::vector<std::string> cover = testsupport::AttachedPictures(source);
    ASSERT_EQ(cover.size(), 1u);
    const TConversion result = Convert(c.Code, source, "cover");
    ASSERT_FALSE(result.Output.empty()) << result.Error;
    EXPECT_EQ(testsupport::AttachedPictures(result.Output), cover);
    const testsupport::StreamsBesideCovers in = testsupport::ReadStreamsBesideCovers(source);
    const testsupport::StreamsBesideCovers out =
        testsupport::ReadStreamsBesideCovers(result.Output);
    EXPECT_EQ(out.Video, in.Video);
    EXPECT_EQ(out.VideoCodec, in.VideoCodec);
    EXPECT_EQ(out.VideoPackets, in.VideoPackets);
    EXPECT_EQ(out.Audio, in.Audio);
    EXPECT_EQ(out.AudioCodec, in.AudioCodec);
    EXPECT_EQ(out.AudioPackets, in.AudioPackets);
    std::filesystem::remove(result.Output);
  }
}

// PCM audio has no place in MP4: the conversion stops with a message that
// names the codec and the container, and leaves no file behind.
TEST_F(RemuxProfiles, ACodecTheContainerCannotHoldIsRefusedByName) {
  const TConversion result = Convert(kRemuxMp4, testsupport::AudioWav(), "pcm");
  EXPECT_TRUE(result.Output.empty());
  EXPECT_NE(result.Error.find("pcm_s16le"), std::string::npos) << result.Error;
  EXPECT_NE(result.Error.find("mp4"), std::string::npos) << result.Error;
  EXPECT_NE(result.Error.find("cannot be copied"), std::string::npos) << result.Error;
  EXPECT_FALSE(std::filesystem::exists(config_.file("pcm.mp4")));
}

// Copied pictures cannot be cropped: the preparation says so.
TEST_F(RemuxProfiles, CropMarginsAreRefusedWithAMessage) {
  profiles::TJobFitting job{"lbox", 8, 0, 8, 0};
  const TConversion result = Convert(kRemuxMkv, testsupport::VideoAudioMp4(), "crop", job);
  EXPECT_TRUE(result.Output.empty());
  EXPECT_NE(result.Error.find("cannot be cropped"), std::string::npos) << result.Error;
  EXPECT_NE(result.Error.find("formatInfo1009"), std::string::npos) << result.Error;
}

}  // namespace
