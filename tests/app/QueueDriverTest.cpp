#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/AddFiles.h"
#include "app/QueueDriver.h"
#include "app/SourceList.h"
#include "app/WorkPriority.h"
#include "editors/WaterMark.h"
#include "engine/component/ZAravoZER.h"
#include "media/FFmpegLogger.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "tests/support/MediaFile.h"
#include "tests/support/TestMedia.h"

namespace {

namespace fs = std::filesystem;

// A progress view that records what the driver shows; it starts the run at
// once unless told to stop before (or to do something first).
class TRecordingView : public app::TProgressView {
 public:
  std::function<void(app::TQueueDriver&)> BeforeStart;
  bool StartIt = true;
  bool OpenFolder = false;
  bool ShutDown = false;
  bool StopOnFirstProgress = false;
  std::function<void(app::TQueueDriver&)> OnFirstProgress;
  std::function<void(app::TQueueDriver&, const engine::TTerminateInfo&)> OnTaskEnded;
  std::vector<int> Bars;
  std::vector<app::TProgressLabels> Labels;
  int Closed = 0;

  void ShowRun(app::TQueueDriver& driver) override {
    driver_ = &driver;
    if (BeforeStart) BeforeStart(driver);
    if (!StartIt) return;
    driver.StartRun();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (Closed == 0 && std::chrono::steady_clock::now() < deadline)
      platform::MainThread::processPendingFor(std::chrono::milliseconds(20));
  }
  void CloseRun() override { ++Closed; }
  void SetBarPosition(int percent) override { Bars.push_back(percent); }
  void SetLabels(const app::TProgressLabels& labels) override {
    Labels.push_back(labels);
    if (OnFirstProgress && Labels.size() == 1) OnFirstProgress(*driver_);
    if (StopOnFirstProgress && !stopped_) {
      stopped_ = true;
      driver_->StopRun();
    }
  }
  void TaskEnded(int, const engine::TTerminateInfo& info) override {
    if (OnTaskEnded) OnTaskEnded(*driver_, info);
  }
  bool OpenFolderAfterConversion() const override { return OpenFolder; }
  bool ShutDownAfterConversion() const override { return ShutDown; }

 private:
  app::TQueueDriver* driver_ = nullptr;
  bool stopped_ = false;
};

class QueueDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testsupport::TempFolder() + "queue-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    fs::remove_all(folder_);
    fs::create_directories(folder_ + "out");
    fs::copy_file(platform::programFolder() + "tarvex.ini", folder_ + "tarvex.ini");
    fs::copy_file(platform::programFolder() + "tarvexformat.ini", folder_ + "tarvexformat.ini");
    files_.Settings = profiles::IniFile(folder_ + "tarvex.ini");
    files_.Catalogue = profiles::IniFile(folder_ + "tarvexformat.ini");
    files_.Settings.WriteString("settings", "OutPutDir", folder_ + "out");
    files_.Settings.WriteInteger("settings", "FormatCode", 604);  // AVI, MPEG-4 and MP3
    driver_ = std::make_unique<app::TQueueDriver>(list_, encoder_, files_, prompts_);
    driver_->SetProgressView(&view_);
  }
  void TearDown() override { driver_.reset(); }

  // Copies of the 2 s clip under the given names, added to the list.
  void AddClips(const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (const std::string& name : names) {
      paths.push_back(folder_ + name);
      fs::copy_file(testsupport::VideoAudioMp4(), paths.back());
    }
    app::AddFilesToList(list_, encoder_, files_, prompts_, paths);
    ASSERT_EQ(list_.RowCount(), static_cast<int>(names.size()));
  }

  std::string folder_;
  profiles::TProfileFiles files_;
  profiles::TFixedAnswerPrompts prompts_{true};
  engine::TZAravoZER encoder_;
  app::TSourceList list_;
  TRecordingView view_;
  std::unique_ptr<app::TQueueDriver> driver_;
};

// The stored work priority and the threads' priority it stands for: 0 idle,
// 1 normal, 2 lower, 3 lowest; other values change nothing.
TEST(QueueRules, WorkPriorityMapping) {
  using platform::ThreadPriority;
  EXPECT_EQ(app::ThreadPriorityForSetting(0), ThreadPriority::Idle);
  EXPECT_EQ(app::ThreadPriorityForSetting(1), ThreadPriority::Normal);
  EXPECT_EQ(app::ThreadPriorityForSetting(2), ThreadPriority::Lower);
  EXPECT_EQ(app::ThreadPriorityForSetting(3), ThreadPriority::Lowest);
  EXPECT_EQ(app::ThreadPriorityForSetting(4), std::nullopt);
  EXPECT_EQ(app::ThreadPriorityForSetting(-1), std::nullopt);
  EXPECT_EQ(app::ThreadPriorityForSetting(app::kDefaultWorkPriority), ThreadPriority::Normal);
}

TEST(QueueRules, CustomHookDecision) {
  auto item = [](const std::string& text, const std::string& image) {
    auto rec = std::make_shared<editors::TWmRec>();
    rec->Text = text;
    rec->ImageFile = image;
    return rec;
  };
  struct Case {
    int brightness, contrast, saturation, exposure;
    std::vector<std::shared_ptr<editors::TWmRec>> items;
    bool expected;
  };
  const std::vector<Case> cases = {
      {255, 0, 255, 0, {}, false},
      {255, 0, 255, 1, {}, true},
      {254, 0, 255, 0, {}, true},
      {255, -1, 255, 0, {}, true},
      {255, 0, 0, 0, {}, true},
      {255, 0, 255, 0, {item("mark", "")}, true},
      {255, 0, 255, 0, {item("", "/x.bmp")}, true},
      // Only the first item decides.
      {255, 0, 255, 0, {item("", ""), item("mark", "/x.bmp")}, false},
  };
  for (const Case& c : cases) {
    app::TlvFilesRecord record;
    record.Brightness = c.brightness;
    record.Contrast = c.contrast;
    record.Saturation = c.saturation;
    record.Exposure = c.exposure;
    record.WaterMarks = c.items;
    EXPECT_EQ(app::NeedsCustomHook(record), c.expected)
        << c.brightness << "," << c.contrast << "," << c.saturation << "," << c.exposure
        << " items " << c.items.size();
  }
}

TEST(QueueRules, PercentAndFileLabel) {
  struct Percent {
    std::int64_t current, total;
    int expected;
  };
  for (const Percent& p : std::vector<Percent>{{0, 100, 0},
                                               {50, 100, 50},
                                               {999, 1000, 99},
                                               {1000, 1000, 99},  // 100 only when finished
                                               {1500, 1000, 99},
                                               {5, 0, 0},
                                               {5, -1, 0},
                                               {3000000000LL, 6000000000LL, 50}})
    EXPECT_EQ(app::ProgressPercent(p.current, p.total), p.expected) << p.current << "/" << p.total;

  const std::string fifty = "/media/" + std::string(39, 'x') + ".avi";  // 50 characters
  ASSERT_EQ(fifty.size(), 50u);
  EXPECT_EQ(app::ShortFileLabel(fifty), fifty);
  const std::string fiftyOne = "/media/" + std::string(40, 'x') + ".avi";
  EXPECT_EQ(app::ShortFileLabel(fiftyOne), fiftyOne.substr(0, 44) + "...avi");
}

TEST_F(QueueDriverTest, NoCheckedRowWarnsAndStartsNothing) {
  EXPECT_FALSE(driver_->btnStartClick());
  AddClips({"a.mp4"});
  list_.SetChecked(0, false);
  EXPECT_FALSE(driver_->btnStartClick());
  ASSERT_EQ(prompts_.Messages.size(), 2u);
  EXPECT_EQ(prompts_.Messages[1].Caption, "Warning");
  EXPECT_EQ(prompts_.Messages[1].Text, "Please select a file by clicking the check box!");
  EXPECT_EQ(encoder_.TasksCount(), 0);
  EXPECT_TRUE(driver_->QueueRows().empty());
}

TEST_F(QueueDriverTest, TrimStartZeroIsPassedAndTrimLengthZeroLeavesTheDurationOpen) {
  AddClips({"a.mp4", "b.mp4"});
  list_.Record(1)->TrimStart = 1000000;
  list_.Record(1)->TrimLength = 500000;
  view_.StartIt = false;
  ASSERT_TRUE(driver_->btnStartClick());
  ASSERT_EQ(encoder_.TasksCount(), 2);
  const std::optional<engine::TTaskFiles> first = encoder_.WaitingFiles(0);
  const std::optional<engine::TTaskFiles> second = encoder_.WaitingFiles(1);
  ASSERT_TRUE(first && second) << "queued tasks wait as their files until they start";
  EXPECT_EQ(first->Inputs.at(0).Options->StartTime, 0);
  EXPECT_EQ(first->Outputs.at(0).Options->Duration, media::kNoPtsValue);
  EXPECT_EQ(second->Inputs.at(0).Options->StartTime, 1000000);
  EXPECT_EQ(second->Outputs.at(0).Options->Duration, 500000);
  EXPECT_EQ(driver_->QueueDestinations(),
            (std::vector<std::string>{folder_ + "out/a_(new).avi", folder_ + "out/b_(new).avi"}));
  encoder_.ClearTasks();
}

TEST_F(QueueDriverTest, UncheckedMiddleRowIsSkippedAndKeepsItsCell) {
  AddClips({"a.mp4", "b.mp4", "c.mp4"});
  list_.SetChecked(1, false);
  list_.SetCell(1, app::colProgress, "37%");  // left from an earlier run
  view_.OpenFolder = true;
  view_.ShutDown = true;
  const std::string marker = folder_ + "powered-off";
  const std::string opened = folder_ + "opened";
  const std::string opener = folder_ + "open.sh";
  // Written aside and renamed: the test reads the file as soon as it exists.
  std::ofstream(opener) << "#!/bin/sh\necho \"$1\" > '" << opened << ".part' && mv '" << opened
                        << ".part' '" << opened << "'\n";
  fs::permissions(opener, fs::perms::owner_all);
  setenv("TARVEX_POWEROFF_COMMAND", ("touch '" + marker + "'").c_str(), 1);
  setenv("TARVEX_OPEN_COMMAND", opener.c_str(), 1);

  ASSERT_TRUE(driver_->btnStartClick());
  EXPECT_EQ(driver_->QueueRows(), (std::vector<int>{0, 2}));
  EXPECT_EQ(view_.Closed, 1);
  EXPECT_EQ(list_.Cell(0, app::colProgress), "100%");
  EXPECT_EQ(list_.Cell(1, app::colProgress), "37%");
  EXPECT_EQ(list_.Cell(2, app::colProgress), "100%");
  ASSERT_FALSE(view_.Labels.empty());
  EXPECT_EQ(view_.Labels.back().Progress, "[2/2]");
  EXPECT_EQ(view_.Labels.back().Length, "2 Second");
  EXPECT_EQ(view_.Labels.back().File, app::ShortFileLabel(folder_ + "c.mp4"));
  EXPECT_EQ(view_.Bars.back(), 100);
  EXPECT_EQ(encoder_.TasksCount(), 0) << "the end of the run clears the task list";
  EXPECT_FALSE(driver_->LastPreviewBitmap().empty());
  EXPECT_TRUE(fs::exists(marker)) << "the power-off command ran";
  // The folder is opened in the background.
  for (int i = 0; i < 500 && !fs::exists(opened); ++i)
    platform::MainThread::processPendingFor(std::chrono::milliseconds(10));
  std::ifstream in(opened);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, folder_ + "out");
}

TEST_F(QueueDriverTest, FailedAndVanishedFilesSayWhy) {
  AddClips({"a.mp4", "b.mp4", "gone.mp4"});
  fs::remove(folder_ + "gone.mp4");  // vanishes before Start
  ASSERT_TRUE(driver_->btnStartClick());
  EXPECT_EQ(driver_->QueueRows(), (std::vector<int>{0, 1}));
  EXPECT_EQ(list_.Cell(0, app::colProgress), "100%");
  EXPECT_EQ(list_.Cell(1, app::colProgress), "100%");
  EXPECT_EQ(list_.Cell(2, app::colProgress), "Failed");
  EXPECT_NE(list_.RowAt(2).ErrorText.find("cannot be opened"), std::string::npos)
      << list_.RowAt(2).ErrorText;
  ASSERT_EQ(driver_->Unqueued().size(), 1u);
  EXPECT_EQ(driver_->Unqueued()[0].Row, 2);

  // A task that ends with an error (forced here: the real files convert)
  // marks its row, and the reason stays readable.
  engine::TTerminateInfo failure;
  failure.TaskIndex = 1;
  failure.Exception = true;
  failure.ExceptionMsg = "disk full";
  driver_->EncoderTerminate(&encoder_, failure);
  EXPECT_EQ(list_.Cell(1, app::colProgress), "Failed");
  EXPECT_EQ(list_.RowAt(1).ErrorText, "disk full");

  // A second run leaves the cells of the rows it does not convert.
  list_.SetChecked(1, false);
  list_.SetChecked(2, false);
  ASSERT_TRUE(driver_->btnStartClick());
  EXPECT_EQ(driver_->QueueRows(), (std::vector<int>{0}));
  EXPECT_EQ(list_.Cell(0, app::colProgress), "100%");
  EXPECT_EQ(list_.Cell(1, app::colProgress), "Failed");
  EXPECT_EQ(list_.Cell(2, app::colProgress), "Failed");
  EXPECT_EQ(list_.RowAt(1).ErrorText, "disk full");
}

// A profile that copies the streams converts a plain file; a file with
// picture effects fails with the reason, and the other rows go on.
TEST_F(QueueDriverTest, EffectsCannotGoThroughAProfileThatCopiesTheStreams) {
  files_.Settings.WriteInteger("settings", "FormatCode", 1009);  // MKV, streams copied
  AddClips({"plain.mp4", "bright.mp4"});
  list_.Record(1)->Brightness = 300;
  ASSERT_TRUE(driver_->btnStartClick());
  EXPECT_EQ(driver_->QueueRows(), (std::vector<int>{0}));
  EXPECT_EQ(list_.Cell(0, app::colProgress), "100%") << list_.RowAt(0).ErrorText;
  EXPECT_EQ(list_.Cell(1, app::colProgress), "Failed");
  EXPECT_NE(list_.RowAt(1).ErrorText.find("copies the streams"), std::string::npos)
      << list_.RowAt(1).ErrorText;
  const testsupport::WrittenFile copied = testsupport::ReadBack(folder_ + "out/plain_(new).mkv");
  EXPECT_EQ(copied.format, "matroska,webm");
  EXPECT_EQ(copied.video, AV_CODEC_ID_H264);
  EXPECT_FALSE(fs::exists(folder_ + "out/bright_(new).mkv"));
}

TEST_F(QueueDriverTest, StoppedTaskNeverShowsHundredPercent) {
  testsupport::MediaRecipe recipe;
  recipe.seconds = 30.0;
  const std::string longClip = testsupport::MakeMedia(recipe, "queue-long-30s.mp4");
  app::AddFilesToList(list_, encoder_, files_, prompts_, {longClip});
  ASSERT_EQ(list_.RowCount(), 1);
  encoder_.SetProgressInterval(100);
  view_.StopOnFirstProgress = true;
  ASSERT_TRUE(driver_->btnStartClick());
  EXPECT_EQ(view_.Closed, 1);
  ASSERT_FALSE(view_.Labels.empty());
  EXPECT_EQ(list_.Cell(0, app::colProgress), app::kCancelledCellText);
  EXPECT_FALSE(fs::exists(driver_->QueueDestinations()[0]));
  for (int bar : view_.Bars)
    EXPECT_LT(bar, 100);
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The user's settings file may lack profile 604's section or some of its keys:
// those values come from the shipped settings (here the copy beside the test),
// the user's own values stay in force, and the user's file is not written.
// When the shipped settings lack an encoder too, the file fails and says what
// is missing instead of converting without that stream.
TEST_F(QueueDriverTest, ProfileValuesMissingFromTheUsersFileComeFromTheShippedSettings) {
  const std::string shippedCopy = platform::programFolder() + "tarvex.ini";
  const std::string ownShipped = folder_ + "shipped/tarvex.ini";
  fs::create_directories(folder_ + "shipped");
  struct Case {
    const char* name;
    std::string userSection;  // appended to a file of section "settings" only
    std::string shipped;      // the shipped settings file
    std::string shippedText;  // written to ownShipped when shipped is ownShipped
    AVCodecID video;          // AV_CODEC_ID_NONE: the file fails or has no video
    int width;
    AVCodecID audio;
    std::vector<std::string> failure;  // texts the failure names; empty: it converts
  };
  const std::vector<Case> cases = {
      {"section missing", "", shippedCopy, "", AV_CODEC_ID_MPEG4, 160, AV_CODEC_ID_MP3, {}},
      {"section holds only the frame size",
       "[formatInfo604]\nparaVideoSize=320x240\n",
       shippedCopy,
       "",
       AV_CODEC_ID_MPEG4,
       320,
       AV_CODEC_ID_MP3,
       {}},
      {"the user's empty video encoder stays",
       "[formatInfo604]\nparaVideoEncoder=\n",
       shippedCopy,
       "",
       AV_CODEC_ID_NONE,
       0,
       AV_CODEC_ID_MP3,
       {}},
      {"shipped file lacks the section too",
       "",
       ownShipped,
       "[settings]\nFormatCode=1\n",
       AV_CODEC_ID_NONE,
       0,
       AV_CODEC_ID_NONE,
       {"profile 604 (AVI", "[formatInfo604]", "\"paraVideoEncoder\", \"paraAudioEncoder\"",
        ownShipped}},
      {"shipped section lacks the audio encoder",
       "[formatInfo604]\nparaVideoSize=320x240\n",
       ownShipped,
       "[formatInfo604]\nparaVideoEncoder=mpeg4\n",
       AV_CODEC_ID_NONE,
       0,
       AV_CODEC_ID_NONE,
       {"profile 604", "has no \"paraAudioEncoder\""}},
      {"no shipped file at all",
       "[formatInfo604]\nparaAudioEncoder=libmp3lame\n",
       "",
       "",
       AV_CODEC_ID_NONE,
       0,
       AV_CODEC_ID_NONE,
       {"has no \"paraVideoEncoder\", and no shipped settings file was found"}},
  };
  AddClips({"clip.mp4"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_ + "out");
    fs::create_directories(folder_ + "out");
    const std::string userText =
        "[settings]\nOutPutDir=" + folder_ + "out\nFormatCode=604\n" + c.userSection;
    std::ofstream(folder_ + "tarvex.ini", std::ios::trunc) << userText;
    if (c.shipped == ownShipped) std::ofstream(ownShipped, std::ios::trunc) << c.shippedText;
    files_.ShippedSettings = profiles::IniFile(c.shipped);
    list_.SetCell(0, app::colProgress, "");
    view_.Closed = 0;  // the view waits for the end of this run

    const bool started = driver_->btnStartClick();
    std::vector<std::string> outputs;
    for (const auto& entry : fs::directory_iterator(folder_ + "out"))
      outputs.push_back(entry.path().string());
    EXPECT_EQ(FileText(folder_ + "tarvex.ini"), userText) << "the user's file is not written";

    if (!c.failure.empty()) {
      EXPECT_FALSE(started);
      EXPECT_EQ(list_.Cell(0, app::colProgress), "Failed");
      for (const std::string& text : c.failure)
        EXPECT_NE(list_.RowAt(0).ErrorText.find(text), std::string::npos)
            << text << " in: " << list_.RowAt(0).ErrorText;
      EXPECT_TRUE(outputs.empty()) << "nothing is written for a failed file";
      continue;
    }
    EXPECT_TRUE(started);
    EXPECT_EQ(list_.Cell(0, app::colProgress), "100%") << list_.RowAt(0).ErrorText;
    ASSERT_EQ(outputs.size(), 1u);
    const testsupport::WrittenFile written = testsupport::ReadBack(outputs[0]);
    ASSERT_TRUE(written.opened);
    EXPECT_EQ(written.format, "avi");
    EXPECT_EQ(written.video, c.video);
    EXPECT_EQ(written.videoStreams, c.video == AV_CODEC_ID_NONE ? 0 : 1);
    EXPECT_EQ(written.width, c.width);
    EXPECT_EQ(written.audio, c.audio);
  }
}

// Another program writes a file under the name chosen at Start while the
// run goes on: that file stays byte for byte, the output takes the next free
// name of the rule, and the row names the file that was written.
TEST_F(QueueDriverTest, AFileMadeUnderTheChosenNameDuringTheRunIsNeverReplaced) {
  testsupport::MediaRecipe recipe;
  recipe.seconds = 30.0;
  const std::string longClip = testsupport::MakeMedia(recipe, "queue-long-30s.mp4");
  fs::copy_file(longClip, folder_ + "clip.mp4");
  app::AddFilesToList(list_, encoder_, files_, prompts_, {folder_ + "clip.mp4"});
  ASSERT_EQ(list_.RowCount(), 1);
  encoder_.SetProgressInterval(100);
  const std::string chosen = folder_ + "out/clip_(new).avi";
  const std::string others = "another program's file\n";
  view_.OnFirstProgress = [&](app::TQueueDriver& driver) {
    ASSERT_EQ(driver.QueueDestinations().at(0), chosen);
    std::ofstream(chosen, std::ios::binary) << others;
  };
  ASSERT_TRUE(driver_->btnStartClick());
  ASSERT_FALSE(view_.Labels.empty());
  EXPECT_EQ(list_.Cell(0, app::colProgress), "100%") << list_.RowAt(0).ErrorText;
  EXPECT_TRUE(FileText(chosen) == others) << "the other program's file was replaced";
  const std::string next = folder_ + "out/clip_(new_1).avi";
  EXPECT_EQ(driver_->QueueDestinations().at(0), next);
  EXPECT_EQ(list_.Cell(0, app::colDestination), "clip_(new_1).avi");
  EXPECT_EQ(list_.Record(0)->DestFile, next);
  const testsupport::WrittenFile written = testsupport::ReadBack(next);
  ASSERT_TRUE(written.opened);
  EXPECT_EQ(written.format, "avi");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_ + "out"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"clip_(new).avi", "clip_(new_1).avi"}));
}

// The same while the run is cancelled: the output cut short is removed, the
// other program's file under the chosen name stays.
TEST_F(QueueDriverTest, ACancelledRunRemovesOnlyTheFileItWrote) {
  testsupport::MediaRecipe recipe;
  recipe.seconds = 30.0;
  app::AddFilesToList(list_, encoder_, files_, prompts_,
                      {testsupport::MakeMedia(recipe, "queue-long-30s.mp4")});
  ASSERT_EQ(list_.RowCount(), 1);
  encoder_.SetProgressInterval(100);
  std::string chosen;
  const std::string others = "another program's file\n";
  view_.OnFirstProgress = [&](app::TQueueDriver& driver) {
    chosen = driver.QueueDestinations().at(0);
    std::ofstream(chosen, std::ios::binary) << others;
  };
  view_.StopOnFirstProgress = true;
  ASSERT_TRUE(driver_->btnStartClick());
  EXPECT_EQ(list_.Cell(0, app::colProgress), app::kCancelledCellText);
  ASSERT_EQ(driver_->Results().size(), 1u);
  EXPECT_TRUE(driver_->Results()[0].OutputRemoved);
  ASSERT_FALSE(chosen.empty());
  EXPECT_TRUE(FileText(chosen) == others) << "the other program's file was replaced or removed";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_ + "out"))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{fs::path(chosen).filename().string()});
}

// A run removes the temporary outputs that killed runs left in its output
// folder, and only those: a running process's ones and look-alikes stay.
TEST_F(QueueDriverTest, StartRemovesTemporaryOutputsOfProcessesThatAreGone) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string out = folder_ + "out/";
  const std::string dead = out + ".clip_(new).avi." + std::to_string(child) + "-0.part";
  const std::vector<std::string> kept = {
      out + ".clip_(new).avi." + std::to_string(::getpid()) + "-7.part",
      out + ".clip_(new).avi.part", out + "clip_(new).avi." + std::to_string(child) + "-0.part"};
  std::ofstream(dead) << "cut short";
  for (const std::string& name : kept)
    std::ofstream(name) << "kept";
  AddClips({"clip.mp4"});
  std::vector<std::string> warnings;
  media::TFFLogger& logger = media::FFLogger();
  const bool inMainThread = logger.TriggerEventInMainThread();
  logger.SetTriggerEventInMainThread(false);
  logger.SetOnLog([&](const void*, std::uint32_t, media::TLogLevel level, const std::string& text) {
    if (level <= media::llWarning && text.find(".part") != std::string::npos)
      warnings.push_back(text);
  });
  const bool started = driver_->btnStartClick();
  logger.SetOnLog(nullptr);
  logger.SetTriggerEventInMainThread(inMainThread);
  ASSERT_TRUE(started);
  EXPECT_EQ(list_.Cell(0, app::colProgress), "100%") << list_.RowAt(0).ErrorText;
  EXPECT_FALSE(fs::exists(dead));
  ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
  EXPECT_NE(warnings[0].find(dead), std::string::npos) << warnings[0];
  for (const std::string& name : kept)
    EXPECT_EQ(FileText(name), "kept") << name;
  EXPECT_TRUE(fs::exists(driver_->QueueDestinations().at(0)));
}

}  // namespace

namespace {

// Six files of mixed lengths, the fourth with pictures that cannot be
// decoded: it fails during its conversion, not at Start.
struct TMixedFile {
  const char* Name;
  double Seconds;  // 0: the undecodable file
};
constexpr TMixedFile kMixedFiles[] = {{"long.mp4", 3.0},   {"short.mp4", 1.0}, {"middle.mp4", 2.5},
                                      {"broken.avi", 0.0}, {"brief.mp4", 1.5}, {"last.mp4", 2.0}};

class ThreeAtOnceTest : public QueueDriverTest {
 protected:
  void AddMixedFiles() {
    std::vector<std::string> paths;
    for (const TMixedFile& file : kMixedFiles) {
      paths.push_back(folder_ + file.Name);
      if (file.Seconds == 0.0) {
        fs::copy_file(testsupport::UndecodableVideoAvi(), paths.back());
        continue;
      }
      testsupport::MediaRecipe recipe;
      recipe.seconds = file.Seconds;
      fs::copy_file(testsupport::MakeMedia(recipe, std::string("mixed-") + file.Name),
                    paths.back());
    }
    app::AddFilesToList(list_, encoder_, files_, prompts_, paths);
    ASSERT_EQ(list_.RowCount(), 6);
  }
  // A command that appends a line to `file` each time it runs.
  static std::string Counter(const std::string& file) { return "echo ran >> '" + file + "'"; }
  static int Lines(const std::string& file) {
    std::ifstream in(file);
    int lines = 0;
    for (std::string line; std::getline(in, line);)
      ++lines;
    return lines;
  }
};

// Three tasks at once: the first three start together, each row follows its
// own task, the failed file in the middle stops nothing else, every output is
// whole, and the completion actions run once, after the last task.
TEST_F(ThreeAtOnceTest, SixFilesOfMixedLengthsWithAFailureInTheMiddle) {
  AddMixedFiles();
  const std::string poweredOff = folder_ + "powered-off";
  const std::string opened = folder_ + "opened";
  const std::string opener = folder_ + "open.sh";
  std::ofstream(opener) << "#!/bin/sh\n" << Counter(opened) << "\n";
  fs::permissions(opener, fs::perms::owner_all);
  setenv("TARVEX_POWEROFF_COMMAND", Counter(poweredOff).c_str(), 1);
  setenv("TARVEX_OPEN_COMMAND", opener.c_str(), 1);
  view_.OpenFolder = true;
  view_.ShutDown = true;
  encoder_.SetProgressInterval(100);
  driver_->SetThreadCount(3);

  // What the encoder had started when the run began, and each row's cells
  // as its own task reported.
  std::vector<bool> startedAtOnce;
  std::map<int, std::vector<std::string>> cells;
  int runEnds = 0;
  driver_->OnRunEnded = [&] { ++runEnds; };
  view_.BeforeStart = [&](app::TQueueDriver& driver) {
    encoder_.OnProgress = [&, inner = encoder_.OnProgress](engine::TZAravoZER* sender,
                                                           engine::PProgressInfo info) {
      inner(sender, info);
      const int row = driver.QueueRows().at(static_cast<std::size_t>(info->TaskIndex));
      cells[row].push_back(list_.Cell(row, app::colProgress));
      if (startedAtOnce.empty())
        for (int task = 0; task < encoder_.TasksCount(); ++task)
          startedAtOnce.push_back(encoder_.Task(task) && encoder_.Task(task)->Started);
    };
  };
  ASSERT_TRUE(driver_->btnStartClick());
  unsetenv("TARVEX_OPEN_COMMAND");

  EXPECT_EQ(view_.Closed, 1);
  EXPECT_EQ(runEnds, 1);
  EXPECT_EQ(driver_->QueueRows(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(startedAtOnce, (std::vector<bool>{true, true, true, false, false, false}))
      << "three tasks start together, the others wait for a place";
  for (int row = 0; row < 6; ++row) {
    const bool broken = kMixedFiles[row].Seconds == 0.0;
    SCOPED_TRACE(kMixedFiles[row].Name);
    EXPECT_EQ(list_.Cell(row, app::colProgress), broken ? "Failed" : "100%");
    EXPECT_EQ(list_.RowAt(row).ErrorText.empty(), !broken) << list_.RowAt(row).ErrorText;
    EXPECT_EQ(driver_->Results()[static_cast<std::size_t>(row)].Outcome,
              broken ? app::TTaskOutcome::Failed : app::TTaskOutcome::Done);
    // The row's cell only went up while its task ran.
    int last = -1;
    for (const std::string& cell : cells[row]) {
      ASSERT_FALSE(cell.empty());
      const int percent = std::stoi(cell);
      EXPECT_GE(percent, last) << cell;
      last = percent;
    }
    const std::string& output = driver_->QueueDestinations()[static_cast<std::size_t>(row)];
    if (broken) {
      EXPECT_FALSE(fs::exists(output)) << output;
      continue;
    }
    const testsupport::WrittenFile written = testsupport::ReadBack(output);
    ASSERT_TRUE(written.opened) << output;
    EXPECT_EQ(written.format, "avi");
    EXPECT_EQ(written.video, AV_CODEC_ID_MPEG4);
    EXPECT_EQ(written.audio, AV_CODEC_ID_MP3);
    EXPECT_NEAR(written.duration, kMixedFiles[row].Seconds, 0.15) << output;
  }
  EXPECT_FALSE(driver_->AllConverted());
  EXPECT_EQ(Lines(poweredOff), 1) << "the power-off command runs once";
  // The folder is opened in the background.
  for (int i = 0; i < 500 && Lines(opened) == 0; ++i)
    platform::MainThread::processPendingFor(std::chrono::milliseconds(10));
  platform::MainThread::processPendingFor(std::chrono::milliseconds(200));
  EXPECT_EQ(Lines(opened), 1) << "the output folder is opened once";
}

// Cancel while three tasks run: the outputs of the files that finished stay
// whole, the unfinished ones are removed, nothing else is in the folder, and
// no completion action runs.
TEST_F(ThreeAtOnceTest, CancelDuringTheRunRemovesOnlyTheUnfinishedOutputs) {
  AddMixedFiles();
  // Long enough that the run is still going when the short file is done.
  testsupport::MediaRecipe recipe;
  recipe.seconds = 30.0;
  const std::string longClip = testsupport::MakeMedia(recipe, "queue-long-30s.mp4");
  fs::copy_file(longClip, folder_ + "long.mp4", fs::copy_options::overwrite_existing);
  fs::copy_file(longClip, folder_ + "middle.mp4", fs::copy_options::overwrite_existing);
  const std::string poweredOff = folder_ + "powered-off";
  setenv("TARVEX_POWEROFF_COMMAND", Counter(poweredOff).c_str(), 1);
  view_.ShutDown = true;
  encoder_.SetProgressInterval(100);
  driver_->SetThreadCount(3);
  // Stop once the short second file has ended, while the two long ones run.
  view_.OnTaskEnded = [](app::TQueueDriver& driver, const engine::TTerminateInfo& info) {
    if (info.TaskIndex == 1) driver.StopRun();
  };
  ASSERT_TRUE(driver_->btnStartClick());

  EXPECT_EQ(view_.Closed, 1);
  EXPECT_TRUE(driver_->StopRequested());
  std::vector<std::string> kept;
  for (int row = 0; row < 6; ++row) {
    SCOPED_TRACE(kMixedFiles[row].Name);
    const app::TTaskResult& result = driver_->Results()[static_cast<std::size_t>(row)];
    const std::string& output = driver_->QueueDestinations()[static_cast<std::size_t>(row)];
    if (result.Outcome == app::TTaskOutcome::Done) {
      const testsupport::WrittenFile written = testsupport::ReadBack(output);
      ASSERT_TRUE(written.opened) << output;
      EXPECT_NEAR(written.duration, kMixedFiles[row].Seconds, 0.15) << output;
      EXPECT_EQ(list_.Cell(row, app::colProgress), "100%");
      kept.push_back(fs::path(output).filename().string());
    } else {
      EXPECT_FALSE(fs::exists(output)) << output;
      EXPECT_NE(list_.Cell(row, app::colProgress), "100%");
    }
  }
  // The short file finished; the two 30 s files were cut short by the stop.
  EXPECT_EQ(driver_->Results()[1].Outcome, app::TTaskOutcome::Done);
  EXPECT_EQ(driver_->Results()[0].Outcome, app::TTaskOutcome::Cancelled);
  EXPECT_EQ(driver_->Results()[2].Outcome, app::TTaskOutcome::Cancelled);
  EXPECT_TRUE(driver_->Results()[0].OutputRemoved);
  EXPECT_TRUE(driver_->Results()[2].OutputRemoved);
  EXPECT_EQ(list_.Cell(0, app::colProgress), app::kCancelledCellText);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(testsupport::FolderNames(folder_ + "out"), kept);
  EXPECT_EQ(Lines(poweredOff), 0) << "a cancelled run powers nothing off";
  EXPECT_FALSE(driver_->AllConverted());
}

}  // namespace
