#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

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

// What the test reads back from a written file, independently of the engine.
struct Probed {
  std::string format;
  AVCodecID video = AV_CODEC_ID_NONE, audio = AV_CODEC_ID_NONE;
  int width = 0, height = 0, sampleRate = 0, channels = 0;
  int videoFrames = 0;
  double duration = 0;   // container duration, seconds
  double lastVideo = 0;  // time of the last video packet, seconds
  int streams = 0;
};

Probed probe(const std::string& path) {
  Probed p;
  AVFormatContext* raw = nullptr;
  if (lib::avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return p;
  media::InputContextPtr input(raw);
  lib::avformat_find_stream_info(raw, nullptr);
  p.format = raw->iformat->name;
  p.streams = static_cast<int>(raw->nb_streams);
  p.duration = raw->duration > 0 ? raw->duration / 1e6 : 0;
  int videoIndex = -1;
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    const AVCodecParameters* par = raw->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      p.video = par->codec_id;
      p.width = par->width;
      p.height = par->height;
      videoIndex = static_cast<int>(i);
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      p.audio = par->codec_id;
      p.sampleRate = par->sample_rate;
      p.channels = par->ch_layout.nb_channels;
    }
  }
  media::PacketPtr packet(lib::av_packet_alloc());
  while (lib::av_read_frame(raw, packet.get()) >= 0) {
    if (packet->stream_index == videoIndex) {
      ++p.videoFrames;
      const AVRational tb = raw->streams[videoIndex]->time_base;
      if (packet->pts != AV_NOPTS_VALUE)
        p.lastVideo = std::max(p.lastVideo, packet->pts * static_cast<double>(tb.num) / tb.den);
    }
    lib::av_packet_unref(packet.get());
  }
  return p;
}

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

  const Probed p = probe(path);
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
  const Probed p = probe(path);
  EXPECT_NEAR(p.videoFrames, 25, 1);
  EXPECT_NEAR(p.duration, 1.0, 0.15);
}

TEST_F(Transcode, FrameLimitEndsTheRunNormally) {
  output_.VideoCodec = "mpeg4";
  output_.DisableAudio = true;
  output_.ExtOptions = "vframes=10";
  const std::string path = outputPath("ten.avi");
  ASSERT_TRUE(run(testsupport::VideoAudioMp4(), path)) << error_;
  const Probed p = probe(path);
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
  const Probed p = probe(path);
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
  const Probed p = probe(path);
  EXPECT_EQ(p.format, "avi");  // readable: the trailer was written
  EXPECT_GE(p.videoFrames, 5);
  EXPECT_LT(p.videoFrames, 50);
}

TEST_F(Transcode, AudioOnlyInputGetsOnlyAnAudioStream) {
  const std::string path = outputPath("tone.mp4");
  engine::TProgressFigures last;
  task_->OnProgress = [&](const engine::TProgressFigures& f) { last = f; };
  ASSERT_TRUE(run(testsupport::AudioWav(), path)) << error_;
  const Probed p = probe(path);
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
  const Probed p = probe(path);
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

TEST_F(Transcode, StreamCopyConflictsFailTheRunAndLeaveNoFile) {
  struct Case {
    const char* video;
    const char* audio;
    bool hook;
    int volume;
    const char* message;
  };
  const Case cases[] = {
      {"copy", "libmp3lame", true, -1,
       "-vcodec copy and CustomHook are incompatible (frames are not decoded)"},
      {"mpeg4", "copy", false, 512,
       "-acodec copy and -vol are incompatible (frames are not decoded)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    task_ = std::make_unique<TFFmpeg>();
    engine::InitOutputOptions(output_);
    output_.VideoCodec = c.video;
    output_.AudioCodec = c.audio;
    output_.CustomHook = c.hook;
    output_.AudioVolume = c.volume;
    const std::string path = outputPath("conflict" + std::to_string(n++) + ".avi");
    EXPECT_FALSE(run(testsupport::VideoAudioAvi(), path));
    EXPECT_TRUE(task_->Failed());
    EXPECT_EQ(error_, c.message);
    EXPECT_FALSE(fs::exists(path)) << path;
  }
}

TEST_F(Transcode, StreamCopyPassesPacketsThrough) {
  output_.VideoCodec = "copy";
  output_.AudioCodec = "copy";
  const std::string path = outputPath("copied.mkv");
  ASSERT_TRUE(run(testsupport::VideoAudioMp4(), path)) << error_;
  const Probed p = probe(path);
  EXPECT_EQ(p.video, AV_CODEC_ID_H264);
  EXPECT_EQ(p.audio, AV_CODEC_ID_AAC);
  EXPECT_EQ(p.videoFrames, 50);
  EXPECT_EQ(p.width, 160);
}

}  // namespace

namespace {

std::string metadataValue(const std::string& path, const char* key) {
  AVFormatContext* raw = nullptr;
  if (lib::avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return "";
  media::InputContextPtr input(raw);
  const AVDictionaryEntry* entry = lib::av_dict_get(raw->metadata, key, nullptr, 0);
  return entry ? entry->value : "";
}

TEST_F(Transcode, RepeatedMetadataKeepsTheFirstValue) {
  output_.VideoCodec = "mpeg4";
  output_.AudioCodec = "libmp3lame";
  output_.ExtOptions = "metadata=title=First<CRLF>metadata=title=Second<CRLF>metadata=album=Only";
  const std::string path = outputPath("tagged.mkv");
  ASSERT_TRUE(run(testsupport::VideoAudioMp4(), path)) << error_;
  EXPECT_EQ(metadataValue(path, "title"), "First");
  EXPECT_EQ(metadataValue(path, "album"), "Only");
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
  EXPECT_EQ(probe(path).sampleRate, 44100);
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      "Requested sampling rate unsupported using closest supported (44100)"),
            warnings.end());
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
  EXPECT_NEAR(probe(path).videoFrames, 50, 1);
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
  const Probed p = probe(path);
  EXPECT_GT(p.videoFrames, 0);
  EXPECT_LT(p.videoFrames, 40);
  EXPECT_GE(fs::file_size(path), limit);
  EXPECT_LT(fs::file_size(path), wholeSize * 2 / 3);
}

TEST_F(Transcode, StatisticsFileHasALinePerVideoFrame) {
  const std::string statistics = testsupport::TempFolder() + "vstats.log";
  output_.VideoCodec = "mpeg4";
  output_.DisableAudio = true;
  output_.ExtOptions = "vstats_file=" + statistics;
  ASSERT_TRUE(run(testsupport::VideoOnlyMp4(), outputPath("stats.avi"))) << error_;
  std::ifstream file(statistics);
  std::string line;
  int lines = 0, intra = 0;
  while (std::getline(file, line)) {
    ++lines;
    EXPECT_EQ(line.rfind("frame= ", 0), 0u) << line;
    EXPECT_NE(line.find(" f_size= "), std::string::npos) << line;
    intra += line.find("type= I") != std::string::npos;
  }
  EXPECT_EQ(lines, 50);
  EXPECT_GE(intra, 1);
  EXPECT_LT(intra, 50);
}

TEST_F(Transcode, AnOutputThatGotNoDataIsRemovedAtCleanup) {
  ASSERT_TRUE(task_->OpenInputFile(testsupport::VideoAudioMp4()));
  const std::string folder = outputPath("never-written/");
  fs::create_directories(folder);
  const std::string path = folder + "never-written.avi";
  ASSERT_GE(task_->SetOutputFile(path, nullptr), 1) << task_->LastErrorText();
  // Created under a temporary name only: the final name waits for the end.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::is_empty(folder));
  task_->CleanupTask();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_EQ(task_->InputFileCount(), 0);
  EXPECT_EQ(task_->OutputFileCount(), 0);
}

TEST_F(Transcode, NamesOutsideTheLocaleTravelTheUnicodeRoute) {
  const std::string path = outputPath("out-\xff\xfe.avi");
  output_.VideoCodec = "mpeg4";
  output_.AudioCodec = "libmp3lame";
  ASSERT_TRUE(run(testsupport::VideoAudioMp4(), path)) << error_;
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(probe(path).video, AV_CODEC_ID_MPEG4);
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
  const Probed p = probe(path);
  EXPECT_EQ(p.videoFrames, 50);
  EXPECT_NEAR(p.lastVideo, 2 * 1.96, 0.1);
}

}  // namespace
