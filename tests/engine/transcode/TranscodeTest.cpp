#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/video_enc_params.h>
}

#include "engine/transcode/FFmpeg.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "media/LibPointers.h"
#include "tests/support/MediaFile.h"
#include "tests/support/TestMedia.h"

namespace {

namespace fs = std::filesystem;
using engine::TFFmpeg;
using engine::TInputOptions;
using engine::TOutputOptions;

using testsupport::ReadBack;
using testsupport::WrittenFile;

class Transcode : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(media::FFLoader().LoadLibs(media::EncoderLibraries));
    media::FFLogger().SetLogLevel(media::llError);
    task_ = std::make_unique<TFFmpeg>();
    engine::InitOutputOptions(output_);
    engine::InitInputOptions(input_);
  }

  std::string outputPath(const std::string& name) { return testsupport::TempFolder() + name; }

  // Opens source and destination as the encoder component does and runs.
  bool run(const std::string& source, const std::string& destination) {
    try {
      task_->ApplyInputOptions(input_);
      if (!task_->OpenInputFile(source)) {
        error_ = task_->LastErrorText();
        return false;
      }
      output_.FileName = destination;
      if (task_->SetOutputFile(destination, &output_) < 0) {
        error_ = task_->LastErrorText();
        return false;
      }
    } catch (const engine::FFmpegException& e) {
      error_ = e.what();
      return false;
    }
    task_->RunTask();
    error_ = task_->ErrorMessage();
    return task_->Completed() && !task_->Failed();
  }

  std::unique_ptr<TFFmpeg> task_;
  TInputOptions input_;
  TOutputOptions output_;
  std::string error_;
};

TEST_F(Transcode, ConvertsVideoAndAudioWithNewParameters) {
  output_.VideoCodec = "mpeg4";
  output_.AudioCodec = "libmp3lame";
  output_.FrameSize = "176x144";
  output_.AudioSampleRate = 22050;
  output_.AudioChannels = 1;
  output_.VideoBitrate = 300000;
  int reports = 0;
  engine::TProgressFigures last;
  task_->ProgressInterval = 0;
  task_->OnProgress = [&](const engine::TProgressFigures& f) {
    ++reports;
    last = f;
  };
  bool terminated = false;
  task_->OnTerminate = [&] { terminated = true; };
  const std::string path = outputPath("converted.avi");
  ASSERT_TRUE(run(testsupport::VideoAudioMp4(), path)) << error_;
  EXPECT_TRUE(terminated);
  EXPECT_FALSE(task_->Running());

  const WrittenFile p = ReadBack(path);
  EXPECT_EQ(p.format, "avi");
  EXPECT_EQ(p.video, AV_CODEC_ID_MPEG4);
  EXPECT_EQ(p.audio, AV_CODEC_ID_MP3);
  EXPECT_EQ(p.width, 176);
  EXPECT_EQ(p.height, 144);
  EXPECT_EQ(p.sampleRate, 22050);
  EXPECT_EQ(p.channels, 1);
  EXPECT_NEAR(p.videoFrames, 50, 1);
  EXPECT_NEAR(p.duration, 2.0, 0.15);

  EXPECT_GT(reports, 1);
  EXPECT_EQ(last.InputIndex, -1);  // the final report
  EXPECT_EQ(last.FrameNumber, p.videoFrames);
  EXPECT_NEAR(last.CurrentTime / 1e6, 2.0, 0.15);
  EXPECT_EQ(last.TotalSize, static_cast<std::int64_t>(fs::file_size(path)));
  EXPECT_NE(last.Line.find("frame=   50"), std::string::npos) << last.Line;
  EXPECT_NE(last.Line.find("L"), std::string::npos);
  EXPECT_NEAR(last.TotalDuration / 1e6, 2.0, 0.1);
}

TEST_F(Transcode, TrimKeepsTheRequestedPart) {
  output_.VideoCodec = "mpeg4";
  output_.AudioCodec = "libmp3lame";
  output_.StartTime = 500000;
  output_.Duration = 1000000;
  const std::string path = outputPath("trimmed.avi");
  ASSERT_TRUE(run(testsupport::VideoAudioMp4(), path)) << error_;
  const WrittenFile p = ReadBack(path);
  EXPECT_NEAR(p.videoFrames, 25, 1);
  EXPECT_NEAR(p.duration, 1.0, 0.15);
}

TEST_F(Transcode, FrameLimitEndsTheRunNormally) {
  output_.VideoCodec = "mpeg4";
  output_.DisableAudio = true;
  output_.ExtOptions = "vframes=10";
  const std::string path = outputPath("ten.avi");
  ASSERT_TRUE(run(testsupport::VideoAudioMp4(), path)) << error_;
  const WrittenFile p = ReadBack(path);
  EXPECT_EQ(p.videoFrames, 10);
  EXPECT_EQ(p.audio, AV_CODEC_ID_NONE);
}

TEST_F(Transcode, HalfTheFrameRateDropsEverySecondPicture) {
  output_.VideoCodec = "mpeg4";
  output_.DisableAudio = true;
  output_.FrameRate = "25/2";
  std::string line;
  task_->OnProgress = [&](const engine::TProgressFigures& f) { line = f.Line; };
  const std::string path = outputPath("half-rate.avi");
  ASSERT_TRUE(run(testsupport::VideoOnlyMp4(), path)) << error_;
  const WrittenFile p = ReadBack(path);
  EXPECT_NEAR(p.videoFrames, 25, 1);
  EXPECT_NE(line.find(" dup=0 drop="), std::string::npos) << line;
}

TEST_F(Transcode, StopFinalisesTheOutput) {
  output_.VideoCodec = "mpeg4";
  output_.AudioCodec = "libmp3lame";
  task_->ProgressInterval = 0;
  task_->OnProgress = [&](const engine::TProgressFigures& f) {
    if (f.FrameNumber >= 5) task_->RequestStop();
  };
  const std::string path = outputPath("stopped.avi");
  EXPECT_FALSE(run(testsupport::VideoAudioMp4(), path));
  EXPECT_FALSE(task_->Completed());
  EXPECT_FALSE(task_->Failed());
  const WrittenFile p = ReadBack(path);
  EXPECT_EQ(p.format, "avi");  // readable: the trailer was written
  EXPECT_GE(p.videoFrames, 5);
  EXPECT_LT(p.videoFrames, 50);
}

TEST_F(Transcode, AudioOnlyInputGetsOnlyAnAudioStream) {
  const std::string path = outputPath("tone.mp4");
  engine::TProgressFigures last;
  task_->OnProgress = [&](const engine::TProgressFigures& f) { last = f; };
  ASSERT_TRUE(run(testsupport::AudioWav(), path)) << error_;
  const WrittenFile p = ReadBack(path);
  EXPECT_EQ(p.streams, 1);
  EXPECT_EQ(p.audio, AV_CODEC_ID_AAC);
  EXPECT_EQ(p.sampleRate, 22050);
  EXPECT_EQ(last.FrameNumber, -1);
  EXPECT_EQ(last.Quality, -1);
  EXPECT_NEAR(p.duration, 2.0, 0.1);
}

TEST_F(Transcode, FilterChainShapesThePicture) {
  output_.VideoCodec = "mpeg4";
  output_.DisableAudio = true;
  output_.VideoFilters = "crop=8:0:144:120,scale=150:100,pad=160:120:5:10";
  const std::string path = outputPath("filtered.avi");
  ASSERT_TRUE(run(testsupport::VideoOnlyMp4(), path)) << error_;
  const WrittenFile p = ReadBack(path);
  EXPECT_EQ(p.width, 160);
  EXPECT_EQ(p.height, 120);
  EXPECT_NEAR(p.videoFrames, 50, 1);
}

TEST_F(Transcode, SetupFailuresNameTheProblem) {
  const std::string missing = testsupport::TempFolder() + "no-such-file.mp4";
  EXPECT_FALSE(task_->OpenInputFile(missing));
  EXPECT_EQ(task_->LastErrorText(), missing + ": No such file or directory");

  ASSERT_TRUE(task_->OpenInputFile(testsupport::VideoAudioMp4()));
  const std::string odd = outputPath("out.unknownext");
  EXPECT_EQ(task_->SetOutputFile(odd, nullptr), -1);
  EXPECT_EQ(task_->LastErrorText(), "Unable to find a suitable output format for '" + odd + "'");
  EXPECT_FALSE(fs::exists(odd));

  TFFmpeg second;
  input_.ProgramID = 5;
  second.ApplyInputOptions(input_);
  EXPECT_FALSE(second.OpenInputFile(testsupport::VideoAudioMp4()));
  EXPECT_EQ(second.LastErrorText(), "Specified program id not found");
}

TEST_F(Transcode, FailuresNameTheProblemAndLeaveNoFile) {
  struct Case {
    std::string (*source)();
    const char* extension;
    const char* video;
    const char* audio;
    const char* inputOptions;
    const char* outputOptions;
    std::string message;
    bool hook = false;
    int volume = -1;
    bool withoutAmrEncoder = false;  // the row needs a build without an AMR-NB encoder
  };
  const std::string tail =
      " - maybe incorrect parameters such as bit_rate, rate, width or height. Please check error "
      "log message to find out more detail information.";
  const Case cases[] = {
      {testsupport::VideoAudioAvi, "avi", "copy", "libmp3lame", "", "",
       "-vcodec copy and CustomHook are incompatible (frames are not decoded)", true},
      {testsupport::VideoAudioAvi, "avi", "mpeg4", "copy", "", "",
       "-acodec copy and -vol are incompatible (frames are not decoded)", false, 512},
      {testsupport::VideoAudioAvi, "avi", "mpeg4", "libmp3lame", "", "map=0.0",
       "Number of stream maps must match number of output streams"},
      {testsupport::VideoAudioAvi, "avi", "mpeg4", "libmp3lame", "", "map=0.0<CRLF>map=0.7",
       "Could not find input stream #0.7"},
      {testsupport::VideoAudioAvi, "avi", "mpeg4", "libmp3lame", "", "map=0.0:0.9<CRLF>map=0.1",
       "Could not find sync stream #0.9"},
      {testsupport::VideoAudioAvi, "avi", "mpeg4", "libmp3lame", "", "map=0.1<CRLF>map=0.0",
       "Codec type mismatch for mapping #0.1 (Audio) -> #0.0 (Video)"},
      {testsupport::VideoAudioAvi, "avi", "mpeg4", "libmp3lame", "", "map_meta_data=3:0",
       "Invalid output file index 3 map_meta_data(3,0)"},
      {testsupport::VideoAudioAvi, "avi", "mpeg4", "libmp3lame", "", "map_meta_data=0:4",
       "Invalid input file index 4 map_meta_data(0,4)"},
      {testsupport::VideoAudioAvi, "avi", "h263", "libmp3lame", "", "",  // 160x120: no H.263 size
       "Error while opening encoder for output stream #0.0 (Video)" + tail},
      {testsupport::VideoAudioAvi, "mp4", "mpeg4", "pcm_s16le", "", "",  // no PCM in MP4
       "Could not write header for output file #0 (incorrect codec parameters ?)"},
      {testsupport::VideoAudioAvi, "avi", "mpeg4", "libmp3lame", "vcodec=nosuch", "",
       "Unknown decoder 'nosuch'"},
      {testsupport::VideoAudioAvi, "avi", "mpeg4", "libmp3lame", "vcodec=mp3", "",
       "Invalid decoder type 'mp3'"},
      {testsupport::VideoAudioAvi, "avi", "mpeg4", "libmp3lame", "", "f=nosuchformat",
       "Requested output format 'nosuchformat' is not a suitable output format"},
      {testsupport::VideoAudioAvi, "avi", "mpeg4", "libmp3lame", "", "vf=nosuchfilter",
       "Error opening filters: nosuchfilter: Invalid argument"},
      {testsupport::VideoAudioAvi, "avi", "mpeg4", "libmp3lame", "", "vn<CRLF>an",
       "Output file #0 does not contain any stream"},
      {testsupport::UndecodableVideoAvi, "avi", "mpeg4", "", "", "xerror",
       "Error while decoding stream #0.0 (Video)"},
      // 3GP's default audio codec is AMR-NB, whose encoder the Debian build
      // of the libraries lacks.
      {testsupport::VideoAudioAvi, "3gp", "mpeg4", "", "", "",
       "new_audio_stream fail: Encoder (codec id " + std::to_string(AV_CODEC_ID_AMR_NB) +
           ") not found for output stream #0.1 (Audio)",
       false, -1, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    if (c.withoutAmrEncoder && lib::avcodec_find_encoder(AV_CODEC_ID_AMR_NB) != nullptr) continue;
    SetUp();
    output_.VideoCodec = c.video;
    output_.AudioCodec = c.audio;
    output_.CustomHook = c.hook;
    output_.AudioVolume = c.volume;
    input_.ExtOptions = c.inputOptions;
    output_.ExtOptions = c.outputOptions;
    const std::string path = outputPath("failed" + std::to_string(n++) + "." + c.extension);
    EXPECT_FALSE(run(c.source(), path));
    EXPECT_EQ(error_, c.message);
    EXPECT_FALSE(fs::exists(path)) << path;
  }
}

TEST_F(Transcode, StreamCopyPassesPacketsThrough) {
  output_.VideoCodec = "copy";
  output_.AudioCodec = "copy";
  const std::string path = outputPath("copied.mkv");
  ASSERT_TRUE(run(testsupport::VideoAudioMp4(), path)) << error_;
  const WrittenFile p = ReadBack(path);
  EXPECT_EQ(p.video, AV_CODEC_ID_H264);
  EXPECT_EQ(p.audio, AV_CODEC_ID_AAC);
  EXPECT_EQ(p.videoFrames, 50);
  EXPECT_EQ(p.width, 160);
}

}  // namespace

namespace {

TEST_F(Transcode, RepeatedMetadataKeepsTheFirstValue) {
  output_.VideoCodec = "mpeg4";
  output_.AudioCodec = "libmp3lame";
  output_.ExtOptions = "metadata=title=First<CRLF>metadata=title=Second<CRLF>metadata=album=Only";
  const std::string path = outputPath("tagged.mkv");
  ASSERT_TRUE(run(testsupport::VideoAudioMp4(), path)) << error_;
  EXPECT_EQ(testsupport::MetadataValue(path, "title"), "First");
  EXPECT_EQ(testsupport::MetadataValue(path, "album"), "Only");
}

// Every line the engine writes during a conversion names its task as the
// sender; the libraries' own lines come from the logger itself.
TEST_F(Transcode, EveryLogLineOfTheConversionNamesItsTask) {
  std::mutex mutex;
  std::vector<std::pair<const void*, std::string>> lines;
  media::FFLogger().SetLogLevel(media::llDebug);
  media::FFLogger().SetTriggerEventInMainThread(false);
  media::FFLogger().SetOnLog(
      [&](const void* sender, std::uint32_t, media::TLogLevel, const std::string& text) {
        std::lock_guard lock(mutex);
        lines.emplace_back(sender, text);
      });
  output_.VideoCodec = "mpeg4";
  output_.AudioCodec = "libmp3lame";
  output_.AudioSampleRate = 44000;  // adds a warning of the output setup
  const bool ok = run(testsupport::VideoAudioMp4(), outputPath("sender.avi"));
  media::FFLogger().SetOnLog(nullptr);
  media::FFLogger().SetLogLevel(media::llError);
  ASSERT_TRUE(ok) << error_;
  const void* task = static_cast<const engine::TCustomFFmpeg*>(task_.get());
  int engineLines = 0;
  for (const auto& [sender, text] : lines) {
    if (sender == &media::FFLogger()) continue;
    EXPECT_EQ(sender, task) << text;
    ++engineLines;
  }
  // At least the sample-rate warning and the stream mapping.
  EXPECT_GE(engineLines, 2);
}

TEST_F(Transcode, UnsupportedSampleRateTakesTheClosestWithAWarning) {
  std::vector<std::string> warnings;
  media::FFLogger().SetLogLevel(media::llWarning);
  media::FFLogger().SetTriggerEventInMainThread(false);
  media::FFLogger().SetOnLog(
      [&](const void*, std::uint32_t, media::TLogLevel level, const std::string& text) {
        if (level == media::llWarning) warnings.push_back(text);
      });
  output_.VideoCodec = "mpeg4";
  output_.AudioCodec = "libmp3lame";
  output_.AudioSampleRate = 44000;
  const std::string path = outputPath("rate.avi");
  const bool ok = run(testsupport::VideoAudioMp4(), path);
  media::FFLogger().SetOnLog(nullptr);
  ASSERT_TRUE(ok) << error_;
  EXPECT_EQ(ReadBack(path).sampleRate, 44100);
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      "Requested sampling rate unsupported using closest supported (44100)"),
            warnings.end());
}

TEST_F(Transcode, AStartBeyondTheInputEncodesNothing) {
  testsupport::MediaRecipe raw;  // a raw stream cannot seek
  raw.container = "h264";
  raw.audioCodec = "";
  raw.seconds = 0.5;
  struct Case {
    std::string source;
    std::string log;  // the line logged about the start, empty for none
  };
  const std::string rawPath = testsupport::MakeMedia(raw, "raw.h264");
  const Case cases[] = {
      {rawPath, rawPath + ": could not seek to position 10.000"},
      {testsupport::VideoAudioAvi(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    SetUp();
    std::vector<std::string> lines;
    media::FFLogger().SetLogLevel(media::llVerbose);
    media::FFLogger().SetTriggerEventInMainThread(false);
    media::FFLogger().SetOnLog(
        [&](const void*, std::uint32_t, media::TLogLevel level, const std::string& text) {
          if (level == media::llVerbose && text.find("could not seek") != std::string::npos)
            lines.push_back(text);
        });
    input_.StartTime = 10000000;
    output_.VideoCodec = "mpeg4";
    output_.DisableAudio = true;
    const std::string path = outputPath("late-start.avi");
    const bool ok = run(c.source, path);
    media::FFLogger().SetOnLog(nullptr);
    ASSERT_TRUE(ok) << error_;
    EXPECT_EQ(ReadBack(path).videoFrames, 0);
    EXPECT_EQ(lines, c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log});
  }
}

TEST_F(Transcode, TwoPassEncodingUsesItsLogFile) {
  const std::string prefix = testsupport::TempFolder() + "passes";
  output_.VideoCodec = "mpeg4";
  output_.DisableAudio = true;
  output_.VideoBitrate = 200000;

  // Pass 2 without a log of pass 1 names the missing file.
  output_.ExtOptions = "passlogfile=" + prefix + "<CRLF>pass=2";
  EXPECT_FALSE(run(testsupport::VideoOnlyMp4(), outputPath("pass2-first.avi")));
  EXPECT_EQ(error_, "Cannot read file: Error reading log file \"" + prefix +
                        "-0.log\" for pass-2 encoding");

  task_ = std::make_unique<TFFmpeg>();
  output_.ExtOptions = "passlogfile=" + prefix + "<CRLF>pass=1";
  ASSERT_TRUE(run(testsupport::VideoOnlyMp4(), outputPath("pass1.avi"))) << error_;
  EXPECT_GT(fs::file_size(prefix + "-0.log"), 0u);

  task_ = std::make_unique<TFFmpeg>();
  output_.ExtOptions = "passlogfile=" + prefix + "<CRLF>pass=2";
  const std::string path = outputPath("pass2.avi");
  ASSERT_TRUE(run(testsupport::VideoOnlyMp4(), path)) << error_;
  EXPECT_NEAR(ReadBack(path).videoFrames, 50, 1);
}

TEST_F(Transcode, FileSizeLimitStopsTheLoop) {
  output_.VideoCodec = "mpeg4";
  output_.DisableAudio = true;
  const std::string whole = outputPath("whole.avi");
  ASSERT_TRUE(run(testsupport::VideoOnlyMp4(), whole)) << error_;
  const auto wholeSize = fs::file_size(whole);

  task_ = std::make_unique<TFFmpeg>();
  const auto limit = wholeSize / 3;
  output_.ExtOptions = "fs=" + std::to_string(limit);
  const std::string path = outputPath("limited.avi");
  ASSERT_TRUE(run(testsupport::VideoOnlyMp4(), path)) << error_;
  const WrittenFile p = ReadBack(path);
  EXPECT_GT(p.videoFrames, 0);
  EXPECT_LT(p.videoFrames, 40);
  EXPECT_GE(fs::file_size(path), limit);
  EXPECT_LT(fs::file_size(path), wholeSize * 2 / 3);
}

TEST_F(Transcode, StatisticsFileHasALinePerPictureFromTheFirst) {
  // The second row's encoder holds pictures back for its B-frames: lines
  // still follow pictures, and its flush adds none.
  for (const char* options : {"", "bf=2"}) {
    SCOPED_TRACE(options);
    SetUp();
    const std::string statistics = testsupport::TempFolder() + "vstats.log";
    output_.VideoCodec = "mpeg4";
    output_.DisableAudio = true;
    output_.ExtOptions = std::string("vstats_file=") + statistics + "<CRLF>" + options;
    ASSERT_TRUE(run(testsupport::VideoOnlyMp4(), outputPath("stats.avi"))) << error_;
    std::ifstream file(statistics);
    std::string line;
    int lines = 0, intra = 0, bytes = 0;
    while (std::getline(file, line)) {
      ++lines;
      int frame = 0, size = 0;
      double time = 0;
      ASSERT_EQ(std::sscanf(line.c_str(), "frame= %d q= %*f f_size= %d", &frame, &size), 2) << line;
      EXPECT_EQ(frame, lines) << line;
      const std::size_t at = line.find(" time= ");
      ASSERT_NE(at, std::string::npos) << line;
      time = std::atof(line.c_str() + at + 7);
      EXPECT_NEAR(time, lines * 0.04, 1e-6) << line;  // 25 pictures a second
      intra += line.find("type= I") != std::string::npos;
      bytes += size;
    }
    EXPECT_EQ(lines, 50);
    EXPECT_GE(intra, 1);
    EXPECT_LT(intra, 50);
    EXPECT_GT(bytes, 0);
  }
}

// Bytes of a written file.
std::int64_t sizeOf(const std::string& path) {
  return static_cast<std::int64_t>(fs::file_size(path));
}

// The quantiser scale of each picture of an MPEG-4 file, as its decoder
// reads it from the bitstream (the mean over the picture's blocks).
std::vector<double> pictureQuantisers(const std::string& path) {
  std::vector<double> scales;
  media::InputContextPtr input = testsupport::OpenMediaFile(path);
  if (!input) return scales;
  const AVStream* stream = testsupport::FindStream(input.get(), AVMEDIA_TYPE_VIDEO);
  if (!stream) return scales;
  const AVCodec* codec = lib::avcodec_find_decoder(stream->codecpar->codec_id);
  media::CodecContextPtr decoder(lib::avcodec_alloc_context3(codec));
  lib::avcodec_parameters_to_context(decoder.get(), stream->codecpar);
  decoder->export_side_data |= AV_CODEC_EXPORT_DATA_VIDEO_ENC_PARAMS;
  if (lib::avcodec_open2(decoder.get(), codec, nullptr) < 0) return scales;
  media::PacketPtr packet(lib::av_packet_alloc());
  media::FramePtr frame(lib::av_frame_alloc());
  const auto receive = [&] {
    while (lib::avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
      const AVFrameSideData* side =
          lib::av_frame_get_side_data(frame.get(), AV_FRAME_DATA_VIDEO_ENC_PARAMS);
      auto* params = side ? reinterpret_cast<AVVideoEncParams*>(side->data) : nullptr;
      if (params && params->nb_blocks > 0) {
        double sum = 0;
        for (unsigned i = 0; i < params->nb_blocks; ++i)
          sum += params->qp + av_video_enc_params_block(params, i)->delta_qp;
        scales.push_back(sum / params->nb_blocks / 2);  // MPEG-2 units: twice the scale
      }
      lib::av_frame_unref(frame.get());
    }
  };
  while (lib::av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == stream->index)
      lib::avcodec_send_packet(decoder.get(), packet.get());
    lib::av_packet_unref(packet.get());
    receive();
  }
  lib::avcodec_send_packet(decoder.get(), nullptr);
  receive();
  return scales;
}

TEST_F(Transcode, QuantiserScaleReachesEveryPicture) {
  std::map<std::string, std::int64_t> sizes;
  for (const char* qscale : {"2", "31"}) {
    SetUp();
    output_.VideoCodec = "mpeg4";
    output_.DisableAudio = true;
    output_.ExtOptions = std::string("qscale=") + qscale;
    engine::TProgressFigures last;
    task_->OnProgress = [&](const engine::TProgressFigures& f) { last = f; };
    const std::string path = outputPath(std::string("q") + qscale + ".avi");
    ASSERT_TRUE(run(testsupport::VideoOnlyMp4(), path)) << error_;
    sizes[qscale] = sizeOf(path);
    const std::vector<double> scales = pictureQuantisers(path);
    EXPECT_EQ(scales.size(), 50u);
    for (double scale : scales)
      EXPECT_DOUBLE_EQ(scale, std::atof(qscale));
    EXPECT_NE(last.Line.find(std::string("q=") + qscale + ".0 "), std::string::npos) << last.Line;
    EXPECT_DOUBLE_EQ(last.Quality, std::atof(qscale));
  }
  EXPECT_LT(sizes["31"], sizes["2"]);

  // "sameq" takes each source picture's quantiser: a coarse source stays
  // coarse.
  SetUp();
  output_.VideoCodec = "mpeg4";
  output_.ExtOptions = "sameq=1";
  engine::TProgressFigures last;
  task_->OnProgress = [&](const engine::TProgressFigures& f) { last = f; };
  const std::string same = outputPath("sameq.avi");
  ASSERT_TRUE(run(outputPath("q31.avi"), same)) << error_;
  const std::vector<double> scales = pictureQuantisers(same);
  EXPECT_EQ(scales.size(), 50u);
  for (double scale : scales)
    EXPECT_DOUBLE_EQ(scale, 31.0);
  EXPECT_LT(sizeOf(same), sizes["2"]);
  EXPECT_NE(last.Line.find("q=31.0 "), std::string::npos) << last.Line;
}

// Bits per second of the first audio stream, from its packets.
double audioBitRate(const std::string& path) {
  media::InputContextPtr input = testsupport::OpenMediaFile(path);
  if (!input) return 0;
  const AVStream* stream = testsupport::FindStream(input.get(), AVMEDIA_TYPE_AUDIO);
  if (!stream) return 0;
  media::PacketPtr packet(lib::av_packet_alloc());
  std::int64_t bytes = 0, first = AV_NOPTS_VALUE, end = 0;
  while (lib::av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == stream->index && packet->pts != AV_NOPTS_VALUE) {
      bytes += packet->size;
      if (first == AV_NOPTS_VALUE) first = packet->pts;
      end = std::max(end, packet->pts + packet->duration);
    }
    lib::av_packet_unref(packet.get());
  }
  const double seconds = static_cast<double>(end - first) * av_q2d(stream->time_base);
  return seconds > 0 ? static_cast<double>(bytes) * 8 / seconds : 0;
}

TEST_F(Transcode, VideoBitRatesStayOnTheVideoSide) {
  struct Case {
    const char* options;
    double kbits;  // audio bit rate written
  };
  // The MP3 encoder's own default is 128 kbit/s.
  const Case cases[] = {
      {"b=160000", 128},
      {"vb=160000", 128},
      {"maxrate=160000<CRLF>bufsize=400000", 128},
      {"vpre=libx264-psp", 128},  // a built-in preset holding b=1250000
      {"ab=96000<CRLF>b=1000000", 96},
      {"ab=96000", 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    SetUp();
    output_.VideoCodec = "libx264";
    output_.DisableVideo = true;
    output_.AudioCodec = "libmp3lame";
    output_.ExtOptions = c.options;
    const std::string path = outputPath("rate.mp3");
    ASSERT_TRUE(run(testsupport::VideoAudioMp4(), path)) << error_;
    EXPECT_NEAR(audioBitRate(path) / 1000, c.kbits, c.kbits * 0.05);
  }
}

// The video stream's buffer bound that the first MPEG program stream system
// header declares, in bytes; -1 when there is none.
int systemHeaderVideoBufferBound(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
  const std::size_t header = data.find(std::string("\x00\x00\x01\xBB", 4));
  if (header == std::string::npos || header + 12 > data.size()) return -1;
  const std::size_t length = byte(header + 4) << 8 | byte(header + 5);
  // Rate bound, audio and video bounds take 6 bytes; then 3 bytes a stream:
  // its id, then '11', the bound's scale bit and 13 bits of bound. The
  // video stream is 0xE0, or 0xB9 ("all video streams") on DVD.
  for (std::size_t i = header + 12; i + 3 <= header + 6 + length && i + 3 <= data.size(); i += 3) {
    if (byte(i) != 0xE0 && byte(i) != 0xB9) continue;
    const int scale = byte(i + 1) & 0x20 ? 1024 : 128;
    return ((byte(i + 1) & 0x1F) << 8 | byte(i + 2)) * scale;
  }
  return -1;
}

TEST_F(Transcode, DeviceTargetsDeclareTheEncodersVideoBuffer) {
  struct Case {
    int target;
    const char* options;
    int bound;  // bytes: the encoder's buffer plus the muxer's 6 KB
  };
  const Case cases[] = {
      {1, "", 6144 + 327680 / 8},                // vcd: 46 KB, not the muxer's default of 230 KB
      {2, "", 6144 + 1835008 / 8},               // svcd
      {3, "", 6144 + 1835008 / 8},               // dvd
      {3, "bufsize=917504", 6144 + 917504 / 8},  // the line after the target wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    SCOPED_TRACE(c.options);
    SetUp();
    output_.Target = c.target;
    output_.TargetType = 1;  // PAL
    output_.ExtOptions = c.options;
    output_.Duration = 1000000;
    const std::string path = outputPath("target.mpg");
    ASSERT_TRUE(run(testsupport::VideoAudioMp4(), path)) << error_;
    EXPECT_EQ(systemHeaderVideoBufferBound(path), c.bound);
  }
}

TEST_F(Transcode, AnOutputThatGotNoDataIsRemovedAtCleanup) {
  ASSERT_TRUE(task_->OpenInputFile(testsupport::VideoAudioMp4()));
  const std::string path = outputPath("never-written.avi");
  ASSERT_GE(task_->SetOutputFile(path, nullptr), 1) << task_->LastErrorText();
  EXPECT_TRUE(fs::exists(path));
  task_->CleanupTask();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(task_->InputFileCount(), 0);
  EXPECT_EQ(task_->OutputFileCount(), 0);
}

TEST_F(Transcode, NamesOutsideTheLocaleTravelTheUnicodeRoute) {
  const std::string path = outputPath("out-\xff\xfe.avi");
  output_.VideoCodec = "mpeg4";
  output_.AudioCodec = "libmp3lame";
  ASSERT_TRUE(run(testsupport::VideoAudioMp4(), path)) << error_;
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(ReadBack(path).video, AV_CODEC_ID_MPEG4);
}

}  // namespace

namespace {

struct SubtitlePacket {
  std::int64_t startMs;
  std::int64_t durationMs;
  std::string text;
};

// The subtitle packets of a file, with the text of their events.
std::vector<SubtitlePacket> subtitlesOf(const std::string& path) {
  std::vector<SubtitlePacket> result;
  auto input = testsupport::OpenMediaFile(path);
  if (!input) return result;
  const AVStream* stream = testsupport::FindStream(input.get(), AVMEDIA_TYPE_SUBTITLE);
  if (!stream) return result;
  const AVCodec* codec = lib::avcodec_find_decoder(stream->codecpar->codec_id);
  media::CodecContextPtr decoder(lib::avcodec_alloc_context3(codec));
  lib::avcodec_parameters_to_context(decoder.get(), stream->codecpar);
  decoder->pkt_timebase = stream->time_base;
  if (lib::avcodec_open2(decoder.get(), codec, nullptr) < 0) return result;
  media::PacketPtr packet(lib::av_packet_alloc());
  while (lib::av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == stream->index) {
      SubtitlePacket item;
      item.startMs = lib::av_rescale_q(packet->pts, stream->time_base, AVRational{1, 1000});
      item.durationMs = lib::av_rescale_q(packet->duration, stream->time_base, AVRational{1, 1000});
      AVSubtitle subtitle{};
      int got = 0;
      if (lib::avcodec_decode_subtitle2(decoder.get(), &subtitle, &got, packet.get()) >= 0 && got) {
        for (unsigned i = 0; i < subtitle.num_rects; ++i)
          if (subtitle.rects[i]->ass) item.text += subtitle.rects[i]->ass;
        lib::avsubtitle_free(&subtitle);
      }
      result.push_back(item);
    }
    lib::av_packet_unref(packet.get());
  }
  return result;
}

TEST_F(Transcode, SubtitlesAreCopiedAndEncoded) {
  struct Case {
    const char* name;
    const char* subtitleCodec;
  };
  for (const Case& c : {Case{"subtitles-copied.mkv", "copy"}, Case{"subtitles-ass.mkv", "ass"}}) {
    SCOPED_TRACE(c.name);
    task_ = std::make_unique<TFFmpeg>();
    engine::InitOutputOptions(output_);
    output_.VideoCodec = "copy";
    output_.AudioCodec = "copy";
    output_.SubtitleCodec = c.subtitleCodec;
    const std::string path = outputPath(c.name);
    ASSERT_TRUE(run(testsupport::WithSubtitlesMkv(), path)) << error_;
    const auto packets = subtitlesOf(path);
    ASSERT_EQ(packets.size(), std::size(testsupport::kSubtitleEvents));
    // The muxer may move the whole time line (the AAC priming samples start
    // before 0); the events keep their places relative to each other.
    const std::int64_t shift = packets[0].startMs - testsupport::kSubtitleEvents[0].startMs;
    EXPECT_GE(shift, 0);
    EXPECT_LT(shift, 50);
    for (std::size_t i = 0; i < packets.size(); ++i) {
      const auto& event = testsupport::kSubtitleEvents[i];
      EXPECT_EQ(packets[i].startMs, event.startMs + shift);
      EXPECT_EQ(packets[i].durationMs, event.endMs - event.startMs);
      EXPECT_NE(packets[i].text.find(event.text), std::string::npos) << packets[i].text;
    }
  }
}

}  // namespace

namespace {

TEST_F(Transcode, BitstreamFilterRewritesCopiedPackets) {
  // A filter that doubles every time stamp doubles the copied stream's length.
  output_.VideoCodec = "copy";
  output_.DisableAudio = true;
  output_.ExtOptions = "vbsf=setts=pts=PTS*2:dts=DTS*2";
  const std::string path = outputPath("slowed.mkv");
  ASSERT_TRUE(run(testsupport::VideoOnlyMp4(), path)) << error_;
  const WrittenFile p = ReadBack(path);
  EXPECT_EQ(p.videoFrames, 50);
  EXPECT_NEAR(p.lastVideo, 2 * 1.96, 0.1);
}

}  // namespace
