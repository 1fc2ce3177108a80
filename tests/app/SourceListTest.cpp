/*
 * Tests the source list and the functions that fill it: destination names that take the first free
 * suffix, the output folder falling back to a default with a warning, adding files with a reason
 * for each one skipped, and removal with its selection and callbacks. Each test works in its own
 * folder that holds a settings file and a format catalogue, with an output folder inside it.
 * AddFilesToList takes the fixture's list, encoder, profile files and prompts together. The
 * prompts answer true and record every message, so a test can check that no warning was given.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/AddFiles.h"
#include "app/DestinationName.h"
#include "app/SourceList.h"
#include "engine/component/ZAravoZER.h"
#include "profiles/ProfileList.h"
#include "tests/support/TestMedia.h"

namespace {

namespace fs = std::filesystem;

// A settings file and a catalogue in a fresh folder, the output folder beside them.
class SourceListTest : public ::testing::Test {
 protected:
  // Runs before every test, so each test starts from the same files and settings.
  void SetUp() override {
    // The folder is named after the current test, so no two tests share files.
    folder_ = testsupport::TempFolder() +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    // Wiping the folder first removes files an earlier run touched there; those would otherwise
    // change which suffix counts as free.
    fs::remove_all(folder_);
    fs::create_directories(folder_ + "out");
    files_.Settings = profiles::IniFile(folder_ + "tarvex.ini");
    files_.Catalogue = profiles::IniFile(folder_ + "tarvexformat.ini");
    files_.Settings.WriteString("settings", "OutPutDir", folder_ + "out");
    // FormatCode 204 selects the formatInfo204 sections written below. The catalogue gives that
    // format the extension avi, which is why a new row's destination ends in ".avi". The settings
    // give the zoom mode "full", which each new record takes.
    files_.Settings.WriteInteger("settings", "FormatCode", 204);
    files_.Catalogue.WriteString("formatInfo204", "FileExt", "avi");
    files_.Settings.WriteString("formatInfo204", "parazoom", "full");
  }

  // The caption of every row, from the first row to the last.
  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    for (int i = 0; i < list_.RowCount(); ++i)
      captions.push_back(list_.Caption(i));
    return captions;
  }

  // Adds the paths through the same call the program uses, with the fixture's list, encoder,
  // settings and prompts.
  app::TAddFilesResult Add(const std::vector<std::string>& paths) {
    return app::AddFilesToList(list_, encoder_, files_, prompts_, paths);
  }

  std::string folder_;
  profiles::TProfileFiles files_;
  // Prompts that answer true and keep every message they are given.
  profiles::TFixedAnswerPrompts prompts_{true};
  engine::TZAravoZER encoder_;
  app::TSourceList list_;
};

// A one-byte file whose only purpose is to make its name count as taken.
void Touch(const std::string& path) {
  std::ofstream(path) << "x";
}

// With clip_(new).mp4 and clip_(new_1).mp4 already in the output folder, the first case gets
// _(new_2). A taken name blocks only its own extension: the ".avi" case still gets plain _(new).
// Only the last dotted part of the source name is dropped, and the extension argument goes after
// the suffix, so my.movie.mkv becomes my.movie_(new)_ipod.mp4. Reserved names count as taken even
// when the source folder and extension differ: in the fifth case, new and new_1 are on disk, new_2
// is reserved, and the result is new_3.
TEST_F(SourceListTest, DestinationNamesTakeTheFirstFreeSuffix) {
  const std::string out = folder_ + "out/";
  Touch(out + "clip_(new).mp4");
  Touch(out + "clip_(new_1).mp4");
  struct Case {
    std::string source, extension;
    std::vector<std::string> reserved;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"/media/clip.avi", ".mp4", {}, out + "clip_(new_2).mp4"},
      {"/media/clip.avi", ".avi", {}, out + "clip_(new).avi"},
      {"/media/movie", ".mp4", {}, out + "movie_(new).mp4"},
      {"/media/my.movie.mkv", "_ipod.mp4", {}, out + "my.movie_(new)_ipod.mp4"},
      // Another file of the same run already took these names.
      {"/other/clip.mkv", ".mp4", {out + "clip_(new_2).mp4"}, out + "clip_(new_3).mp4"},
      {"/x/a.wav", ".mp3", {out + "a_(new).mp3", out + "a_(new_1).mp3"}, out + "a_(new_2).mp3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        app::MakeDestinationName(c.source, c.extension, files_.Settings, prompts_, c.reserved),
        c.expected)
        << c.source;
  }
  // The output folder exists, so none of the cases gives a warning.
  EXPECT_TRUE(prompts_.Messages.empty());
}

// A missing output folder is created with every level it needs. A folder that cannot be created is
// replaced by HOME/morvane, with a warning.
TEST_F(SourceListTest, OutputFolderIsCreatedOrReplacedByTheDefaultWithAWarning) {
  files_.Settings.WriteString("settings", "OutPutDir", folder_ + "new/deeper");
  EXPECT_EQ(app::MakeDestinationName("/m/a.avi", ".mp4", files_.Settings, prompts_),
            folder_ + "new/deeper/a_(new).mp4");
  EXPECT_TRUE(fs::is_directory(folder_ + "new/deeper"));
  EXPECT_TRUE(prompts_.Messages.empty());

  // A folder below a file cannot be created: the default folder in the home folder.
  Touch(folder_ + "plainfile");
  const std::string home = folder_ + "home";
  fs::create_directories(home);
  // HOME points into the test folder, so the fallback folder is created where the test can check
  // it.
  setenv("HOME", home.c_str(), 1);
  files_.Settings.WriteString("settings", "OutPutDir", folder_ + "plainfile/sub");
  EXPECT_EQ(app::MakeDestinationName("/m/a.avi", ".mp4", files_.Settings, prompts_),
            home + "/morvane/a_(new).mp4");
  ASSERT_EQ(prompts_.Messages.size(), 1u);
  EXPECT_EQ(prompts_.Messages[0].Caption, "Warning");
  EXPECT_EQ(prompts_.Messages[0].Text, "Cannot create output directory:" + folder_ +
                                           "plainfile/sub.It will create default directory " +
                                           home + "/morvane!");
  EXPECT_TRUE(fs::is_directory(home + "/morvane"));
  // The fallback is written back to the settings, replacing the folder that failed.
  EXPECT_EQ(files_.Settings.ReadString("settings", "OutPutDir", ""), home + "/morvane");
}

// The paths are handled in the order given, and Skipped keeps that order: the folder, the second
// copy of clip, then the garbage file.
TEST_F(SourceListTest, AddingFilesSkipsFoldersDuplicatesAndUnopenableFiles) {
  // The same file under a path that differs only in letter case is another row.
  const std::string media = folder_ + "media";
  fs::create_directories(media);
  fs::copy_file(testsupport::VideoAudioMp4(), media + "/clip.mp4");
  // The link gives the same file a second path. Paths are compared as strings, not as files, so
  // the second path becomes a row of its own.
  fs::create_directory_symlink(media, folder_ + "MEDIA");
  const std::string clip = media + "/clip.mp4";
  const std::string sameClipOtherCase = folder_ + "MEDIA/clip.mp4";
  const std::string garbage = testsupport::GarbageFile();

  std::vector<bool> columns;
  list_.OnColumnsChanged = [&](bool present) { columns.push_back(present); };

  app::TAddFilesResult result = Add({media, clip, clip, garbage, sameClipOtherCase});
  ASSERT_TRUE(result.LibrariesLoaded);
  EXPECT_EQ(Captions(), (std::vector<std::string>{clip, sameClipOtherCase}));
  EXPECT_EQ(result.AddedRows, (std::vector<int>{0, 1}));
  ASSERT_EQ(result.Skipped.size(), 3u);
  EXPECT_EQ(result.Skipped[0].Path, media);
  EXPECT_EQ(result.Skipped[0].Reason, "is a folder");
  EXPECT_EQ(result.Skipped[1].Path, clip);
  EXPECT_EQ(result.Skipped[1].Reason, "is already in the list");
  EXPECT_EQ(result.Skipped[2].Path, garbage);
  // The reason starts with the fixed prefix and carries the opener's own text after it.
  EXPECT_EQ(result.Skipped[2].Reason.rfind("cannot be opened: ", 0), 0u)
      << result.Skipped[2].Reason;
  EXPECT_GT(result.Skipped[2].Reason.size(), std::string("cannot be opened: ").size());
  // The columns callback fired once, with true, when the first row arrived. Later rows do not fire
  // it again.
  EXPECT_EQ(columns, std::vector<bool>{true});
  // Adding leaves no task behind in the encoder.
  EXPECT_EQ(encoder_.TasksCount(), 0);

  // Cells and record of a new row.
  EXPECT_TRUE(list_.Checked(0));
  EXPECT_EQ(list_.Cell(0, app::colSource), clip);
  EXPECT_EQ(list_.Cell(0, app::colLength), "2");
  EXPECT_EQ(list_.Cell(0, app::colTrimmedLength), "2");
  // The destination cell shows only the file name, while the record holds the full path in the
  // output folder.
  EXPECT_EQ(list_.Cell(0, app::colDestination), "clip_(new).avi");
  EXPECT_EQ(list_.Cell(0, app::colProgress), "");
  const app::TlvFilesRecord* record = list_.Record(0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->SourceFile, clip);
  EXPECT_EQ(record->DestFile, folder_ + "out/clip_(new).avi");
  EXPECT_EQ(record->SourceLength, 2);
  EXPECT_EQ(record->ZoomMode, "full");
  EXPECT_EQ(record->TrimStart, 0);
  EXPECT_EQ(record->TrimLength, 0);
  EXPECT_EQ(record->CropTop + record->CropLeft + record->CropBottom + record->CropRight, 0);
  // The colour values a new record starts with: brightness and saturation 255, contrast and
  // exposure 0.
  EXPECT_EQ(record->Brightness, 255);
  EXPECT_EQ(record->Contrast, 0);
  EXPECT_EQ(record->Saturation, 255);
  EXPECT_EQ(record->Exposure, 0);
  EXPECT_TRUE(record->WaterMarks.empty());
  // The first added row becomes both selected and focused.
  EXPECT_EQ(list_.Selected(), 0);
  EXPECT_EQ(list_.Focused(), 0);

  // Only unopenable files: the list stays as it was, nothing is shown.
  result = Add({garbage});
  // A call that adds nothing leaves the rows and the selection alone and shows no message.
  EXPECT_EQ(list_.RowCount(), 2);
  EXPECT_TRUE(result.AddedRows.empty());
  EXPECT_TRUE(prompts_.Messages.empty());
}

// After a removal, the row that moved into the removed row's place is selected. When the last row
// is removed, the new last row is selected. Once the list is empty, the columns go away.
TEST_F(SourceListTest, RemovingSelectsTheRowThatTookThePlaceAndDropsTheColumnsAtTheEnd) {
  std::vector<bool> columns;
  std::vector<std::pair<int, int>> removed;
  list_.OnColumnsChanged = [&](bool present) { columns.push_back(present); };
  list_.OnRowsRemoved = [&](int first, int count) { removed.push_back({first, count}); };
  for (const char* name : {"/a.avi", "/b.avi", "/c.avi"})
    list_.AppendRow(name, "1", "1", "x", std::make_unique<app::TlvFilesRecord>());

  // With no row selected, RemoveSelected does nothing and returns false.
  EXPECT_FALSE(list_.RemoveSelected());  // nothing selected
  list_.Select(1);
  EXPECT_TRUE(list_.RemoveSelected());
  EXPECT_EQ(Captions(), (std::vector<std::string>{"/a.avi", "/c.avi"}));
  // Removing row 1 of three moves /c.avi up to index 1, and that index stays selected and focused.
  EXPECT_EQ(list_.Selected(), 1);
  EXPECT_EQ(list_.Focused(), 1);
  EXPECT_EQ(list_.Caption(list_.Selected()), "/c.avi");

  EXPECT_TRUE(list_.RemoveSelected());  // the last row: the new last row is selected
  EXPECT_EQ(Captions(), (std::vector<std::string>{"/a.avi"}));
  EXPECT_EQ(list_.Selected(), 0);

  EXPECT_TRUE(list_.RemoveSelected());
  EXPECT_TRUE(list_.Empty());
  EXPECT_EQ(list_.Selected(), -1);
  // The columns callback fires true at the first append and false when the last row goes.
  EXPECT_EQ(columns, (std::vector<bool>{true, false}));
  // Each removal reports its first row and its count: {1,1} for /b.avi, {1,1} for /c.avi, then
  // {0,1} for /a.avi.
  EXPECT_EQ(removed, (std::vector<std::pair<int, int>>{{1, 1}, {1, 1}, {0, 1}}));

  // Clearing an empty list returns false and fires no callback; the columns record gains nothing
  // until the next append.
  EXPECT_FALSE(list_.ClearList());
  for (const char* name : {"/a.avi", "/b.avi"})
    list_.AppendRow(name, "1", "1", "x", std::make_unique<app::TlvFilesRecord>());
  EXPECT_TRUE(list_.ClearList());
  EXPECT_TRUE(list_.Empty());
  // The appends fire true again, and the clear fires false.
  EXPECT_EQ(columns, (std::vector<bool>{true, false, true, false}));
}

}  // namespace
