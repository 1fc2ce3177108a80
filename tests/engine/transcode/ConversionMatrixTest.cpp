// Conversions into the containers and codecs the profiles rely on, and the
// pictures and sounds they produce, checked by reading the files back.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/transcode/FFmpeg.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "media/LibPointers.h"
#include "tests/support/MediaFile.h"
#include "tests/support/TestMedia.h"

namespace {

using engine::TFFmpeg;

// One row of the matrix: the file name stem and extension, the output option lines, the demuxer
// name the written file must be read back as, the codec each stream must have (AV_CODEC_ID_NONE
// meaning that stream must be absent), picture size, frame rate as a fraction, and sample rate and
// channel count. Sound-only rows carry 0x0 and a 0/1 rate, which are never checked because no
// video stream is expected.
struct Expected {
  const char* name;
  const char* extension;
  const char* options;
  const char* format;  // demuxer name of the written file
  AVCodecID video;
  AVCodecID audio;
  int width, height;
  int rateNum, rateDen;
  int sampleRate, channels;
};

// gtest prints the parameter through this, so a failing row is shown by its name alone.
void PrintTo(const Expected& expected, std::ostream* os) {
  *os << expected.name;
}

class Matrix : public ::testing::TestWithParam<Expected> {
 protected:
  // Runs once before the suite's tests; a failed library load fails the setup, and the log is cut
  // down to errors only.
  static void SetUpTestSuite() {
    ASSERT_TRUE(media::FFLoader().LoadLibs(media::EncoderLibraries));
    media::FFLogger().SetLogLevel(media::llError);
  }
};

// Runs one task: the output's option lines as the engine reads them.
bool convert(const std::string& source, const std::string& destination, const std::string& lines,
             std::string& error, const std::string& inputLines = "") {
  TFFmpeg task;
  engine::TInputOptions input;
  // The input options start from the engine's defaults with only ExtOptions replaced, and are
  // applied before the file is opened so that they govern how it is read.
  engine::InitInputOptions(input);
  input.ExtOptions = inputLines;
  task.ApplyInputOptions(input);
  if (!task.OpenInputFile(source)) {
    error = task.LastErrorText();
    return false;
  }
  engine::TOutputOptions output;
  engine::InitOutputOptions(output);
  output.ExtOptions = lines;
  // A negative result means the output was refused; the reason is taken from LastErrorText, as for
  // the input.
  if (task.SetOutputFile(destination, &output) < 0) {
    error = task.LastErrorText();
    return false;
  }
  task.RunTask();
  // The error text is copied whatever the outcome, so it may be non-empty even when the task
  // completed.
  error = task.ErrorMessage();
  return task.Completed();
}

using testsupport::FindStream;
using testsupport::FirstPicture;
using testsupport::OpenMediaFile;

// Converts the video-and-audio AVI under the row's options, reopens the written file and checks
// its demuxer, which streams it holds and their parameters.
TEST_P(Matrix, WritesTheContainerAndCodecs) {
  const Expected& e = GetParam();
  const std::string path = testsupport::TempFolder() + e.name + "." + e.extension;
  std::string error;
  ASSERT_TRUE(convert(testsupport::VideoAudio25Avi(), path, e.options, error)) << error;
  auto input = OpenMediaFile(path);
  ASSERT_TRUE(input) << path;
  EXPECT_STREQ(input->iformat->name, e.format);
  const AVStream* video = FindStream(input.get(), AVMEDIA_TYPE_VIDEO);
  const AVStream* audio = FindStream(input.get(), AVMEDIA_TYPE_AUDIO);
  // A stream must be present exactly when the row names a codec for it; for example the wav row
  // expects no video, so any video stream in the written file fails here.
  ASSERT_EQ(video != nullptr, e.video != AV_CODEC_ID_NONE);
  ASSERT_EQ(audio != nullptr, e.audio != AV_CODEC_ID_NONE);
  if (video) {
    EXPECT_EQ(video->codecpar->codec_id, e.video);
    EXPECT_EQ(video->codecpar->width, e.width);
    EXPECT_EQ(video->codecpar->height, e.height);
    // When the container gives no average frame rate (numerator 0), the stream's r_frame_rate is
    // used instead; the 0.01 tolerance still tells 30000/1001 (about 29.97) from 30.
    const AVRational rate = video->avg_frame_rate.num ? video->avg_frame_rate : video->r_frame_rate;
    EXPECT_NEAR(static_cast<double>(rate.num) / rate.den,
                static_cast<double>(e.rateNum) / e.rateDen, 0.01);
  }
  if (audio) {
    EXPECT_EQ(audio->codecpar->codec_id, e.audio);
    EXPECT_EQ(audio->codecpar->sample_rate, e.sampleRate);
    EXPECT_EQ(audio->codecpar->ch_layout.nb_channels, e.channels);
  }
  // The duration is in microseconds (AV_TIME_BASE), so every output must last 2 s within 0.3 s.
  EXPECT_NEAR(input->duration / 1e6, 2.0, 0.3);
}

// Rows without s= keep the expected 176x144 size; the target= rows rely on the preset for codecs,
// size and rates; the wav row names no codec and expects 16-bit PCM; ogg_vorbis adds vn=1 so no
// video stream is written.
const Expected kMatrix[] = {
    {"mp4_mpeg4_aac", "mp4", "vcodec=mpeg4\nacodec=aac\ns=320x240\nab=96000",
     "mov,mp4,m4a,3gp,3g2,mj2", AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC, 320, 240, 25, 1, 44100, 2},
    {"ipod_h264_aac", "m4v", "f=ipod\nvcodec=libx264\nvpre=ipod320\nacodec=libfaac\ns=320x240",
     "mov,mp4,m4a,3gp,3g2,mj2", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, 320, 240, 25, 1, 44100, 2},
    {"3gp_h263", "3gp", "vcodec=h263\ns=176x144\nacodec=aac\nar=8000\nac=1\nab=12200",
     "mov,mp4,m4a,3gp,3g2,mj2", AV_CODEC_ID_H263, AV_CODEC_ID_AAC, 176, 144, 25, 1, 8000, 1},
    {"avi_mpeg4_mp3", "avi", "vcodec=mpeg4\nacodec=libmp3lame\nr=30000/1001", "avi",
     AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3, 176, 144, 30000, 1001, 44100, 2},
    {"asf_wmv2_wma2", "wmv", "vcodec=wmv2\nacodec=wmav2\ns=320x240\nab=64000", "asf",
     AV_CODEC_ID_WMV2, AV_CODEC_ID_WMAV2, 320, 240, 25, 1, 44100, 2},
    {"vcd", "mpg", "target=pal-vcd", "mpeg", AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MP2, 352, 288, 25,
     1, 44100, 2},
    {"dv_pal", "dv", "target=pal-dv", "dv", AV_CODEC_ID_DVVIDEO, AV_CODEC_ID_PCM_S16LE, 720, 576,
     25, 1, 48000, 2},
    {"mp3", "mp3", "acodec=libmp3lame\nab=128000", "mp3", AV_CODEC_ID_NONE, AV_CODEC_ID_MP3, 0, 0,
     0, 1, 44100, 2},
    {"wav", "wav", "ar=22050\nac=1", "wav", AV_CODEC_ID_NONE, AV_CODEC_ID_PCM_S16LE, 0, 0, 0, 1,
     22050, 1},
    {"ogg_vorbis", "ogg", "acodec=vorbis\nvn=1", "ogg", AV_CODEC_ID_NONE, AV_CODEC_ID_VORBIS, 0, 0,
     0, 1, 44100, 2},
    {"ac3", "ac3", "acodec=ac3\nab=192000\nar=48000", "ac3", AV_CODEC_ID_NONE, AV_CODEC_ID_AC3, 0,
     0, 0, 1, 48000, 2},
};

INSTANTIATE_TEST_SUITE_P(Containers, Matrix, ::testing::ValuesIn(kMatrix),
                         [](const ::testing::TestParamInfo<Expected>& info) {
                           // Row names become the test names (Containers/Matrix.vcd), so they must
                           // stay unique and use only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

int luma(const AVFrame* f, int x, int y) {
  // Reads the first plane's byte at (x, y), stepping rows by linesize because rows may be padded;
  // callers keep x and y inside the picture and rely on plane 0 being 8-bit luma.
  return f->data[0][y * f->linesize[0] + x];
}

// Inherits Matrix's suite setup, so the libraries are loaded for these tests too; it takes no
// parameter.
class Pictures : public Matrix {};

TEST_F(Pictures, LetterboxChainAddsBlackBandsOfTheRightHeight) {
  // 160x120 (4:3) into 320x240 as 16:9 content: 320x180 with 30-line bands.
  const std::string path = testsupport::TempFolder() + "letterbox.mkv";
  std::string error;
  ASSERT_TRUE(convert(testsupport::VideoOnlyMp4(), path,
                      "vcodec=mpeg4\nqscale=2\nvf=scale=320:180,pad=320:240:0:30", error))
      << error;
  auto picture = FirstPicture(path);
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->width, 320);
  ASSERT_EQ(picture->height, 240);
  // Content runs from row 30 to row 209, so rows 2 and 27 lie in the top band and 213 and 237 in
  // the bottom one; black in limited range has luma 16.
  for (int y : {2, 27, 213, 237})
    EXPECT_NEAR(luma(picture.get(), 160, y), 16, 6) << y;
  // The bars of the pattern fill the upper half of the content: red, green, blue, white.
  const int row = 30 + 45;
  EXPECT_NEAR(luma(picture.get(), 40, row), 81, 10);
  EXPECT_NEAR(luma(picture.get(), 120, row), 145, 10);
  EXPECT_NEAR(luma(picture.get(), 200, row), 41, 10);
  EXPECT_NEAR(luma(picture.get(), 280, row), 235, 10);
}

TEST_F(Pictures, CropChainRemovesTheCroppedContent) {
  // Crop the red bar (the left 40 columns) away and scale back to 160 wide.
  const std::string path = testsupport::TempFolder() + "cropped.mkv";
  std::string error;
  ASSERT_TRUE(convert(testsupport::VideoOnlyMp4(), path,
                      "vcodec=mpeg4\nqscale=2\nvf=crop=40:0:120:120,scale=160:120", error))
      << error;
  auto picture = FirstPicture(path);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 160);
  // With the red bar's 40 columns gone, the remaining 120 columns are stretched to 160, so column
  // 4 falls in green and column 156 in white.
  EXPECT_NEAR(luma(picture.get(), 4, 30), 145, 10);    // green where red was
  EXPECT_NEAR(luma(picture.get(), 156, 30), 235, 10);  // white stays at the right
}

TEST_F(Pictures, CropOptionsCutTheBands) {
  const std::string path = testsupport::TempFolder() + "cropbands.mkv";
  std::string error;
  ASSERT_TRUE(
      convert(testsupport::VideoOnlyMp4(), path, "vcodec=mpeg4\nqscale=2\ncropleft=40", error))
      << error;
  auto picture = FirstPicture(path);
  ASSERT_TRUE(picture);
  // cropleft removes 40 of the 160 columns with no scaling afterwards, leaving 120, and column 4
  // now falls in the green bar.
  EXPECT_EQ(picture->width, 120);
  EXPECT_NEAR(luma(picture.get(), 4, 30), 145, 10);
}

TEST_F(Pictures, LateAudioGetsSilenceBeforeIt) {
  testsupport::MediaRecipe recipe;
  recipe.container = "matroska";
  recipe.audioCodec = "pcm_s16le";
  recipe.sampleRate = 8000;
  recipe.channels = 1;
  recipe.audioStartSeconds = 0.3;
  const std::string source = testsupport::MakeMedia(recipe, "late-audio.mkv");
  const std::string path = testsupport::TempFolder() + "late-audio.wav";
  std::string error;
  // async=1 is what pads the late start; 0.3 s at 8000 Hz is 2400 silent samples expected at the
  // head of the output.
  ASSERT_TRUE(convert(source, path, "vn=1\nasync=1\nar=8000\nac=1", error)) << error;

  // The samples follow the "data" chunk header; 16-bit mono.
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t data = bytes.find("data");
  ASSERT_NE(data, std::string::npos);
  // Skips the 4-byte "data" tag and the 4-byte chunk size that follows it; the first occurrence of
  // "data" is taken as the chunk header.
  const std::size_t start = data + 8;
  // Requires more than one second of samples (2 bytes each, 8000 per second) after the header.
  ASSERT_GT(bytes.size(), start + 2 * 8000u);
  const auto* samples = reinterpret_cast<const std::int16_t*>(bytes.data() + start);
  const std::size_t count = (bytes.size() - start) / 2;
  std::size_t firstSound = count;
  // The first sample louder than 200 counts as the start of sound; if none is, firstSound stays at
  // count and the check below fails.
  for (std::size_t i = 0; i < count; ++i)
    if (std::abs(samples[i]) > 200) {
      firstSound = i;
      break;
    }
  // 0.3 s within 0.01 s is 2400 samples within 80.
  EXPECT_NEAR(static_cast<double>(firstSound) / 8000, 0.3, 0.01);
  // 2.3 s within 0.05 s is 18400 samples within 400, so the whole sound must follow the added
  // silence.
  EXPECT_NEAR(static_cast<double>(count) / 8000, 2.3, 0.05);
}

TEST_F(Pictures, DamagedInputIsSurvived) {
  std::ifstream in(testsupport::VideoAudioAvi(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 20000u);
  // Overwrites every 7th byte of the 3000 bytes starting a third of the way in (429 bytes); the
  // size check above keeps this range inside the file.
  for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 3000; i += 7)
    bytes[i] = '\x5a';
  const std::string damaged = testsupport::TempFolder() + "damaged.avi";
  // The temporary stream is closed at the end of the statement, so the damaged file is complete
  // before it is converted.
  std::ofstream(damaged, std::ios::binary) << bytes;
  const std::string path = testsupport::TempFolder() + "from-damaged.mkv";
  std::string error;
  // EXPECT rather than ASSERT, so the output is still examined when the task does not report
  // completion.
  EXPECT_TRUE(convert(damaged, path, "vcodec=mpeg4\nacodec=libmp3lame", error)) << error;
  auto output = OpenMediaFile(path);
  ASSERT_TRUE(output);
  EXPECT_NE(FindStream(output.get(), AVMEDIA_TYPE_VIDEO), nullptr);
}

// No picture of the stream decodes, so its picture format is still unknown
// when the scaler (or, with a filter chain, the filter graph) is set up; the
// task must end normally with a readable output.
TEST_F(Pictures, VideoWhosePictureFormatIsUnknownIsSurvived) {
  {
    // First confirms the precondition that the file's video stream has no known picture format;
    // the block closes the file before any conversion.
    auto input = OpenMediaFile(testsupport::UndecodableVideoAvi());
    ASSERT_TRUE(input);
    const AVStream* video = FindStream(input.get(), AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(video->codecpar->format, AV_PIX_FMT_NONE);
  }
  // The first option set reaches the picture through the scaler, the second through the filter
  // graph; both passes write the same output path.
  for (const char* lines : {"vcodec=mpeg4\ns=80x60", "vcodec=mpeg4\nvf=scale=80:60"}) {
    SCOPED_TRACE(lines);
    const std::string path = testsupport::TempFolder() + "from-undecodable.avi";
    std::string error;
    EXPECT_TRUE(convert(testsupport::UndecodableVideoAvi(), path, lines, error)) << error;
    auto output = OpenMediaFile(path);
    ASSERT_TRUE(output);
    EXPECT_NE(FindStream(output.get(), AVMEDIA_TYPE_VIDEO), nullptr);
  }
}

TEST_F(Pictures, TruncatedAndGarbageInputsFailWithAMessage) {
  std::string error;
  EXPECT_FALSE(convert(testsupport::GarbageFile(), testsupport::TempFolder() + "g.avi", "", error));
  // rfind at position 0 is a starts-with test: the message must begin with the garbage file's path
  // and ": ".
  EXPECT_EQ(error.rfind(testsupport::GarbageFile() + ": ", 0), 0u) << error;
  const std::string truncatedOut = testsupport::TempFolder() + "t.avi";
  const bool converted = convert(testsupport::TruncatedMp4(), truncatedOut, "vcodec=mpeg4", error);
  // Either outcome is accepted: success needs a readable file with MPEG-4 frames, failure needs a
  // message and no empty output file left behind (a missing or a non-empty file both pass).
  if (converted) {
    // What lies before the cut converts into a readable file.
    const testsupport::WrittenFile written = testsupport::ReadBack(truncatedOut);
    EXPECT_TRUE(written.opened);
    EXPECT_EQ(written.video, AV_CODEC_ID_MPEG4);
    EXPECT_GT(written.videoFrames, 0);
  } else {
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(truncatedOut) &&
                 std::filesystem::file_size(truncatedOut) == 0);
  }
}

}  // namespace
