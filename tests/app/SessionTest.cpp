// The session both front ends build: the rules it keeps for a run (its own
// profile and folder, failures that stay in their rows, no file cut short
// left behind, the completion actions after the run) and its file prober.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/FileProber.h"
#include "app/Session.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "profiles/GlobalObject.h"
#include "tests/support/MediaFile.h"
#include "tests/support/TestMedia.h"

namespace {

namespace fs = std::filesystem;

// A progress view that starts the run at once and follows it to its end;
// it can stop the run at the first progress report.
class TFollowingView : public app::TProgressView {
 public:
  bool StopOnFirstProgress = false;
  bool ShutDown = false;
  int Closed = 0;

  void ShowRun(app::TQueueDriver& driver) override {
    driver_ = &driver;
    driver.StartRun();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (Closed == 0 && std::chrono::steady_clock::now() < deadline)
      platform::MainThread::processPendingFor(std::chrono::milliseconds(20));
  }
  void CloseRun() override { ++Closed; }
  void SetBarPosition(int) override {}
  void SetLabels(const app::TProgressLabels&) override {
    if (StopOnFirstProgress && !stopped_) {
      stopped_ = true;
      driver_->StopRun();
    }
  }
  bool OpenFolderAfterConversion() const override { return false; }
  bool ShutDownAfterConversion() const override { return ShutDown; }

 private:
  app::TQueueDriver* driver_ = nullptr;
  bool stopped_ = false;
};

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testsupport::FreshFolderWithShippedSettings(
        std::string("session-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    profiles::GlobalObject().UseConfigFolder(folder_ + "config");
    Settings().WriteString("settings", "OutPutDir", folder_ + "out");
    Settings().WriteInteger("settings", "FormatCode", 604);  // AVI, MPEG-4 and MP3
    session_ = std::make_unique<app::TSession>(prompts_);
    session_->LoadChoices();
    session_->Queue().SetProgressView(&view_);
  }
  void TearDown() override { session_.reset(); }

  profiles::IniFile Settings() const { return profiles::IniFile(folder_ + "config/tarvex.ini"); }

  std::string Clip(const std::string& name, const std::string& from) {
    fs::copy_file(from, folder_ + name, fs::copy_options::overwrite_existing);
    return folder_ + name;
  }

  std::vector<std::string> Names(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string LongClip() {
    testsupport::MediaRecipe recipe;
    recipe.seconds = 30.0;
    return testsupport::MakeMedia(recipe, "session-long-30s.mp4");
  }

  std::string folder_;
  profiles::TFixedAnswerPrompts prompts_{true};
  TFollowingView view_;
  std::unique_ptr<app::TSession> session_;
};

// Whatever stops one file from being prepared fails its row with the reason;
// nothing is started, nothing is written, and the session can run again.
TEST_F(SessionTest, AFileThatCannotBePreparedFailsItsRowWithTheReason) {
  const std::string settings = folder_ + "config/tarvex.ini";
  const std::string catalogue = folder_ + "config/tarvexformat.ini";
  struct Case {
    const char* name;
    std::string file, section, key, value;
    std::vector<std::string> named;
  };
  const std::vector<Case> cases = {
      {"user's volume", settings, "formatInfo604", "paraVolume", "loud", {"paraVolume", settings}},
      {"catalogue sample rate",
       catalogue,
       "formatInfo604",
       "paraSampleRate",
       "44.1",
       {"paraSampleRate", catalogue}},
      {"catalogue audio bit rate",
       catalogue,
       "formatInfo604",
       "paraAudioBitRate",
       "good",
       {"paraAudioBitRate", catalogue}},
  };
  session_->AddFiles({Clip("a.mp4", testsupport::VideoAudioMp4())});
  ASSERT_EQ(session_->SourceList().RowCount(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The catalogue's fallbacks are read when the user's value is "as source"
    // and the source lies outside the profile's range.
    profiles::IniFile(settings).WriteString("formatInfo604", "paraSampleRate", "as source");
    profiles::IniFile(settings).WriteString("formatInfo604", "paraAudioBitRate", "as source");
    profiles::IniFile(catalogue).WriteString("formatInfo604", "SampleRate", "8000,11025");
    profiles::IniFile(catalogue).WriteString("formatInfo604", "AudioBitRate", "8,16");
    profiles::IniFile(c.file).WriteString(c.section, c.key, c.value);
    EXPECT_FALSE(session_->Start());
    EXPECT_FALSE(session_->Running());
    EXPECT_EQ(session_->SourceList().Cell(0, app::colProgress), app::kFailedCellText);
    const std::string reason = session_->SourceList().RowAt(0).ErrorText;
    for (const std::string& text : c.named)
      EXPECT_NE(reason.find(text), std::string::npos) << text << " in " << reason;
    ASSERT_EQ(session_->LastRunFailures().size(), 1u);
    EXPECT_TRUE(fs::is_empty(folder_ + "out"));
    profiles::IniFile(c.file).WriteString(c.section, c.key,
                                          c.key == std::string("paraVolume") ? "256" : "64");
  }
}

// A stopped conversion leaves no file cut short: its output is removed and
// its row says "Cancelled", without the reason of an earlier failure.
TEST_F(SessionTest, ACancelledConversionIsRemovedAndSaysCancelled) {
  session_->AddFiles({Clip("long.mp4", LongClip())});
  session_->SourceList().SetErrorText(0, "disk full");  // an earlier run failed
  session_->Encoder().SetProgressInterval(100);
  view_.StopOnFirstProgress = true;
  ASSERT_TRUE(session_->Start());
  ASSERT_EQ(session_->Queue().Results().size(), 1u);
  const app::TTaskResult& result = session_->Queue().Results()[0];
  EXPECT_EQ(result.Outcome, app::TTaskOutcome::Cancelled);
  EXPECT_TRUE(result.OutputRemoved);
  EXPECT_FALSE(fs::exists(session_->Queue().QueueDestinations()[0]));
  EXPECT_TRUE(Names(folder_ + "out").empty());
  EXPECT_EQ(session_->SourceList().Cell(0, app::colProgress), app::kCancelledCellText);
  EXPECT_EQ(session_->SourceList().RowAt(0).ErrorText, "");
  EXPECT_TRUE(session_->LastRunFailures().empty());
}

// The run takes the session's profile and folder from memory: another
// program writing the settings file meanwhile changes nothing. The
// destination cell names the file the run will write, follows the choices
// and names the file written after the run.
TEST_F(SessionTest, TheRunUsesTheSessionsOwnChoicesAndTheCellNamesTheFileWritten) {
  const std::string other = folder_ + "other/";
  fs::create_directories(other);
  EXPECT_EQ(session_->ChooseProfile({602, profiles::BuiltInFormatName(602)}), "");  // MPEG-4 .mp4
  session_->AddFiles({Clip("clip.mp4", testsupport::VideoAudioMp4())});
  EXPECT_EQ(session_->SourceList().Cell(0, app::colDestination), "clip_(new).mp4");
  EXPECT_EQ(session_->ChooseProfile({604, profiles::BuiltInFormatName(604)}), "");  // AVI
  EXPECT_EQ(session_->SourceList().Cell(0, app::colDestination), "clip_(new).avi");
  std::ofstream(folder_ + "out/clip_(new).avi") << "someone else's";
  session_->RefreshDestinations();
  EXPECT_EQ(session_->SourceList().Cell(0, app::colDestination), "clip_(new_1).avi");

  // Another program stores its own choices.
  Settings().WriteInteger("settings", "FormatCode", 602);
  Settings().WriteString("settings", "OutPutDir", other);
  ASSERT_TRUE(session_->Start());
  EXPECT_EQ(session_->SourceList().Cell(0, app::colProgress), "100%");
  EXPECT_EQ(session_->Queue().QueueDestinations()[0], folder_ + "out/clip_(new_1).avi");
  EXPECT_TRUE(testsupport::ReadBack(folder_ + "out/clip_(new_1).avi").opened);
  EXPECT_EQ(session_->SourceList().Cell(0, app::colDestination), "clip_(new_1).avi");
  EXPECT_TRUE(fs::is_empty(other));
}

// With two files at once, the completion actions wait for the end of the
// run, not for the end of the task with the last index; a stopped run has
// none.
TEST_F(SessionTest, CompletionActionsFollowTheEndOfTheRun) {
  session_->AddFiles(
      {Clip("long.mp4", LongClip()), Clip("short.mp4", testsupport::VideoAudioMp4())});
  session_->Queue().SetThreadCount(2);
  view_.ShutDown = true;
  int powerOffs = 0;
  bool allEnded = false;
  session_->Queue().OnPowerOff = [&] {
    ++powerOffs;
    allEnded = !session_->Running();
    for (const app::TTaskResult& result : session_->Queue().Results())
      allEnded = allEnded && result.Outcome == app::TTaskOutcome::Done;
  };
  ASSERT_TRUE(session_->Start());
  EXPECT_EQ(powerOffs, 1);
  EXPECT_TRUE(allEnded);

  view_.Closed = 0;
  view_.StopOnFirstProgress = true;
  session_->SourceList().SetChecked(1, false);
  ASSERT_TRUE(session_->Start());
  EXPECT_EQ(powerOffs, 1);
}

// Pipes, devices and folders are refused without being opened (opening a
// pipe would wait for a writer); the files around them are probed in order
// on the prober's worker.
TEST(FileProber, RefusesWhatIsNoFileAndProbesTheRestInOrder) {
  const std::string folder = testsupport::TempFolder() + "prober/";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string pipe = folder + "pipe.mp4";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::vector<std::string> paths = {testsupport::VideoAudioMp4(), pipe, "/dev/zero", folder,
                                          testsupport::AudioMp3Tagged()};
  app::TFileProber prober;
  std::mutex mutex;
  int told = 0;
  prober.SetOnProbed([&] {
    std::lock_guard lock(mutex);
    ++told;
  });
  prober.Enqueue(paths);
  std::vector<app::TProbedFile> probed;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (probed.size() < paths.size() && std::chrono::steady_clock::now() < deadline) {
    for (app::TProbedFile& file : prober.Take())
      probed.push_back(std::move(file));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(probed.size(), paths.size());
  EXPECT_EQ(prober.Outstanding(), 0);
  for (std::size_t i = 0; i < paths.size(); ++i)
    EXPECT_EQ(probed[i].Path, paths[i]);
  EXPECT_TRUE(probed[0].Opened);
  EXPECT_GT(probed[0].Duration, 1900000);
  EXPECT_EQ(probed[1].Reason, "is a pipe, not a media file");
  EXPECT_EQ(probed[2].Reason, "is a device, not a media file");
  EXPECT_EQ(probed[3].Reason, "is a folder");
  EXPECT_TRUE(probed[4].Opened);
  std::lock_guard lock(mutex);
  EXPECT_EQ(told, static_cast<int>(paths.size()));
}

}  // namespace
