/*
 * Checks TGlobalObject's path, title and version accessors, and checks how shipped settings are
 * installed on first run. Each test builds its own temporary folders and environment. Environment
 * variables set through ScopedEnv decide where the settings files and user folders are looked up,
 * so the object is built only after the scoped values are in place. InstallShippedSettings is
 * tested as a whole. It passes over a listed folder that does not exist and leaves user files it
 * finds in place. It returns false with a reason text when a folder cannot be made or a file
 * cannot be copied.
 */
#include "profiles/GlobalObject.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "TempFolder.h"

namespace {

using profiles::TGlobalObject;
using profiles_test::ReadText;
using profiles_test::TempFolder;
using profiles_test::WriteText;

// Counts every entry of a folder, files and subfolders alike, without descending into them; used
// to show that an install left nothing extra behind.
int CountEntries(const std::string& folder) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
    ++n;
  return n;
}

// A setter given a rejected value keeps the field's prior value. Empty text is rejected for every
// field; for the settings file a path of fewer than four characters is also rejected.
TEST(GlobalObject, SettersIgnoreValuesTheirFieldDoesNotAccept) {
  TGlobalObject global;
  global.SetSettingsFile("/cfg/tarvex.ini");
  global.SetCatalogueFile("/cfg/tarvexformat.ini");
  global.SetAppTitle("Tarvex");
  global.SetVersionText(" ver 1.80 ");
  global.SetHelpPageAddress("https://help");
  global.SetWebsiteAddress("https://site");

  global.SetSettingsFile("abc");  // 3 characters: ignored
  global.SetCatalogueFile("");
  global.SetAppTitle("");
  global.SetVersionText("");
  global.SetHelpPageAddress("");
  global.SetWebsiteAddress("");
  EXPECT_EQ(global.SettingsFile(), "/cfg/tarvex.ini");
  EXPECT_EQ(global.CatalogueFile(), "/cfg/tarvexformat.ini");
  EXPECT_EQ(global.AppTitle(), "Tarvex");
  EXPECT_EQ(global.VersionText(), " ver 1.80 ");
  EXPECT_EQ(global.HelpPageAddress(), "https://help");
  EXPECT_EQ(global.WebsiteAddress(), "https://site");

  global.SetSettingsFile("/a.i");  // 4 characters: taken
  EXPECT_EQ(global.SettingsFile(), "/a.i");
}

TEST(GlobalObject, IniPathsLieInTheConfigFolder) {
  TempFolder dir;
  // The object is built after the variable is set, and both ini paths then lie in that folder; the
  // common application-data folder is the same folder with a trailing slash.
  profiles_test::ScopedEnv config("TARVEX_CONFIG_DIR", dir.path());
  TGlobalObject global;
  EXPECT_EQ(global.SettingsFile(), dir.path() + "/tarvex.ini");
  EXPECT_EQ(global.CatalogueFile(), dir.path() + "/tarvexformat.ini");
  EXPECT_EQ(TGlobalObject::SpecialFolder(profiles::TSpecialFolder::sfCommonAppData),
            dir.path() + "/");
  EXPECT_EQ(global.AppTitle(), "Tarvex");
  // The project's version, the one tarvex-cli version prints.
  EXPECT_EQ(global.VersionText(), TGlobalObject::ProductVersionText());
  EXPECT_EQ(global.VersionText(), std::string(" ver ") + TARVEX_VERSION_TEXT + " ");
}

TEST(GlobalObject, SpecialFoldersFollowTheUserDirectoriesFile) {
  TempFolder dir;
  // HOME and XDG_CONFIG_HOME both point into the temporary folder, so the user-dirs.dirs written
  // below is the file that is read, and $HOME inside it stands for the temporary path.
  profiles_test::ScopedEnv home("HOME", dir.path());
  profiles_test::ScopedEnv xdg("XDG_CONFIG_HOME", dir.file("conf"));
  std::filesystem::create_directories(dir.file("conf"));
  WriteText(dir.file("conf/user-dirs.dirs"),
            "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
            "XDG_VIDEOS_DIR=\"/media/films\"\n");
  using profiles::TSpecialFolder;
  // "$HOME/Dokumente" becomes the temporary path plus "/Dokumente/", and an absolute entry is kept
  // as written. A folder the file does not name falls back to HOME plus the usual English name,
  // and every result ends with a slash.
  EXPECT_EQ(TGlobalObject::SpecialFolder(TSpecialFolder::sfDocuments), dir.path() + "/Dokumente/");
  EXPECT_EQ(TGlobalObject::SpecialFolder(TSpecialFolder::sfVideos), "/media/films/");
  EXPECT_EQ(TGlobalObject::SpecialFolder(TSpecialFolder::sfPictures), dir.path() + "/Pictures/");
  EXPECT_EQ(TGlobalObject::SpecialFolder(TSpecialFolder::sfHome), dir.path() + "/");
}

TEST(GlobalObject, VersionTextJoinsTheMinorReleaseAndBuildNumbers) {
  // The minor, release and build numbers are written one after another after the dot, with one
  // space on each side: 1,8,0,0 gives "1.800" and 2,0,12,3 gives "2.0123".
  EXPECT_EQ(TGlobalObject::BuildVersionText(1, 8, 0, 0), " 1.800 ");
  EXPECT_EQ(TGlobalObject::BuildVersionText(2, 0, 12, 3), " 2.0123 ");
  const std::string own = TGlobalObject::ProgramVersionText();
  EXPECT_EQ(own.front(), ' ');
  EXPECT_EQ(own.back(), ' ');
  EXPECT_NE(own.find('.'), std::string::npos);
}

TEST(GlobalObject, FirstRunCopiesOnlyTheMissingShippedFiles) {
  TempFolder shipped;
  TempFolder dir;
  WriteText(shipped.file("tarvex.ini"), "[settings]\nFormatCode=504\n");
  WriteText(shipped.file("tarvexformat.ini"), "[formatInfo504]\nFormat=asf\n");
  const std::string config = dir.file("nested/config");
  // The first listed folder does not exist and is passed over; the config folder, two levels deep,
  // is created.
  ASSERT_TRUE(profiles::InstallShippedSettings(config, {dir.file("empty"), shipped.path()}));
  EXPECT_EQ(ReadText(config + "/tarvex.ini"), "[settings]\nFormatCode=504\n");
  EXPECT_EQ(ReadText(config + "/tarvexformat.ini"), "[formatInfo504]\nFormat=asf\n");

  // A user's own settings file is never replaced.
  WriteText(config + "/tarvex.ini", "[settings]\nFormatCode=700\n");
  std::filesystem::remove(config + "/tarvexformat.ini");
  // A trailing slash on the config folder is accepted. The user's tarvex.ini stays as it is, and
  // only the removed catalogue is copied again.
  ASSERT_TRUE(profiles::InstallShippedSettings(config + "/", {shipped.path()}));
  EXPECT_EQ(ReadText(config + "/tarvex.ini"), "[settings]\nFormatCode=700\n");
  EXPECT_EQ(ReadText(config + "/tarvexformat.ini"), "[formatInfo504]\nFormat=asf\n");
  EXPECT_EQ(CountEntries(config), 2);

  // Nothing to copy from: reported, nothing half-made.
  TempFolder other;
  // With no shipped file found the call fails and the target folder stays empty.
  EXPECT_FALSE(profiles::InstallShippedSettings(other.path(), {other.file("nowhere")}));
  EXPECT_EQ(CountEntries(other.path()), 0);
}

// Settings that cannot be provided say why, with the system's reason.
TEST(GlobalObject, SettingsThatCannotBeProvidedSayWhy) {
  TempFolder shipped;
  TempFolder dir;
  WriteText(shipped.file("tarvex.ini"), "[settings]\n");
  WriteText(shipped.file("tarvexformat.ini"), "[formatInfo504]\n");
  WriteText(dir.file("plain"), "a file, not a folder");
  std::filesystem::create_directories(dir.file("taken/tarvex.ini"));
  struct Case {
    std::string config;
    std::vector<std::string> shippedFolders;
    std::string reason;
  };
  // Each case fails at a different step: a plain file stands where a parent folder is needed, no
  // shipped tarvex.ini is in the listed folders, or a folder already holds the destination name.
  // Each reason carries the system's error text where one applies.
  const std::vector<Case> cases = {
      {dir.file("plain/config"), {shipped.path()}, "the folder cannot be made: Not a directory"},
      {dir.file("bare"), {dir.file("nowhere")}, "no shipped tarvex.ini was found"},
      {dir.file("taken"),
       {shipped.path()},
       shipped.file("tarvex.ini") + " cannot be copied to " + dir.file("taken/tarvex.ini") +
           ": File exists"},
  };
  for (const Case& c : cases) {
    std::string reason = "unset";
    EXPECT_FALSE(profiles::InstallShippedSettings(c.config, c.shippedFolders, &reason)) << c.config;
    EXPECT_EQ(reason, c.reason);
  }
  std::string reason = "unset";
  EXPECT_TRUE(profiles::InstallShippedSettings(dir.file("fine"), {shipped.path()}, &reason));
  // On success the reason is cleared to empty rather than left at its prior value.
  EXPECT_EQ(reason, "");
}

TEST(GlobalObject, TheBuildPlacesTheShippedFilesBesideThePrograms) {
  bool found = false;
  // Each folder is joined directly to the file name, so every returned folder is expected to end
  // with a slash.
  for (const std::string& folder : profiles::ShippedDataFolders()) {
    if (std::filesystem::exists(folder + "tarvex.ini") &&
        std::filesystem::exists(folder + "tarvexformat.ini"))
      found = true;
  }
  EXPECT_TRUE(found);
}

}  // namespace
