/*
 * Tests the user-folder helpers inside a fresh temporary folder for each test, named from the
 * process id and the test name, with HOME and XDG_CONFIG_HOME pointed into it through ScopedEnv.
 * It checks the login name against the password database, how XDG user folders are read from
 * user-dirs.dirs or fall back to a folder under home, and that the writable check leaves no file
 * behind.
 */
#include "platform/UserFolders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class UserFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = (fs::temp_directory_path() /
               ("tarvex-user-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                  .string();
    // Removes anything left from an earlier run with the same process id and test name.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // The read-only folder gets its owner's permissions back so that remove_all can delete it.
    if (fs::exists(folder_ + "/ro"))
      fs::permissions(folder_ + "/ro", fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(folder_);
  }
  std::string folder_;
};

TEST_F(UserFolders, UserNameIsTheLoginNameOfThePasswordDatabase) {
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(platform::userName(), pw->pw_name);
}

TEST_F(UserFolders, XdgFoldersComeFromTheUserDirectoriesFileElseTheHomeFolder) {
  ScopedEnv home("HOME", folder_);
  ScopedEnv config("XDG_CONFIG_HOME", folder_ + "/conf");
  fs::create_directories(folder_ + "/conf");
  // The file holds a comment line, an entry relative to $HOME, an absolute entry and a relative
  // one.
  std::ofstream(folder_ + "/conf/user-dirs.dirs")
      << "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
         "XDG_VIDEOS_DIR=\"/media/films\"\nXDG_MUSIC_DIR=\"relative\"\n";
  EXPECT_EQ(platform::xdgUserFolder("DOCUMENTS", "Documents"), folder_ + "/Dokumente");
  EXPECT_EQ(platform::xdgUserFolder("VIDEOS", "Videos"), "/media/films");
  // A relative value is ignored, so the folder falls back to home plus the default name.
  EXPECT_EQ(platform::xdgUserFolder("MUSIC", "Music"), folder_ + "/Music");  // not absolute
  // A kind with no entry falls back the same way.
  EXPECT_EQ(platform::xdgUserFolder("PICTURES", "Pictures"), folder_ + "/Pictures");
}

TEST_F(UserFolders, XdgFileDefaultsToTheHomeFoldersConfig) {
  ScopedEnv home("HOME", folder_);
  // An empty XDG_CONFIG_HOME makes the helper look in HOME/.config instead.
  ScopedEnv config("XDG_CONFIG_HOME", "");
  fs::create_directories(folder_ + "/.config");
  std::ofstream(folder_ + "/.config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n";
  EXPECT_EQ(platform::xdgUserFolder("DESKTOP", "Desktop"), folder_ + "/Bureau");
}

TEST_F(UserFolders, WritableTestMakesAndRemovesATemporaryFile) {
  EXPECT_TRUE(platform::folderIsWritable(folder_));
  EXPECT_TRUE(platform::folderIsWritable(folder_ + "/"));
  // The temporary file made by the check is gone again.
  EXPECT_TRUE(fs::is_empty(folder_));
  EXPECT_FALSE(platform::folderIsWritable(folder_ + "/missing"));
  EXPECT_FALSE(platform::folderIsWritable(""));
  if (::geteuid() != 0) {  // the superuser may write anywhere
    fs::create_directory(folder_ + "/ro");
    ::chmod((folder_ + "/ro").c_str(), 0555);
    EXPECT_FALSE(platform::folderIsWritable(folder_ + "/ro"));
  }
}

}  // namespace
