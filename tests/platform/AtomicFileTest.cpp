/*
 * Tests for writeFileAtomically and copyFileAtomically. Each test runs in its own fresh temporary
 * folder, named by process id and test name. The tests check file contents, permission bits,
 * symbolic links, create-only refusal, and given-up writes made of pieces. The fixture's read,
 * write, permissions and entries helpers let every test also confirm that no temporary file is
 * left behind, by counting what is in the folder.
 */
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::AtomicWrite;

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent runs and separate tests from sharing a folder.
    folder_ = fs::temp_directory_path() /
              ("tarvex-atomic-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears whatever an earlier run with the same process id may have left under this name.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // Owner rights are added back first because one test leaves the folder read-only, which would
    // keep remove_all from deleting its entries.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(folder_);
  }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void write(const std::string& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }
  static unsigned permissions(const std::string& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits; because
    // st starts zeroed, a failed stat yields 0.
    return st.st_mode & 07777;
  }
  // Only the named files are in the folder: no temporary file is left.
  int entries() const {
    int n = 0;
    // directory_iterator skips "." and "..", so the count covers real entries only, hidden
    // temporaries included.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_))
      ++n;
    return n;
  }

  fs::path folder_;
};

TEST_F(AtomicFile, ReplaceWritesNewFilesAndReplacesOldOnesKeepingTheirPermissions) {
  ASSERT_TRUE(platform::writeFileAtomically(path("new.ini"), "a=1\n"));
  EXPECT_EQ(read(path("new.ini")), "a=1\n");

  write(path("old.ini"), "old contents that are longer\n");
  ::chmod(path("old.ini").c_str(), 0600);
  // Four bytes with an embedded NUL, shorter than the old contents: the result must follow the
  // string's length and must not keep the old tail.
  ASSERT_TRUE(platform::writeFileAtomically(path("old.ini"), std::string("b=\0x", 4)));
  EXPECT_EQ(read(path("old.ini")), std::string("b=\0x", 4));
  // The 0600 mode set before the rewrite must survive the replacement.
  EXPECT_EQ(permissions(path("old.ini")), 0600u);
  // Two entries means only new.ini and old.ini exist.
  EXPECT_EQ(entries(), 2);
}

TEST_F(AtomicFile, ReplaceWritesThroughASymbolicLinkAndKeepsTheLink) {
  write(path("real.ini"), "x");
  fs::create_symlink(path("real.ini"), path("link.ini"));
  ASSERT_TRUE(platform::writeFileAtomically(path("link.ini"), "y"));
  EXPECT_TRUE(fs::is_symlink(path("link.ini")));
  // The target of the link holds the new contents while the link itself is still a link.
  EXPECT_EQ(read(path("real.ini")), "y");
}

TEST_F(AtomicFile, CreateOnlyLeavesAnExistingFileAlone) {
  ASSERT_TRUE(platform::writeFileAtomically(path("a"), "first", AtomicWrite::CreateOnly));
  EXPECT_FALSE(platform::writeFileAtomically(path("a"), "second", AtomicWrite::CreateOnly));
  EXPECT_EQ(read(path("a")), "first");
  EXPECT_EQ(entries(), 1);
}

TEST_F(AtomicFile, CopyMakesAReadableCopyOnlyWhereNoneExists) {
  write(path("source"), "catalogue");
  ::chmod(path("source").c_str(), 0400);
  ASSERT_TRUE(platform::copyFileAtomically(path("source"), path("copy")));
  EXPECT_EQ(read(path("copy")), "catalogue");
  EXPECT_EQ(permissions(path("copy")), 0644u);

  write(path("source"), "changed");
  // An existing destination makes the copy fail, even when the source has changed.
  EXPECT_FALSE(platform::copyFileAtomically(path("source"), path("copy")));
  EXPECT_EQ(read(path("copy")), "catalogue");
  EXPECT_FALSE(platform::copyFileAtomically(path("missing"), path("other")));
  EXPECT_FALSE(fs::exists(path("other")));
  // Only source and copy remain: neither the refused copy nor the missing-source copy left a file.
  EXPECT_EQ(entries(), 2);
}

TEST_F(AtomicFile, FailedWriteLeavesTheTargetAndNoTemporaryFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only folders";
  write(path("kept.ini"), "kept");
  // With read and execute only, the folder's files can be read but no entry can be created, so
  // both calls must fail.
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(platform::writeFileAtomically(path("kept.ini"), "lost"));
  EXPECT_FALSE(platform::copyFileAtomically(path("kept.ini"), path("copy")));
  fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
  EXPECT_EQ(read(path("kept.ini")), "kept");
  // Only kept.ini remains, so neither failed call left a temporary file.
  EXPECT_EQ(entries(), 1);
}

// Contents made piece by piece: pieces smaller and larger than what the
// writer gathers before it writes, in order, the file whole; contents that
// give up leave the old file and no temporary.
TEST_F(AtomicFile, PiecesArriveWholeAndInOrderAndAGivenUpWriteChangesNothing) {
  write(path("list.txt"), "old");
  std::string expected;
  // Each piece is filled with its own letter ('a' + index), so a dropped, doubled or reordered
  // piece changes the result; the zero-length piece must be accepted.
  const std::vector<std::size_t> sizes = {1, 7, 65536, 3, 200000, 65535, 2, 0, 131072, 5};
  ASSERT_TRUE(
      platform::writeFileAtomically(path("list.txt"), [&](const platform::AtomicPieceWriter& put) {
        for (std::size_t i = 0; i < sizes.size(); ++i) {
          const std::string piece(sizes[i], static_cast<char>('a' + i));
          expected += piece;
          // Returning false when put fails makes the whole write report failure.
          if (!put(piece)) return false;
        }
        return true;
      }));
  EXPECT_EQ(read(path("list.txt")), expected);

  // errno is zeroed because the giving-up callback below causes no system error of its own.
  errno = 0;
  EXPECT_FALSE(
      platform::writeFileAtomically(path("list.txt"), [&](const platform::AtomicPieceWriter& put) {
        // The result of put is ignored; the false return alone must abandon the write.
        put(std::string(100000, 'x'));
        return false;
      }));
  EXPECT_EQ(read(path("list.txt")), expected);
  EXPECT_EQ(entries(), 1) << "no temporary file is left";
}

}  // namespace
