/*
 * Tests the platform path helpers by setting environment variables for the span of a scope and
 * checking the folders they give back: where the configuration folder comes from, how a trailing
 * separator is added, and where the running test binary lives. ScopedEnv puts back each variable's
 * earlier value, or removes the variable, when its scope ends, so one case never sees another's
 * settings.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/Paths.h"

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The earlier value is copied into a string before the variable changes; a null value below
    // removes the variable instead of setting it.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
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

TEST(Paths, ConfigFolderPrefersTarvexVariableThenXdgThenHome) {
  {
    ScopedEnv config("TARVEX_CONFIG_DIR", "/tmp/tarvex-here");
    ScopedEnv xdg("XDG_CONFIG_HOME", "/tmp/xdg");
    EXPECT_EQ(platform::configFolder(), "/tmp/tarvex-here/");
  }
  {
    ScopedEnv config("TARVEX_CONFIG_DIR", nullptr);
    // A value that already ends in a slash gets no second one: "/tmp/xdg/" gives
    // "/tmp/xdg/tarvex/".
    ScopedEnv xdg("XDG_CONFIG_HOME", "/tmp/xdg/");
    EXPECT_EQ(platform::configFolder(), "/tmp/xdg/tarvex/");
  }
  {
    // An empty TARVEX_CONFIG_DIR counts as unset, and with XDG_CONFIG_HOME removed the folder
    // comes from HOME plus ".config/tarvex/".
    ScopedEnv config("TARVEX_CONFIG_DIR", "");
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(platform::configFolder(), "/home/someone/.config/tarvex/");
  }
}

TEST(Paths, TrailingSeparatorIsAddedOnce) {
  EXPECT_EQ(platform::withTrailingSeparator("/a/b"), "/a/b/");
  EXPECT_EQ(platform::withTrailingSeparator("/a/b/"), "/a/b/");
  // An empty path stays empty rather than becoming "/".
  EXPECT_EQ(platform::withTrailingSeparator(""), "");
}

TEST(Paths, ProgramFolderHoldsTheRunningBinary) {
  const std::string folder = platform::programFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // The test binary is named platform_tests; fileExists is false for a folder and directoryExists
  // is false for a file.
  EXPECT_TRUE(platform::fileExists(folder + "platform_tests"));
  EXPECT_TRUE(platform::directoryExists(folder));
  EXPECT_FALSE(platform::fileExists(folder));
  EXPECT_FALSE(platform::directoryExists(folder + "platform_tests"));
}

}  // namespace
