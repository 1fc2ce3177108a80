/*
 * Tests for the output-file helpers. TemporaryOutput writes under a temporary name in the target's
 * folder and gives the file its final name only on Commit or CommitWithoutReplacing; an output
 * destroyed without a commit leaves no file. Devices are written directly. IsSameFile,
 * RenameWithoutReplacing, SystemErrorText and RemoveAbandonedTemporaryOutputs are checked on their
 * own. Each test gets a fresh mkdtemp folder, and names() lists its entries in sorted order, so
 * any leftover file shows up in the comparisons.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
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
    // mkdtemp rewrites the XXXXXX in place, hence the writable buffer; the trailing "/" lets tests
    // build paths by concatenation.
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
  // A missing file matches nothing, not even the same missing path.
  EXPECT_FALSE(platform::IsSameFile(folder_ + "missing", folder_ + "missing"));
}

TEST_F(OutputFiles, ATemporaryFileGetsTheFinalNameOnlyWhenCommitted) {
  std::ofstream(folder_ + "out.mp4") << "older";
  {
    platform::TemporaryOutput output;
    ASSERT_EQ(output.Create(folder_ + "out.mp4"), 0);
    EXPECT_FALSE(output.Direct());
    // The parent of folder_ + "x" is the test folder, so the temporary file sits beside its
    // target.
    EXPECT_EQ(fs::path(output.WriteName()).parent_path(), fs::path(folder_ + "x").parent_path());
    std::ofstream(output.WriteName()) << "newer";
    // Until Commit, the final name still holds the old contents.
    EXPECT_EQ(read(folder_ + "out.mp4"), "older");
    EXPECT_EQ(output.Commit(), 0);
  }
  EXPECT_EQ(read(folder_ + "out.mp4"), "newer");
  // Only out.mp4 is present, so the temporary name was consumed by the commit.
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
  // Create reports failures as errno values, and the same object is reused after each refusal.
  EXPECT_EQ(output.Create(folder_ + "dir"), EISDIR);
  // A 300-character name is longer than the 255-byte name limit of common file systems.
  EXPECT_EQ(output.Create(folder_ + std::string(300, 'n')), ENAMETOOLONG);
  EXPECT_EQ(output.Create(folder_ + "missing/out"), ENOENT);
  // None of the refused names left anything behind.
  EXPECT_EQ(names(), std::vector<std::string>{"dir"});
  EXPECT_EQ(platform::SystemErrorText(ENOSPC), "No space left on device");
}

// Whatever appeared under the final name while the file was written (a
// file, a dangling link) stays as it is; the output takes the next candidate
// that is free, or fails when the candidates run out.
TEST_F(OutputFiles, CommitWithoutReplacingTakesTheNextFreeName) {
  // Maps each taken name to the next one to try; the empty string means no candidates are left.
  const auto candidates = [this](const std::string& taken) {
    if (taken == folder_ + "out.mp4") return folder_ + "out_1.mp4";
    if (taken == folder_ + "out_1.mp4") return folder_ + "out_2.mp4";
    return std::string();
  };
  {
    platform::TemporaryOutput output;
    ASSERT_EQ(output.Create(folder_ + "out.mp4"), 0);
    std::ofstream(output.WriteName()) << "newer";
    std::ofstream(folder_ + "out.mp4") << "made meanwhile";
    // A dangling link counts as taken even though nothing exists at its target.
    fs::create_symlink(folder_ + "nowhere", folder_ + "out_1.mp4");
    EXPECT_EQ(output.CommitWithoutReplacing(candidates), 0);
    EXPECT_EQ(output.FinalName(), folder_ + "out_2.mp4");
  }
  EXPECT_EQ(read(folder_ + "out.mp4"), "made meanwhile");
  EXPECT_TRUE(fs::is_symlink(folder_ + "out_1.mp4"));
  EXPECT_EQ(read(folder_ + "out_2.mp4"), "newer");
  EXPECT_EQ(names(), (std::vector<std::string>{"out.mp4", "out_1.mp4", "out_2.mp4"}));
  {
    platform::TemporaryOutput output;  // every candidate taken: fails, nothing replaced
    ASSERT_EQ(output.Create(folder_ + "out.mp4"), 0);
    std::ofstream(output.WriteName()) << "lost";
    // The chain out.mp4, out_1.mp4, out_2.mp4 is fully taken and then ends with the empty string,
    // so the commit fails with EEXIST.
    EXPECT_EQ(output.CommitWithoutReplacing(candidates), EEXIST);
  }
  EXPECT_EQ(read(folder_ + "out.mp4"), "made meanwhile");
  EXPECT_EQ(read(folder_ + "out_2.mp4"), "newer");
  EXPECT_EQ(names(), (std::vector<std::string>{"out.mp4", "out_1.mp4", "out_2.mp4"}));
  EXPECT_EQ(platform::RenameWithoutReplacing(folder_ + "out.mp4", folder_ + "out_2.mp4"), EEXIST);
  EXPECT_EQ(platform::RenameWithoutReplacing(folder_ + "out.mp4", folder_ + "free.mp4"), 0);
  EXPECT_EQ(read(folder_ + "free.mp4"), "made meanwhile");
}

// The temporary files of a process that is gone are removed; those of a
// running process and names that only look alike stay.
TEST_F(OutputFiles, AbandonedTemporaryFilesOfDeadProcessesAreRemoved) {
  // The child exits at once, and waitpid reaps it, so its id belongs to a process that is gone.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child);
  const std::string live = std::to_string(::getpid());
  const std::vector<std::string> abandoned = {".clip_(new).avi." + dead + "-0.part",
                                              ".tarvex-" + dead + "-12.part"};
  const std::vector<std::string> kept = {
      ".clip_(new).avi." + live + "-3.part",  // this process is still running
      ".tarvex-" + live + "-4.part",
      "clip_(new).avi." + dead + "-0.part",  // no leading point
      ".clip_(new).avi." + dead + "-0.partial",
      ".clip_(new).avi." + dead + ".part",  // no counter
      ".clip_(new).avi.x" + dead + "-0.part",
      "." + dead + "-0.part",  // no name
      "clip_(new).avi"};
  for (const auto& name : abandoned)
    std::ofstream(folder_ + name) << "cut short";
  for (const auto& name : kept)
    std::ofstream(folder_ + name) << "kept";
  // The folder matches the name pattern but must stay because it is not a regular file.
  fs::create_directory(folder_ + ".dir." + dead + "-1.part");  // a folder is not a temporary file

  // Returns the full paths of the removed files, which is why the expected list is prefixed with
  // folder_.
  std::vector<std::string> removed = platform::RemoveAbandonedTemporaryOutputs(folder_);
  std::sort(removed.begin(), removed.end());
  std::vector<std::string> expected;
  for (const auto& name : abandoned)
    expected.push_back(folder_ + name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(removed, expected);
  std::vector<std::string> left = kept;
  left.push_back(".dir." + dead + "-1.part");
  std::sort(left.begin(), left.end());
  EXPECT_EQ(names(), left);
}

TEST_F(OutputFiles, DevicesAreWrittenDirectly) {
  platform::TemporaryOutput output;
  // A device gets no temporary name; Commit succeeds and the device is left as it was.
  ASSERT_EQ(output.Create("/dev/null"), 0);
  EXPECT_TRUE(output.Direct());
  EXPECT_EQ(output.WriteName(), "/dev/null");
  EXPECT_EQ(output.Commit(), 0);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

}  // namespace
