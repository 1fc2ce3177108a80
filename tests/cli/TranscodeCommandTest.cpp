// tarvex-cli transcode, run as a separate process on synthesized media.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "media/LibEntries.h"
#include "media/LibPointers.h"
#include "tests/support/MediaFile.h"
#include "tests/support/TestMedia.h"

namespace {

// Result of one run: status stays -1 when popen fails or when the program did not exit normally
// (for example, it was ended by a signal). Otherwise it holds the exit code.
struct Result {
  int status = -1;
  std::string output;  // stdout and stderr
};

// Runs tarvex-cli through the shell with stderr joined to stdout, so messages from both streams
// appear in one string in the order they were written. The arguments are pasted into the command
// line as they are, so callers wrap paths with quoted().
Result runCli(const std::string& arguments) {
  Result result;
  const std::string command = std::string(TARVEX_CLI) + " " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe))
    result.output += buffer.data();
  // pclose returns a wait status, not an exit code, so it is decoded with the WIFEXITED and
  // WEXITSTATUS macros.
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Single quotes make the shell pass a path as one word, even if it contains spaces.
std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

// Each engine option given as name=value must show up in the written file. This covers both
// codecs, the frame size, the sample rate and the channel count.
TEST(TranscodeCommand, ConvertsWithTheEngineOptions) {
  const std::string source = testsupport::VideoAudioMp4();
  const std::string output = testsupport::TempFolder() + "cli.avi";
  const Result r =
      runCli("transcode " + quoted(source) + " " + quoted(output) +
             " vcodec=mpeg4 b=300000 s=176x144 acodec=libmp3lame ab=64000 ar=22050 ac=1");
  ASSERT_EQ(r.status, 0) << r.output;
  // Not a terminal: plain report lines, the final one marked "L".
  EXPECT_NE(r.output.find("Lsize="), std::string::npos) << r.output;

  const testsupport::WrittenFile written = testsupport::ReadBack(output);
  ASSERT_TRUE(written.opened);
  EXPECT_EQ(written.streams, 2);
  EXPECT_EQ(written.video, AV_CODEC_ID_MPEG4);
  EXPECT_EQ(written.width, 176);
  EXPECT_EQ(written.height, 144);
  EXPECT_EQ(written.audio, AV_CODEC_ID_MP3);
  EXPECT_EQ(written.sampleRate, 22050);
  EXPECT_EQ(written.channels, 1);
}

// The bare word "an" takes no value and still counts as an option, so the audio stream is dropped
// and only video is written.
TEST(TranscodeCommand, ABareNameIsAnOptionLineWithoutValue) {
  const std::string output = testsupport::TempFolder() + "cli-an.avi";
  const Result r = runCli("transcode " + quoted(testsupport::VideoAudioMp4()) + " " +
                          quoted(output) + " vcodec=mpeg4 an");
  ASSERT_EQ(r.status, 0) << r.output;
  AVFormatContext* raw = nullptr;
  // The raw context is given to InputContextPtr right after opening, so it is closed whenever an
  // assertion below ends the test early.
  ASSERT_EQ(media::lib::avformat_open_input(&raw, output.c_str(), nullptr, nullptr), 0);
  media::InputContextPtr input(raw);
  ASSERT_EQ(raw->nb_streams, 1u);
  EXPECT_EQ(raw->streams[0]->codecpar->codec_type, AVMEDIA_TYPE_VIDEO);
}

TEST(TranscodeCommand, InputOptionsApplyToTheInput) {
  const std::string output = testsupport::TempFolder() + "cli-trim.mkv";
  // The --input-option value applies before the source is read, so the written duration is checked
  // against 1 second, within 0.2.
  const Result r = runCli("transcode --input-option ss=1 " + quoted(testsupport::VideoOnlyMp4()) +
                          " " + quoted(output) + " vcodec=mpeg4");
  ASSERT_EQ(r.status, 0) << r.output;
  const testsupport::WrittenFile written = testsupport::ReadBack(output);
  ASSERT_TRUE(written.opened);
  EXPECT_NEAR(written.duration, 1.0, 0.2);
}

// Each case gives the arguments, the expected exit code and a message. Code 1 is an engine failure
// and 2 is a usage error.
TEST(TranscodeCommand, FailuresPrintTheEngineMessage) {
  struct Case {
    std::string arguments;
    int status;
    std::string message;
  };
  const std::string source = quoted(testsupport::VideoAudioMp4());
  const std::string missing = testsupport::TempFolder() + "missing.mp4";
  const std::string out = quoted(testsupport::TempFolder() + "never.avi");
  const Case cases[] = {
      {"transcode " + quoted(missing) + " " + out, 1, missing + ": No such file or directory"},
      {"transcode " + source + " " + out + " vcodec=nosuch", 1,
       "new_video_stream fail: Unknown encoder 'nosuch'"},
      {"transcode " + source + " " + out + " vol=abc", 1, "'abc' is not a valid integer value"},
      {"transcode " + source + " " + out + " vcodec=h263", 1,
       "Error while opening encoder for output stream #0.0 (Video)"},  // 160x120 is no H.263 size
      {"transcode " + source, 2, "Usage: tarvex-cli transcode"},
  };
  for (const Case& c : cases) {
    const Result r = runCli(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.output;
    // Printed once, though the engine logs it where it happens as well.
    const std::size_t first = r.output.find(c.message);
    EXPECT_NE(first, std::string::npos) << c.arguments << "\n" << r.output;
    // A second search, starting just past the first match, must find nothing, so the message
    // appears exactly once.
    EXPECT_EQ(r.output.find(c.message, first + 1), std::string::npos) << c.arguments << "\n"
                                                                      << r.output;
  }
  // No failing case may leave an output file under the final name.
  EXPECT_FALSE(std::filesystem::exists(testsupport::TempFolder() + "never.avi"));
}

}  // namespace
