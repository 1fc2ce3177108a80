/*
 * Checks that per-frame hooks, previews, picture converters, deinterlacing and loadable hook
 * modules change decoded pictures exactly as intended. Most tests convert the one-second 640 x 360
 * clip from WideSource to raw video and decode the result. ShowsRectangle and ShowsRedBar then
 * compare the mean luma and Cr inside the hook's rectangle to tell whether a given frame was drawn
 * on or left as decoded. PreviewTest installs a counting previewer factory and runs two real-time
 * tasks. PictureTest drives TPictureConverter, TFrameHooks and DeinterlacePicture directly on
 * pictures it builds and fills itself. VideoHookTest passes modules through the vhook option.
 */
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/hooks/FrameHooks.h"
#include "engine/hooks/VideoHookModule.h"
#include "platform/pixels/Yuv420Colours.h"
#include "tests/engine/component/ComponentTestSupport.h"
#include "tests/support/MediaFile.h"

namespace componenttest {
namespace {

using engine::THookInfo;
using platform::MainThread;

// The rectangle the hooks draw, in a 640 x 360 picture: over the red bar.
constexpr int kLeft = 32, kTop = 16, kRight = 96, kBottom = 64;

// Clearing audioCodec leaves a video-only clip; the tests later expect 25 frames from this one
// second.
std::string WideSource() {
  testsupport::MediaRecipe recipe;
  recipe.width = 640;
  recipe.height = 360;
  recipe.seconds = 1.0;
  recipe.audioCodec.clear();
  return testsupport::MakeMedia(recipe, "hook640x360.mp4");
}

// Paints a 64 x 48 pixel block, columns 32 to 95 and rows 16 to 63, in the bitmap's blue-green-red
// byte order.
void DrawRectangle(platform::Bitmap24& bitmap) {
  for (int y = kTop; y < kBottom; ++y) {
    std::uint8_t* p = bitmap.scanLine(y) + kLeft * 3;
    for (int x = kLeft; x < kRight; ++x, p += 3) {
      p[0] = 0;    // blue
      p[1] = 255;  // green
      p[2] = 0;    // red
    }
  }
}

// Averages samples over the half-open box [left, right) x [top, bottom) of a plane laid out with
// stride bytes per row; callers pass Width for luma and Width / 2 for chroma.
double Mean(const std::vector<std::uint8_t>& plane, int stride, int left, int top, int right,
            int bottom) {
  double sum = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      sum += plane[static_cast<std::size_t>(y) * stride + x];
  return sum / ((right - left) * (bottom - top));
}

// True when the frame shows the green rectangle (BT.601: Y 145, Cr 34) where
// the red bar (Y 81, Cr 240) would be.
bool ShowsRectangle(const testsupport::DecodedVideo& video, std::size_t frame) {
  // The box is inset 4 pixels on each side, 36..92 by 20..60, or 2240 samples, so that edge
  // samples mixed with the surrounding colour stay out of the mean.
  const double luma =
      Mean(video.Luma[frame], video.Width, kLeft + 4, kTop + 4, kRight - 4, kBottom - 4);
  // Chroma has half the resolution, so the inset of 2 here matches the 4 luma pixels: columns
  // 18..46, rows 10..30.
  const double cr = Mean(video.Cr[frame], video.Width / 2, kLeft / 2 + 2, kTop / 2 + 2,
                         kRight / 2 - 2, kBottom / 2 - 2);
  return std::abs(luma - 145) < 12 && std::abs(cr - 34) < 16;
}

// Uses the same boxes as ShowsRectangle but expects the red bar's values, so a frame can pass at
// most one of the two checks.
bool ShowsRedBar(const testsupport::DecodedVideo& video, std::size_t frame) {
  const double luma =
      Mean(video.Luma[frame], video.Width, kLeft + 4, kTop + 4, kRight - 4, kBottom - 4);
  const double cr = Mean(video.Cr[frame], video.Width / 2, kLeft / 2 + 2, kTop / 2 + 2,
                         kRight / 2 - 2, kBottom / 2 - 2);
  return std::abs(luma - 81) < 12 && std::abs(cr - 240) < 16;
}

class FrameHookTest : public ComponentTest {
 protected:
  // Raw pictures keep the test's pixel checks free of coding loss.
  engine::TOutputOptions RawOutput(bool customHook) const {
    engine::TOutputOptions output;
    engine::InitOutputOptions(output);
    output.VideoCodec = "rawvideo";
    output.DisableAudio = true;
    output.CustomHook = customHook;
    return output;
  }

  testsupport::DecodedVideo Convert(const std::string& name) {
    const engine::TOutputOptions output = RawOutput(true);
    EXPECT_EQ(AddConversion(WideSource(), name, &output), 0) << zer_->LastErrorMessage();
    // After StartTask(1) the end of the run is awaited by pumping; the tests that call
    // StartTask(0) read Terminations right after the call instead.
    zer_->StartTask(1);
    EXPECT_TRUE(WaitForEndOfRun());
    // The first record is the task's own; the end-of-run record comes after it.
    EXPECT_TRUE(Terminations().at(0).Finished) << Terminations().at(0).ExceptionMsg;
    return testsupport::DecodeVideo(OutputPath(name));
  }
};

TEST_F(FrameHookTest, RectangleDrawnByTheHookIsInEveryFrame) {
  std::vector<int> frameNumbers;
  std::atomic<int> onMainThread{0};
  // The handler also asserts that the hook never runs on the main thread, through onMainThread,
  // and that it is called once per frame in order.
  zer_->OnCustomHook = [&](engine::TZAravoZER* sender, engine::PHookInfo info) {
    EXPECT_EQ(sender, zer_.get());
    EXPECT_EQ(info->TaskIndex, 0);
    EXPECT_TRUE(info->Update);
    EXPECT_FALSE(info->StopHook);
    ASSERT_EQ(info->Bitmap->width(), 640);
    ASSERT_EQ(info->Bitmap->height(), 360);
    if (MainThread::isMainThread()) ++onMainThread;
    frameNumbers.push_back(info->FrameNumber);
    DrawRectangle(*info->Bitmap);
  };
  const testsupport::DecodedVideo video = Convert("rectangle.avi");
  ASSERT_EQ(video.Luma.size(), 25u);
  for (std::size_t i = 0; i < video.Luma.size(); ++i)
    EXPECT_TRUE(ShowsRectangle(video, i)) << "frame " << i;
  // Beside the rectangle the red bar is untouched.
  const double crBeside =
      Mean(video.Cr[3], video.Width / 2, kRight / 2 + 4, kTop / 2, kRight / 2 + 10, kBottom / 2);
  // Cr columns 52..57 lie just right of the rectangle; a value above 220 there shows that the red
  // bar was left as it was.
  EXPECT_GT(crBeside, 220);
  ASSERT_EQ(frameNumbers.size(), 25u);
  for (std::size_t i = 0; i < frameNumbers.size(); ++i)
    EXPECT_EQ(frameNumbers[i], static_cast<int>(i) + 1);
  EXPECT_EQ(onMainThread, 0);
}

TEST_F(FrameHookTest, StopHookEndsTheCallsForTheTask) {
  int calls = 0;
  zer_->OnCustomHook = [&](engine::TZAravoZER*, engine::PHookInfo info) {
    ++calls;
    DrawRectangle(*info->Bitmap);
    // Setting StopHook on the first call is expected to end all later calls for this task, so only
    // frame 0 carries the rectangle.
    info->StopHook = true;
  };
  const testsupport::DecodedVideo video = Convert("stophook.avi");
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(video.Luma.size(), 25u);
  EXPECT_TRUE(ShowsRectangle(video, 0));
  for (std::size_t i = 1; i < video.Luma.size(); ++i)
    EXPECT_TRUE(ShowsRedBar(video, i)) << "frame " << i;
}

TEST_F(FrameHookTest, HookThatRaisesLeavesThatFrameUnchanged) {
  int calls = 0;
  zer_->OnCustomHook = [&](engine::TZAravoZER*, engine::PHookInfo info) {
    ++calls;
    DrawRectangle(*info->Bitmap);
    // The rectangle is already on the bitmap when the throw comes, yet frame index 1 must come out
    // as decoded: a call that fails loses its changes.
    if (info->FrameNumber == 2) throw std::runtime_error("hook failed");
  };
  const testsupport::DecodedVideo video = Convert("raising.avi");
  // The failure neither stops the later calls nor fails the task.
  EXPECT_EQ(calls, 25);
  EXPECT_TRUE(Logged(media::llError, "Error occurs OnCustomHook: hook failed"));
  // The hook's line names the task it came from.
  const void* task = static_cast<const engine::TCustomFFmpeg*>(zer_->Task(0).get());
  int fromTask = 0;
  for (const TLogLine& line : LogLines()) {
    // rfind with position 0 is a starts-with test.
    if (line.Text.rfind("Error occurs OnCustomHook", 0) == 0) {
      EXPECT_EQ(line.Sender, task);
      ++fromTask;
    }
  }
  EXPECT_EQ(fromTask, 1);
  ASSERT_EQ(video.Luma.size(), 25u);
  EXPECT_TRUE(ShowsRectangle(video, 0));
  EXPECT_TRUE(ShowsRedBar(video, 1));
  for (std::size_t i = 2; i < video.Luma.size(); ++i)
    EXPECT_TRUE(ShowsRectangle(video, i)) << "frame " << i;
}

// The hook that describes its work: the rectangle drawn band by band by
// Rows, or at the end by Whole within the rows it declares; a failure of
// either on one picture is logged and leaves that picture's failed bands as
// decoded; StopHook ends the calls; Update false leaves the pictures alone.
// When both events are set, the work event is the one called.
enum class WorkWay { Rows, Whole, RowsFailOnSecond, WholeFailsOnSecond, StopAfterFirst, NoUpdate };

// Name becomes the suffix of the test name and part of the output file name.
struct WorkCase {
  const char* Name;
  WorkWay How;
};

class FrameHookWorkTest : public FrameHookTest, public ::testing::WithParamInterface<WorkCase> {};

TEST_P(FrameHookWorkTest, WorkDescribedInAdvanceIsRunOnThePictures) {
  const WorkWay how = GetParam().How;
  int calls = 0;
  std::atomic<int> plainCalls{0};
  // The plain hook is also set; the test expects 0 calls to it, because the work event takes
  // precedence.
  zer_->OnCustomHook = [&](engine::TZAravoZER*, engine::PHookInfo) { ++plainCalls; };
  zer_->OnCustomHookWork = [&](engine::TZAravoZER*, engine::PHookInfo info,
                               platform::BitmapWork& work) {
    ++calls;
    EXPECT_EQ(info->Bitmap->width(), 640);
    EXPECT_EQ(info->Bitmap->height(), 360);
    // FrameNumber 2 is the second picture, index 1 in the decoded video.
    const bool fails = info->FrameNumber == 2;
    if (how == WorkWay::Whole || how == WorkWay::WholeFailsOnSecond) {
      // The whole-bitmap work declares only rows 16 to 63 as its range.
      work.WholeRows = {{kTop, kBottom}};
      // The work is stored and run after this handler returns, so fails and how are captured by
      // copy rather than by reference.
      work.Whole = [fails, how](platform::Bitmap24& bitmap) {
        if (fails && how == WorkWay::WholeFailsOnSecond) throw std::runtime_error("whole failed");
        DrawRectangle(bitmap);
      };
      return;
    }
    // Rows receives one band [top, bottom) at a time and clips it to the rectangle's rows; for a
    // band [0, 16) the loop is empty and false reports that the band was not changed.
    work.Rows = [fails, how](platform::Bitmap24& bitmap, int top, int bottom) {
      if (fails && how == WorkWay::RowsFailOnSecond) throw std::runtime_error("rows failed");
      bool changed = false;
      for (int y = std::max(top, kTop); y < std::min(bottom, kBottom); ++y) {
        std::uint8_t* p = bitmap.scanLine(y) + kLeft * 3;
        for (int x = kLeft; x < kRight; ++x, p += 3) {
          p[0] = 0;
          p[1] = 255;
          p[2] = 0;
          changed = true;
        }
      }
      return changed;
    };
    // These flags are set alongside Rows, so the stop and no-update cases still hand over work.
    if (how == WorkWay::StopAfterFirst) info->StopHook = true;
    if (how == WorkWay::NoUpdate) info->Update = false;
  };
  const testsupport::DecodedVideo video = Convert(std::string("work-") + GetParam().Name + ".avi");
  EXPECT_EQ(plainCalls, 0);
  ASSERT_EQ(video.Luma.size(), 25u);
  // StopAfterFirst ends the calls after the first picture; every other way is called for all 25
  // pictures.
  EXPECT_EQ(calls, how == WorkWay::StopAfterFirst ? 1 : 25);
  const bool failing = how == WorkWay::RowsFailOnSecond || how == WorkWay::WholeFailsOnSecond;
  int failureLines = 0;
  for (const TLogLine& line : LogLines())
    if (line.Text.rfind("Error occurs OnCustomHook", 0) == 0) {
      ++failureLines;
      EXPECT_EQ(line.Text, std::string("Error occurs OnCustomHook: ") +
                               (how == WorkWay::RowsFailOnSecond ? "rows" : "whole") + " failed");
    }
  // Only the failing ways may log exactly one failure line.
  EXPECT_EQ(failureLines, failing ? 1 : 0);
  for (std::size_t i = 0; i < video.Luma.size(); ++i) {
    bool drawn = true;
    if (how == WorkWay::NoUpdate) drawn = false;
    if (how == WorkWay::StopAfterFirst) drawn = i == 0;
    // A failing case overrides the earlier rules: only index 1, the picture whose work threw,
    // stays undrawn.
    if (failing) drawn = i != 1;
    EXPECT_EQ(ShowsRectangle(video, i), drawn) << "frame " << i;
    EXPECT_EQ(ShowsRedBar(video, i), !drawn) << "frame " << i;
  }
}

// The name generator gives test names ending in /rows, /whole and so on, which
// ComponentTest::SetUp turns into the output file prefix.
INSTANTIATE_TEST_SUITE_P(Ways, FrameHookWorkTest,
                         ::testing::Values(WorkCase{"rows", WorkWay::Rows},
                                           WorkCase{"whole", WorkWay::Whole},
                                           WorkCase{"rowsfail", WorkWay::RowsFailOnSecond},
                                           WorkCase{"wholefail", WorkWay::WholeFailsOnSecond},
                                           WorkCase{"stop", WorkWay::StopAfterFirst},
                                           WorkCase{"noupdate", WorkWay::NoUpdate}),
                         [](const auto& info) { return std::string(info.param.Name); });

// CustomHook is enabled but no handler is set, so the first and last frames must still show the
// red bar.
TEST_F(FrameHookTest, WithoutAHandlerThePicturesPassUnchanged) {
  const testsupport::DecodedVideo video = Convert("nohandler.avi");
  ASSERT_EQ(video.Luma.size(), 25u);
  EXPECT_TRUE(ShowsRedBar(video, 0));
  EXPECT_TRUE(ShowsRedBar(video, 24));
}

TEST_F(FrameHookTest, DeinterlacingInterpolatesEveryOddLineOfTheConvertedPictures) {
  engine::TOutputOptions output = RawOutput(false);
  output.ExtOptions = "deinterlace=1";
  ASSERT_EQ(AddConversion(WideSource(), "deinterlaced.avi", &output), 0);
  zer_->StartTask(0);
  ASSERT_TRUE(Terminations().at(0).Finished) << Terminations().at(0).ExceptionMsg;
  const testsupport::DecodedVideo video = testsupport::DecodeVideo(OutputPath("deinterlaced.avi"));
  ASSERT_EQ(video.Luma.size(), 25u);
  // Around the moving square's top and bottom edges the lines differ; every
  // odd line is the mean of its neighbours.
  const std::vector<std::uint8_t>& luma = video.Luma[10];
  const int w = video.Width;
  int checked = 0;
  for (int y = 1; y + 1 < video.Height; y += 2)
    for (int x = 0; x < w; x += 7) {
      // This is the rounded-up mean of the two neighbours; for example 81 above and 145 below give
      // (81 + 145 + 1) / 2 = 113.
      const int expected = (luma[(y - 1) * w + x] + luma[(y + 1) * w + x] + 1) / 2;
      ASSERT_EQ(luma[y * w + x], expected) << x << "," << y;
      ++checked;
    }
  // This guards against the loop never running, which would pass trivially.
  EXPECT_GT(checked, 1000);
}

// A preview window stand-in that counts its frames and closes after a few.
struct TFakePreviewer : engine::TPreviewer {
  // The counts live in the fixture and are shared by reference, so they outlive every previewer
  // and sum over both tasks.
  struct TCounts {
    std::atomic<int> Created{0}, Shown{0}, Destroyed{0}, OffMainThread{0};
  };
  TCounts& Counts;
  int Shown = 0;
  int CloseAfter;
  TFakePreviewer(TCounts& counts, int closeAfter) : Counts(counts), CloseAfter(closeAfter) {
    ++Counts.Created;
    if (!MainThread::isMainThread()) ++Counts.OffMainThread;
  }
  ~TFakePreviewer() override {
    ++Counts.Destroyed;
    if (!MainThread::isMainThread()) ++Counts.OffMainThread;
  }
  bool ShowFrame(const platform::Bitmap24& bitmap, std::int32_t, std::int64_t) override {
    if (!MainThread::isMainThread()) ++Counts.OffMainThread;
    EXPECT_EQ(bitmap.width(), 160);
    ++Counts.Shown;
    // This returns false once Shown reaches CloseAfter; with CloseAfter 2 the first call returns
    // true (1 < 2) and the second returns false (2 < 2).
    return ++Shown < CloseAfter;
  }
};

class PreviewTest : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    zer_->SetProgressInterval(100);
  }
  void TearDown() override {
    ComponentTest::TearDown();
    // The factory captures the fixture's counts, so it is cleared only after the base TearDown has
    // destroyed the component.
    engine::SetPreviewerFactory(nullptr);
  }
  void InstallFactory(int closeAfter) {
    engine::SetPreviewerFactory(
        [this, closeAfter] { return std::make_unique<TFakePreviewer>(counts_, closeAfter); });
  }
  // Two real-time tasks, so that previews have time to come.
  void RunTwoTasks() {
    engine::TInputOptions input;
    engine::InitInputOptions(input);
    // The "re=1" input option gives the real-time reading the previews rely on.
    input.ExtOptions = "re=1";
    ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "p0.avi", nullptr, &input), 0);
    ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "p1.avi", nullptr, &input), 1);
    zer_->StartTask(1);
    ASSERT_TRUE(WaitForEndOfRun());
    // All records are checked, the end-of-run one included.
    for (const auto& info : Terminations())
      EXPECT_TRUE(info.Finished) << info.ExceptionMsg;
  }
  TFakePreviewer::TCounts counts_;
};

TEST_F(PreviewTest, BitmapsComeAtMostTenTimesASecondAndTakePrecedence) {
  // A factory is installed so that the zero counts at the end show that bitmap previews replaced
  // the windows.
  InstallFactory(1000);
  zer_->SetPreview(true);
  zer_->SetPreviewBitmap(true);
  std::vector<std::chrono::steady_clock::time_point> times;
  std::vector<int> frameNumbers;
  int offMainThread = 0;
  zer_->OnPreviewBitmap = [&](engine::TZAravoZER*, const engine::TPreviewInfo& info) {
    if (!MainThread::isMainThread()) ++offMainThread;
    // Only task 0's previews are timed, so the two tasks' interleaved bitmaps do not shorten the
    // gaps.
    if (info.TaskIndex != 0) return;
    times.push_back(std::chrono::steady_clock::now());
    frameNumbers.push_back(info.FrameNumber);
    EXPECT_EQ(info.Bitmap->width(), 160);
    EXPECT_EQ(info.Bitmap->height(), 120);
  };
  RunTwoTasks();
  // Two seconds of pictures in real time: about twenty previews, not fifty.
  EXPECT_GE(times.size(), 5u);
  // About twenty at ten per second, with margin; one preview per frame would give 50.
  EXPECT_LE(times.size(), 22u);
  for (std::size_t i = 1; i < times.size(); ++i) {
    // 80 ms, not 100, leaves slack for timer jitter.
    EXPECT_GE(times[i] - times[i - 1], std::chrono::milliseconds(80)) << i;
    EXPECT_GT(frameNumbers[i], frameNumbers[i - 1]);
  }
  EXPECT_EQ(offMainThread, 0);
  EXPECT_EQ(counts_.Created, 0);
  EXPECT_EQ(counts_.Shown, 0);
}

TEST_F(PreviewTest, ClosingThePreviewWindowStopsPreviewsOfThatTaskOnly) {
  InstallFactory(2);
  zer_->SetPreview(true);
  RunTwoTasks();
  // One window per task, each closing after 2 frames: 2 x 2 = 4 frames shown and both windows
  // destroyed, with no frames shown after closing.
  EXPECT_EQ(counts_.Created, 2);
  EXPECT_EQ(counts_.Shown, 4);
  EXPECT_EQ(counts_.Destroyed, 2);
  EXPECT_EQ(counts_.OffMainThread, 0);
}

TEST_F(PreviewTest, PreviewWithoutAWindowLeavesTheConversionAlone) {
  zer_->SetPreview(true);
  RunTwoTasks();
  // The task still writes all 50 frames when no previewer factory is installed.
  EXPECT_EQ(testsupport::ReadBack(OutputPath("p1.avi")).videoFrames, 50);
}

// ---- converters and deinterlacing ---------------------------------------------------

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(media::FFLoader().LoadLibs(media::EncoderLibraries)); }
  // EXPECT is used instead of ASSERT because gtest's ASSERT macros need a function returning void.
  static media::FramePtr Picture(AVPixelFormat format, int width, int height) {
    media::FramePtr frame = testsupport::NewPicture(format, width, height);
    EXPECT_TRUE(frame);
    return frame;
  }
};

TEST_F(PictureTest, EvenBgrPicturesAreCopiedWithoutConversion) {
  struct TCase {
    int Width, Height;
    bool Direct;
  };
  // Only the case with an even width and an even height is expected to be copied directly.
  for (const TCase& c : {TCase{64, 32, true}, TCase{63, 32, false}, TCase{64, 31, false}}) {
    media::FramePtr frame = Picture(AV_PIX_FMT_BGR24, c.Width, c.Height);
    // av_frame_get_buffer pads rows; give the even case the bitmap's row size.
    if (c.Direct) frame->linesize[0] = platform::Bitmap24::strideFor(c.Width);
    for (int y = 0; y < c.Height; ++y)
      for (int x = 0; x < c.Width * 3; ++x)
        frame->data[0][y * frame->linesize[0] + x] = static_cast<std::uint8_t>(x + 7 * y);
    media::TPictureConverter converter;
    ASSERT_TRUE(converter.PictureToBitmap(frame->data, frame->linesize, AV_PIX_FMT_BGR24, c.Width,
                                          c.Height));
    EXPECT_EQ(converter.DirectCopy(), c.Direct) << c.Width << "x" << c.Height;
    const platform::Bitmap24& bitmap = converter.Bitmap();
    for (int y = 0; y < c.Height; ++y)
      for (int x = 0; x < c.Width * 3; ++x)
        ASSERT_EQ(bitmap.scanLine(y)[x], static_cast<std::uint8_t>(x + 7 * y)) << x << "," << y;
    // Back into the picture unchanged.
    converter.Bitmap().scanLine(1)[0] = 99;
    ASSERT_TRUE(converter.BitmapToPicture(frame->data, frame->linesize));
    // Byte 0 of row 1 sits at offset linesize[0].
    EXPECT_EQ(frame->data[0][frame->linesize[0]], 99);
  }
}

// A round-trip converter writes back only the bands of rows whose bitmap
// rows changed: the other rows keep their exact values, which a conversion to
// BGR and back would not (the picture is noise, so every round trip loses).
TEST_F(PictureTest, OnlyTheChangedBandsGoBackIntoThePicture) {
  struct TCase {
    AVPixelFormat Format;
    int Width, Height;
  };
  constexpr int kBand = media::TPictureConverter::kBandRows;
  for (const TCase& c : {TCase{AV_PIX_FMT_YUV420P, 64, 50}, TCase{AV_PIX_FMT_YUV422P, 48, 40},
                         TCase{AV_PIX_FMT_NV12, 64, 64}, TCase{AV_PIX_FMT_YUV444P, 40, 33},
                         TCase{AV_PIX_FMT_RGB24, 30, 40}}) {
    SCOPED_TRACE(media::lib::av_get_pix_fmt_name(c.Format));
    media::FramePtr original = Picture(c.Format, c.Width, c.Height);
    const AVPixFmtDescriptor* descriptor = media::lib::av_pix_fmt_desc_get(c.Format);
    // -((-h) >> shift) rounds up: a height of 33 with a shift of 1 gives -(-17) = 17 chroma rows.
    const auto planeRows = [&](int p) {
      const int shift = (p == 1 || p == 2) ? descriptor->log2_chroma_h : 0;
      return -((-c.Height) >> shift);
    };
    std::uint32_t noise = 12345;
    for (int p = 0; p < media::lib::av_pix_fmt_count_planes(c.Format); ++p)
      for (int i = 0; i < original->linesize[p] * planeRows(p); ++i) {
        noise = noise * 1103515245u + 12345u;
        original->data[p][i] = static_cast<std::uint8_t>(16 + (noise >> 16) % 200);
      }

    media::TPictureConverter converter(media::TPictureConverter::kRoundTrip);
    ASSERT_TRUE(
        converter.PictureToBitmap(original->data, original->linesize, c.Format, c.Width, c.Height));
    // A fresh conversion with no edits reports no change.
    EXPECT_FALSE(converter.BitmapChanged());

    // A green square in the second band and one pixel in the last row.
    ASSERT_TRUE(
        converter.PictureToBitmap(original->data, original->linesize, c.Format, c.Width, c.Height));
    platform::Bitmap24& bitmap = converter.Bitmap();
    for (int y = kBand + 2; y < kBand + 12; ++y)
      for (int x = 4; x < 14; ++x) {
        std::uint8_t* pixel = bitmap.scanLine(y) + 3 * x;
        pixel[0] = 0;
        pixel[1] = 255;
        pixel[2] = 0;
      }
    // Flipping the top bit of one byte in the last row marks the last band as changed.
    bitmap.scanLine(c.Height - 1)[0] ^= 0x80;
    EXPECT_TRUE(converter.BitmapChanged());

    media::FramePtr result(media::lib::av_frame_clone(original.get()));
    // The clone shares buffers; av_frame_make_writable gives result its own copy before the write
    // back.
    ASSERT_GE(media::lib::av_frame_make_writable(result.get()), 0);
    ASSERT_TRUE(converter.BitmapToPicture(result->data, result->linesize));

    // Rows of untouched bands are exactly the original's, in every plane.
    const int lastBand = (c.Height - 1) / kBand * kBand;
    for (int p = 0; p < media::lib::av_pix_fmt_count_planes(c.Format); ++p) {
      const int shift = (p == 1 || p == 2) ? descriptor->log2_chroma_h : 0;
      // The plane's bytes per row: its widest pixel step times its width.
      int step = 0;
      for (int i = 0; i < descriptor->nb_components; ++i)
        if (descriptor->comp[i].plane == p) step = std::max(step, descriptor->comp[i].step);
      const int chromaShift = (p == 1 || p == 2) ? descriptor->log2_chroma_w : 0;
      const int rowBytes = step * -((-c.Width) >> chromaShift);
      int differing = 0;
      for (int y = 0; y < planeRows(p); ++y) {
        // A chroma row is mapped to the first picture row it covers, so it counts as touched when
        // that row lies in a written band.
        const int pictureRow = y << shift;
        const bool touched =
            (pictureRow >= kBand && pictureRow < 2 * kBand) || pictureRow >= lastBand;
        const bool same = std::memcmp(original->data[p] + y * original->linesize[p],
                                      result->data[p] + y * result->linesize[p], rowBytes) == 0;
        if (!touched) {
          EXPECT_TRUE(same) << "plane " << p << " row " << y;
        }
        if (touched && !same) ++differing;
      }
      // The touched bands did go through the conversion.
      EXPECT_GT(differing, 0) << "plane " << p;
    }

    // The square is green in the picture written back.
    media::TPictureConverter check;
    // A plain converter reads back what was written, independently of the round-trip one.
    ASSERT_TRUE(check.PictureToBitmap(result->data, result->linesize, c.Format, c.Width, c.Height));
    for (int y = kBand + 4; y < kBand + 10; ++y)
      for (int x = 6; x < 12; ++x) {
        const std::uint8_t* pixel = check.Bitmap().scanLine(y) + 3 * x;
        EXPECT_NEAR(pixel[1], 255, 12) << x << "," << y;
        EXPECT_NEAR(pixel[0], 0, 12) << x << "," << y;
        EXPECT_NEAR(pixel[2], 0, 12) << x << "," << y;
      }
  }
}

// A decoded picture that its decoder still refers to is never written: the
// hook's result goes into a picture of the hook's own, which takes its place.
// That picture holds the hook's whole bitmap when every row changed (it is not
// first filled with a copy of the decoded picture), and the decoded picture's
// own rows wherever the hook changed nothing. The same for a hook that
// describes its work in advance.
TEST_F(PictureTest, HookResultReplacesAPictureTheDecoderStillHolds) {
  struct TCase {
    const char* Name;
    AVPixelFormat Format;
    int Width, Height;
    bool EveryRow;  // the hook paints every row, else one square
  };
  constexpr int kBand = media::TPictureConverter::kBandRows;
  for (const TCase& c : {TCase{"720p, every row", AV_PIX_FMT_YUV420P, 1280, 720, true},
                         TCase{"720p, a square", AV_PIX_FMT_YUV420P, 1280, 720, false},
                         TCase{"odd, every row", AV_PIX_FMT_YUV420P, 75, 41, true},
                         TCase{"4:2:2, every row", AV_PIX_FMT_YUV422P, 64, 48, true},
                         TCase{"4:2:2, a square", AV_PIX_FMT_YUV422P, 64, 48, false}})
    for (const bool described : {false, true}) {
      // The work described in advance runs band by band on 4:2:0 pictures and
      // on the whole bitmap otherwise; the result is the same.
      SCOPED_TRACE(std::string(c.Name) + (described ? ", described in advance" : ""));
      media::FramePtr decoded = Picture(c.Format, c.Width, c.Height);
      const AVPixFmtDescriptor* descriptor = media::lib::av_pix_fmt_desc_get(c.Format);
      std::uint32_t noise = 4711;
      // All five cases are three-plane YUV, so planes 0 to 2 cover the picture.
      for (int p = 0; p < 3; ++p) {
        const int rows = p == 0 ? c.Height : -((-c.Height) >> descriptor->log2_chroma_h);
        for (int i = 0; i < decoded->linesize[p] * rows; ++i) {
          noise = noise * 1103515245u + 12345u;
          decoded->data[p][i] = static_cast<std::uint8_t>(60 + (noise >> 16) % 120);
        }
      }
      media::FramePtr original(media::lib::av_frame_clone(decoded.get()));
      // original gets buffers of its own and serves as the untouched reference.
      ASSERT_GE(media::lib::av_frame_make_writable(original.get()), 0);    // a copy of its own
      media::FramePtr picture(media::lib::av_frame_clone(decoded.get()));  // shares the buffers
      ASSERT_EQ(media::lib::av_frame_is_writable(picture.get()), 0);

      engine::TFrameHooks hooks(this);
      // Paints rows [from, to) of the painted area; true when there were any.
      const auto paint = [&c](platform::Bitmap24& bitmap, int from, int to) {
        // paint clips [from, to) to the area being painted and reports whether any row fell
        // inside; with a square, the band [0, kBand) gives top > bottom and false.
        const int top = std::max(from, c.EveryRow ? 0 : kBand + 2);
        const int bottom = std::min(to, c.EveryRow ? bitmap.height() : kBand + 10);
        const int right = c.EveryRow ? bitmap.width() : 12;
        for (int y = top; y < bottom; ++y)
          for (int x = c.EveryRow ? 0 : 4; x < right; ++x) {
            std::uint8_t* pixel = bitmap.scanLine(y) + 3 * x;
            pixel[0] = 40;   // blue
            pixel[1] = 200;  // green
            pixel[2] = 90;   // red
          }
        return top < bottom;
      };
      if (described) {
        hooks.WorkHook = [&](platform::BitmapWork& work, platform::Bitmap24&, bool&, bool&,
                             std::int64_t, std::int32_t) {
          work.Rows = paint;
          return true;
        };
      } else {
        hooks.CustomHook = [&](platform::Bitmap24& bitmap, bool&, bool&, std::int64_t,
                               std::int32_t) { paint(bitmap, 0, bitmap.height()); };
      }
      hooks.BeginRun(true);
      hooks.PreprocessPicture(picture.get(), false, 0);

      // The decoder's picture is as it was (the visible part of each row; a
      // copy leaves the rows' padding alone).
      for (int p = 0; p < 3; ++p) {
        const int rows = p == 0 ? c.Height : -((-c.Height) >> descriptor->log2_chroma_h);
        // Chroma widths round up as well, for example 75 becomes 38 under a shift of 1.
        const int bytes = p == 0 ? c.Width : -((-c.Width) >> descriptor->log2_chroma_w);
        for (int y = 0; y < rows; ++y)
          ASSERT_EQ(std::memcmp(decoded->data[p] + y * decoded->linesize[p],
                                original->data[p] + y * original->linesize[p], bytes),
                    0)
              << "plane " << p << " row " << y;
      }
      // picture must now point at new buffers, not at those it shared with decoded.
      ASSERT_NE(picture->data[0], decoded->data[0]);

      // The picture in its place shows the painted colour where it was painted
      // and the decoded picture's exact rows in the bands left alone.
      media::TPictureConverter check;
      ASSERT_TRUE(
          check.PictureToBitmap(picture->data, picture->linesize, c.Format, c.Width, c.Height));
      int worst = 0;
      const int paintedBottom = c.EveryRow ? c.Height : kBand + 10;
      for (int y = c.EveryRow ? 0 : kBand + 2; y < paintedBottom; ++y)
        for (int x = c.EveryRow ? 0 : 4; x < (c.EveryRow ? c.Width : 12); ++x) {
          const std::uint8_t* pixel = check.Bitmap().scanLine(y) + 3 * x;
          worst = std::max(
              {worst, std::abs(pixel[0] - 40), std::abs(pixel[1] - 200), std::abs(pixel[2] - 90)});
        }
      // A difference of 3 allows for the loss of converting to YUV and back.
      EXPECT_LE(worst, 3);
      if (!c.EveryRow) {
        for (int y = 0; y < c.Height; ++y) {
          // The painted band is skipped; every other row must match the decoded picture byte for
          // byte.
          if (y >= kBand && y < 2 * kBand) continue;  // the painted band
          // For 4:2:0 the luma rows 2k and 2k+1 share chroma row k, which is then compared twice;
          // 4:2:2 has a shift of 0.
          const int chromaRow = y >> descriptor->log2_chroma_h;
          ASSERT_EQ(std::memcmp(picture->data[0] + y * picture->linesize[0],
                                original->data[0] + y * original->linesize[0], c.Width),
                    0)
              << "row " << y;
          const int chromaBytes = -((-c.Width) >> descriptor->log2_chroma_w);
          for (int p = 1; p < 3; ++p)
            ASSERT_EQ(
                std::memcmp(picture->data[p] + chromaRow * picture->linesize[p],
                            original->data[p] + chromaRow * original->linesize[p], chromaBytes),
                0)
                << "plane " << p << " row " << chromaRow;
        }
      }
    }
}

// Colour tables the hook's work declares reach the picture converter, which
// applies them itself where it can (4:2:0, an even width, a picture the
// decoder still holds). Rows here deliberately
// does nothing, so that the picture shows which of the two ran.
TEST_F(PictureTest, ColourTablesOfTheWorkReachTheConverter) {
  // Maps every channel value v to 255 - v.
  std::array<std::uint8_t, 256> inverse{};
  for (int i = 0; i < 256; ++i)
    inverse[i] = static_cast<std::uint8_t>(255 - i);
  platform::pixels::ColourTables tables;
  tables.PerChannel = true;
  tables.Channel = inverse.data();
  ASSERT_TRUE(platform::pixels::Yuv420ColoursUsable(1280, tables));
  media::FramePtr decoded = Picture(AV_PIX_FMT_YUV420P, 1280, 720);
  for (int p = 0; p < 3; ++p)
    std::memset(decoded->data[p], p == 0 ? 60 : 128, decoded->linesize[p] * (p == 0 ? 720 : 360));
  media::FramePtr picture(media::lib::av_frame_clone(decoded.get()));  // shares the buffers
  ASSERT_EQ(media::lib::av_frame_is_writable(picture.get()), 0);

  engine::TFrameHooks hooks(this);
  std::atomic<int> rowsCalls{0};
  hooks.WorkHook = [&](platform::BitmapWork& work, platform::Bitmap24&, bool&, bool&, std::int64_t,
                       std::int32_t) {
    // Rows counts its calls and changes nothing, so any inversion in the picture must come from
    // the colour tables.
    work.Rows = [&](platform::Bitmap24&, int, int) {
      ++rowsCalls;
      return false;
    };
    work.Colours = &tables;
    return true;
  };
  hooks.BeginRun(true);
  hooks.PreprocessPicture(picture.get(), false, 0);
  // Zero calls shows that the converter's table path ran instead of Rows.
  EXPECT_EQ(rowsCalls, 0);
  // Grey luma 60 (limited range) inverted: 16 + 235 - 60.
  ASSERT_NE(picture->data[0], decoded->data[0]);
  // The corners and the centre column of the first, middle and last rows are checked.
  for (const int y : {0, 359, 719})
    for (const int x : {0, 640, 1279})
      EXPECT_NEAR(picture->data[0][y * picture->linesize[0] + x], 191, 1) << x << "," << y;
  // The decoder's buffer keeps its original value.
  EXPECT_EQ(decoded->data[0][0], 60);
}

TEST_F(PictureTest, DeinterlacingInterpolatesTheSecondField) {
  media::FramePtr frame = Picture(AV_PIX_FMT_YUV420P, 8, 8);
  for (int p = 0; p < 3; ++p) {
    const int lines = p == 0 ? 8 : 4;
    for (int y = 0; y < lines; ++y)
      std::memset(frame->data[p] + y * frame->linesize[p], y % 2 ? 200 : 10 * y, 8);
  }
  ASSERT_TRUE(engine::DeinterlacePicture(frame.get()));
  EXPECT_EQ(frame->data[0][1 * frame->linesize[0]], 10);  // (0 + 20) / 2
  EXPECT_EQ(frame->data[0][3 * frame->linesize[0]], 30);  // (20 + 40) / 2
  EXPECT_EQ(frame->data[0][7 * frame->linesize[0]], 60);  // last line: the one above
  EXPECT_EQ(frame->data[0][2 * frame->linesize[0]], 20);  // first field kept
  // Chroma row 1 becomes (0 + 20) / 2 = 10, as on luma.
  EXPECT_EQ(frame->data[1][1 * frame->linesize[1]], 10);
  media::FramePtr rgb = Picture(AV_PIX_FMT_RGB24, 8, 8);
  // An RGB picture is refused and reported with false.
  EXPECT_FALSE(engine::DeinterlacePicture(rgb.get()));
}

// ---- frame hook modules -------------------------------------------------------------

TEST(VideoHookArguments, SplitLikeTheOptionValueSays) {
  using engine::SplitVideoHookArguments;
  using V = std::vector<std::string>;
  // Without a '|', runs of spaces separate the items.
  EXPECT_EQ(SplitVideoHookArguments("a.so  1 x"), (V{"a.so", "1", "x"}));
  // With a '|' present it alone separates the items: spaces are kept and empty items are dropped.
  EXPECT_EQ(SplitVideoHookArguments("/p/my mod.so|1||x y|"), (V{"/p/my mod.so", "1", "x y"}));
  EXPECT_EQ(SplitVideoHookArguments("   "), V{});
  std::string many = "m.so";
  for (int i = 0; i < 100; ++i)
    many += " " + std::to_string(i);
  // The 101 items are cut to 64.
  EXPECT_EQ(SplitVideoHookArguments(many).size(), 64u);
}

class VideoHookTest : public FrameHookTest {};

TEST_F(VideoHookTest, ModuleEditsEveryPictureAndIsReleased) {
  const std::string released = OutputPath("released.txt");
  std::filesystem::remove(released);
  engine::TOutputOptions output = RawOutput(false);
  // The module's argument 200 and the released-file path follow it; the test expects a top-left 16
  // x 16 luma of about 200 and the file to exist after the run.
  output.ExtOptions = std::string("vhook=") + VHOOK_TEST_MODULE + "|200|" + released;
  ASSERT_EQ(AddConversion(WideSource(), "vhook.avi", &output), 0) << zer_->LastErrorMessage();
  zer_->StartTask(0);
  ASSERT_TRUE(Terminations().at(0).Finished) << Terminations().at(0).ExceptionMsg;
  EXPECT_TRUE(std::filesystem::exists(released));
  const testsupport::DecodedVideo video = testsupport::DecodeVideo(OutputPath("vhook.avi"));
  ASSERT_EQ(video.Luma.size(), 25u);
  for (std::size_t i = 0; i < video.Luma.size(); ++i) {
    EXPECT_NEAR(Mean(video.Luma[i], video.Width, 0, 0, 16, 16), 200, 1) << i;
    // Apart from the corner the module leaves the picture as decoded, so the red bar remains.
    EXPECT_TRUE(ShowsRedBar(video, i));
  }
}

TEST_F(VideoHookTest, FailingModulesFailTheOutput) {
  struct TCase {
    std::string Value;
    std::string Logged;
  };
  const std::string missing = testsupport::TempFolder() + "no-such-module.so";
  const std::vector<TCase> cases = {
      {VHOOK_NOPROCESS_MODULE,
       std::string("Failed to find Process entrypoint in ") + VHOOK_NOPROCESS_MODULE},
      {std::string(VHOOK_TEST_MODULE) + " fail",
       std::string("Failed to Configure ") + VHOOK_TEST_MODULE},
      {missing, ""},
  };
  // One task receives every failing output in turn; SetOutputFile must refuse each one.
  ASSERT_EQ(zer_->AddTask(WideSource()), 0);
  for (const TCase& c : cases) {
    engine::TOutputOptions output = RawOutput(false);
    output.ExtOptions = "vhook=" + c.Value;
    EXPECT_FALSE(zer_->SetOutputFile(0, OutputPath("failing.avi"), &output));
    EXPECT_EQ(zer_->LastErrorMessage(), "Failed to add video hook function: " + c.Value);
    // An empty Logged text means the exact line is not checked; for the missing file the search
    // after the loop only looks for its path in any line.
    if (!c.Logged.empty()) {
      EXPECT_TRUE(Logged(media::llError, c.Logged)) << c.Logged;
    }
  }
  bool loadErrorLogged = false;
  for (const TLogLine& line : LogLines())
    if (line.Text.find(missing) != std::string::npos) loadErrorLogged = true;
  EXPECT_TRUE(loadErrorLogged);
}

TEST_F(VideoHookTest, CopiedVideoCannotPassAModule) {
  engine::TOutputOptions output = RawOutput(false);
  output.VideoCodec = "copy";
  output.ExtOptions =
      std::string("vhook=") + VHOOK_TEST_MODULE + "|200|" + OutputPath("copy-released.txt");
  ASSERT_EQ(AddConversion(WideSource(), "vhook-copy.avi", &output), 0) << zer_->LastErrorMessage();
  zer_->StartTask(0);
  ASSERT_FALSE(Terminations().empty());
  // The task must end unfinished with this message and must not leave an output file behind.
  EXPECT_FALSE(Terminations().at(0).Finished);
  EXPECT_EQ(Terminations().at(0).ExceptionMsg,
            "-vcodec copy and -vhook are incompatible (frames are not decoded)");
  EXPECT_FALSE(std::filesystem::exists(OutputPath("vhook-copy.avi")));
}

}  // namespace
}  // namespace componenttest
