// The list kept in the settings folder between two runs of the program:
// every field of every job record survives a write and a read; rows whose
// source is gone or changed come back and say so; a folder that cannot be
// written is told once and the program goes on; a damaged file is put aside
// whole and the program starts empty; a second program does not overwrite
// the first one's list; a run killed with SIGKILL is offered for resuming and
// converts exactly the files it had left.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/KeptList.h"
#include "app/ListFile.h"
#include "app/Session.h"
#include "editors/WaterMark.h"
#include "platform/MainThread.h"
#include "profiles/GlobalObject.h"
#include "tests/support/MediaFile.h"
#include "tests/support/TestMedia.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

editors::TWmRec OddItem(int seed) {
  editors::TWmRec item;
  item.Text = "line with \\ back\\nslash, tab\t and\nbreak " + std::to_string(seed);
  item.Font.Name = "Noto Sans CJK 日本";
  item.Font.Size = 7 + seed;
  item.Font.Bold = true;
  item.Font.Italic = seed % 2 == 0;
  item.Font.Underline = true;
  item.Font.StrikeOut = seed % 2 == 1;
  item.Font.Color = 0xA1B2C3u + static_cast<std::uint32_t>(seed);
  item.TextLeft = -3;
  item.TextTop = 11 + seed;
  item.TextWidth = 301;
  item.TextHeight = 47;
  item.TextOpacity = 17;
  item.BackColor = 0x00FF7Fu;
  item.BackOn = true;
  item.ImageFile = "/pictures/logo " + std::to_string(seed) + ".bmp";
  item.ImageLeft = 5;
  item.ImageTop = -9;
  item.ImageWidth = 64;
  item.ImageHeight = 48;
  item.ImageOpacity = 200;
  item.Kind = seed % 2 == 0 ? editors::kWmText : editors::kWmImage;
  item.StartSecond = seed;
  item.EndSecond = INT32_MAX - seed;
  return item;
}

void ExpectSameItem(const editors::TWmRec& a, const editors::TWmRec& b) {
  EXPECT_EQ(a.Text, b.Text);
  EXPECT_EQ(a.Font.Name, b.Font.Name);
  EXPECT_EQ(a.Font.Size, b.Font.Size);
  EXPECT_EQ(a.Font.Bold, b.Font.Bold);
  EXPECT_EQ(a.Font.Italic, b.Font.Italic);
  EXPECT_EQ(a.Font.Underline, b.Font.Underline);
  EXPECT_EQ(a.Font.StrikeOut, b.Font.StrikeOut);
  EXPECT_EQ(a.Font.Color, b.Font.Color);
  EXPECT_EQ(a.TextLeft, b.TextLeft);
  EXPECT_EQ(a.TextTop, b.TextTop);
  EXPECT_EQ(a.TextWidth, b.TextWidth);
  EXPECT_EQ(a.TextHeight, b.TextHeight);
  EXPECT_EQ(a.TextOpacity, b.TextOpacity);
  EXPECT_EQ(a.BackColor, b.BackColor);
  EXPECT_EQ(a.BackOn, b.BackOn);
  EXPECT_EQ(a.ImageFile, b.ImageFile);
  EXPECT_EQ(a.ImageLeft, b.ImageLeft);
  EXPECT_EQ(a.ImageTop, b.ImageTop);
  EXPECT_EQ(a.ImageWidth, b.ImageWidth);
  EXPECT_EQ(a.ImageHeight, b.ImageHeight);
  EXPECT_EQ(a.ImageOpacity, b.ImageOpacity);
  EXPECT_EQ(a.Kind, b.Kind);
  EXPECT_EQ(a.StartSecond, b.StartSecond);
  EXPECT_EQ(a.EndSecond, b.EndSecond);
}

void ExpectSameRecord(const app::TlvFilesRecord& a, const app::TlvFilesRecord& b) {
  EXPECT_EQ(a.SourceFile, b.SourceFile);
  EXPECT_EQ(a.DestFile, b.DestFile);
  EXPECT_EQ(a.SourceLength, b.SourceLength);
  EXPECT_EQ(a.TrimStart, b.TrimStart);
  EXPECT_EQ(a.TrimLength, b.TrimLength);
  EXPECT_EQ(a.ZoomMode, b.ZoomMode);
  EXPECT_EQ(a.CropTop, b.CropTop);
  EXPECT_EQ(a.CropLeft, b.CropLeft);
  EXPECT_EQ(a.CropBottom, b.CropBottom);
  EXPECT_EQ(a.CropRight, b.CropRight);
  EXPECT_EQ(a.ViewCropTop, b.ViewCropTop);
  EXPECT_EQ(a.ViewCropLeft, b.ViewCropLeft);
  EXPECT_EQ(a.ViewCropBottom, b.ViewCropBottom);
  EXPECT_EQ(a.ViewCropRight, b.ViewCropRight);
  EXPECT_EQ(a.Brightness, b.Brightness);
  EXPECT_EQ(a.Contrast, b.Contrast);
  EXPECT_EQ(a.Saturation, b.Saturation);
  EXPECT_EQ(a.Exposure, b.Exposure);
  EXPECT_EQ(a.ProcessText, b.ProcessText);
  EXPECT_EQ(a.ProcessImage, b.ProcessImage);
  ASSERT_EQ(a.WaterMarks.size(), b.WaterMarks.size());
  for (std::size_t i = 0; i < a.WaterMarks.size(); ++i)
    ExpectSameItem(*a.WaterMarks[i], *b.WaterMarks[i]);
}

// A progress view that starts the run at once and follows it to its end.
class TFollowingView : public app::TProgressView {
 public:
  int Closed = 0;
  void ShowRun(app::TQueueDriver& driver) override {
    Closed = 0;
    driver.StartRun();
    while (Closed == 0)
      platform::MainThread::processPendingFor(std::chrono::milliseconds(20));
  }
  void CloseRun() override { ++Closed; }
  void SetBarPosition(int) override {}
  void SetLabels(const app::TProgressLabels&) override {}
  bool OpenFolderAfterConversion() const override { return false; }
  bool ShutDownAfterConversion() const override { return false; }
};

class KeptListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testsupport::FreshFolderWithShippedSettings(
        std::string("kept-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    UseConfig(folder_ + "config");
  }

  void UseConfig(const std::string& config) {
    profiles::GlobalObject().UseConfigFolder(config);
    profiles::IniFile settings(config + "/tarvex.ini");
    settings.WriteString("settings", "OutPutDir", folder_ + "out");
    settings.WriteInteger("settings", "FormatCode", 604);  // AVI, MPEG-4 and MP3
  }

  std::unique_ptr<app::TSession> NewSession(profiles::TFixedAnswerPrompts& prompts) {
    auto session = std::make_unique<app::TSession>(prompts);
    session->LoadChoices();
    session->Queue().SetProgressView(&view_);
    return session;
  }

  std::string Clip(const std::string& name) {
    fs::copy_file(testsupport::VideoAudioMp4(), folder_ + name,
                  fs::copy_options::overwrite_existing);
    return folder_ + name;
  }

  std::string ListPath() const { return folder_ + "config/" + app::kListFileName; }

  std::string folder_;
  TFollowingView view_;
};

// Every field of every record, odd texts and the ends of each number's range
// included, comes back from the file as it was written.
TEST_F(KeptListTest, EveryFieldOfEveryRecordSurvivesAWriteAndARead) {
  struct Case {
    const char* name;
    app::TlvFilesRecord record;
  };
  std::vector<Case> cases;
  {
    app::TlvFilesRecord r;
    r.SourceFile = "/videos/as added.mp4";
    cases.push_back({"as added", r});
  }
  {
    app::TlvFilesRecord r;
    r.SourceFile = folder_ + "a file with spaces, ü and \\ in it.mp4";
    r.DestFile = "/out/a_(new).avi";
    r.SourceLength = INT32_MAX;
    r.TrimStart = INT64_MAX;
    r.TrimLength = INT64_MIN;
    r.ZoomMode = "pan";
    r.CropTop = 2;
    r.CropLeft = 4;
    r.CropBottom = 6;
    r.CropRight = 8;
    r.ViewCropTop = 1;
    r.ViewCropLeft = 3;
    r.ViewCropBottom = 5;
    r.ViewCropRight = INT32_MIN;
    r.Brightness = 0;
    r.Contrast = -255;
    r.Saturation = 510;
    r.Exposure = 9;
    r.ProcessText = true;
    r.ProcessImage = true;
    cases.push_back({"every field set", r});
  }
  {
    app::TlvFilesRecord r;
    r.SourceFile = "line\nbreak\r\nin a name";
    r.ZoomMode = "";
    for (int seed = 0; seed < 3; ++seed)
      r.WaterMarks.push_back(std::make_shared<editors::TWmRec>(OddItem(seed)));
    cases.push_back({"three watermark items", r});
  }
  {
    app::TlvFilesRecord r;
    r.SourceFile = "/videos/one item.mp4";
    r.WaterMarks.push_back(std::make_shared<editors::TWmRec>());
    cases.push_back({"an item as made", r});
  }

  app::TSourceList list;
  for (const Case& c : cases) {
    const int row = list.AppendRow(c.record.SourceFile, "12", "7", "x_(new).avi",
                                   std::make_unique<app::TlvFilesRecord>(c.record));
    list.SetChecked(row, row % 2 == 0);
    list.SetCell(row, app::colProgress, row == 1 ? "100%" : "");
    list.SetErrorText(row, row == 2 ? "disk full\nand more" : "");
  }
  std::string error;
  ASSERT_TRUE(app::SaveListFile(ListPath(), app::CaptureList(list, nullptr), error)) << error;
  // The file names the values in plain text.
  const std::string text = ReadAll(ListPath());
  EXPECT_NE(text.find("\nTrimStart 9223372036854775807\n"), std::string::npos);
  EXPECT_NE(text.find("\nZoomMode pan\n"), std::string::npos);

  const app::TListLoad load = app::LoadListFile(ListPath());
  EXPECT_EQ(load.Notice, "");
  ASSERT_EQ(load.Contents.Rows.size(), cases.size());
  EXPECT_FALSE(load.Contents.RunOpen);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const app::TListedRow& row = load.Contents.Rows[i];
    EXPECT_EQ(row.Caption, cases[i].record.SourceFile);
    EXPECT_EQ(row.Checked, i % 2 == 0);
    EXPECT_EQ(row.Cells[app::colLength], "12");
    EXPECT_EQ(row.Cells[app::colTrimmedLength], "7");
    EXPECT_EQ(row.Cells[app::colDestination], "x_(new).avi");
    EXPECT_EQ(row.Cells[app::colProgress], i == 1 ? "100%" : "");
    EXPECT_EQ(row.ErrorText, i == 2 ? "disk full\nand more" : "");
    ExpectSameRecord(row.Record, cases[i].record);
  }
}

// The session writes the list row by row: the file holds the text of the
// whole list, also for a list many times longer than what the writer gathers
// before each write, and reads back row for row.
TEST_F(KeptListTest, AListWrittenRowByRowIsTheWholeListsText) {
  app::TSourceList list;
  for (int i = 0; i < 400; ++i) {
    app::TlvFilesRecord record;
    record.SourceFile = folder_ + "clip " + std::to_string(i) + ".mp4";
    record.DestFile = folder_ + "out/clip " + std::to_string(i) + "_(new).avi";
    record.TrimStart = i * 1000000LL;
    if (i % 3 == 0) record.WaterMarks.push_back(std::make_shared<editors::TWmRec>(OddItem(i)));
    const int row = list.AppendRow(record.SourceFile, std::to_string(i), "7",
                                   "clip " + std::to_string(i) + "_(new).avi",
                                   std::make_unique<app::TlvFilesRecord>(record));
    list.SetChecked(row, i % 2 == 0);
    list.SetCell(row, app::colProgress, i % 5 == 0 ? "100%" : "");
    list.SetErrorText(row, i % 7 == 0 ? "failed\nfor a reason " + std::to_string(i) : "");
  }
  std::string error;
  ASSERT_TRUE(app::SaveKeptList(ListPath(), list, nullptr, error)) << error;
  const std::string text = ReadAll(ListPath());
  EXPECT_GT(text.size(), 256u * 1024u);
  EXPECT_EQ(text, app::FormatListFile(app::CaptureList(list, nullptr)));
  const app::TListLoad load = app::LoadListFile(ListPath());
  EXPECT_EQ(load.Notice, "");
  ASSERT_EQ(load.Contents.Rows.size(), 400u);
  for (int i : {0, 133, 399}) {
    const app::TListedRow& row = load.Contents.Rows[static_cast<std::size_t>(i)];
    EXPECT_EQ(row.Caption, list.Caption(i));
    EXPECT_EQ(row.Cells[app::colLength], std::to_string(i));
    EXPECT_EQ(row.ErrorText, list.RowAt(i).ErrorText);
    ExpectSameRecord(row.Record, *list.Record(i));
  }
}

// The session keeps the list at every change and brings it back at the next
// start: check marks, cells, a record's edits; a source that is gone comes
// back marked as missing, one that changed says so.
TEST_F(KeptListTest, TheSessionKeepsTheListAndRestoresItWithMissingAndChangedSources) {
  profiles::TFixedAnswerPrompts prompts(true);
  std::string destination;
  {
    auto session = NewSession(prompts);
    const app::TSession::TKeptListStart start = session->KeepList();
    EXPECT_EQ(start.Restored.Rows, 0);
    EXPECT_FALSE(start.ReadOnly);
    session->AddFiles({Clip("a.mp4"), Clip("b.mp4"), Clip("c.mp4")});
    ASSERT_EQ(session->SourceList().RowCount(), 3);
    session->SourceList().SetChecked(1, false);
    session->SourceList().Record(2)->TrimStart = 500000;
    session->SourceList().Record(2)->Brightness = 100;
    session->SaveList();  // what an editor's OK does
    destination = session->SourceList().Cell(2, app::colDestination);
    session->SourceList().Select(0);
    session->RemoveSelected();  // a.mp4 goes
  }
  // Killed or closed: the file already holds every change (no save at exit
  // is needed).
  fs::remove(folder_ + "b.mp4");
  WriteAll(folder_ + "c.mp4", ReadAll(folder_ + "c.mp4") + "more bytes");
  auto session = NewSession(prompts);
  const app::TSession::TKeptListStart start = session->KeepList();
  EXPECT_TRUE(prompts.Messages.empty());
  EXPECT_TRUE(prompts.Questions.empty());
  const app::TSourceList& list = session->SourceList();
  ASSERT_EQ(list.RowCount(), 2);
  EXPECT_EQ(list.Caption(0), folder_ + "b.mp4");
  EXPECT_EQ(list.Caption(1), folder_ + "c.mp4");
  EXPECT_FALSE(list.Checked(0));
  EXPECT_TRUE(list.Checked(1));
  EXPECT_EQ(start.Restored.Missing, std::vector<int>{0});
  EXPECT_EQ(list.Cell(0, app::colProgress), app::kMissingCellText);
  EXPECT_NE(list.RowAt(0).ErrorText.find("is gone"), std::string::npos);
  EXPECT_EQ(start.Restored.Changed, std::vector<int>{1});
  EXPECT_EQ(list.Cell(1, app::colProgress), app::kChangedCellText);
  EXPECT_EQ(list.Record(1)->TrimStart, 500000);
  EXPECT_EQ(list.Record(1)->Brightness, 100);
  EXPECT_EQ(list.Cell(1, app::colLength), "2");
  EXPECT_EQ(list.Cell(1, app::colDestination), destination);
  EXPECT_NE(destination, "");
}

// A settings folder that cannot be written: one message naming the file and
// the reason, the list works on, and the next change after the folder came
// back is kept.
TEST_F(KeptListTest, ASettingsFolderThatCannotBeWrittenIsToldOnceAndTheProgramGoesOn) {
  // A folder below a plain file cannot be made or written, whoever asks.
  WriteAll(folder_ + "blocked", "a file");
  const std::string config = folder_ + "blocked/config";
  UseConfig(config);
  profiles::TFixedAnswerPrompts prompts(true);
  auto session = NewSession(prompts);
  session->KeepList();
  session->AddFiles({Clip("a.mp4"), Clip("b.mp4")});
  EXPECT_EQ(session->SourceList().RowCount(), 2);
  ASSERT_EQ(prompts.Messages.size(), 1u);
  const std::string& text = prompts.Messages[0].Text;
  EXPECT_NE(text.find(config + "/" + app::kListFileName), std::string::npos) << text;
  EXPECT_NE(text.find("Not a directory"), std::string::npos) << text;
  // The folder comes back: the next change is kept.
  fs::remove(folder_ + "blocked");
  fs::create_directories(config);
  session->SourceList().SetChecked(0, false);
  EXPECT_EQ(prompts.Messages.size(), 1u);
  const app::TListLoad load = app::LoadListFile(config + "/" + app::kListFileName);
  ASSERT_EQ(load.Contents.Rows.size(), 2u);
  EXPECT_FALSE(load.Contents.Rows[0].Checked);
}

// A list file that cannot be read: the program starts with an empty list,
// the file is kept whole under a new name and the message says what was
// wrong and where the file went.
TEST_F(KeptListTest, ADamagedListIsPutAsideAndTheProgramStartsEmpty) {
  app::TSourceList list;
  app::TlvFilesRecord record;
  record.SourceFile = Clip("a.mp4");
  list.AppendRow(record.SourceFile, "2", "2", "a_(new).avi",
                 std::make_unique<app::TlvFilesRecord>(record));
  const std::string good = app::FormatListFile(app::CaptureList(list, nullptr));
  std::string noise(50u * 1024u * 1024u, '\0');
  std::mt19937 random(7);
  for (char& c : noise)
    c = static_cast<char>(random());
  std::string newer = good;
  newer.replace(newer.find(" 1\n"), 3, " 2\n");
  std::string badNumber = good;
  badNumber.replace(badNumber.find("CropTop 0"), 9, "CropTop x");

  struct Case {
    const char* name;
    std::string contents;
    const char* named;  // a part of the message
  };
  const std::vector<Case> cases = {
      {"truncated", good.substr(0, good.size() / 2), "cut short"},
      {"newer version", newer, "newer version"},
      {"50 MB of noise", noise, "no list of files"},
      {"empty", "", "empty"},
      {"a number that is none", badNumber, "CropTop"},
      {"rows miscounted", good.substr(0, good.rfind("end 1")) + "end 2\n", "names 2 rows"},
      {"a stray line", good + "more\n", "after the end"},
      {"a row without its file", "Tarvex source list 1\nrow\nchecked 1\nend row\nend 1\n",
       "names no file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_ + "config/aside");
    for (const auto& entry : fs::directory_iterator(folder_ + "config"))
      if (entry.path().filename().string().rfind("sourcelist", 0) == 0) fs::remove(entry.path());
    WriteAll(ListPath(), c.contents);
    profiles::TFixedAnswerPrompts prompts(true);
    auto session = NewSession(prompts);
    session->KeepList();
    EXPECT_TRUE(session->SourceList().Empty());
    ASSERT_EQ(prompts.Messages.size(), 1u);
    const std::string& text = prompts.Messages[0].Text;
    EXPECT_NE(text.find(c.named), std::string::npos) << text;
    const std::string aside = ListPath() + ".damaged-1";
    EXPECT_NE(text.find(aside), std::string::npos) << text;
    EXPECT_TRUE(ReadAll(aside) == c.contents);
    // The new list is a good, empty one.
    const app::TListLoad load = app::LoadListFile(ListPath());
    EXPECT_EQ(load.Notice, "");
    EXPECT_TRUE(load.Contents.Rows.empty());
  }
}

// Two programs at once: the second says so, shows the first one's list and
// never writes it.
TEST_F(KeptListTest, ASecondProgramDoesNotOverwriteTheFirstOnesList) {
  profiles::TFixedAnswerPrompts firstPrompts(true);
  auto first = NewSession(firstPrompts);
  first->KeepList();
  first->AddFiles({Clip("a.mp4")});
  const std::string kept = ReadAll(ListPath());

  profiles::TFixedAnswerPrompts secondPrompts(true);
  auto second = NewSession(secondPrompts);
  const app::TSession::TKeptListStart start = second->KeepList();
  EXPECT_TRUE(start.ReadOnly);
  ASSERT_EQ(secondPrompts.Messages.size(), 1u);
  EXPECT_NE(secondPrompts.Messages[0].Text.find("Another Tarvex is running"), std::string::npos);
  ASSERT_EQ(second->SourceList().RowCount(), 1);
  second->AddFiles({Clip("b.mp4")});
  second->ClearList();
  EXPECT_EQ(ReadAll(ListPath()), kept);

  // The first one goes on keeping it; once it has gone, the next program
  // keeps the list again.
  first->AddFiles({Clip("c.mp4")});
  EXPECT_EQ(app::LoadListFile(ListPath()).Contents.Rows.size(), 2u);
  second.reset();
  first.reset();
  profiles::TFixedAnswerPrompts thirdPrompts(true);
  auto third = NewSession(thirdPrompts);
  EXPECT_FALSE(third->KeepList().ReadOnly);
  EXPECT_EQ(third->SourceList().RowCount(), 2);
}

// A run killed with SIGKILL after its first file: the next start offers to
// resume; Yes converts exactly the files left and keeps the first output;
// No leaves the list as it was with nothing to resume.
TEST_F(KeptListTest, ARunKilledMidwayIsOfferedAndResumesTheFilesLeft) {
  testsupport::MediaRecipe recipe;
  recipe.seconds = 8.0;
  const std::string longClip = testsupport::MakeMedia(recipe, "kept-8s.mp4");
  std::vector<std::string> files;
  for (const char* name : {"one.mp4", "two.mp4", "three.mp4"}) {
    fs::copy_file(longClip, folder_ + name, fs::copy_options::overwrite_existing);
    files.push_back(folder_ + name);
  }
  std::vector<std::string> args = {KILLED_RUN, folder_ + "config"};
  args.insert(args.end(), files.begin(), files.end());
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, KILLED_RUN, nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
  ASSERT_EQ(WTERMSIG(status), SIGKILL);

  // The first output is there; keep a copy of the settings folder for No.
  const std::string firstOutput = folder_ + "out/one_(new).avi";
  ASSERT_TRUE(testsupport::ReadBack(firstOutput).opened);
  const auto firstTime = fs::last_write_time(firstOutput);
  fs::copy(folder_ + "config", folder_ + "config-no", fs::copy_options::recursive);

  {
    SCOPED_TRACE("No");
    UseConfig(folder_ + "config-no");
    profiles::TFixedAnswerPrompts prompts(false);
    auto session = NewSession(prompts);
    const app::TSession::TKeptListStart start = session->KeepList();
    ASSERT_EQ(prompts.Questions.size(), 1u);
    EXPECT_FALSE(start.Resume);
    EXPECT_EQ(session->SourceList().CheckedCount(), 3);
    EXPECT_EQ(session->SourceList().Cell(0, app::colProgress), "100%");
    EXPECT_EQ(session->SourceList().Cell(1, app::colProgress), "");
    EXPECT_FALSE(app::LoadListFile(folder_ + "config-no/" + app::kListFileName).Contents.RunOpen);
  }

  UseConfig(folder_ + "config");
  profiles::TFixedAnswerPrompts prompts(true);
  auto session = NewSession(prompts);
  const app::TSession::TKeptListStart start = session->KeepList();
  ASSERT_EQ(prompts.Questions.size(), 1u);
  EXPECT_NE(prompts.Questions[0].Text.find("1 file was converted and kept; 2 files are left"),
            std::string::npos)
      << prompts.Questions[0].Text;
  ASSERT_TRUE(start.Resume);
  EXPECT_EQ(start.Restored.Done, std::vector<int>{0});
  EXPECT_EQ(start.Restored.Left, (std::vector<int>{1, 2}));
  const app::TSourceList& list = session->SourceList();
  EXPECT_FALSE(list.Checked(0));
  EXPECT_EQ(list.Cell(0, app::colProgress), "100%");
  EXPECT_EQ(list.Cell(0, app::colDestination), "one_(new).avi");
  ASSERT_TRUE(session->Start());
  EXPECT_EQ(session->Queue().QueueRows(), (std::vector<int>{1, 2}));
  // Exactly the files left were converted; the first output is untouched and
  // no file cut short is left.
  EXPECT_EQ(testsupport::FolderNames(folder_ + "out"),
            (std::vector<std::string>{"one_(new).avi", "three_(new).avi", "two_(new).avi"}));
  EXPECT_EQ(fs::last_write_time(firstOutput), firstTime);
  for (const char* name : {"two_(new).avi", "three_(new).avi"}) {
    const testsupport::WrittenFile written = testsupport::ReadBack(folder_ + "out/" + name);
    EXPECT_TRUE(written.opened) << name;
    EXPECT_NEAR(written.duration, 8.0, 0.5) << name;
  }
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(list.Cell(row, app::colProgress), "100%");
  EXPECT_FALSE(app::LoadListFile(ListPath()).Contents.RunOpen);
}

}  // namespace
