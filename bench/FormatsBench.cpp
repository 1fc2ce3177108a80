// The video profiles for today's devices and the web on the 720p30 bench clip:
// each converted by the engine with the profile's defaults (the option
// builder's options, as the queue driver and tarvex-cli convert use them)
// beside the same job through the straight reference pipeline with the same
// encoder settings, in alternating child processes. Prints wall time, CPU
// time, peak memory, output size and the luma PSNR and SSIM of each output
// against the source.
//
//   formats_bench [SECONDS] [AV1_SECONDS] [ROUNDS] [CODES]
//   (defaults 5, 2, 2 and every profile; CODES as "1000,1001")

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSource.h"
#include "ChildProcess.h"
#include "StraightPipeline.h"
#include "engine/options/LegacyNames.h"
#include "engine/transcode/FFmpeg.h"
#include "media/LibPointers.h"
#include "profiles/GlobalObject.h"
#include "profiles/OptionBuilder.h"
#include "profiles/ProfileList.h"
#include "profiles/UserPrompts.h"
#include "tests/support/MediaFile.h"
#include "tests/support/TestMedia.h"

namespace {

// One profile's job for both roads.
struct ProfileJob {
  // The profile's number, also part of both output file names.
  int32_t code = 0;
  std::string name;
  std::string extension;
  // Filled by the option builder; `RunEngine` copies `output` and sets only its file name.
  engine::TInputOptions input;
  engine::TOutputOptions output;
  // Its input and output paths are set again in `main`, once the profile's source clip is known.
  StraightJob straight;
};

// The options the option builder gives profile `code` with its shipped
// defaults for `source`, and the reference job with the same encoder
// settings: encoder, quality and speed options, picture format, audio
// encoder, bit rate and sample rate.
bool BuildJob(int32_t code, const std::string& source, const std::string& config, ProfileJob& job) {
  profiles::TGlobalObject global;
  // `main` has already installed the shipped settings in this folder; every call reads the same
  // copy.
  global.UseConfigFolder(config);
  const profiles::TProfileFiles files = profiles::TProfileFiles::FromGlobal(global);
  const std::string section = profiles::ProfileSection(code);
  job.code = code;
  // A profile missing from the catalogue still gets a name and the extension "x".
  job.name = files.Catalogue.ReadString(section, "Name", "?");
  job.extension = files.Catalogue.ReadString(section, "FileExt", "x");
  // The source is read back to describe it to the builder; the pixel format is fixed to yuv420p
  // rather than read.
  const testsupport::WrittenFile in = testsupport::ReadBack(source);
  profiles::TSourceProperties properties;
  properties.VideoStreamCount = in.videoStreams;
  properties.Width = in.width;
  properties.Height = in.height;
  properties.SampleRate = in.sampleRate;
  properties.PixelFormat = AV_PIX_FMT_YUV420P;
  engine::InitInputOptions(job.input);
  engine::InitOutputOptions(job.output);
  profiles::TFixedAnswerPrompts prompts(false);
  try {
    // Any exception from the builder is reported with the profile number and fails the job, and
    // `main` then exits with 1.
    profiles::BuildConversionOptions({"lbox"}, code, job.output, properties, job.input, files,
                                     prompts);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "profile %d: %s\n", code, error.what());
    return false;
  }
  StraightJob& s = job.straight;
  s.input = source;
  s.videoEncoder = job.output.VideoCodec;
  // Negative bit and sample rates are clamped to 0.
  s.videoBitRate = std::max(0, job.output.VideoBitrate);
  // The engine's names of older encoders ("libfaac") stand for today's ("aac").
  s.audioEncoder = engine::CurrentEncoderName(job.output.AudioCodec);
  s.audioBitRate = std::max(0, job.output.AudioBitrate);
  s.sampleRate = std::max(0, job.output.AudioSampleRate);
  // The option lines: the picture format, and the encoder's own options
  // (the tags and cover lines concern the container only).
  std::istringstream lines(job.output.ExtOptions);
  // Lines are split at their first '=', so "x264-params=a=b" gives key "x264-params" and value
  // "a=b"; lines without '=' are skipped.
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "pix_fmt")
      s.pixelFormat = value;
    else if (key != "map_meta_data" && key != "keep_cover")
      s.videoOptions.emplace_back(key, value);
  }
  return true;
}

// Runs the engine in-process and reports whether the task completed; `SetOutputFile` results below
// 1 count as failure.
bool RunEngine(const ProfileJob& job, const std::string& source, const std::string& output) {
  engine::TFFmpeg task;
  task.ApplyInputOptions(job.input);
  engine::TOutputOptions options = job.output;
  options.FileName = output;
  if (!task.OpenInputFile(source) || task.SetOutputFile(output, &options) < 1) {
    std::fprintf(stderr, "%s\n", task.LastErrorText().c_str());
    return false;
  }
  task.RunTask();
  if (!task.Completed()) std::fprintf(stderr, "%s\n", task.ErrorMessage().c_str());
  return task.Completed();
}

// The luma planes of a file's first video stream, one picture at a time.
class LumaReader {
 public:
  // Picks the first video stream. With no file, no video stream or a decoder that fails to open,
  // `decoder_` stays empty and `Next` returns false at once.
  explicit LumaReader(const std::string& path) : file_(testsupport::OpenMediaFile(path)) {
    if (!file_) return;
    for (unsigned i = 0; i < file_->nb_streams; ++i)
      if (file_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        stream_ = static_cast<int>(i);
        break;
      }
    if (stream_ < 0) return;
    const AVCodecParameters* par = file_->streams[stream_]->codecpar;
    const AVCodec* decoder = media::lib::avcodec_find_decoder(par->codec_id);
    decoder_.reset(media::lib::avcodec_alloc_context3(decoder));
    media::lib::avcodec_parameters_to_context(decoder_.get(), par);
    // A thread count of 0 lets the decoder choose its own number of threads.
    decoder_->thread_count = 0;
    if (media::lib::avcodec_open2(decoder_.get(), decoder, nullptr) < 0) decoder_.reset();
    packet_.reset(media::lib::av_packet_alloc());
    frame_.reset(media::lib::av_frame_alloc());
  }

  // The next picture's luma as 8-bit grey, width x height; false at the end.
  bool Next(std::vector<std::uint8_t>& luma, int& width, int& height) {
    if (!decoder_) return false;
    // Asks for a picture; on EAGAIN it feeds one more packet. At end of file it sends the null
    // packet that flushes the decoder. After that, any further EAGAIN or end-of-stream ends the
    // reading.
    for (;;) {
      const int r = media::lib::avcodec_receive_frame(decoder_.get(), frame_.get());
      if (r >= 0) break;
      if (r != AVERROR(EAGAIN) || drained_) return false;
      if (media::lib::av_read_frame(file_.get(), packet_.get()) < 0) {
        media::lib::avcodec_send_packet(decoder_.get(), nullptr);
        drained_ = true;
        continue;
      }
      // Packets from other streams are read and dropped.
      if (packet_->stream_index == stream_)
        media::lib::avcodec_send_packet(decoder_.get(), packet_.get());
      media::lib::av_packet_unref(packet_.get());
    }
    width = frame_->width;
    height = frame_->height;
    // The scaler is rebuilt only when the picture size changes.
    if (!scaler_ || width != scaledWidth_ || height != scaledHeight_) {
      // Same size in and out with GRAY8 as the target, so this only extracts the luma plane.
      scaler_.reset(media::lib::sws_getContext(
          width, height, static_cast<AVPixelFormat>(frame_->format), width, height,
          AV_PIX_FMT_GRAY8, SWS_POINT, nullptr, nullptr, nullptr));
      scaledWidth_ = width;
      scaledHeight_ = height;
    }
    // The grey picture is packed: its stride equals its width.
    luma.resize(static_cast<std::size_t>(width) * height);
    std::uint8_t* planes[4] = {luma.data(), nullptr, nullptr, nullptr};
    int strides[4] = {width, 0, 0, 0};
    media::lib::sws_scale(scaler_.get(), frame_->data, frame_->linesize, 0, height, planes,
                          strides);
    // Releases the frame's buffers before the next receive reuses it.
    media::lib::av_frame_unref(frame_.get());
    return true;
  }

 private:
  media::InputContextPtr file_;
  int stream_ = -1;
  media::CodecContextPtr decoder_;
  media::PacketPtr packet_;
  media::FramePtr frame_;
  media::SwsContextPtr scaler_;
  int scaledWidth_ = 0, scaledHeight_ = 0;
  // Set once the flush packet has been sent; after that no more packets are read.
  bool drained_ = false;
};

struct Quality {
  // Set to 99 when the pictures are identical.
  double psnr = 0;  // dB, of the whole clip's mean squared error
  double ssim = 0;  // mean over 8x8 windows and pictures
  int pictures = 0;
};

// The SSIM of one 8x8 window of a and b (rows `stride` apart).
double WindowSsim(const std::uint8_t* a, const std::uint8_t* b, int stride) {
  // The usual 8-bit SSIM constants: c1 = (0.01·255)² = 6.5025 and c2 = (0.03·255)² = 58.5225.
  constexpr double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const double p = a[y * stride + x], q = b[y * stride + x];
      sa += p, sb += q, saa += p * p, sbb += q * q, sab += p * q;
    }
  const double n = 64, ma = sa / n, mb = sb / n;
  // Population variances and covariance, taken from the sums over 64 samples.
  const double va = saa / n - ma * ma, vb = sbb / n - mb * mb, cov = sab / n - ma * mb;
  // Two identical flat windows give va = vb = cov = 0 and ma = mb, so the numerator equals the
  // denominator and the SSIM is 1.
  return ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
}

// Compares the output's pictures with the source's, in order.
Quality Compare(const std::string& source, const std::string& output) {
  // Both files are decoded in step; comparison stops at the end of the shorter one.
  LumaReader original(source), converted(output);
  std::vector<std::uint8_t> a, b;
  int wa = 0, ha = 0, wb = 0, hb = 0;
  double squared = 0, ssim = 0;
  std::int64_t samples = 0, windows = 0;
  Quality q;
  while (original.Next(a, wa, ha) && converted.Next(b, wb, hb)) {
    // On a size mismatch, the zero PSNR and SSIM are returned together with the number of pictures
    // compared so far.
    if (wa != wb || ha != hb) return q;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const double d = static_cast<double>(a[i]) - b[i];
      squared += d * d;
    }
    samples += static_cast<std::int64_t>(a.size());
    // Only whole 8×8 windows count: a 1280×720 picture gives 160×90 = 14400 windows, and any edge
    // rows or columns past the last whole window are skipped.
    for (int y = 0; y + 8 <= ha; y += 8)
      for (int x = 0; x + 8 <= wa; x += 8, ++windows)
        ssim += WindowSsim(&a[static_cast<std::size_t>(y) * wa + x],
                           &b[static_cast<std::size_t>(y) * wa + x], wa);
    ++q.pictures;
  }
  if (samples == 0) return q;
  const double mse = squared / static_cast<double>(samples);
  // The PSNR comes from one MSE over every sample of the clip, e.g. an MSE of 6.5 gives
  // 10·log10(65025/6.5) ≈ 40.0 dB.
  q.psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
  q.ssim = windows ? ssim / static_cast<double>(windows) : 0;
  return q;
}

// An even count averages the two middle values, e.g. {3,1,4,2} gives 2.5; an empty list gives 0.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const double av1Seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
  // At least one round, whatever argument is given.
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
  std::vector<int32_t> codes = {1000, 1001, 1002, 1003, 1004};
  if (argc > 4) {
    codes.clear();
    std::istringstream list(argv[4]);
    // CODES are split at commas; `atoi` turns anything non-numeric into 0.
    for (std::string code; std::getline(list, code, ',');)
      codes.push_back(static_cast<int32_t>(std::atoi(code.c_str())));
  }
  const std::string clip = PrepareBenchSource(seconds, "bench-720p-formats.mp4");
  // AV1 encoders get the shorter clip.
  const std::string shortClip = PrepareBenchSource(av1Seconds, "bench-720p-formats-av1.mp4");
  if (clip.empty() || shortClip.empty()) return 1;
  const std::string config = testsupport::FreshFolder("formats-bench-config");
  if (!profiles::InstallShippedSettings(config, profiles::ShippedDataFolders())) {
    std::fprintf(stderr, "the shipped settings cannot be installed in %s\n", config.c_str());
    return 1;
  }

  std::printf("\n%-6s %-11s %-22s %5s %8s %8s %8s %9s %7s %7s\n", "code", "encoder", "road", "s",
              "wall s", "cpu s", "peak MiB", "size KiB", "PSNR", "SSIM");
  for (const int32_t code : codes) {
    ProfileJob job;
    const std::string encoderProbe = clip;
    // The job is always built from the main clip; for AV1 the source is swapped just below.
    if (!BuildJob(code, encoderProbe, config, job)) return 1;
    // AV1 is recognised by "av1" anywhere in the encoder's name.
    const bool av1 = job.output.VideoCodec.find("av1") != std::string::npos;
    const std::string source = av1 ? shortClip : clip;
    job.straight.input = source;
    const std::string folder = testsupport::TempFolder();
    const std::string engineOut =
        folder + "formats-engine-" + std::to_string(code) + "." + job.extension;
    job.straight.output = folder + "formats-straight-" + std::to_string(code) + "." + job.extension;
    std::vector<double> engineWall, engineCpu, engineMem, straightWall, straightCpu, straightMem;
    bool engineOk = true, straightOk = true;
    for (int round = 0; round < rounds; ++round) {
      // Alternating: the reference first in even rounds, the engine first in odd ones.
      for (int turn = 0; turn < 2; ++turn) {
        // Round 0: turn 0 gives false (the reference runs first) and turn 1 gives true; round 1 is
        // the other way round.
        const bool engineTurn = (turn == 1) == (round % 2 == 0);
        if (engineTurn) {
          // Each run gets its own child, so its peak memory is its own. The output files are
          // overwritten every round, so the comparison sees the last round's files.
          const Figures f = MeasureInChild([&] { return RunEngine(job, source, engineOut); });
          engineOk = engineOk && f.ok;
          engineWall.push_back(f.wall), engineCpu.push_back(f.cpu), engineMem.push_back(f.peakMiB);
        } else {
          const Figures f = MeasureInChild([&] {
            const std::string error = RunStraightPipeline(job.straight);
            if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
            return error.empty();
          });
          straightOk = straightOk && f.ok;
          straightWall.push_back(f.wall), straightCpu.push_back(f.cpu),
              straightMem.push_back(f.peakMiB);
        }
      }
    }
    // Quality is measured in this process, after every round has finished.
    const Quality qe = Compare(source, engineOut), qs = Compare(source, job.straight.output);
    const auto sizeKiB = [](const std::string& path) {
      std::error_code ec;
      const auto bytes = std::filesystem::file_size(path, ec);
      // A missing output counts as 0 KiB.
      return ec ? 0.0 : static_cast<double>(bytes) / 1024;
    };
    const double length = av1 ? av1Seconds : seconds;
    std::printf("%-6d %-11s %-22s %5.0f %8.2f %8.2f %8.1f %9.0f %7.2f %7.4f%s\n", code,
                job.output.VideoCodec.c_str(), "engine", length, Median(engineWall),
                Median(engineCpu), Median(engineMem), sizeKiB(engineOut), qe.psnr, qe.ssim,
                engineOk ? "" : "  FAILED");
    std::printf("%-6d %-11s %-22s %5.0f %8.2f %8.2f %8.1f %9.0f %7.2f %7.4f%s\n", code,
                job.output.VideoCodec.c_str(), "reference", length, Median(straightWall),
                Median(straightCpu), Median(straightMem), sizeKiB(job.straight.output), qs.psnr,
                qs.ssim, straightOk ? "" : "  FAILED");
    // Ratios of the medians; a reference median of 0 makes the ratio infinite or undefined.
    std::printf("%-6d %-11s %-22s %5s %8.3f %8.3f %8.3f   (%d and %d pictures compared)\n", code,
                job.output.VideoCodec.c_str(), "ratio engine/reference", "",
                Median(engineWall) / Median(straightWall), Median(engineCpu) / Median(straightCpu),
                Median(engineMem) / Median(straightMem), qe.pictures, qs.pictures);
    std::fflush(stdout);
  }
  std::printf(
      "\noptions per profile (the engine's option lines, also set on the reference's "
      "encoder):\n");
  for (const int32_t code : codes) {
    ProfileJob job;
    // The jobs are built again from the main clip just to print their options; a failure here also
    // ends with exit code 1.
    if (!BuildJob(code, clip, config, job)) return 1;
    std::string lines = job.output.ExtOptions;
    // Newlines become spaces, so each profile's option lines print on one line.
    std::replace(lines.begin(), lines.end(), '\n', ' ');
    std::printf("  %d %s + %s %d bit/s, %d Hz: %s\n", code, job.output.VideoCodec.c_str(),
                job.output.AudioCodec.c_str(), job.output.AudioBitrate, job.output.AudioSampleRate,
                lines.c_str());
  }
  return 0;
}
