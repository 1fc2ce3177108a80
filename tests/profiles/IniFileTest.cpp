#include "profiles/IniFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "TempFolder.h"
#include "media/FFmpegLogger.h"

namespace {

using profiles::IniFile;
using profiles_test::ReadText;
using profiles_test::TempFolder;
using profiles_test::WriteText;

TEST(IniFile, NamesIgnoreCaseFirstMatchWinsAndBlanksAreTrimmed) {
  TempFolder dir;
  WriteText(dir.file("a.ini"),
            "top=ignored\n"
            "[Settings]\n"
            "  SnapOutPutDir =  /srv/snaps  \n"
            "paraZoom=lbox\n"
            "parazoom=full\n"
            "; comment=not a key\n"
            "no equals sign here\n"
            "[SETTINGS]\n"
            "other=second section\n"
            "[ formatInfo5 ]\n"
            "Format\t=\t3gp\n");
  IniFile ini(dir.file("a.ini"));
  EXPECT_EQ(ini.ReadString("settings", "snapOutPutDir", "d"), "/srv/snaps");
  EXPECT_EQ(ini.ReadString("SETTINGS", "PARAZOOM", "d"), "lbox");
  // Only the first of two equally named sections is read.
  EXPECT_EQ(ini.ReadString("settings", "other", "d"), "d");
  EXPECT_EQ(ini.ReadString("settings", "; comment", "d"), "d");
  EXPECT_EQ(ini.ReadString("settings", "top", "d"), "d");
  EXPECT_EQ(ini.ReadString("formatinfo5", "format", "d"), "3gp");
  EXPECT_EQ(ini.ReadString("formatInfo500", "Format", "null"), "null");
  EXPECT_TRUE(ini.SectionExists("FORMATINFO5"));
  EXPECT_FALSE(ini.SectionExists("formatInfo50"));
}

TEST(IniFile, IntegersAndBooleansFallBackToTheDefaultOnText) {
  TempFolder dir;
  WriteText(dir.file("n.ini"),
            "[n]\nplain=12\nsigned= -7 \nplus=+3\nmixed=12abc\nempty=\nword=abc\n"
            "huge=99999999999\nfraction=1.5\nzero=0\ntwo=2\nminus=-1\n");
  IniFile ini(dir.file("n.ini"));
  struct Case {
    const char* key;
    int32_t expected;
  };
  for (const Case& c : {Case{"plain", 12}, Case{"signed", -7}, Case{"plus", 3}, Case{"mixed", 99},
                        Case{"empty", 99}, Case{"word", 99}, Case{"huge", 99}, Case{"fraction", 99},
                        Case{"missing", 99}}) {
    EXPECT_EQ(ini.ReadInteger("n", c.key, 99), c.expected) << c.key;
  }
  EXPECT_FALSE(ini.ReadBool("n", "zero", true));
  EXPECT_TRUE(ini.ReadBool("n", "two", false));
  EXPECT_TRUE(ini.ReadBool("n", "minus", false));
  EXPECT_TRUE(ini.ReadBool("n", "word", true));
  EXPECT_FALSE(ini.ReadBool("n", "word", false));
  EXPECT_TRUE(ini.ReadBool("n", "missing", true));
}

// A value that is no number reads as the default with a warning in the log
// that names the key and the file; numbers and missing keys log nothing.
TEST(IniFile, AValueThatIsNoNumberIsLoggedWithItsKeyAndFile) {
  TempFolder dir;
  WriteText(dir.file("n.ini"), "[settings]\npriority=high\nvolume=64\nempty=\n");
  IniFile ini(dir.file("n.ini"));
  std::vector<std::pair<media::TLogLevel, std::string>> lines;
  media::TFFLogger& logger = media::FFLogger();
  logger.SetTriggerEventInMainThread(false);
  logger.SetOnLog([&](const void*, std::uint32_t, media::TLogLevel level, const std::string& text) {
    lines.emplace_back(level, text);
  });
  EXPECT_EQ(ini.ReadInteger("settings", "priority", 1), 1);
  EXPECT_EQ(ini.ReadInteger("settings", "volume", 1), 64);
  EXPECT_EQ(ini.ReadInteger("settings", "missing", 1), 1);
  EXPECT_EQ(ini.ReadInteger("settings", "empty", 1), 1);
  logger.SetOnLog(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, media::llWarning);
  EXPECT_NE(lines[0].second.find("'high'"), std::string::npos) << lines[0].second;
  EXPECT_NE(lines[0].second.find("\"priority\""), std::string::npos) << lines[0].second;
  EXPECT_NE(lines[0].second.find(dir.file("n.ini")), std::string::npos) << lines[0].second;
}

// A write that fails says why: here a folder stands where the file should be
// (which holds for the superuser too).
TEST(IniFile, AFailedWriteGivesTheSystemsReason) {
  TempFolder dir;
  std::filesystem::create_directories(dir.file("tarvex.ini"));
  IniFile ini(dir.file("tarvex.ini"));
  EXPECT_EQ(ini.ReadString("settings", "FormatCode", "none"), "none");
  EXPECT_FALSE(ini.WriteString("settings", "FormatCode", "604"));
  EXPECT_EQ(IniFile::LastWriteError(), "Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("tarvex.ini")));
}

TEST(IniFile, MissingFileReadsDefaultsAndIsNotCreatedByReading) {
  TempFolder dir;
  IniFile ini(dir.file("absent.ini"));
  EXPECT_EQ(ini.ReadString("s", "k", "default"), "default");
  EXPECT_EQ(ini.ReadInteger("s", "k", 5), 5);
  EXPECT_FALSE(ini.SectionExists("s"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("absent.ini")));
  // A folder in place of the file behaves like a missing file.
  IniFile folder(dir.path());
  EXPECT_EQ(folder.ReadString("s", "k", "d"), "d");
  EXPECT_FALSE(folder.WriteString("s", "k", "v"));
}

TEST(IniFile, WriteChangesOnlyTheKeyLineAndKeepsEveryOtherByte) {
  TempFolder dir;
  const std::string before =
      "; settings\r\n"
      "[settings]\r\n"
      "FormatCode = 1\r\n"
      "  odd   line without equals  \r\n"
      "FormatName=old\r\n"
      "\r\n"
      "[lstformat]\r\n"
      "0=1";
  WriteText(dir.file("s.ini"), before);
  IniFile ini(dir.file("s.ini"));

  ASSERT_TRUE(ini.WriteString("SETTINGS", "formatname", "HP iPAQ hx4700 Series Video (*.wmv)"));
  EXPECT_EQ(ReadText(dir.file("s.ini")),
            "; settings\r\n"
            "[settings]\r\n"
            "FormatCode = 1\r\n"
            "  odd   line without equals  \r\n"
            "FormatName=HP iPAQ hx4700 Series Video (*.wmv)\r\n"
            "\r\n"
            "[lstformat]\r\n"
            "0=1");

  // A new key goes to the end of its section, before the blank separator
  // line, with the file's own line break.
  ASSERT_TRUE(ini.WriteInteger("settings", "priority", 2));
  // A key in the last section, whose last line has no line break.
  ASSERT_TRUE(ini.WriteBool("lstformat", "5", false));
  // A new section is appended.
  ASSERT_TRUE(ini.WriteString("formatInfo504", "paraZoom", "lbox"));
  EXPECT_EQ(ReadText(dir.file("s.ini")),
            "; settings\r\n"
            "[settings]\r\n"
            "FormatCode = 1\r\n"
            "  odd   line without equals  \r\n"
            "FormatName=HP iPAQ hx4700 Series Video (*.wmv)\r\n"
            "priority=2\r\n"
            "\r\n"
            "[lstformat]\r\n"
            "0=1\r\n"
            "5=0\r\n"
            "[formatInfo504]\r\n"
            "paraZoom=lbox\r\n");
  EXPECT_EQ(ini.ReadInteger("settings", "FormatCode", 0), 1);
  EXPECT_EQ(ini.ReadInteger("settings", "priority", 0), 2);
  EXPECT_FALSE(ini.ReadBool("lstformat", "5", true));
}

TEST(IniFile, SeveralKeysOfOneSectionAreWrittenInOneReplacement) {
  TempFolder dir;
  WriteText(dir.file("s.ini"), "[settings]\nFormatCode=1\n\n[formatInfo7]\niVideoSize=2\n");
  IniFile ini(dir.file("s.ini"));
  ASSERT_TRUE(ini.WriteStrings("FORMATINFO7", {{"iVideoSize", "-1"},
                                               {"paraVideoSize", "320x240"},
                                               {"paraChannel", "2"},
                                               {"paraChannel", "1"}}));
  EXPECT_EQ(ReadText(dir.file("s.ini")),
            "[settings]\nFormatCode=1\n\n[formatInfo7]\niVideoSize=-1\n"
            "paraVideoSize=320x240\nparaChannel=1\n");
  // A new section gets every key; a key without a name refuses the whole write.
  ASSERT_TRUE(ini.WriteStrings("formatInfo8", {{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(ini.ReadString("formatInfo8", "b", ""), "2");
  const std::string before = ReadText(dir.file("s.ini"));
  EXPECT_FALSE(ini.WriteStrings("formatInfo8", {{"a", "5"}, {" ", "6"}}));
  EXPECT_EQ(ReadText(dir.file("s.ini")), before);
  // A file that cannot be replaced keeps every old value.
  std::filesystem::permissions(
      dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  if (::access(dir.path().c_str(), W_OK) != 0) {  // not when running as root
    EXPECT_FALSE(ini.WriteStrings("formatInfo7", {{"iVideoSize", "3"}, {"paraChannel", "2"}}));
    EXPECT_EQ(ReadText(dir.file("s.ini")), before);
  }
}

// Keys of several sections in one replacement: all land, in order; a key
// without a name refuses the whole write.
TEST(IniFile, KeysOfSeveralSectionsAreWrittenInOneReplacement) {
  TempFolder dir;
  WriteText(dir.file("s.ini"), "[settings]\nFormatCode=1\n\n[lstformat]\n0=1\n");
  IniFile ini(dir.file("s.ini"));
  ASSERT_TRUE(ini.WriteEntries({{"formatInfo604", "paraChannel", "1"},
                                {"LSTFORMAT", "0", "0"},
                                {"settings", "FormatCode", "604"},
                                {"settings", "FormatName", "AVI Video (*.avi)"}}));
  EXPECT_EQ(ReadText(dir.file("s.ini")),
            "[settings]\nFormatCode=604\nFormatName=AVI Video (*.avi)\n\n[lstformat]\n0=0\n"
            "[formatInfo604]\nparaChannel=1\n");
  const std::string before = ReadText(dir.file("s.ini"));
  EXPECT_FALSE(ini.WriteEntries({{"settings", "FormatCode", "602"}, {"lstformat", "", "1"}}));
  EXPECT_EQ(ReadText(dir.file("s.ini")), before);
}

TEST(IniFile, WriteCreatesTheFileAndKeepsValuesOnOneLine) {
  TempFolder dir;
  IniFile ini(dir.file("new.ini"));
  ASSERT_TRUE(ini.WriteString("settings", "OutPutDir", "/home/u/out\n[evil]\nx=1"));
  EXPECT_EQ(ReadText(dir.file("new.ini")), "[settings]\nOutPutDir=/home/u/out [evil] x=1\n");
  EXPECT_FALSE(ini.SectionExists("evil"));
  // Writes into a folder that does not exist fail without an exception.
  IniFile nowhere(dir.file("no/such/folder/x.ini"));
  EXPECT_FALSE(nowhere.WriteString("s", "k", "v"));
}

TEST(IniFile, WriteKeepsPermissionsAndSymbolicLinksAndLeavesNoTemporaryFile) {
  TempFolder dir;
  WriteText(dir.file("real.ini"), "[s]\nk=1\n");
  ASSERT_EQ(::chmod(dir.file("real.ini").c_str(), 0640), 0);
  std::filesystem::create_symlink(dir.file("real.ini"), dir.file("link.ini"));
  IniFile ini(dir.file("link.ini"));
  ASSERT_TRUE(ini.WriteString("s", "k", "2"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.ini")));
  EXPECT_EQ(ReadText(dir.file("real.ini")), "[s]\nk=2\n");
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("real.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
    ++entries;
  EXPECT_EQ(entries, 2);
}

TEST(IniFile, AByteOrderMarkBeforeTheFirstSectionIsKept) {
  TempFolder dir;
  WriteText(dir.file("bom.ini"), "\xEF\xBB\xBF[settings]\r\nFormatCode=504\r\n");
  IniFile ini(dir.file("bom.ini"));
  EXPECT_EQ(ini.ReadInteger("settings", "FormatCode", 0), 504);
  ASSERT_TRUE(ini.WriteInteger("settings", "FormatCode", 700));
  EXPECT_EQ(ReadText(dir.file("bom.ini")), "\xEF\xBB\xBF[settings]\r\nFormatCode=700\r\n");
}

// A carriage return at the very end of the file, with no line feed after it,
// is no line break: what is written after that last line starts a line of its
// own, and the last line keeps the text it was read with.
TEST(IniFile, ALastLineEndingInACarriageReturnIsEndedBeforeWritingAfterIt) {
  struct Case {
    const char* before;
    const char* section;
    const char* after;
  };
  const Case cases[] = {
      {"[s]\r\nk=v\r", "s", "[s]\r\nk=v\r\nn=1\r\n"},
      {"[s]\nk=v\r", "t", "[s]\nk=v\r\n[t]\nn=1\n"},
      {"[s]\r\nk=v\r", "t", "[s]\r\nk=v\r\n[t]\r\nn=1\r\n"},
      {"[s] tail\r", "s", "[s] tail\r\nn=1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    TempFolder dir;
    WriteText(dir.file("cr.ini"), c.before);
    IniFile ini(dir.file("cr.ini"));
    ASSERT_TRUE(ini.WriteInteger(c.section, "n", 1));
    EXPECT_EQ(ReadText(dir.file("cr.ini")), c.after);
    EXPECT_EQ(ini.ReadInteger(c.section, "n", 0), 1);
    if (std::string(c.before).find("k=v") != std::string::npos) {
      EXPECT_EQ(ini.ReadString("s", "k", ""), "v");
    }
  }
}

// A pipe where the file should be is never opened (the open would wait for
// a writer): it reads as empty, is not replaced by a write, and the log
// names it once with what it is.
TEST(IniFile, APipeInPlaceOfTheFileReadsAsEmptyWithAWarningAndIsNotWritten) {
  TempFolder dir;
  const std::string path = dir.file("tarvex.ini");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  std::vector<std::pair<media::TLogLevel, std::string>> lines;
  media::TFFLogger& logger = media::FFLogger();
  logger.SetTriggerEventInMainThread(false);
  logger.SetOnLog([&](const void*, std::uint32_t, media::TLogLevel level, const std::string& text) {
    lines.emplace_back(level, text);
  });
  IniFile ini(path);
  EXPECT_EQ(ini.ReadString("settings", "FormatCode", "none"), "none");
  EXPECT_EQ(ini.ReadInteger("settings", "FormatCode", 7), 7);
  EXPECT_FALSE(ini.WriteString("settings", "FormatCode", "604"));
  EXPECT_EQ(IniFile::LastWriteError(), "is a pipe, not a settings file");
  logger.SetOnLog(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, media::llWarning);
  EXPECT_EQ(lines[0].second,
            path + " is a pipe, not a settings file: it reads as empty and is not written");
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST(IniFile, AFileThatCannotBeReadIsNeverReplaced) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
  TempFolder dir;
  WriteText(dir.file("locked.ini"), "[settings]\nOutPutDir=/keep/me\n");
  ASSERT_EQ(::chmod(dir.file("locked.ini").c_str(), 0200), 0);
  IniFile ini(dir.file("locked.ini"));
  EXPECT_EQ(ini.ReadString("settings", "OutPutDir", "default"), "default");
  EXPECT_FALSE(ini.WriteString("settings", "priority", "2"));
  ASSERT_EQ(::chmod(dir.file("locked.ini").c_str(), 0600), 0);
  EXPECT_EQ(ReadText(dir.file("locked.ini")), "[settings]\nOutPutDir=/keep/me\n");
}

TEST(IniFile, ConcurrentReadersSeeOldOrNewValueNeverAHalfWrittenFile) {
  TempFolder dir;
  std::string filler;
  for (int i = 0; i < 200; ++i)
    filler += "key" + std::to_string(i) + "=some value\n";
  WriteText(dir.file("c.ini"), "[big]\n" + filler + "[settings]\nvolume=0\n");
  std::atomic<bool> done{false};
  std::atomic<int> badReads{0};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    IniFile ini(dir.file("c.ini"));
    while (!done) {
      int32_t v = ini.ReadInteger("settings", "volume", -1);
      if (v < 0 || v > 300) ++badReads;
      if (ini.ReadString("big", "key199", "") != "some value") ++badReads;
      ++reads;
    }
  });
  IniFile writer(dir.file("c.ini"));
  IniFile other(dir.file("c.ini"));
  for (int i = 1; i <= 300; ++i) {
    ASSERT_TRUE(writer.WriteInteger("settings", "volume", i));
    // Another object for the same file sees the value at once.
    ASSERT_EQ(other.ReadInteger("settings", "volume", -1), i);
  }
  while (reads.load() == 0)
    std::this_thread::yield();
  done = true;
  reader.join();
  EXPECT_EQ(badReads.load(), 0);
}

// Two programs writing one settings file at once: each write reads, changes
// and replaces the file under the folder's lock, so no key of either is lost.
TEST(IniFile, WritersOfTwoProcessesNeverLoseEachOthersKeys) {
  TempFolder dir;
  const std::string path = dir.file("w.ini");
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      IniFile own(path);
      bool all = true;
      for (int i = 0; i < 60; ++i)
        all = own.WriteInteger("p" + std::to_string(p), "k" + std::to_string(i), i) && all;
      ::_exit(all ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  IniFile ini(path);
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < 60; ++i)
      EXPECT_EQ(ini.ReadInteger("p" + std::to_string(p), "k" + std::to_string(i), -1), i)
          << p << " " << i;
}

// A file that exists but cannot be opened (here: the process has no
// descriptor left) says so with the system's reason; a missing or readable
// file has nothing to say.
TEST(IniFile, AFileThatCannotBeOpenedNowSaysWhy) {
  TempFolder dir;
  WriteText(dir.file("s.ini"), "[settings]\nk=1\n");
  EXPECT_EQ(IniFile(dir.file("s.ini")).ReadFailure(), "");
  EXPECT_EQ(IniFile(dir.file("absent.ini")).ReadFailure(), "");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    while (::open("/dev/null", O_RDONLY) >= 0) {
    }
    const std::string failure = IniFile(dir.file("s.ini")).ReadFailure();
    ::_exit(failure == dir.file("s.ini") + " cannot be read (Too many open files)" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(IniFile, WritersOfOneProcessNeverLoseEachOthersKeys) {
  TempFolder dir;
  IniFile ini(dir.file("w.ini"));
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      IniFile own(dir.file("w.ini"));
      for (int i = 0; i < 25; ++i)
        own.WriteInteger("s" + std::to_string(t), "k" + std::to_string(i), i);
    });
  }
  for (auto& w : writers)
    w.join();
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 25; ++i)
      EXPECT_EQ(ini.ReadInteger("s" + std::to_string(t), "k" + std::to_string(i), -1), i);
}

}  // namespace
