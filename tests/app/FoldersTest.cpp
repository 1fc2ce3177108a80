/*
 * Tests the folder rules in app. At start-up, a stored folder that can be written is kept, and any
 * other value is replaced by a fallback under HOME. A folder chosen by the user ends in one of
 * four outcomes, each with its own stored value and warning. A path counts as on a disc only when
 * its deepest mount point in a mounts file is a disc file system. The fixture gives each test its
 * own folder, with HOME and the settings file inside it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/Folders.h"
#include "profiles/ProfileList.h"
#include "tests/support/TestMedia.h"

namespace {

namespace fs = std::filesystem;

class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the running test and cleared first, so files left by an earlier
    // run cannot change the outcome.
    folder_ = testsupport::TempFolder() + "folders-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    fs::remove_all(folder_);
    fs::create_directories(folder_ + "home");
    ::setenv("HOME", (folder_ + "home").c_str(), 1);
    settings_ = profiles::IniFile(folder_ + "tarvex.ini");
  }
  std::string Read(const char* key) {
    // The "<missing>" default tells an absent key apart from a stored empty value.
    return settings_.ReadString(profiles::kSettingsSection, key, "<missing>");
  }

  std::string folder_;
  profiles::IniFile settings_;
  profiles::TFixedAnswerPrompts prompts_{true};
};

TEST_F(FoldersTest, StartCheckKeepsWritableFolderAndReplacesOthersSilently) {
  fs::create_directories(folder_ + "out");
  settings_.WriteString("settings", "OutPutDir", folder_ + "out");
  settings_.WriteString("settings", "SnapOutPutDir", folder_ + "no/such/drive");
  EXPECT_EQ(app::CheckFolderAtStart(settings_, app::kOutputFolderKey), folder_ + "out");
  EXPECT_EQ(Read("OutPutDir"), folder_ + "out");

  const std::string fallback = folder_ + "home/morvane";
  EXPECT_EQ(app::CheckFolderAtStart(settings_, app::kSnapshotFolderKey), fallback);
  EXPECT_EQ(Read("SnapOutPutDir"), fallback);
  // The start-up check only rewrites the key; it must not make the folder or show any message.
  EXPECT_FALSE(fs::exists(fallback)) << "the start-up check never creates the fallback";
  EXPECT_TRUE(prompts_.Messages.empty());
}

TEST_F(FoldersTest, ChosenFolderOutcomes) {
  fs::create_directories(folder_ + "ok");
  fs::create_directories(folder_ + "locked");
  ::chmod((folder_ + "locked").c_str(), 0500);
  // Root ignores permission bits, so the locked folder stays writable under root and the locked
  // case is then skipped.
  const bool lockedIsWritable = ::access((folder_ + "locked").c_str(), W_OK) == 0;  // root
  settings_.WriteString("settings", "OutPutDir", "before");

  // In the cases below, an empty choice and a choice equal to the shown folder leave the key
  // alone. A nonexistent path is Invalid. A folder that cannot be written falls back with a
  // warning.
  struct Case {
    std::string chosen;
    std::string shown;
    app::TChooseOutcome outcome;
    std::string stored;  // value of the key afterwards
    std::string message;
  } cases[] = {
      {"", "x", app::TChooseOutcome::Unchanged, "before", ""},
      {folder_ + "ok", folder_ + "ok", app::TChooseOutcome::Unchanged, "before", ""},
      {"/mn", "x", app::TChooseOutcome::Invalid, "before",
       "The path /mn is not a valid directory."},
      {folder_ + "ok", "x", app::TChooseOutcome::Stored, folder_ + "ok", ""},
      {folder_ + "missing", "x", app::TChooseOutcome::Fallback, folder_ + "home/morvane",
       " .You don't have permission to write to directory:" + folder_ + "missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    // The key and the messages are reset for each case, so a value stored by one case does not
    // leak into the next.
    settings_.WriteString("settings", "OutPutDir", "before");
    prompts_.Messages.clear();
    const app::TChooseResult result =
        app::ApplyChosenFolder(settings_, app::kOutputFolderKey, c.chosen, c.shown, prompts_);
    EXPECT_EQ(result.Outcome, c.outcome);
    EXPECT_EQ(Read("OutPutDir"), c.stored);
    if (c.message.empty()) {
      EXPECT_TRUE(prompts_.Messages.empty());
    } else {
      ASSERT_EQ(prompts_.Messages.size(), 1u);
      EXPECT_EQ(prompts_.Messages[0].Caption, "Warning");
      EXPECT_NE(prompts_.Messages[0].Text.find(c.message), std::string::npos)
          << prompts_.Messages[0].Text;
      if (c.outcome == app::TChooseOutcome::Fallback) {
        // rfind with position 0 tests that the text starts with this prefix.
        EXPECT_EQ(prompts_.Messages[0].Text.rfind("You login as ", 0), 0u);
      }
    }
  }
  if (!lockedIsWritable) {
    const auto result =
        app::ApplyChosenFolder(settings_, app::kOutputFolderKey, folder_ + "locked", "x", prompts_);
    EXPECT_EQ(result.Outcome, app::TChooseOutcome::Fallback);
  }
  ::chmod((folder_ + "locked").c_str(), 0700);
}

TEST_F(FoldersTest, DiscMountsAreFoundByTheDeepestMountPoint) {
  const std::string mounts = folder_ + "mounts";
  // The file uses the mounts table format, where \040 stands for a space in a mount point.
  std::ofstream(mounts) << "/dev/sda1 / ext4 rw 0 0\n"
                           "/dev/sr0 /media/cd iso9660 ro 0 0\n"
                           "/dev/sr1 /media/My\\040Disc udf ro 0 0\n"
                           "/dev/sdb1 /media/cd/inner ext4 rw 0 0\n";
  EXPECT_TRUE(app::IsOnDiscMount("/media/cd", mounts));
  EXPECT_TRUE(app::IsOnDiscMount("/media/cd/films", mounts));
  EXPECT_TRUE(app::IsOnDiscMount("/media/My Disc/x", mounts));
  // /media/cd/inner is a deeper ext4 mount, so it decides and the path is not on a disc.
  EXPECT_FALSE(app::IsOnDiscMount("/media/cd/inner/x", mounts));
  // A mount point matches only whole path components, so /media/cdrom is not under /media/cd.
  EXPECT_FALSE(app::IsOnDiscMount("/media/cdrom", mounts));
  EXPECT_FALSE(app::IsOnDiscMount("/home/user", mounts));
}

}  // namespace
