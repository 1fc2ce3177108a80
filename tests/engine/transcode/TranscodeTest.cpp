/*
 * Exercises the engine's TFFmpeg conversion task end to end through a fixture that applies input
 * options, opens the input, sets the output and runs, in the order the encoder component uses.
 * Standalone tests cover stopping, setup errors, log senders, two-pass logs, the size limit,
 * quantiser scale and cleanup. Helper readers reopen written files with the libraries to measure
 * picture quantisers, audio bit rate, the MPEG system header's video buffer bound and subtitle
 * events. Most behaviour is driven by the table kRuns: each row sets options through a callback,
 * states expected stream properties or an exact error, may capture log lines and add checks, and
 * one parameterised test runs every row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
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

// QuantiserScaleReachesEveryPicture calls SetUp again to start each run with a new task and
// default options.
class Transcode : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(media::FFLoader().LoadLibs(media::EncoderLibraries));
    media::FFLogger().SetLogLevel(media::llError);
    task_ = std::make_unique<TFFmpeg>();
    engine::InitOutputOptions(output_);
    engine::InitInputOptions(input_);
  }

  // The name is appended to the temporary folder as it stands, so it may carry a subfolder ending
  // in "/".
  std::string outputPath(const std::string& name) { return testsupport::TempFolder() + name; }

  // Opens source and destination as the encoder component does and runs.
  bool run(const std::string& source, const std::string& destination) {
    // Only setup is inside the try: an FFmpegException from applying options, opening the input or
    // setting the output becomes error_, while RunTask runs outside it.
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
    // True only for a run that completed without failing; a stopped run is neither completed nor
    // failed and returns false.
    return task_->Completed() && !task_->Failed();
  }

  std::unique_ptr<TFFmpeg> task_;
  TInputOptions input_;
  TOutputOptions output_;
  std::string error_;
};

TEST_F(Transcode, StopFinalisesTheOutput) {
  output_.VideoCodec = "mpeg4";
  output_.AudioCodec = "libmp3lame";
  task_->ProgressInterval = 0;
  // With an interval of 0 every step reports, so the stop is requested at the first report that
  // counts five frames.
  task_->OnProgress = [&](const engine::TProgressFigures& f) {
    if (f.FrameNumber >= 5) task_->RequestStop();
  };
  const std::string path = outputPath("stopped.avi");
  EXPECT_FALSE(run(testsupport::VideoAudioMp4(), path));
  // Completed and Failed both false tell a stop apart from a failure.
  EXPECT_FALSE(task_->Completed());
  EXPECT_FALSE(task_->Failed());
  const WrittenFile p = ReadBack(path);
  EXPECT_EQ(p.format, "avi");  // readable: the trailer was written
  // Between 5 and 49 pictures: at least those encoded before the stop, fewer than the clip's 50.
  EXPECT_GE(p.videoFrames, 5);
  EXPECT_LT(p.videoFrames, 50);
}

TEST_F(Transcode, SetupFailuresNameTheProblem) {
  const std::string missing = testsupport::TempFolder() + "no-such-file.mp4";
  // Opened without run, so the fixture's input options are not applied; the error is the path, ":
  // " and the system's reason.
  EXPECT_FALSE(task_->OpenInputFile(missing));
  EXPECT_EQ(task_->LastErrorText(), missing + ": No such file or directory");

  ASSERT_TRUE(task_->OpenInputFile(testsupport::VideoAudioMp4()));
  const std::string odd = outputPath("out.unknownext");
  // With a null options pointer the extension alone must pick the format; an unknown one gives -1
  // and creates no file.
  EXPECT_EQ(task_->SetOutputFile(odd, nullptr), -1);
  EXPECT_EQ(task_->LastErrorText(), "Unable to find a suitable output format for '" + odd + "'");
  EXPECT_FALSE(fs::exists(odd));

  // A second task that has opened nothing yet; the program id is applied before opening, and the
  // clip has no program 5.
  TFFmpeg second;
  input_.ProgramID = 5;
  second.ApplyInputOptions(input_);
  EXPECT_FALSE(second.OpenInputFile(testsupport::VideoAudioMp4()));
  EXPECT_EQ(second.LastErrorText(), "Specified program id not found");
}

}  // namespace

namespace {

// Every line the engine writes during a conversion names its task as the
// sender; the libraries' own lines come from the logger itself.
TEST_F(Transcode, EveryLogLineOfTheConversionNamesItsTask) {
  // With main-thread delivery turned off the callback may run on other threads, so lines are
  // appended under this mutex.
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
  // The callback captures locals by reference, so it is removed and the level restored before the
  // ASSERT below can return from the test.
  media::FFLogger().SetOnLog(nullptr);
  media::FFLogger().SetLogLevel(media::llError);
  ASSERT_TRUE(ok) << error_;
  // The task's address taken as its TCustomFFmpeg base, the form senders are compared in;
  // static_cast adjusts the address when that base is not at the object's start.
  const void* task = static_cast<const engine::TCustomFFmpeg*>(task_.get());
  int engineLines = 0;
  for (const auto& [sender, text] : lines) {
    // Lines whose sender is the logger itself are the libraries' own and are skipped.
    if (sender == &media::FFLogger()) continue;
    EXPECT_EQ(sender, task) << text;
    ++engineLines;
  }
  // At least the sample-rate warning and the stream mapping.
  EXPECT_GE(engineLines, 2);
}

TEST_F(Transcode, TwoPassEncodingUsesItsLogFile) {
  // The pass log is this prefix with "-0.log" appended, as the expected message and the size check
  // show; "<CRLF>" separates option lines.
  const std::string prefix = testsupport::TempFolder() + "passes";
  output_.VideoCodec = "mpeg4";
  output_.DisableAudio = true;
  output_.VideoBitrate = 200000;

  // Pass 2 without a log of pass 1 names the missing file.
  output_.ExtOptions = "passlogfile=" + prefix + "<CRLF>pass=2";
  // No log exists yet, so pass 2 must fail and quote the log's full name.
  EXPECT_FALSE(run(testsupport::VideoOnlyMp4(), outputPath("pass2-first.avi")));
  EXPECT_EQ(error_, "Cannot read file: Error reading log file \"" + prefix +
                        "-0.log\" for pass-2 encoding");

  // A new task for each pass; output_ keeps its codec and bit rate, and only ExtOptions changes.
  task_ = std::make_unique<TFFmpeg>();
  output_.ExtOptions = "passlogfile=" + prefix + "<CRLF>pass=1";
  ASSERT_TRUE(run(testsupport::VideoOnlyMp4(), outputPath("pass1.avi"))) << error_;
  // Pass 1 leaves a non-empty log under the prefix, which the last run reads.
  EXPECT_GT(fs::file_size(prefix + "-0.log"), 0u);

  task_ = std::make_unique<TFFmpeg>();
  output_.ExtOptions = "passlogfile=" + prefix + "<CRLF>pass=2";
  const std::string path = outputPath("pass2.avi");
  ASSERT_TRUE(run(testsupport::VideoOnlyMp4(), path)) << error_;
  // Pass 2 now succeeds with the clip's 50 pictures, give or take one.
  EXPECT_NEAR(ReadBack(path).videoFrames, 50, 1);
}

TEST_F(Transcode, FileSizeLimitStopsTheLoop) {
  output_.VideoCodec = "mpeg4";
  output_.DisableAudio = true;
  const std::string whole = outputPath("whole.avi");
  ASSERT_TRUE(run(testsupport::VideoOnlyMp4(), whole)) << error_;
  const auto wholeSize = fs::file_size(whole);

  task_ = std::make_unique<TFFmpeg>();
  // A third of the whole: 300,000 bytes whole gives a limit of 100,000, and the limited file must
  // land in [100,000, 200,000).
  const auto limit = wholeSize / 3;
  output_.ExtOptions = "fs=" + std::to_string(limit);
  const std::string path = outputPath("limited.avi");
  // Reaching the size limit is a normal end, so the run still counts as a success.
  ASSERT_TRUE(run(testsupport::VideoOnlyMp4(), path)) << error_;
  const WrittenFile p = ReadBack(path);
  EXPECT_GT(p.videoFrames, 0);
  EXPECT_LT(p.videoFrames, 40);
  // The file reaches the limit before the loop stops and stays under two thirds of the whole.
  EXPECT_GE(fs::file_size(path), limit);
  EXPECT_LT(fs::file_size(path), wholeSize * 2 / 3);
}

// Bytes of a written file.
std::int64_t sizeOf(const std::string& path) {
  // file_size throws for a missing file; the callers pass only paths of runs that succeeded.
  return static_cast<std::int64_t>(fs::file_size(path));
}

// The quantiser scale of each picture of an MPEG-4 file, as its decoder
// reads it from the bitstream (the mean over the picture's blocks).
std::vector<double> pictureQuantisers(const std::string& path) {
  // An empty result means the file, its video stream or its decoder could not be opened; otherwise
  // one entry per decoded picture that carries encoding parameters.
  std::vector<double> scales;
  media::InputContextPtr input = testsupport::OpenMediaFile(path);
  if (!input) return scales;
  const AVStream* stream = testsupport::FindStream(input.get(), AVMEDIA_TYPE_VIDEO);
  if (!stream) return scales;
  const AVCodec* codec = media::lib::avcodec_find_decoder(stream->codecpar->codec_id);
  media::CodecContextPtr decoder(media::lib::avcodec_alloc_context3(codec));
  media::lib::avcodec_parameters_to_context(decoder.get(), stream->codecpar);
  // Asks the decoder to attach each picture's encoding parameters as side data; |= keeps any
  // export flags already set.
  decoder->export_side_data |= AV_CODEC_EXPORT_DATA_VIDEO_ENC_PARAMS;
  if (media::lib::avcodec_open2(decoder.get(), codec, nullptr) < 0) return scales;
  media::PacketPtr packet(media::lib::av_packet_alloc());
  media::FramePtr frame(media::lib::av_frame_alloc());
  // Drains every frame the decoder has ready; a picture without side data or blocks adds nothing,
  // so a short result shows in the callers' count check.
  const auto receive = [&] {
    while (media::lib::avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
      const AVFrameSideData* side =
          media::lib::av_frame_get_side_data(frame.get(), AV_FRAME_DATA_VIDEO_ENC_PARAMS);
      auto* params = side ? reinterpret_cast<AVVideoEncParams*>(side->data) : nullptr;
      if (params && params->nb_blocks > 0) {
        double sum = 0;
        for (unsigned i = 0; i < params->nb_blocks; ++i)
          sum += params->qp + av_video_enc_params_block(params, i)->delta_qp;
        // A block's quantiser is qp plus its delta; the mean over blocks is halved, e.g. blocks
        // all at 62 give 62 / 2 = 31.
        scales.push_back(sum / params->nb_blocks / 2);  // MPEG-2 units: twice the scale
      }
      media::lib::av_frame_unref(frame.get());
    }
  };
  // Packets of other streams are released without decoding; send errors are not checked and simply
  // yield no picture.
  while (media::lib::av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == stream->index)
      media::lib::avcodec_send_packet(decoder.get(), packet.get());
    media::lib::av_packet_unref(packet.get());
    receive();
  }
  // A null packet flushes the decoder, and the last drain collects the pictures it held back.
  media::lib::avcodec_send_packet(decoder.get(), nullptr);
  receive();
  return scales;
}

TEST_F(Transcode, QuantiserScaleReachesEveryPicture) {
  std::map<std::string, std::int64_t> sizes;
  // The finest and the coarsest scale; each file's size is kept for the comparisons below.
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
    // One entry per picture of the 2-second clip, each exactly at the requested scale.
    EXPECT_EQ(scales.size(), 50u);
    for (double scale : scales)
      EXPECT_DOUBLE_EQ(scale, std::atof(qscale));
    // The last progress line shows the scale with one decimal and a space, e.g. "q=31.0 ".
    EXPECT_NE(last.Line.find(std::string("q=") + qscale + ".0 "), std::string::npos) << last.Line;
    EXPECT_DOUBLE_EQ(last.Quality, std::atof(qscale));
  }
  // The coarser scale writes the smaller file.
  EXPECT_LT(sizes["31"], sizes["2"]);

  // "sameq" takes each source picture's quantiser: a coarse source stays
  // coarse.
  SetUp();
  output_.VideoCodec = "mpeg4";
  output_.ExtOptions = "sameq=1";
  engine::TProgressFigures last;
  task_->OnProgress = [&](const engine::TProgressFigures& f) { last = f; };
  const std::string same = outputPath("sameq.avi");
  // The source is q31.avi from the loop above, so this part depends on that run having written it.
  ASSERT_TRUE(run(outputPath("q31.avi"), same)) << error_;
  const std::vector<double> scales = pictureQuantisers(same);
  EXPECT_EQ(scales.size(), 50u);
  for (double scale : scales)
    EXPECT_DOUBLE_EQ(scale, 31.0);
  // Staying coarse keeps the file smaller than the q=2 encoding.
  EXPECT_LT(sizeOf(same), sizes["2"]);
  EXPECT_NE(last.Line.find("q=31.0 "), std::string::npos) << last.Line;
}

// Bits per second of the first audio stream, from its packets.
double audioBitRate(const std::string& path) {
  media::InputContextPtr input = testsupport::OpenMediaFile(path);
  if (!input) return 0;
  const AVStream* stream = testsupport::FindStream(input.get(), AVMEDIA_TYPE_AUDIO);
  if (!stream) return 0;
  media::PacketPtr packet(media::lib::av_packet_alloc());
  // first stays AV_NOPTS_VALUE until the first timed audio packet in read order; end is the latest
  // pts plus duration seen.
  std::int64_t bytes = 0, first = AV_NOPTS_VALUE, end = 0;
  while (media::lib::av_read_frame(input.get(), packet.get()) >= 0) {
    // Packets without a time stamp add neither bytes nor time.
    if (packet->stream_index == stream->index && packet->pts != AV_NOPTS_VALUE) {
      bytes += packet->size;
      if (first == AV_NOPTS_VALUE) first = packet->pts;
      end = std::max(end, packet->pts + packet->duration);
    }
    media::lib::av_packet_unref(packet.get());
  }
  // The span runs from the first packet's pts to the latest end, in seconds through the stream's
  // time base; 32,000 bytes over 2.0 s give 128,000 bit/s, and an empty or negative span gives 0.
  const double seconds = static_cast<double>(end - first) * av_q2d(stream->time_base);
  return seconds > 0 ? static_cast<double>(bytes) * 8 / seconds : 0;
}

// The video stream's buffer bound that the first MPEG program stream system
// header declares, in bytes; -1 when there is none.
int systemHeaderVideoBufferBound(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
  // Only the first start code is read; -1 when it is absent or the file ends before the header's
  // 12 fixed bytes.
  const std::size_t header = data.find(std::string("\x00\x00\x01\xBB", 4));
  if (header == std::string::npos || header + 12 > data.size()) return -1;
  // The length is big-endian in bytes 4 and 5 and counts from byte 6, so the header ends at header
  // + 6 + length.
  const std::size_t length = byte(header + 4) << 8 | byte(header + 5);
  // Rate bound, audio and video bounds take 6 bytes; then 3 bytes a stream:
  // its id, then '11', the bound's scale bit and 13 bits of bound. The
  // video stream is 0xE0, or 0xB9 ("all video streams") on DVD.
  for (std::size_t i = header + 12; i + 3 <= header + 6 + length && i + 3 <= data.size(); i += 3) {
    if (byte(i) != 0xE0 && byte(i) != 0xB9) continue;
    // Entries start at header + 12 and are read 3 bytes at a time while they fit in both the
    // header and the file; bit 0x20 of the second byte picks units of 1024 or 128 bytes.
    const int scale = byte(i + 1) & 0x20 ? 1024 : 128;
    // The 13-bit bound is the low 5 bits of the second byte followed by the third byte, times the
    // unit: the entry E0 E0 2E gives 46 × 1024 = 47,104.
    return ((byte(i + 1) & 0x1F) << 8 | byte(i + 2)) * scale;
  }
  return -1;
}

TEST_F(Transcode, AnOutputThatGotNoDataIsRemovedAtCleanup) {
  ASSERT_TRUE(task_->OpenInputFile(testsupport::VideoAudioMp4()));
  const std::string folder = outputPath("never-written/");
  fs::create_directories(folder);
  const std::string path = folder + "never-written.avi";
  // Set without options; success is a value of 1 or more.
  ASSERT_GE(task_->SetOutputFile(path, nullptr), 1) << task_->LastErrorText();
  // Created under a temporary name only: the final name waits for the end.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::is_empty(folder));
  // Cleanup without a run removes the temporary file and creates no final name.
  task_->CleanupTask();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::is_empty(folder));
  // Cleanup also empties the task's lists of inputs and outputs.
  EXPECT_EQ(task_->InputFileCount(), 0);
  EXPECT_EQ(task_->OutputFileCount(), 0);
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
  // Empty when the file, its subtitle stream or its decoder cannot be opened.
  std::vector<SubtitlePacket> result;
  auto input = testsupport::OpenMediaFile(path);
  if (!input) return result;
  const AVStream* stream = testsupport::FindStream(input.get(), AVMEDIA_TYPE_SUBTITLE);
  if (!stream) return result;
  const AVCodec* codec = media::lib::avcodec_find_decoder(stream->codecpar->codec_id);
  media::CodecContextPtr decoder(media::lib::avcodec_alloc_context3(codec));
  media::lib::avcodec_parameters_to_context(decoder.get(), stream->codecpar);
  // The decoder gets the stream's time base for packet timing before it is opened.
  decoder->pkt_timebase = stream->time_base;
  if (media::lib::avcodec_open2(decoder.get(), codec, nullptr) < 0) return result;
  media::PacketPtr packet(media::lib::av_packet_alloc());
  while (media::lib::av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == stream->index) {
      SubtitlePacket item;
      // Rescaled from the stream's time base to milliseconds, e.g. 90,000 ticks at 1/90,000 give
      // 1,000 ms.
      item.startMs = media::lib::av_rescale_q(packet->pts, stream->time_base, AVRational{1, 1000});
      item.durationMs =
          media::lib::av_rescale_q(packet->duration, stream->time_base, AVRational{1, 1000});
      AVSubtitle subtitle{};
      int got = 0;
      if (media::lib::avcodec_decode_subtitle2(decoder.get(), &subtitle, &got, packet.get()) >= 0 &&
          got) {
        // The text joins every rectangle that carries ASS text; the subtitle is freed only when
        // one was decoded.
        for (unsigned i = 0; i < subtitle.num_rects; ++i)
          if (subtitle.rects[i]->ass) item.text += subtitle.rects[i]->ass;
        media::lib::avsubtitle_free(&subtitle);
      }
      // Every packet of the stream gives an entry, with empty text when decoding failed, so the
      // count follows packets, not decoded events.
      result.push_back(item);
    }
    media::lib::av_packet_unref(packet.get());
  }
  return result;
}

}  // namespace

namespace {

// ---- the runs of one shape: options set, one run, the result read back ----

// What a run leaves for its checks.
struct RunResult {
  std::string source;
  std::string path;
  WrittenFile file;  // read back when the run succeeded
  // Number of progress callbacks during the run.
  int reports = 0;
  engine::TProgressFigures last;  // the last progress report
  // Set by OnTerminate.
  bool terminated = false;
  // Running() sampled right after run returned.
  bool runningAfterwards = false;
  std::vector<std::string> log;  // the lines the row captures
};

// What the written file must hold; unset fields are not checked.
struct Expected {
  // nullptr, -1 and an empty optional mark fields left unchecked; tolerances default to 0, so a
  // set value must match exactly.
  const char* format = nullptr;
  // An optional holding AV_CODEC_ID_NONE is still checked, so a row can require the id to be none.
  std::optional<AVCodecID> video, audio;
  int streams = -1, width = -1, height = -1, sampleRate = -1, channels = -1;
  int frames = -1;
  double framesTolerance = 0;
  double duration = -1, durationTolerance = 0;
};

// Log lines a row captures while it runs: those of `level` that contain
// `containing`.
struct LogCapture {
  // Without a level nothing is captured and the logger keeps its settings.
  std::optional<media::TLogLevel> level;
  // The empty default matches every line of the level, since find of "" returns 0.
  const char* containing = "";
};

// Rows of kRuns set these fields with designated initializers, which must follow this declaration
// order.
struct RunCase {
  const char* name;
  std::string (*source)();
  std::string output;  // file name in the test's temporary folder
  // Edits the fixture's default options before the run applies them.
  std::function<void(TInputOptions&, TOutputOptions&)> options;
  Expected expect;
  // Not empty: the run fails with this message ("{path}" stands for the
  // output's path) and leaves no file.
  std::string error;
  std::function<void(const RunResult&)> more;  // further checks
  LogCapture log;
  // Sets ProgressInterval to 0 for the run.
  bool everyProgress = false;  // a progress report for every step
  // The row only applies to libraries without this encoder.
  std::optional<AVCodecID> withoutEncoder;
};

std::string RawH264() {
  testsupport::MediaRecipe raw;  // a raw stream cannot seek
  raw.container = "h264";
  raw.audioCodec = "";
  raw.seconds = 0.5;
  // Half a second written as raw.h264.
  return testsupport::MakeMedia(raw, "raw.h264");
}

std::string StatisticsFile() {
  // One fixed path shared by both statistics rows, each of which rewrites it before checking it.
  return testsupport::TempFolder() + "vstats.log";
}

void ProgressOfTheWholeRun(const RunResult& r) {
  // OnTerminate ran, and the task no longer reports running once run returned.
  EXPECT_TRUE(r.terminated);
  EXPECT_FALSE(r.runningAfterwards);
  EXPECT_GT(r.reports, 1);
  // InputIndex -1 marks the final report.
  EXPECT_EQ(r.last.InputIndex, -1);  // the final report
  // Its frame count matches the pictures read back; its time and total duration, in microseconds,
  // are about the clip's 2 s.
  EXPECT_EQ(r.last.FrameNumber, r.file.videoFrames);
  EXPECT_NEAR(r.last.CurrentTime / 1e6, 2.0, 0.15);
  // The report's total size equals the file's size on disk.
  EXPECT_EQ(r.last.TotalSize, static_cast<std::int64_t>(fs::file_size(r.path)));
  // The frame count is padded to five characters in the line.
  EXPECT_NE(r.last.Line.find("frame=   50"), std::string::npos) << r.last.Line;
  EXPECT_NE(r.last.Line.find("L"), std::string::npos);
  EXPECT_NEAR(r.last.TotalDuration / 1e6, 2.0, 0.1);
}

// The audio bit rate written, in kbit/s, within 5 %.
std::function<void(const RunResult&)> AudioKbits(double kbits) {
  // Within 5 %: 128 kbit/s accepts 121.6 to 134.4.
  return [kbits](const RunResult& r) {
    EXPECT_NEAR(audioBitRate(r.path) / 1000, kbits, kbits * 0.05);
  };
}

// The video buffer bound of the program stream's system header, in bytes: the
// encoder's buffer plus the muxer's 6 KB.
std::function<void(const RunResult&)> VideoBufferBound(int bytes) {
  // Exact bound: 6144 + 327680 / 8 = 47,104 bytes for VCD, 6144 + 1835008 / 8 = 235,520 for SVCD
  // and DVD, and 6144 + 917504 / 8 = 120,832 when bufsize follows the target.
  return [bytes](const RunResult& r) { EXPECT_EQ(systemHeaderVideoBufferBound(r.path), bytes); };
}

void SubtitleEventsKept(const RunResult& r) {
  // ASSERT stops on a count mismatch before the loop can index past either list.
  const auto packets = subtitlesOf(r.path);
  ASSERT_EQ(packets.size(), std::size(testsupport::kSubtitleEvents));
  // The muxer may move the whole time line (the AAC priming samples start
  // before 0); the events keep their places relative to each other.
  const std::int64_t shift = packets[0].startMs - testsupport::kSubtitleEvents[0].startMs;
  EXPECT_GE(shift, 0);
  EXPECT_LT(shift, 50);
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const auto& event = testsupport::kSubtitleEvents[i];
    EXPECT_EQ(packets[i].startMs, event.startMs + shift);
    // Durations are not shifted: each equals the event's end minus its start.
    EXPECT_EQ(packets[i].durationMs, event.endMs - event.startMs);
    EXPECT_NE(packets[i].text.find(event.text), std::string::npos) << packets[i].text;
  }
}

void StatisticsLinePerPicture(const RunResult&) {
  std::ifstream file(StatisticsFile());
  std::string line;
  int lines = 0, intra = 0, bytes = 0;
  while (std::getline(file, line)) {
    ++lines;
    int frame = 0, size = 0;
    double time = 0;
    // %*f skips the q value, so exactly two fields, the frame number and f_size, must be assigned;
    // an ASSERT here returns from this helper only.
    ASSERT_EQ(std::sscanf(line.c_str(), "frame= %d q= %*f f_size= %d", &frame, &size), 2) << line;
    // Frame numbers count 1, 2, 3 with no gap or repeat.
    EXPECT_EQ(frame, lines) << line;
    const std::size_t at = line.find(" time= ");
    ASSERT_NE(at, std::string::npos) << line;
    // The time follows the seven characters of " time= " and must be the picture's number × 0.04
    // s, e.g. 0.4 s for picture 10.
    time = std::atof(line.c_str() + at + 7);
    EXPECT_NEAR(time, lines * 0.04, 1e-6) << line;  // 25 pictures a second
    // At least one picture, but not all 50, must be of type I.
    intra += line.find("type= I") != std::string::npos;
    bytes += size;
  }
  EXPECT_EQ(lines, 50);
  EXPECT_GE(intra, 1);
  EXPECT_LT(intra, 50);
  EXPECT_GT(bytes, 0);
}

void MpegVideoMp3Audio(TInputOptions&, TOutputOptions& o) {
  o.VideoCodec = "mpeg4";
  o.AudioCodec = "libmp3lame";
}

void MpegVideoOnly(TInputOptions&, TOutputOptions& o) {
  o.VideoCodec = "mpeg4";
  o.DisableAudio = true;
}

// The MP3 encoder beside a video encoder that is switched off: video bit-rate
// options must not reach the audio.
std::function<void(TInputOptions&, TOutputOptions&)> Mp3WithVideoOptions(const char* options) {
  return [options](TInputOptions&, TOutputOptions& o) {
    // libx264 is named but disabled, so its bit-rate options meet a video encoder that is never
    // opened, and only the MP3 stream is written.
    o.VideoCodec = "libx264";
    o.DisableVideo = true;
    o.AudioCodec = "libmp3lame";
    o.ExtOptions = options;
  };
}

// A PAL device target for one second of the clip.
std::function<void(TInputOptions&, TOutputOptions&)> PalTarget(int target, const char* options) {
  return [target, options](TInputOptions&, TOutputOptions& o) {
    o.Target = target;
    o.TargetType = 1;
    o.ExtOptions = options;
    // 1,000,000 µs: only the first second is converted.
    o.Duration = 1000000;
  };
}

// A failing run of the AVI clip: encoders, then input and output options.
std::function<void(TInputOptions&, TOutputOptions&)> Failing(const char* video, const char* audio,
                                                             const char* inputOptions,
                                                             const char* outputOptions) {
  // Captures the four pointers by value; the rows pass string literals.
  return [=](TInputOptions& i, TOutputOptions& o) {
    o.VideoCodec = video;
    o.AudioCodec = audio;
    i.ExtOptions = inputOptions;
    o.ExtOptions = outputOptions;
  };
}

// Appended to the encoder-opening error that AnEncoderThatRefusesTheSize expects.
const std::string kEncoderTail =
    " - maybe incorrect parameters such as bit_rate, rate, width or height. Please check error "
    "log message to find out more detail information.";

// Each row names only what it sets; g++ 12 warns about the fields a
// designated initializer leaves to their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const RunCase kRuns[] = {
    {.name = "ConvertsVideoAndAudioWithNewParameters",
     .source = testsupport::VideoAudioMp4,
     .output = "converted.avi",
     .options =
         [](TInputOptions&, TOutputOptions& o) {
           o.VideoCodec = "mpeg4";
           o.AudioCodec = "libmp3lame";
           // 176x144 pictures at 300 kbit/s with mono 22,050 Hz MP3.
           o.FrameSize = "176x144";
           o.AudioSampleRate = 22050;
           o.AudioChannels = 1;
           o.VideoBitrate = 300000;
         },
     .expect = {.format = "avi",
                .video = AV_CODEC_ID_MPEG4,
                .audio = AV_CODEC_ID_MP3,
                .width = 176,
                .height = 144,
                .sampleRate = 22050,
                .channels = 1,
                .frames = 50,
                .framesTolerance = 1,
                .duration = 2.0,
                .durationTolerance = 0.15},
     .more = ProgressOfTheWholeRun,
     .everyProgress = true},
    {.name = "TrimKeepsTheRequestedPart",
     .source = testsupport::VideoAudioMp4,
     .output = "trimmed.avi",
     .options =
         [](TInputOptions& i, TOutputOptions& o) {
           MpegVideoMp3Audio(i, o);
           // 500,000 µs in and 1,000,000 µs long: 25 pictures at 25 a second.
           o.StartTime = 500000;
           o.Duration = 1000000;
         },
     .expect = {.frames = 25, .framesTolerance = 1, .duration = 1.0, .durationTolerance = 0.15}},
    {.name = "FrameLimitEndsTheRunNormally",
     .source = testsupport::VideoAudioMp4,
     .output = "ten.avi",
     .options =
         [](TInputOptions& i, TOutputOptions& o) {
           MpegVideoOnly(i, o);
           // Ten pictures end the run as a success, with no audio stream.
           o.ExtOptions = "vframes=10";
         },
     .expect = {.audio = AV_CODEC_ID_NONE, .frames = 10}},
    {.name = "HalfTheFrameRateDropsEverySecondPicture",
     .source = testsupport::VideoOnlyMp4,
     .output = "half-rate.avi",
     .options =
         [](TInputOptions& i, TOutputOptions& o) {
           MpegVideoOnly(i, o);
           // 12.5 pictures a second over 2 s keep 25 of the 50, dropped rather than duplicated.
           o.FrameRate = "25/2";
         },
     .expect = {.frames = 25, .framesTolerance = 1},
     .more =
         [](const RunResult& r) {
           EXPECT_NE(r.last.Line.find(" dup=0 drop="), std::string::npos) << r.last.Line;
         }},
    {.name = "AudioOnlyInputGetsOnlyAnAudioStream",
     .source = testsupport::AudioWav,
     .output = "tone.mp4",
     .options = [](TInputOptions&, TOutputOptions&) {},
     .expect = {.audio = AV_CODEC_ID_AAC,
                .streams = 1,
                .sampleRate = 22050,
                .duration = 2.0,
                .durationTolerance = 0.1},
     .more =
         [](const RunResult& r) {
           // Without video the last report has no frame number or quality: both -1.
           EXPECT_EQ(r.last.FrameNumber, -1);
           EXPECT_EQ(r.last.Quality, -1);
         }},
    {.name = "FilterChainShapesThePicture",
     .source = testsupport::VideoOnlyMp4,
     .output = "filtered.avi",
     .options =
         [](TInputOptions& i, TOutputOptions& o) {
           MpegVideoOnly(i, o);
           // The final pad sets the 160x120 size the row checks.
           o.VideoFilters = "crop=8:0:144:120,scale=150:100,pad=160:120:5:10";
         },
     .expect = {.width = 160, .height = 120, .frames = 50, .framesTolerance = 1}},
    {.name = "StreamCopyPassesPacketsThrough",
     .source = testsupport::VideoAudioMp4,
     .output = "copied.mkv",
     .options =
         [](TInputOptions&, TOutputOptions& o) {
           // Copying keeps the source's H.264 and AAC and its 160-pixel width.
           o.VideoCodec = "copy";
           o.AudioCodec = "copy";
         },
     .expect = {.video = AV_CODEC_ID_H264, .audio = AV_CODEC_ID_AAC, .width = 160, .frames = 50}},
    {.name = "RepeatedMetadataKeepsTheFirstValue",
     .source = testsupport::VideoAudioMp4,
     .output = "tagged.mkv",
     .options =
         [](TInputOptions& i, TOutputOptions& o) {
           MpegVideoMp3Audio(i, o);
           // title is given twice, album once.
           o.ExtOptions =
               "metadata=title=First<CRLF>metadata=title=Second<CRLF>metadata=album=Only";
         },
     .more =
         [](const RunResult& r) {
           EXPECT_EQ(testsupport::MetadataValue(r.path, "title"), "First");
           EXPECT_EQ(testsupport::MetadataValue(r.path, "album"), "Only");
         }},
    {.name = "UnsupportedSampleRateTakesTheClosestWithAWarning",
     .source = testsupport::VideoAudioMp4,
     .output = "rate.avi",
     .options =
         [](TInputOptions& i, TOutputOptions& o) {
           MpegVideoMp3Audio(i, o);
           // 44,000 Hz becomes 44,100 Hz; the warning is captured at warning level.
           o.AudioSampleRate = 44000;
         },
     .expect = {.sampleRate = 44100},
     .more =
         [](const RunResult& r) {
           EXPECT_NE(std::find(r.log.begin(), r.log.end(),
                               "Requested sampling rate unsupported using closest supported "
                               "(44100)"),
                     r.log.end());
         },
     .log = {media::llWarning, ""}},
    {.name = "NamesOutsideTheLocaleTravelTheUnicodeRoute",
     .source = testsupport::VideoAudioMp4,
     .output = "out-\xff\xfe.avi",
     .options = MpegVideoMp3Audio,
     .expect = {.video = AV_CODEC_ID_MPEG4},
     .more = [](const RunResult& r) { ASSERT_TRUE(fs::exists(r.path)); }},
    {.name = "BitstreamFilterRewritesCopiedPackets",
     .source = testsupport::VideoOnlyMp4,
     .output = "slowed.mkv",
     .options =
         [](TInputOptions&, TOutputOptions& o) {
           // A filter that doubles every time stamp doubles the copied stream's length.
           o.VideoCodec = "copy";
           o.DisableAudio = true;
           // setts doubles every pts and dts, so the last picture, at 49 × 0.04 = 1.96 s, lands
           // near 3.92 s.
           o.ExtOptions = "vbsf=setts=pts=PTS*2:dts=DTS*2";
         },
     .expect = {.frames = 50},
     .more = [](const RunResult& r) { EXPECT_NEAR(r.file.lastVideo, 2 * 1.96, 0.1); }},
    // The statistics file has a line per picture from the first. The second
    // row's encoder holds pictures back for its B-frames: lines still follow
    // pictures, and its flush adds none.
    {.name = "StatisticsFileHasALinePerPicture",
     .source = testsupport::VideoOnlyMp4,
     .output = "stats.avi",
     .options =
         [](TInputOptions& i, TOutputOptions& o) {
           MpegVideoOnly(i, o);
           o.ExtOptions = "vstats_file=" + StatisticsFile() + "<CRLF>";
         },
     .more = StatisticsLinePerPicture},
    {.name = "StatisticsFileHasALinePerPictureWithBFrames",
     .source = testsupport::VideoOnlyMp4,
     .output = "stats.avi",
     .options =
         [](TInputOptions& i, TOutputOptions& o) {
           MpegVideoOnly(i, o);
           // Differs from the row above only by bf=2.
           o.ExtOptions = "vstats_file=" + StatisticsFile() + "<CRLF>bf=2";
         },
     .more = StatisticsLinePerPicture},
    // Video bit rates stay on the video side; the MP3 encoder's own default
    // is 128 kbit/s.
    {.name = "VideoBitRateB",
     .source = testsupport::VideoAudioMp4,
     .output = "rate.mp3",
     .options = Mp3WithVideoOptions("b=160000"),
     .more = AudioKbits(128)},
    {.name = "VideoBitRateVb",
     .source = testsupport::VideoAudioMp4,
     .output = "rate.mp3",
     .options = Mp3WithVideoOptions("vb=160000"),
     .more = AudioKbits(128)},
    {.name = "VideoBitRateMaxrateAndBufsize",
     .source = testsupport::VideoAudioMp4,
     .output = "rate.mp3",
     .options = Mp3WithVideoOptions("maxrate=160000<CRLF>bufsize=400000"),
     .more = AudioKbits(128)},
    {.name = "VideoBitRateOfAPreset",
     .source = testsupport::VideoAudioMp4,
     .output = "rate.mp3",
     .options = Mp3WithVideoOptions("vpre=libx264-psp"),  // a built-in preset holding b=1250000
     .more = AudioKbits(128)},
    {.name = "AudioBitRateBesideAVideoBitRate",
     .source = testsupport::VideoAudioMp4,
     .output = "rate.mp3",
     .options = Mp3WithVideoOptions("ab=96000<CRLF>b=1000000"),
     .more = AudioKbits(96)},
    {.name = "AudioBitRateAlone",
     .source = testsupport::VideoAudioMp4,
     .output = "rate.mp3",
     .options = Mp3WithVideoOptions("ab=96000"),
     .more = AudioKbits(96)},
    // Device targets declare the encoder's video buffer.
    {.name = "VcdTargetVideoBuffer",  // 46 KB, not the muxer's default of 230 KB
     .source = testsupport::VideoAudioMp4,
     .output = "target.mpg",
     .options = PalTarget(1, ""),
     .more = VideoBufferBound(6144 + 327680 / 8)},
    {.name = "SvcdTargetVideoBuffer",
     .source = testsupport::VideoAudioMp4,
     .output = "target.mpg",
     .options = PalTarget(2, ""),
     .more = VideoBufferBound(6144 + 1835008 / 8)},
    {.name = "DvdTargetVideoBuffer",
     .source = testsupport::VideoAudioMp4,
     .output = "target.mpg",
     .options = PalTarget(3, ""),
     .more = VideoBufferBound(6144 + 1835008 / 8)},
    {.name = "DvdTargetVideoBufferTheLineAfterTheTargetWins",
     .source = testsupport::VideoAudioMp4,
     .output = "target.mpg",
     .options = PalTarget(3, "bufsize=917504"),
     .more = VideoBufferBound(6144 + 917504 / 8)},
    // Subtitles are copied and encoded.
    {.name = "SubtitlesAreCopied",
     .source = testsupport::WithSubtitlesMkv,
     .output = "subtitles-copied.mkv",
     .options =
         [](TInputOptions&, TOutputOptions& o) {
           o.VideoCodec = "copy";
           o.AudioCodec = "copy";
           o.SubtitleCodec = "copy";
         },
     .more = SubtitleEventsKept},
    {.name = "SubtitlesAreEncoded",
     .source = testsupport::WithSubtitlesMkv,
     .output = "subtitles-ass.mkv",
     .options =
         [](TInputOptions&, TOutputOptions& o) {
           o.VideoCodec = "copy";
           o.AudioCodec = "copy";
           // Re-encodes the events as ASS instead of copying them.
           o.SubtitleCodec = "ass";
         },
     .more = SubtitleEventsKept},
    // A start beyond the input encodes nothing: an output without a packet is
    // a failure, and no empty file is left.
    {.name = "AStartBeyondARawStream",
     .source = RawH264,
     .output = "late-start.avi",
     .options =
         [](TInputOptions& i, TOutputOptions& o) {
           // 10 s into a half-second raw stream that cannot seek; the seek failure is logged at
           // verbose level.
           i.StartTime = 10000000;
           MpegVideoOnly(i, o);
         },
     .error = "Nothing was written to output file #0 ({path})",
     .more =
         [](const RunResult& r) {
           // Exactly one seek failure line, naming the source and the position in seconds.
           EXPECT_EQ(r.log,
                     std::vector<std::string>{r.source + ": could not seek to position 10.000"});
         },
     .log = {media::llVerbose, "could not seek"}},
    {.name = "AStartBeyondASeekableFile",
     .source = testsupport::VideoAudioAvi,
     .output = "late-start.avi",
     .options =
         [](TInputOptions& i, TOutputOptions& o) {
           // The AVI can seek, so no seek failure is logged, yet nothing is written either.
           i.StartTime = 10000000;
           MpegVideoOnly(i, o);
         },
     .error = "Nothing was written to output file #0 ({path})",
     .more = [](const RunResult& r) { EXPECT_EQ(r.log, std::vector<std::string>{}); },
     .log = {media::llVerbose, "could not seek"}},
    // Failures name the problem and leave no file.
    {.name = "CopiedVideoAndAHook",
     .source = testsupport::VideoAudioAvi,
     .output = "failed0.avi",
     .options =
         [](TInputOptions& i, TOutputOptions& o) {
           Failing("copy", "libmp3lame", "", "")(i, o);
           // A hook with copied video fails before any file is written.
           o.CustomHook = true;
         },
     .error = "-vcodec copy and CustomHook are incompatible (frames are not decoded)"},
    {.name = "CopiedAudioAndAVolume",
     .source = testsupport::VideoAudioAvi,
     .output = "failed1.avi",
     .options =
         [](TInputOptions& i, TOutputOptions& o) {
           Failing("mpeg4", "copy", "", "")(i, o);
           // A volume change with copied audio fails the same way.
           o.AudioVolume = 512;
         },
     .error = "-acodec copy and -vol are incompatible (frames are not decoded)"},
    {.name = "FewerMapsThanStreams",
     .source = testsupport::VideoAudioAvi,
     .output = "failed2.avi",
     .options = Failing("mpeg4", "libmp3lame", "", "map=0.0"),
     .error = "Number of stream maps must match number of output streams"},
    {.name = "AMapToAMissingStream",
     .source = testsupport::VideoAudioAvi,
     .output = "failed3.avi",
     .options = Failing("mpeg4", "libmp3lame", "", "map=0.0<CRLF>map=0.7"),
     .error = "Could not find input stream #0.7"},
    {.name = "AMissingSyncStream",
     .source = testsupport::VideoAudioAvi,
     .output = "failed4.avi",
     .options = Failing("mpeg4", "libmp3lame", "", "map=0.0:0.9<CRLF>map=0.1"),
     .error = "Could not find sync stream #0.9"},
    {.name = "AMapAcrossStreamTypes",
     .source = testsupport::VideoAudioAvi,
     .output = "failed5.avi",
     .options = Failing("mpeg4", "libmp3lame", "", "map=0.1<CRLF>map=0.0"),
     .error = "Codec type mismatch for mapping #0.1 (Audio) -> #0.0 (Video)"},
    {.name = "MetadataOfAMissingOutput",
     .source = testsupport::VideoAudioAvi,
     .output = "failed6.avi",
     .options = Failing("mpeg4", "libmp3lame", "", "map_meta_data=3:0"),
     .error = "Invalid output file index 3 map_meta_data(3,0)"},
    {.name = "MetadataOfAMissingInput",
     .source = testsupport::VideoAudioAvi,
     .output = "failed7.avi",
     .options = Failing("mpeg4", "libmp3lame", "", "map_meta_data=0:4"),
     .error = "Invalid input file index 4 map_meta_data(0,4)"},
    {.name = "AnEncoderThatRefusesTheSize",
     .source = testsupport::VideoAudioAvi,
     .output = "failed8.avi",
     .options = Failing("h263", "libmp3lame", "", ""),  // 160x120: no H.263 size
     .error = "Error while opening encoder for output stream #0.0 (Video)" + kEncoderTail},
    {.name = "AContainerThatRefusesTheCodec",
     .source = testsupport::VideoAudioAvi,
     .output = "failed9.mp4",
     .options = Failing("mpeg4", "pcm_s16le", "", ""),  // no PCM in MP4
     .error = "Could not write header for output file #0 (incorrect codec parameters ?)"},
    {.name = "AnUnknownDecoder",
     .source = testsupport::VideoAudioAvi,
     .output = "failed10.avi",
     .options = Failing("mpeg4", "libmp3lame", "vcodec=nosuch", ""),
     .error = "Unknown decoder 'nosuch'"},
    {.name = "ADecoderOfTheWrongType",
     .source = testsupport::VideoAudioAvi,
     .output = "failed11.avi",
     .options = Failing("mpeg4", "libmp3lame", "vcodec=mp3", ""),
     .error = "Invalid decoder type 'mp3'"},
    {.name = "AnUnknownOutputFormat",
     .source = testsupport::VideoAudioAvi,
     .output = "failed12.avi",
     .options = Failing("mpeg4", "libmp3lame", "", "f=nosuchformat"),
     .error = "Requested output format 'nosuchformat' is not a suitable output format"},
    {.name = "AnUnknownFilter",
     .source = testsupport::VideoAudioAvi,
     .output = "failed13.avi",
     .options = Failing("mpeg4", "libmp3lame", "", "vf=nosuchfilter"),
     .error = "Error opening filters: nosuchfilter: Invalid argument"},
    {.name = "NoStreamLeft",
     .source = testsupport::VideoAudioAvi,
     .output = "failed14.avi",
     .options = Failing("mpeg4", "libmp3lame", "", "vn<CRLF>an"),
     .error = "Output file #0 does not contain any stream"},
    {.name = "AnUndecodableInputWithXerror",
     .source = testsupport::UndecodableVideoAvi,
     .output = "failed15.avi",
     .options = Failing("mpeg4", "", "", "xerror"),
     .error = "Error while decoding stream #0.0 (Video)"},
    // 3GP's default audio codec is AMR-NB, whose encoder the Debian build of
    // the libraries lacks.
    {.name = "ADefaultAudioEncoderThatIsMissing",
     .source = testsupport::VideoAudioAvi,
     .output = "failed16.3gp",
     .options = Failing("mpeg4", "", "", ""),
     .error = "new_audio_stream fail: Encoder (codec id " + std::to_string(AV_CODEC_ID_AMR_NB) +
              ") not found for output stream #0.1 (Audio)",
     .withoutEncoder = AV_CODEC_ID_AMR_NB},
};
#pragma GCC diagnostic pop

// A row shows as its name in the test list and in messages.
void PrintTo(const RunCase& c, std::ostream* os) {
  *os << c.name;
}

class TranscodeRun : public Transcode, public ::testing::WithParamInterface<RunCase> {};

void CheckWrittenFile(const Expected& e, const WrittenFile& p) {
  // opened is checked for every row; the other fields only when set.
  EXPECT_TRUE(p.opened);
  if (e.format) {
    EXPECT_EQ(p.format, e.format);
  }
  if (e.video) {
    EXPECT_EQ(p.video, *e.video);
  }
  if (e.audio) {
    EXPECT_EQ(p.audio, *e.audio);
  }
  if (e.streams >= 0) {
    EXPECT_EQ(p.streams, e.streams);
  }
  if (e.width >= 0) {
    EXPECT_EQ(p.width, e.width);
  }
  if (e.height >= 0) {
    EXPECT_EQ(p.height, e.height);
  }
  if (e.sampleRate >= 0) {
    EXPECT_EQ(p.sampleRate, e.sampleRate);
  }
  if (e.channels >= 0) {
    EXPECT_EQ(p.channels, e.channels);
  }
  if (e.frames >= 0) {
    EXPECT_NEAR(p.videoFrames, e.frames, e.framesTolerance);
  }
  if (e.duration >= 0) {
    EXPECT_NEAR(p.duration, e.duration, e.durationTolerance);
  }
}

TEST_P(TranscodeRun, WritesWhatItsOptionsAsk) {
  const RunCase& c = GetParam();
  // A row with withoutEncoder runs only when the libraries lack that encoder.
  if (c.withoutEncoder && media::lib::avcodec_find_encoder(*c.withoutEncoder) != nullptr)
    GTEST_SKIP() << "the libraries have the encoder this row needs missing";
  RunResult r;
  r.source = c.source();
  r.path = outputPath(c.output);
  c.options(input_, output_);
  // Without everyProgress the task keeps its default interval, so reports counts fewer callbacks.
  if (c.everyProgress) task_->ProgressInterval = 0;
  task_->OnProgress = [&](const engine::TProgressFigures& f) {
    ++r.reports;
    r.last = f;
  };
  task_->OnTerminate = [&] { r.terminated = true; };
  std::mutex logMutex;
  // Capture switches the logger to the row's level and keeps only lines of exactly that level
  // containing the row's text.
  if (c.log.level) {
    media::FFLogger().SetLogLevel(*c.log.level);
    media::FFLogger().SetTriggerEventInMainThread(false);
    media::FFLogger().SetOnLog(
        [&](const void*, std::uint32_t, media::TLogLevel level, const std::string& text) {
          if (level != *c.log.level || text.find(c.log.containing) == std::string::npos) return;
          std::lock_guard lock(logMutex);
          r.log.push_back(text);
        });
  }
  const bool ok = run(r.source, r.path);
  // Capture is removed before the checks, since the callback refers to locals of this test.
  media::FFLogger().SetOnLog(nullptr);
  media::FFLogger().SetLogLevel(media::llError);
  // Sampled right after run for ProgressOfTheWholeRun.
  r.runningAfterwards = task_->Running();

  if (!c.error.empty()) {
    std::string expected = c.error;
    // Only the first "{path}" is replaced; 6 is its length.
    if (const size_t at = expected.find("{path}"); at != std::string::npos)
      expected.replace(at, 6, r.path);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error_, expected);
    // A failing row must leave no file under the output's name.
    EXPECT_FALSE(fs::exists(r.path)) << r.path;
  } else {
    ASSERT_TRUE(ok) << error_;
    r.file = ReadBack(r.path);
    CheckWrittenFile(c.expect, r.file);
  }
  // Further checks run in both branches, so failing rows can inspect captured log lines.
  if (c.more) c.more(r);
}

// Test names come from the rows' names, which gtest needs unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Runs, TranscodeRun, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
