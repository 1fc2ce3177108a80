#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/OutputFiles.h"

namespace {

namespace fs = std::filesystem;

class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tarvex-output-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern + "/";
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(folder_))
      result.push_back(entry.path().filename().string());
    std::sort(result.begin(), result.end());
    return result;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string folder_;
};

TEST_F(OutputFiles, SameFileIsDecidedByDeviceAndInode) {
  std::ofstream(folder_ + "a") << "a";
  std::ofstream(folder_ + "b") << "a";
  fs::create_symlink(folder_ + "a", folder_ + "link");
  EXPECT_TRUE(platform::IsSameFile(folder_ + "a", folder_ + "./a"));
  EXPECT_TRUE(platform::IsSameFile(folder_ + "a", folder_ + "link"));
  EXPECT_FALSE(platform::IsSameFile(folder_ + "a", folder_ + "b"));  // equal contents only
  EXPECT_FALSE(platform::IsSameFile(folder_ + "a", folder_ + "missing"));
  EXPECT_FALSE(platform::IsSameFile(folder_ + "missing", folder_ + "missing"));
}

TEST_F(OutputFiles, ATemporaryFileGetsTheFinalNameOnlyWhenCommitted) {
  std::ofstream(folder_ + "out.mp4") << "older";
  {
    platform::TemporaryOutput output;
    ASSERT_EQ(output.Create(folder_ + "out.mp4"), 0);
    EXPECT_FALSE(output.Direct());
    EXPECT_EQ(fs::path(output.WriteName()).parent_path(), fs::path(folder_ + "x").parent_path());
    std::ofstream(output.WriteName()) << "newer";
    EXPECT_EQ(read(folder_ + "out.mp4"), "older");
    EXPECT_EQ(output.Commit(), 0);
  }
  EXPECT_EQ(read(folder_ + "out.mp4"), "newer");
  EXPECT_EQ(names(), std::vector<std::string>{"out.mp4"});
  {
    platform::TemporaryOutput output;  // never committed: removed
    ASSERT_EQ(output.Create(folder_ + "out.mp4"), 0);
    std::ofstream(output.WriteName()) << "lost";
  }
  EXPECT_EQ(read(folder_ + "out.mp4"), "newer");
  EXPECT_EQ(names(), std::vector<std::string>{"out.mp4"});
}

TEST_F(OutputFiles, NamesThatCannotBeWrittenAreRefusedWithTheirReason) {
  fs::create_directory(folder_ + "dir");
  platform::TemporaryOutput output;
  EXPECT_EQ(output.Create(folder_ + "dir"), EISDIR);
  EXPECT_EQ(output.Create(folder_ + std::string(300, 'n')), ENAMETOOLONG);
  EXPECT_EQ(output.Create(folder_ + "missing/out"), ENOENT);
  EXPECT_EQ(names(), std::vector<std::string>{"dir"});
  EXPECT_EQ(platform::SystemErrorText(ENOSPC), "No space left on device");
}

TEST_F(OutputFiles, DevicesAreWrittenDirectly) {
  platform::TemporaryOutput output;
  ASSERT_EQ(output.Create("/dev/null"), 0);
  EXPECT_TRUE(output.Direct());
  EXPECT_EQ(output.WriteName(), "/dev/null");
  EXPECT_EQ(output.Commit(), 0);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

}  // namespace
