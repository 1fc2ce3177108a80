/*
 * Runs the built tarvex-cli probe command as a separate shell process and checks its exit status,
 * its stdout and its stderr. RunCli builds a quoted command line, sends both output streams to
 * files named after this process's id and reads them back after the run. The tests cover the
 * per-file information text, failures for files that cannot be opened or are not regular files,
 * usage errors, and "--" ending option parsing. Each test first needs the media libraries loaded
 * in SetUp.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/FFmpegLoader.h"
#include "tests/support/TestMedia.h"

namespace {

// status stays -1 when the shell does not exit normally, for example when it is ended by a signal.
struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Single quotes stop the shell from expanding anything inside, so an embedded quote closes the
// quoting, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string Quoted(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the built tarvex-cli with the arguments; collects exit status and output.
// A prefix (such as "timeout 120 ") goes before the program.
CliRun RunCli(const std::vector<std::string>& args, const std::string& prefix = "") {
  // The names depend only on the process id, so each run overwrites the previous run's files; this
  // works because runs within one test process happen one after another.
  const std::string base = testsupport::TempFolder() + "cli-" + std::to_string(::getpid());
  std::string command = prefix + Quoted(TARVEX_CLI);
  for (const std::string& arg : args)
    command += " " + Quoted(arg);
  // Reading stdin from /dev/null makes a program that reads its input see end of file at once
  // instead of waiting.
  command += " >" + Quoted(base + ".out") + " 2>" + Quoted(base + ".err") + " </dev/null";
  CliRun run;
  const int raw = std::system(command.c_str());
  // A timeout prefix still exits normally, so its status 124 passes through here unchanged.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = ReadFile(base + ".out");
  run.err = ReadFile(base + ".err");
  return run;
}

// Splits at each newline, and a final newline adds no empty last entry: "a\n\nb\n" gives "a", "",
// "b". An empty line in the middle is kept, which the separator check below relies on.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

class CliProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    // If this fatal assertion fails, gtest skips the test body.
    ASSERT_TRUE(media::FFLoader().LoadLibs(media::EncoderLibraries))
        << media::FFLoader().LastErrorMessage();
  }
};

TEST_F(CliProbe, PrintsTheInformationTextOfEveryFile) {
  const std::string mp4 = testsupport::VideoAudioMp4();
  const std::string wav = testsupport::AudioWav();
  const CliRun run = RunCli({"probe", mp4, wav});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.find('\r'), std::string::npos) << "lines end with the platform's line end";
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "File Name: " + mp4);
  EXPECT_EQ(lines[1], "Format Name: mov,mp4,m4a,3gp,3g2,mj2");
  // Holds the index of the last line naming the WAV file; requiring it to be above 1 keeps
  // lines[second - 1] after the MP4's first two lines.
  int second = -1;
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (lines[i] == "File Name: " + wav) second = static_cast<int>(i);
  ASSERT_GT(second, 1);
  EXPECT_EQ(lines[second - 1], "") << "files are separated by an empty line";
  EXPECT_EQ(lines[second + 1], "Format Name: wav");
  EXPECT_NE(run.out.find("Stream #0, 1/22050: Audio: pcm_s16le"), std::string::npos) << run.out;
}

TEST_F(CliProbe, AFileThatCannotBeOpenedGoesToStderrAndFailsTheRun) {
  const std::string missing = testsupport::TempFolder() + "no such file.mp4";
  const std::string garbage = testsupport::GarbageFile();
  const std::string mp4 = testsupport::VideoAudioMp4();
  const CliRun run = RunCli({"probe", missing, mp4, garbage});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, missing + ": No such file or directory\n" + garbage +
                         ": Invalid data found when processing input\n");
  EXPECT_EQ(Lines(run.out).at(0), "File Name: " + mp4);
}

// A pipe nobody writes to is refused at once instead of waiting for data;
// a device is refused likewise; a link loop says what the system says. The
// other files are probed.
TEST_F(CliProbe, ASourceThatIsNoRegularFileIsRefusedWithItsReason) {
  const std::string folder = testsupport::FreshFolder("probe-not-regular");
  const std::string pipe = folder + "pipe.mp4";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string loop = folder + "loop.mp4";
  // A link that points at itself makes opening it fail with the system's link-loop error.
  std::filesystem::create_symlink(loop, loop);
  const std::string mp4 = testsupport::VideoAudioMp4();
  // A hang would show as the guard's status 124.
  const CliRun run = RunCli({"probe", pipe, loop, "/dev/null", mp4}, "timeout 120 ");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, pipe + ": is a pipe, not a media file\n" + loop +
                         ": Too many levels of symbolic links\n" +
                         "/dev/null: is a device, not a media file\n");
  EXPECT_EQ(Lines(run.out).at(0), "File Name: " + mp4);
}

TEST_F(CliProbe, UsageErrorsAndHelp) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* inOut;
    const char* inErr;
  };
  const Case cases[] = {
      {{"probe"}, 2, nullptr, "Usage: tarvex-cli probe FILE..."},
      {{"probe", "--frobnicate", "x.mp4"}, 2, nullptr, "unknown option '--frobnicate'"},
      {{"probe", "--help"}, 0, "probe FILE...", nullptr},
      {{"--help"}, 0, "probe FILE...", nullptr},
      {{}, 2, nullptr, "probe FILE..."},
      {{"nonsense"}, 2, nullptr, "unknown command 'nonsense'"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(c.args);
    // The last argument labels each failure message so the failing case can be identified.
    const std::string what = c.args.empty() ? "(no arguments)" : c.args.back();
    EXPECT_EQ(run.status, c.status) << what;
    if (c.inOut) {
      EXPECT_NE(run.out.find(c.inOut), std::string::npos) << what << ": " << run.out;
    }
    if (c.inErr) {
      EXPECT_NE(run.err.find(c.inErr), std::string::npos) << what << ": " << run.err;
    }
  }
}

TEST_F(CliProbe, ANameAfterDoubleDashIsAFileEvenWithALeadingDash) {
  const CliRun run = RunCli({"probe", "--", "-missing.mp4"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "-missing.mp4: No such file or directory\n");
}

}  // namespace
