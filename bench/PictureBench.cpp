// The picture converter's round trip on one 720p picture: the converter's own
// 4:2:0 code (one thread and shared among the cores) against libswscale's
// same-size conversions; the custom hook's work on one 720p picture as a
// conversion runs it (described by the watermark renderer, run band by band
// by the converter); and the effects sweep over one 720p bitmap, plain
// kernel against vector kernel (bench/README.md, picture_bench).

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "BenchWatermarks.h"
#include "editors/EffectTables.h"
#include "editors/WatermarkRenderer.h"

#include "media/FFmpegLoader.h"
#include "media/LibEntries.h"
#include "media/LibPointers.h"
#include "media/PictureConverter.h"
#include "platform/pixels/EffectSweep.h"
#include "platform/pixels/Yuv420Bgr.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

struct TFigure {
  double BestWall = 0, MedianWall = 0, Cpu = 0;  // ms per picture
};

// Runs step `rounds` times: the best and the median wall time of one step
// and the process's CPU time per step.
TFigure Measure(int rounds, const std::function<void()>& step) {
  std::vector<double> walls;
  const double cpuStart = CpuSeconds();
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    step();
    walls.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  const double cpu = (CpuSeconds() - cpuStart) * 1000.0 / rounds;
  std::sort(walls.begin(), walls.end());
  return {walls.front(), walls[walls.size() / 2], cpu};
}

void Print(const char* name, const TFigure& f) {
  std::printf("%-40s %8.3f %8.3f %8.3f\n", name, f.BestWall, f.MedianWall, f.Cpu);
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// One sweep of a whole 1280x720 bitmap of random pixels with a kernel on this
// thread, `rounds` times, each time from the same pixels: the best and the
// median CPU time of one sweep in ms.
void MeasureSweep(int rounds, const std::string& name, platform::pixels::SweepFunction* kernel,
                  const platform::pixels::ColourTables& tables, const platform::Bitmap24& source) {
  platform::Bitmap24 bitmap = source;
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    std::memcpy(bitmap.data(), source.data(), source.byteSize());
    platform::pixels::TSweepRows rows;
    rows.First = bitmap.data();
    rows.Stride = bitmap.stride();
    rows.Width = bitmap.width();
    rows.Count = bitmap.height();
    const double start = ThreadCpuMs();
    kernel(tables, rows);
    times.push_back(ThreadCpuMs() - start);
  }
  std::sort(times.begin(), times.end());
  std::printf("%-40s %8.3f %8.3f\n", name.c_str(), times.front(), times[times.size() / 2]);
}

void MeasureSweeps(int rounds) {
  platform::Bitmap24 source(kWidth, kHeight);
  std::mt19937 random(5);
  for (std::size_t i = 0; i < source.byteSize(); ++i)
    source.data()[i] = static_cast<std::uint8_t>(random());
  std::printf("\neffects sweep of one 1280x720 bitmap of random pixels, one thread, %d rounds\n",
              rounds);
  std::printf("%-40s %8s %8s\n", "kernel", "best cpu", "median");
  // Brightness 300, contrast 20, exposure 40; saturation 256 keeps the
  // channels apart (one table per channel value), 300 does not.
  struct TShape {
    const char* Name;
    int Saturation;
  };
  for (const TShape& shape : {TShape{"per channel", 256}, TShape{"saturation", 300}}) {
    editors::TEffectsPass pass;
    pass.Use(true, 300, 20, shape.Saturation, true, 40);
    const std::string name = shape.Name;
    for (const auto& kernel : platform::pixels::SweepKernels())
      MeasureSweep(rounds, name + ", " + kernel.Name, kernel.Call, pass.Tables(), source);
  }
}

}  // namespace

// The work of the custom hook on one picture as a conversion does it: the
// watermark renderer describes it, the converter runs it band by band and
// writes the picture into another one (a decoded picture is usually still
// the decoder's). The roads of effects_bench.
void MeasureHookWork(int rounds, const AVFrame* picture, AVFrame* target) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int argc = 1;
  char name[] = "picture_bench";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  const std::string logo = "/tmp/picture_bench-logo.bmp";
  if (!WriteBenchLogo(logo)) return;
  const std::vector<editors::TWmRec> items = BenchWatermarks(logo);
  const editors::TPictureEffects effects = BenchEffects();

  media::TPictureConverter converter(media::TPictureConverter::kRoundTrip);
  editors::TWatermarkRenderer renderer;
  const auto run = [&](const platform::BitmapWork& work) {
    converter.RunWork(picture->data, picture->linesize, AV_PIX_FMT_YUV420P, kWidth, kHeight, work,
                      target->data, target->linesize);
  };
  platform::BitmapWork line;
  line.Rows = [](platform::Bitmap24& bitmap, int top, int bottom) {
    for (int y = top; y < bottom; ++y)
      bitmap.scanLine(y)[8 * 3 + 1] ^= 1;
    return true;
  };
  Print("hook work: one pixel of every row", Measure(rounds, [&] { run(line); }));
  const struct {
    const char* Name;
    editors::TPictureEffects Effects;
    const std::vector<editors::TWmRec>* Items;
    bool ThroughBitmap;  // the effects' tables withheld from the converter
  } roads[] = {{"hook work: text and image", {}, &items, false},
               {"hook work: effects", effects, nullptr, false},
               {"hook work: effects through the bitmap", effects, nullptr, true},
               {"hook work: effects, text and image", effects, &items, false}};
  const std::vector<editors::TWmRec> none;
  for (const auto& road : roads) {
    platform::BitmapWork work;
    Print(road.Name, Measure(rounds, [&] {
            renderer.Describe(work, kWidth, kHeight, 0, road.Effects,
                              road.Items != nullptr ? *road.Items : none);
            if (road.ThroughBitmap) work.Colours = nullptr;
            run(work);
          }));
  }
  std::remove(logo.c_str());
}

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const bool sweepsOnly = argc > 2 && std::strcmp(argv[2], "--sweeps") == 0;
  if (sweepsOnly) {
    MeasureSweeps(rounds);
    return 0;
  }
  if (!media::FFLoader().LoadLibs(media::EncoderLibraries)) {
    std::fprintf(stderr, "cannot load the codec libraries\n");
    return 1;
  }
  media::FramePtr picture(media::lib::av_frame_alloc());
  picture->format = AV_PIX_FMT_YUV420P;
  picture->width = kWidth;
  picture->height = kHeight;
  if (media::lib::av_frame_get_buffer(picture.get(), 0) < 0) return 1;
  // A moving-picture-like content: smooth gradients with some texture.
  std::uint32_t noise = 1;
  for (int p = 0; p < 3; ++p) {
    const int rows = p == 0 ? kHeight : kHeight / 2;
    const int columns = p == 0 ? kWidth : kWidth / 2;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < columns; ++x) {
        noise = noise * 1103515245u + 12345u;
        picture->data[p][y * picture->linesize[p] + x] =
            static_cast<std::uint8_t>(40 + (x + 2 * y) % 160 + (noise >> 28));
      }
  }
  media::FramePtr back(media::lib::av_frame_alloc());
  back->format = AV_PIX_FMT_YUV420P;
  back->width = kWidth;
  back->height = kHeight;
  if (media::lib::av_frame_get_buffer(back.get(), 0) < 0) return 1;

  std::printf("one 1280x720 YUV420P picture, %d rounds (ms per picture)\n", rounds);
  std::printf("%-40s %8s %8s %8s\n", "step", "best", "median", "cpu");

  // libswscale, as the converter used it before for the whole picture.
  media::SwsContextPtr toBgr(media::lib::sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth,
                                                        kHeight, AV_PIX_FMT_BGR24, SWS_BICUBIC,
                                                        nullptr, nullptr, nullptr));
  media::SwsContextPtr toYuv(media::lib::sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGR24, kWidth,
                                                        kHeight, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                                        nullptr, nullptr, nullptr));
  const int stride = platform::Bitmap24::strideFor(kWidth);
  std::vector<std::uint8_t> bgr(static_cast<std::size_t>(stride) * (kHeight + 1));
  std::uint8_t* bgrPlanes[4] = {bgr.data(), nullptr, nullptr, nullptr};
  const int bgrLines[4] = {stride, 0, 0, 0};
  Print("libswscale to BGR", Measure(rounds, [&] {
          media::lib::sws_scale(toBgr.get(), picture->data, picture->linesize, 0, kHeight,
                                bgrPlanes, bgrLines);
        }));
  Print("libswscale back to YUV", Measure(rounds, [&] {
          const std::uint8_t* source[4] = {bgr.data(), nullptr, nullptr, nullptr};
          media::lib::sws_scale(toYuv.get(), source, bgrLines, 0, kHeight, back->data,
                                back->linesize);
        }));

  // The own code on one thread.
  platform::pixels::TYuv420Planes planes{picture->data[0],     picture->data[1],
                                         picture->data[2],     picture->linesize[0],
                                         picture->linesize[1], picture->linesize[2]};
  platform::pixels::TYuv420Planes backPlanes{back->data[0],     back->data[1],
                                             back->data[2],     back->linesize[0],
                                             back->linesize[1], back->linesize[2]};
  const platform::pixels::TBgrRows rows{bgr.data(), stride};
  const platform::pixels::TYuvMatrix& matrix = platform::pixels::Bt601Matrix(false);
  Print("own code to BGR, one thread", Measure(rounds, [&] {
          platform::pixels::Yuv420ToBgrRows(planes, rows, kWidth, 0, kHeight, matrix);
        }));
  Print("own code back to YUV, one thread", Measure(rounds, [&] {
          platform::pixels::BgrToYuv420Rows(rows, backPlanes, kWidth, 0, kHeight, matrix);
        }));

  // The converter as the custom hook uses it: bitmap and its copy, then the
  // whole bitmap back (one pixel changed in every band).
  media::TPictureConverter converter(media::TPictureConverter::kRoundTrip);
  Print("converter: picture to bitmap and copy", Measure(rounds, [&] {
          converter.PictureToBitmap(picture->data, picture->linesize, AV_PIX_FMT_YUV420P, kWidth,
                                    kHeight);
        }));
  Print("converter: to bitmap, all bands back", Measure(rounds, [&] {
          converter.PictureToBitmap(picture->data, picture->linesize, AV_PIX_FMT_YUV420P, kWidth,
                                    kHeight);
          for (int y = 0; y < kHeight; y += media::TPictureConverter::kBandRows)
            converter.Bitmap().scanLine(y)[0] ^= 1;
          converter.BitmapToPicture(back->data, back->linesize);
        }));
  MeasureHookWork(rounds, picture.get(), back.get());
  MeasureSweeps(rounds);
  return 0;
}
