// The media player on real synthesized files, through SDL's dummy video and
// audio drivers.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "media/FFmpegLoader.h"
#include "media/LibEntries.h"
#include "media/player/RERededu.h"
#include "media/player/SdlEntries.h"
#include "platform/MainThread.h"
#include "tests/support/TestMedia.h"

namespace {

using namespace std::chrono_literals;
using media::TPlayState;

// Runs the main thread's queued calls until pred holds or the time is up.
bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 8000ms) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    platform::MainThread::processPendingFor(5ms);
  }
  return true;
}

// Left edge of the moving white square in the bottom half of the test
// pattern, -1 when there is none.
int SquareLeft(const platform::Bitmap24& bitmap) {
  const int y = bitmap.height() / 2 + bitmap.height() / 8 + bitmap.height() / 8;
  const std::uint8_t* row = bitmap.scanLine(y);
  for (int x = 0; x < bitmap.width(); ++x)
    if (row[x * 3] > 128 && row[x * 3 + 1] > 128 && row[x * 3 + 2] > 128) return x;
  return -1;
}

// Expected left edge for a time in microseconds (25 fps, 160 x 120).
int ExpectedSquareLeft(std::int64_t pts) {
  const int frame = static_cast<int>((pts * 25 + 500000) / 1000000);
  return (4 * frame) % (160 - 30);
}

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(media::FFLoader().LoadLibs(media::PlayerLibraries))
        << media::FFLoader().LastErrorMessage();
    player.OnState = [this](media::TCustomPlayer*, TPlayState state) { states.push_back(state); };
    player.OnPosition = [this](media::TCustomPlayer*, std::int64_t pts) {
      positions.push_back(pts);
    };
  }

  void TearDown() override { player.Close(true); }

  bool Saw(TPlayState state) const {
    return std::find(states.begin(), states.end(), state) != states.end();
  }
  bool WaitFor(TPlayState state, std::chrono::milliseconds timeout = 8000ms) {
    return PumpUntil([&] { return Saw(state); }, timeout);
  }
  std::int64_t LastPosition() const { return positions.empty() ? -1 : positions.back(); }

  // Waits until a paused player is still: every picture decoded before the
  // pause has been shown (and its position reported) and the video decoder
  // waits for the pause to end.
  bool WaitUntilStill() {
    return PumpUntil([&] {
      const media::TPlayStatistics s = player.Statistics();
      return player.Paused() && s.QueuedPictures == 0 && s.VideoDecoderHeld;
    });
  }
  // Waits until the display has handled more refreshes: each one would show
  // a due picture and report the position.
  bool WaitForRefreshes(int count) {
    const int start = player.Statistics().Refreshes;
    return PumpUntil([&] { return player.Statistics().Refreshes >= start + count; });
  }

  media::TRERededu player;
  std::vector<TPlayState> states;
  std::vector<std::int64_t> positions;
};

TEST_F(PlayerTest, OpensAndClosesRepeatedly) {
  const std::string file = testsupport::VideoAudioMp4();
  for (int i = 0; i < 4; ++i) {
    states.clear();
    ASSERT_TRUE(player.Open(file, 0)) << player.LastErrorMessage();
    EXPECT_TRUE(player.IsOpen());
    if (i % 2 == 1) PumpUntil([&] { return LastPosition() > 100000; });
    player.Close(true);
    EXPECT_FALSE(player.IsOpen());
    EXPECT_TRUE(player.Paused());
    PumpUntil([&] { return Saw(media::psStop); }, 1000ms);
    EXPECT_TRUE(Saw(media::psStop));
  }
}

TEST_F(PlayerTest, FileWithoutPlayableStreamFails) {
  const std::string file = testsupport::VideoAudioMp4();
  player.SetDisableAudio(true);
  player.SetDisableVideo(true);
  EXPECT_FALSE(player.Open(file, 0));
  EXPECT_EQ(player.LastErrorMessage(), file + ": could not open codecs, no stream to play.");
  EXPECT_FALSE(player.IsOpen());
}

TEST_F(PlayerTest, BadFilesFailWithTheOpenError) {
  struct Case {
    std::string file;
    std::string suffix;
  };
  const std::vector<Case> cases = {
      {testsupport::GarbageFile(), ": Invalid data found when processing input"},
      {testsupport::TempFolder() + "missing-file.mp4", ": No such file or directory"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(player.Open(c.file, 0)) << c.file;
    EXPECT_EQ(player.LastErrorMessage(), c.file + c.suffix);
    EXPECT_FALSE(player.IsOpen());
  }
  // A truncated file either fails with its name in the message or plays what
  // it holds to its end; it never hangs.
  const std::string truncated = testsupport::TruncatedMp4();
  states.clear();
  if (player.Open(truncated, 0)) {
    EXPECT_TRUE(player.IsOpen());
    EXPECT_TRUE(WaitFor(media::psEnd));
    player.Close(true);
  } else {
    EXPECT_EQ(player.LastErrorMessage().rfind(truncated + ": ", 0), 0u)
        << player.LastErrorMessage();
  }
  EXPECT_FALSE(player.IsOpen());
}

TEST_F(PlayerTest, PlaysToTheEndInRealTime) {
  std::int64_t duration = 0;
  int frameWidth = 0;
  player.OnFileOpen = [&](media::TCustomPlayer*, std::int64_t d, std::int32_t w, std::int32_t,
                          std::int32_t&, std::int32_t&) {
    duration = d;
    frameWidth = w;
  };
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(player.Open(testsupport::VideoAudioMp4(), 0)) << player.LastErrorMessage();
  EXPECT_EQ(frameWidth, 160);
  ASSERT_GT(duration, 1900000);
  // The probe reads the playing file.
  EXPECT_EQ(player.Probe().StreamCount(), 2);
  EXPECT_EQ(player.Probe().VideoStreamCount(), 1);
  EXPECT_NE(player.Probe().FormatContext(), nullptr);
  ASSERT_TRUE(WaitFor(media::psEnd));
  const auto elapsed = std::chrono::steady_clock::now() - started;
  // Playing follows the clock: the end is not reached before most of the
  // file's duration has passed.
  EXPECT_GE(elapsed, std::chrono::microseconds(duration * 8 / 10));
  PumpUntil([&] { return LastPosition() == duration; }, 1000ms);
  EXPECT_EQ(LastPosition(), duration);
  ASSERT_GT(positions.size(), 10u);
  // Positions go forward; a picture shown a little late may set the clock
  // back by a fraction of a frame.
  for (std::size_t i = 1; i < positions.size(); ++i)
    EXPECT_GT(positions[i], positions[i - 1] - 100000) << "at " << i;
  EXPECT_GT(positions.back(), positions.front() + 1500000);
  EXPECT_EQ(states.front(), media::psPlay);
  player.Close(true);
  EXPECT_EQ(player.Probe().FormatContext(), nullptr);
}

TEST_F(PlayerTest, ASlowStartCostsNoPictures) {
  // The file-open handler runs before the display is ready (a window's main
  // thread may be busy for a while, a renderer may take long to make): the
  // pictures' clock starts once they can be shown, so the first ones are
  // neither late nor dropped.
  player.OnFileOpen = [](media::TCustomPlayer*, std::int64_t, std::int32_t, std::int32_t,
                         std::int32_t&, std::int32_t&) { std::this_thread::sleep_for(400ms); };
  ASSERT_TRUE(player.Open(testsupport::VideoAudioMp4(), 0)) << player.LastErrorMessage();
  ASSERT_TRUE(PumpUntil([&] { return LastPosition() > 1000000; }));
  const media::TPlayStatistics statistics = player.Statistics();
  EXPECT_LE(statistics.DroppedPictures + statistics.SkippedPictures, 2)
      << statistics.DroppedPictures << " dropped, " << statistics.SkippedPictures << " skipped";
  EXPECT_GE(statistics.ShownPictures, 20);
}

TEST_F(PlayerTest, PauseHoldsThePositionAndResumeContinues) {
  ASSERT_TRUE(player.Open(testsupport::VideoAudioMp4(), 0)) << player.LastErrorMessage();
  ASSERT_TRUE(PumpUntil([&] { return LastPosition() > 300000; }));
  player.Pause();
  EXPECT_TRUE(player.Paused());
  ASSERT_TRUE(WaitFor(media::psPause));
  ASSERT_TRUE(WaitUntilStill());  // pictures queued before the pause still come up
  const std::int64_t held = player.CurrentPosition();
  const double clock = player.VideoClock();
  ASSERT_TRUE(WaitForRefreshes(40));
  EXPECT_EQ(player.CurrentPosition(), held);
  EXPECT_DOUBLE_EQ(player.VideoClock(), clock);
  player.Resume();
  EXPECT_FALSE(player.Paused());
  ASSERT_TRUE(WaitFor(media::psResume));
  ASSERT_TRUE(PumpUntil([&] { return LastPosition() > held + 200000; }));
  // The clock continues from where it was held, it does not jump by the pause.
  EXPECT_LT(player.CurrentPosition(), held + 1000000);
  EXPECT_TRUE(WaitFor(media::psEnd));
}

TEST_F(PlayerTest, OpenPausedShowsTheFirstPictureAndWaits) {
  ASSERT_TRUE(player.Open(testsupport::VideoAudioMp4(), 0, true)) << player.LastErrorMessage();
  EXPECT_TRUE(player.Paused());
  ASSERT_TRUE(WaitFor(media::psPause));
  ASSERT_TRUE(PumpUntil(
      [&] {
        std::int64_t pts;
        player.CurrentFrame(pts);
        return pts >= 0;
      },
      2000ms));
  ASSERT_TRUE(WaitUntilStill());
  std::int64_t pts = -1;
  const platform::Bitmap24& frame = player.CurrentFrame(pts);
  EXPECT_LT(pts, 200000);
  EXPECT_NEAR(SquareLeft(frame), ExpectedSquareLeft(pts), 3);
  EXPECT_TRUE(player.Paused());
  EXPECT_FALSE(Saw(media::psEnd));
  player.Resume();
  EXPECT_TRUE(WaitFor(media::psEnd));
}

TEST_F(PlayerTest, StepShowsOnePictureAndPausesAgain) {
  ASSERT_TRUE(player.Open(testsupport::VideoAudioMp4(), 0)) << player.LastErrorMessage();
  ASSERT_TRUE(PumpUntil([&] { return LastPosition() > 200000; }));
  player.Pause();
  ASSERT_TRUE(WaitUntilStill());
  const std::int64_t before = player.CurrentPosition();
  player.Step();
  EXPECT_TRUE(WaitFor(media::psStep));
  ASSERT_TRUE(PumpUntil([&] { return player.Paused(); }, 2000ms));
  ASSERT_TRUE(WaitUntilStill());
  const std::int64_t after = player.CurrentPosition();
  EXPECT_GT(after, before);
  EXPECT_LE(after, before + 200000);
  ASSERT_TRUE(WaitForRefreshes(40));
  EXPECT_EQ(player.CurrentPosition(), after);
  EXPECT_TRUE(player.Paused());
}

TEST_F(PlayerTest, StepWhilePlayingPausesAfterTheNextPicture) {
  ASSERT_TRUE(player.Open(testsupport::VideoAudioMp4(), 0)) << player.LastErrorMessage();
  ASSERT_TRUE(PumpUntil([&] { return LastPosition() > 200000; }));
  player.Step();
  EXPECT_FALSE(Saw(media::psPause));
  EXPECT_TRUE(WaitFor(media::psStep));
  EXPECT_TRUE(PumpUntil([&] { return player.Paused(); }, 2000ms));
  EXPECT_FALSE(Saw(media::psPause));  // the step pauses without a pause event
}

TEST_F(PlayerTest, SeekWhilePausedShowsTheNewPictureAndStaysPaused) {
  ASSERT_TRUE(player.Open(testsupport::VideoAudioMp4(), 0)) << player.LastErrorMessage();
  ASSERT_TRUE(PumpUntil([&] { return LastPosition() > 100000; }));
  player.Pause();
  ASSERT_TRUE(WaitUntilStill());
  // The picture shown is the key picture at or before the target (every
  // 12th picture, 0.48 s apart, in the test clip).
  player.Seek(0, true, 1200000);
  EXPECT_TRUE(player.Paused());
  EXPECT_FALSE(player.Seeking());
  ASSERT_TRUE(PumpUntil(
      [&] {
        std::int64_t pts;
        player.CurrentFrame(pts);
        return pts >= 900000;
      },
      2000ms));
  std::int64_t pts = -1;
  const platform::Bitmap24& frame = player.CurrentFrame(pts);
  EXPECT_GE(pts, 900000);
  EXPECT_LE(pts, 1300000);
  EXPECT_NEAR(SquareLeft(frame), ExpectedSquareLeft(pts), 3);
  // The new picture is shown and the player stays there.
  ASSERT_TRUE(WaitUntilStill());
  const std::int64_t shown = player.CurrentPosition();
  EXPECT_NEAR(static_cast<double>(shown), static_cast<double>(pts), 40000.0);
  ASSERT_TRUE(WaitForRefreshes(40));
  EXPECT_EQ(player.CurrentPosition(), shown);
  EXPECT_TRUE(player.Paused());
  EXPECT_FALSE(Saw(media::psEnd));
}

TEST_F(PlayerTest, SeekBeyondTheEndGoesToTheDuration) {
  ASSERT_TRUE(player.Open(testsupport::VideoAudioMp4(), 0)) << player.LastErrorMessage();
  ASSERT_TRUE(PumpUntil([&] { return LastPosition() > 100000; }));
  player.Seek(0, true, 60000000);
  EXPECT_FALSE(player.Seeking());
  ASSERT_TRUE(WaitFor(media::psEnd, 4000ms));
  std::int64_t pts = -1;
  player.CurrentFrame(pts);
  EXPECT_GT(pts, 1500000);
}

TEST_F(PlayerTest, SecondSeekWhileOneIsPendingIsIgnored) {
  // The reader takes a request at once, so "pending" is shown on an engine
  // whose reader has not started: nothing takes the first request away.
  media::TPlayEngine engine(player, testsupport::VideoAudioMp4(), false);
  EXPECT_FALSE(engine.SeekPending());
  EXPECT_TRUE(engine.RequestSeek(1600000, 0, 0));
  EXPECT_TRUE(engine.SeekPending());
  EXPECT_FALSE(engine.RequestSeek(400000, 0, 0));  // ignored: the first is still pending
  EXPECT_TRUE(engine.SeekPending());
}

TEST_F(PlayerTest, CurrentFrameShowsThePatternAtItsTime) {
  ASSERT_TRUE(player.Open(testsupport::VideoAudioMp4(), 0)) << player.LastErrorMessage();
  ASSERT_TRUE(PumpUntil([&] { return LastPosition() > 500000; }));
  player.Pause();
  ASSERT_TRUE(WaitUntilStill());
  std::int64_t pts = -1;
  const platform::Bitmap24& frame = player.CurrentFrame(pts);
  ASSERT_EQ(frame.width(), 160);
  ASSERT_EQ(frame.height(), 120);
  ASSERT_GE(pts, 0);
  // The shown picture is the one at the reported position.
  EXPECT_NEAR(static_cast<double>(pts), static_cast<double>(player.CurrentPosition()), 40000.0);
  EXPECT_NEAR(SquareLeft(frame), ExpectedSquareLeft(pts), 3);
  // Top-left bar is red (BGR order in the bitmap).
  const std::uint8_t* top = frame.scanLine(10);
  EXPECT_GT(top[10 * 3 + 2], 200);
  EXPECT_LT(top[10 * 3 + 1], 60);
  EXPECT_LT(top[10 * 3 + 0], 60);
}

TEST_F(PlayerTest, HookDrawingAppearsInTheShownPicture) {
  int hooked = 0;
  std::int64_t lastHookPts = -1;
  player.SetHook(true);
  player.OnHook = [&](media::TCustomPlayer*, platform::Bitmap24& bitmap, std::int64_t pts) {
    ++hooked;
    lastHookPts = pts;
    // A green block at the top right, over the white bar.
    for (int y = 0; y < 20; ++y) {
      std::uint8_t* row = bitmap.scanLine(y);
      for (int x = bitmap.width() - 20; x < bitmap.width(); ++x) {
        row[x * 3] = 0;
        row[x * 3 + 1] = 255;
        row[x * 3 + 2] = 0;
      }
    }
  };
  ASSERT_TRUE(player.Open(testsupport::VideoAudioMp4(), 0)) << player.LastErrorMessage();
  ASSERT_TRUE(PumpUntil([&] { return LastPosition() > 300000; }));
  player.Pause();
  ASSERT_TRUE(WaitUntilStill());
  EXPECT_GT(hooked, 3);
  EXPECT_GE(lastHookPts, 0);
  const platform::Bitmap24& frame = player.CurrentFrame();
  ASSERT_FALSE(frame.empty());
  const std::uint8_t* pixel = frame.scanLine(10) + (frame.width() - 10) * 3;
  EXPECT_LT(pixel[0], 80);
  EXPECT_GT(pixel[1], 180);
  EXPECT_LT(pixel[2], 80);
  player.Close(true);  // the hook refers to this test's locals
}

TEST_F(PlayerTest, AudioOnlyFileUsesTheAudioClockAndTheWaveForm) {
  std::int32_t frameWidth = 0;
  player.OnFileOpen = [&](media::TCustomPlayer*, std::int64_t, std::int32_t w, std::int32_t,
                          std::int32_t&, std::int32_t&) { frameWidth = w; };
  ASSERT_TRUE(player.Open(testsupport::AudioWav(), 0)) << player.LastErrorMessage();
  EXPECT_EQ(frameWidth, -1);
  EXPECT_EQ(player.AudioDisplayMode(), 1);
  ASSERT_TRUE(PumpUntil([&] { return LastPosition() > 500000; }));
  EXPECT_NEAR(player.AudioClock() * 1000000.0, static_cast<double>(player.CurrentPosition()),
              150000.0);
  EXPECT_TRUE(player.CurrentFrame().empty());
  ASSERT_TRUE(WaitFor(media::psEnd));
  // The end comes once everything is decoded; the sound still in the device
  // plays on, and the position follows it to the end.
  PumpUntil([&] { return LastPosition() >= 1950000; }, 1000ms);
  EXPECT_NEAR(static_cast<double>(LastPosition()), 2000000.0, 50000.0);
}

TEST_F(PlayerTest, SpectrumDisplayOfAnAudioOnlyFile) {
  player.PlayOptions().AudioOnlyShowMode = 2;
  ASSERT_TRUE(player.Open(testsupport::AudioWav(), 0)) << player.LastErrorMessage();
  EXPECT_EQ(player.AudioDisplayMode(), 2);
  ASSERT_TRUE(PumpUntil([&] { return LastPosition() > 500000; }));
  EXPECT_TRUE(WaitFor(media::psEnd));
}

TEST_F(PlayerTest, MuteKeepsTheAudioClockRunning) {
  player.SetMute(true);
  player.SetDisableVideo(true);
  ASSERT_TRUE(player.Open(testsupport::VideoAudioMp4(), 0)) << player.LastErrorMessage();
  ASSERT_TRUE(PumpUntil([&] { return LastPosition() > 300000; }));
  const double first = player.AudioClock();
  EXPECT_TRUE(PumpUntil([&] { return player.AudioClock() > first + 0.1; }, 2000ms));
  EXPECT_TRUE(WaitFor(media::psEnd));
}

TEST_F(PlayerTest, AspectRatioChoosesThePictureRectangle) {
  // A 320 x 120 area for the 160 x 120 picture.
  player.SetScreenWidth(320);
  player.SetScreenHeight(120);
  ASSERT_TRUE(player.Open(testsupport::VideoAudioMp4(), 0)) << player.LastErrorMessage();
  auto rectIs = [&](int x, int y, int w, int h) {
    return PumpUntil(
        [&] {
          const SDL_Rect r = player.DisplayRect();
          return r.x == x && r.y == y && r.w == w && r.h == h;
        },
        2000ms);
  };
  // The video's own proportions, centred, black borders beside.
  EXPECT_TRUE(rectIs(80, 0, 160, 120));
  // Filling the whole area.
  player.SetAspectRatio(-1.0f);
  EXPECT_TRUE(rectIs(0, 0, 320, 120));
  // A forced ratio wider than the area: full width, height from the ratio.
  player.SetAspectRatio(4.0f);
  EXPECT_TRUE(rectIs(0, 20, 320, 80));
  const SDL_Rect r = player.DisplayRect();
  EXPECT_EQ(r.w, 320);
  EXPECT_EQ(r.h, 80);
}

TEST_F(PlayerTest, KeysOfTheWindowReachTheKeyHandler) {
  std::atomic<int> key{0};
  player.OnKeyDown = [&](int code) { key = code; };
  ASSERT_TRUE(player.Open(testsupport::VideoAudioMp4(), 0)) << player.LastErrorMessage();
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.sym = SDLK_SPACE;
  ASSERT_EQ(media::lib::SDL_PushEvent(&event), 1);
  EXPECT_TRUE(PumpUntil([&] { return key == SDLK_SPACE; }, 2000ms));
  player.Close(true);  // the handler refers to this test's locals
}

TEST_F(PlayerTest, OpenFailsWhenTheLibrariesAreNotLoaded) {
  media::FFLoader().UnloadLibs(media::PlayerLibraries);
  EXPECT_FALSE(player.LibsLoaded());
  EXPECT_FALSE(player.Open(testsupport::TempFolder() + "any.mp4", 0));
  EXPECT_EQ(player.LastErrorMessage(), "libav or libsdl not loaded.");
  EXPECT_FALSE(player.IsOpen());
}

TEST_F(PlayerTest, CloseWithoutWaitFromAnEventHandler) {
  bool closedInHandler = false;
  player.OnPosition = [&](media::TCustomPlayer* sender, std::int64_t pts) {
    positions.push_back(pts);
    if (pts > 200000 && !closedInHandler) {
      closedInHandler = true;
      sender->Close(false);
    }
  };
  ASSERT_TRUE(player.Open(testsupport::VideoAudioMp4(), 0)) << player.LastErrorMessage();
  ASSERT_TRUE(WaitFor(media::psStop));
  EXPECT_TRUE(closedInHandler);
  EXPECT_FALSE(player.IsOpen());
  EXPECT_FALSE(Saw(media::psEnd));
}

TEST_F(PlayerTest, CloseWithWaitAndReopenFromAnEventHandler) {
  int opened = 0;
  player.OnPosition = [&](media::TCustomPlayer* sender, std::int64_t pts) {
    positions.push_back(pts);
    if (pts > 200000 && opened < 2) {
      ++opened;
      sender->Close(true);
      EXPECT_FALSE(sender->IsOpen());
      if (opened == 1) {
        EXPECT_TRUE(sender->Open(testsupport::VideoAudioMp4(), 0));
      }
    }
  };
  ASSERT_TRUE(player.Open(testsupport::VideoAudioMp4(), 0)) << player.LastErrorMessage();
  ASSERT_TRUE(PumpUntil([&] { return opened == 2; }));
  EXPECT_FALSE(player.IsOpen());
}

TEST(PlayerDrivers, TheOldDriverChoicesStandForTheDriversOfThisPlatform) {
  struct AudioCase {
    media::TAudioDriver driver;
    const char* sdl2;
  };
  for (const AudioCase& c :
       {AudioCase{media::adDefault, ""}, AudioCase{media::adDirectSound, "pulseaudio"},
        AudioCase{media::adWaveOut, "alsa"}}) {
    EXPECT_STREQ(media::Sdl2AudioDriver(c.driver), c.sdl2);
  }
  struct VideoCase {
    media::TVideoDriver driver;
    const char* sdl2;
    const char* renderer;
  };
  for (const VideoCase& c :
       {VideoCase{media::vdDefault, "", ""}, VideoCase{media::vdDirectDraw, "x11", ""},
        VideoCase{media::vdGDI, "x11", "software"}}) {
    EXPECT_STREQ(media::Sdl2VideoDriver(c.driver), c.sdl2);
    EXPECT_STREQ(media::Sdl2RenderDriver(c.driver), c.renderer);
  }
}

TEST(PlayerSdlEntries, ThePlayerSetBindsEverySdlEntryAndUnloadingClearsThem) {
  const auto entries = media::LibraryItem(media::TLibraryKind::LibSDL).EntryPoints;
  ASSERT_FALSE(entries.empty());  // registered by the player library
  ASSERT_TRUE(media::FFLoader().LoadLibs(media::PlayerLibraries))
      << media::FFLoader().LastErrorMessage();
  for (const media::TEntryPoint& entry : entries)
    EXPECT_NE(*entry.slot, nullptr) << entry.name;
  EXPECT_NE(media::lib::SDL_GetError(), nullptr);
  media::FFLoader().UnloadLib(media::TLibraryKind::LibSDL);
  for (const media::TEntryPoint& entry : entries)
    EXPECT_EQ(*entry.slot, nullptr) << entry.name;
  EXPECT_EQ(media::lib::SDL_Init, nullptr);
}

}  // namespace

namespace {

// Other containers, codecs and rates play to their end as well.
class PlayerVariantTest : public PlayerTest,
                          public ::testing::WithParamInterface<std::string (*)()> {};

TEST_P(PlayerVariantTest, PlaysToTheEnd) {
  const std::string file = GetParam()();
  std::int64_t duration = 0;
  player.OnFileOpen = [&](media::TCustomPlayer*, std::int64_t d, std::int32_t, std::int32_t,
                          std::int32_t&, std::int32_t&) { duration = d; };
  ASSERT_TRUE(player.Open(file, 0)) << player.LastErrorMessage();
  ASSERT_GT(duration, 1500000);
  ASSERT_TRUE(WaitFor(media::psEnd));
  PumpUntil([&] { return LastPosition() == duration; }, 1000ms);
  EXPECT_EQ(LastPosition(), duration);
  std::int64_t pts = -1;
  const platform::Bitmap24& frame = player.CurrentFrame(pts);
  EXPECT_FALSE(frame.empty());
  EXPECT_GT(pts, duration - 300000);
  player.Close(true);  // the handler refers to this test's locals
}

std::string VariantName(const ::testing::TestParamInfo<std::string (*)()>& info) {
  static const char* const kNames[] = {"VideoOnlyMp4", "VideoAudioAvi", "Video2997Mp4"};
  return kNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(Files, PlayerVariantTest,
                         ::testing::Values(&testsupport::VideoOnlyMp4, &testsupport::VideoAudioAvi,
                                           &testsupport::Video2997Mp4),
                         VariantName);

}  // namespace
