// tarvex-cli transcode stopped from outside: SIGINT, SIGTERM and SIGHUP all
// finalise what was written; no half-written file is left behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "media/LibEntries.h"
#include "media/LibPointers.h"
#include "tests/support/MediaFile.h"
#include "tests/support/TestMedia.h"

namespace {

namespace fs = std::filesystem;

// A 20-second source: long enough to be stopped in the middle.
std::string longSource() {
  testsupport::MediaRecipe recipe;
  recipe.seconds = 20;
  recipe.width = 320;
  recipe.height = 240;
  return testsupport::MakeMedia(recipe, "long.mp4");
}

struct Child {
  pid_t pid = -1;
  FILE* output = nullptr;  // the child's stderr
};

// Starts tarvex-cli with its stderr on a pipe; with blockStopSignals the
// program starts with SIGINT, SIGTERM and SIGHUP blocked.
Child start(const std::vector<std::string>& arguments, bool blockStopSignals = false) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  // Blocked before the fork, so that the child has them blocked from its
  // first instruction on; the parent takes its own mask back.
  sigset_t stopSignals;
  sigset_t previous;
  sigemptyset(&stopSignals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP})
    sigaddset(&stopSignals, signal);
  if (blockStopSignals) ::pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
  const pid_t pid = ::fork();
  if (blockStopSignals && pid != 0) ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid == 0) {
    ::dup2(fds[1], STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(TARVEX_CLI));
    for (const std::string& word : arguments)
      argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    ::execv(TARVEX_CLI, argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  return {pid, ::fdopen(fds[0], "r")};
}

int packetCount(const std::string& path) {
  media::InputContextPtr input = testsupport::OpenMediaFile(path);
  if (!input) return -1;
  media::PacketPtr packet(media::lib::av_packet_alloc());
  int count = 0;
  while (media::lib::av_read_frame(input.get(), packet.get()) >= 0) {
    ++count;
    media::lib::av_packet_unref(packet.get());
  }
  return count;
}

TEST(StopSignal, EachStopSignalFinalisesTheOutput) {
  const std::string source = longSource();
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(::strsignal(signal));
    const std::string folder = testsupport::TempFolder() + "stop-signal/";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string output = folder + "out.mp4";
    // The first progress line (one every half second) says the run is
    // under way.
    Child child = start({"transcode", source, output, "vcodec=mpeg4", "acodec=aac"});
    ASSERT_GT(child.pid, 0);
    std::array<char, 4096> line{};
    std::string seen;
    bool running = false;
    while (!running && std::fgets(line.data(), line.size(), child.output)) {
      seen += line.data();
      running = seen.find("frame=") != std::string::npos;
    }
    ASSERT_TRUE(running) << seen;
    ::kill(child.pid, signal);
    while (std::fgets(line.data(), line.size(), child.output))
      seen += line.data();
    std::fclose(child.output);
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    // Stopped, not killed: the program ended by itself and said so.
    ASSERT_TRUE(WIFEXITED(status)) << seen;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(seen.find("Stopped."), std::string::npos) << seen;

    // A readable file under the final name, or (stopped before the first
    // packet) none; never a temporary one.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    if (names.empty()) continue;
    EXPECT_EQ(names, std::vector<std::string>{"out.mp4"});
    EXPECT_GT(packetCount(output), 0);
  }
}

// convert stopped in its first moments, while it writes the settings files
// through temporary files and opens the sources: it ends by itself with
// status 1, converts nothing and leaves no temporary file behind. A signal
// that comes before the program runs at all cannot be handled by it, so the
// program starts with the stop signals blocked: they wait until the program
// has its handlers in place, and those take them at once.
TEST(StopSignal, ConvertStoppedInItsFirstMomentsEndsInOrderAndLeavesNoTemporaryFile) {
  const std::string source = longSource();
  for (const int delay : {0, 10, 25, 50, 75, 100, 150, 200}) {
    SCOPED_TRACE("SIGTERM after " + std::to_string(delay) + " ms");
    const std::string folder = testsupport::TempFolder() + "stop-convert/";
    fs::remove_all(folder);
    fs::create_directories(folder);
    Child child = start({"convert", "--config-dir", folder + "config", "--profile", "604",
                         "--output-dir", folder + "out", source},
                        true);
    ASSERT_GT(child.pid, 0);
    ::usleep(static_cast<useconds_t>(delay) * 1000);
    ::kill(child.pid, SIGTERM);
    std::array<char, 4096> line{};
    std::string seen;
    while (std::fgets(line.data(), line.size(), child.output))
      seen += line.data();
    std::fclose(child.output);
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << seen;
    EXPECT_EQ(WEXITSTATUS(status), 1) << seen;

    std::vector<std::string> left;
    for (const char* sub : {"config", "out"}) {
      if (!fs::exists(folder + sub)) continue;
      for (const auto& entry : fs::directory_iterator(folder + sub)) {
        const std::string name = entry.path().filename().string();
        const bool settings = name == "tarvex.ini" || name == "tarvexformat.ini";
        if (!(sub == std::string("config") && settings)) left.push_back(std::string(sub) + "/" + name);
      }
    }
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left) << "\n" << seen;
  }
}

}  // namespace
