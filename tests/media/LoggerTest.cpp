/*
 * Tests the FFLogger singleton. It covers the mapping between library levels and TLogLevel, level
 * filtering of engine and library messages, and parsing a level from text. It also checks how
 * av_log fragments are joined per thread into whole lines carrying the first fragment's prefix,
 * delivery on the main thread while the logging thread waits, and long messages. The fixture
 * installs a handler that collects delivered lines under a mutex, because library messages may
 * arrive from other threads. Before each test it sets the level to llInfo and turns main-thread
 * delivery off; TearDown removes the handler and turns that delivery back on.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "media/LibEntries.h"
#include "platform/MainThread.h"

namespace {

using namespace media;
using namespace std::chrono_literals;

// One call of the handler, with its arguments.
struct Line {
  const void* sender;
  std::uint32_t thread;
  TLogLevel level;
  std::string text;
};

// Collects the delivered lines; each test starts with a fresh handler and
// the default level.
class Logger : public ::testing::Test {
 protected:
  void SetUp() override {
    FFLogger().SetLogLevel(llInfo);
    // Delivery happens in the calling thread, so a test can check lines right after each call.
    FFLogger().SetTriggerEventInMainThread(false);
    FFLogger().SetOnLog(
        [this](const void* sender, std::uint32_t thread, TLogLevel level, const std::string& text) {
          std::lock_guard lock(mutex_);
          lines_.push_back({sender, thread, level, text});
        });
  }
  void TearDown() override {
    FFLogger().SetOnLog(nullptr);
    FFLogger().SetTriggerEventInMainThread(true);
  }

  // Returns a copy taken under the lock, so callers may read it while other threads log.
  std::vector<Line> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::string> texts() {
    std::vector<std::string> result;
    for (const Line& line : lines())
      result.push_back(line.text);
    return result;
  }

  // av_log is reached through media::lib, so avutil must be loaded before any test calls it.
  void loadAvutil() {
    ASSERT_TRUE(FFLoader().LoadLib(TLibraryKind::LibAVUtil)) << FFLoader().LastErrorMessage();
  }

  std::mutex mutex_;
  std::vector<Line> lines_;
};

// An object with a class, as the libraries log them.
struct NamedContext {
  // libavutil's logging reads an AVClass pointer from the start of a context to name the sender.
  const AVClass* avClass;
};
const char* itemName(void*) {
  // This name appears in the prefix as "[tester @ address]".
  return "tester";
}
AVClass testerClass() {
  AVClass avClass{};
  avClass.class_name = "Tester";
  avClass.item_name = itemName;
  avClass.version = LIBAVUTIL_VERSION_INT;
  return avClass;
}
// Static, so that the class outlives every context that points to it.
const AVClass kTesterClass = testerClass();

TEST(LoggerLevels, MappingBothWays) {
  struct Case {
    int library;
    TLogLevel level;
  };
  // Library levels map down to the nearest threshold: for example, 12 lies between fatal's 8 and
  // error's 16 and gives llFatal, and anything below -7 is quiet.
  const Case fromLibrary[] = {{-100, llQuiet}, {-8, llQuiet}, {-7, llPanic},   {-1, llPanic},
                              {0, llPanic},    {8, llFatal},  {12, llFatal},   {16, llError},
                              {24, llWarning}, {32, llInfo},  {40, llVerbose}, {47, llVerbose},
                              {48, llDebug},   {56, llDebug}, {100, llDebug}};
  for (const Case& c : fromLibrary)
    EXPECT_EQ(LogLevelOfLibraryLevel(c.library), c.level) << c.library;
  const int toLibrary[] = {-8, 0, 8, 16, 24, 32, 40, 48};
  // The loop indexes toLibrary by the value of each level from llQuiet through llDebug, eight
  // levels in all.
  for (int i = 0; i <= llDebug; ++i)
    EXPECT_EQ(LibraryLevelOf(static_cast<TLogLevel>(i)), toLibrary[i]);
}

TEST(LoggerInstance, OnlyOneMayExist) {
  // Creates the one instance first, so that constructing a second one must throw.
  FFLogger();
  try {
    TFFLogger second;
    ADD_FAILURE() << "a second logger was created";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Allow creating only one instance of TFFLogger.");
  }
  EXPECT_EQ(&FFLogger(), &FFLogger());
}

TEST_F(Logger, LevelFilterOfEngineMessages) {
  FFLogger().SetLogLevel(llError);
  FFLogger().Log(this, llVerbose, "verbose passes");
  FFLogger().Log(this, llInfo, "info is held back");
  // LogFmt formats printf-style: 7 and 1.5 give "error 7 at 1.500".
  FFLogger().LogFmt(this, llError, "error %d at %0.3f", 7, 1.5);
  FFLogger().SetLogLevel(llQuiet);
  FFLogger().Log(this, llVerbose, "verbose is held back when quiet");
  FFLogger().Log(this, llInfo, "info is held back when quiet");
  FFLogger().Log(this, llQuiet, "quiet always passes");
  EXPECT_EQ(texts(), (std::vector<std::string>{"verbose passes", "error 7 at 1.500",
                                               "quiet always passes"}));
  const auto delivered = lines();
  EXPECT_EQ(delivered[0].sender, this);
  // The thread is the caller's CurrentThreadId, because delivery is direct here.
  EXPECT_EQ(delivered[0].thread, CurrentThreadId());
  EXPECT_EQ(delivered[1].level, llError);
}

TEST_F(Logger, NoHandlerNoDelivery) {
  FFLogger().SetOnLog(nullptr);
  FFLogger().Log(this, llQuiet, "nobody listens");
  FFLogger().LogFmt(this, llQuiet, "%s", "nobody listens");
  EXPECT_TRUE(lines().empty());
}

TEST_F(Logger, LevelText) {
  loadAvutil();
  // Names are accepted in any letter case, and numbers are read as library levels ("47" maps to
  // llVerbose); setting a level also sets libavutil's level (24 for warning).
  FFLogger().SetLogLevelText("WARNING");
  EXPECT_EQ(FFLogger().LogLevel(), llWarning);
  EXPECT_EQ(LibraryLogLevel(), 24);
  FFLogger().SetLogLevelText("-8");
  EXPECT_EQ(FFLogger().LogLevel(), llQuiet);
  EXPECT_EQ(LibraryLogLevel(), -8);
  FFLogger().SetLogLevelText("47");
  EXPECT_EQ(FFLogger().LogLevel(), llVerbose);
  FFLogger().SetLogLevelText("Debug");
  EXPECT_EQ(FFLogger().LogLevel(), llDebug);
  // Each rejected text throws and leaves the level as it was, even one with a trailing space or an
  // empty one.
  for (const char* bad : {"loud", "", "12x", "info "}) {
    EXPECT_THROW(FFLogger().SetLogLevelText(bad), std::invalid_argument) << bad;
    EXPECT_EQ(FFLogger().LogLevel(), llDebug);
  }
}

TEST_F(Logger, LibraryFragmentsJoinIntoOneLineWithThePrefixOfTheFirst) {
  loadAvutil();
  NamedContext context{&kTesterClass};
  // Without a newline this fragment stays pending; the next one, although it has no context,
  // completes the line under the first fragment's prefix.
  media::lib::av_log(&context, AV_LOG_ERROR, "first %s, ", "part");
  media::lib::av_log(nullptr, AV_LOG_ERROR, "second part %d\n", 2);
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "[tester @ %p]", static_cast<void*>(&context));
  ASSERT_EQ(texts(), (std::vector<std::string>{std::string(prefix) + "first part, second part 2"}));
  EXPECT_EQ(lines()[0].level, llError);
  // Library lines are delivered with the logger itself as the sender, not with the context.
  EXPECT_EQ(lines()[0].sender, &FFLogger());
}

TEST_F(Logger, ThreePartsDeliverTwoLinesAndKeepTheThird) {
  loadAvutil();
  // The two newlines complete "one" and "two"; "three" waits until " and more\n" completes it.
  media::lib::av_log(nullptr, AV_LOG_WARNING, "one\ntwo\nthree");
  EXPECT_EQ(texts(), (std::vector<std::string>{"one", "two"}));
  media::lib::av_log(nullptr, AV_LOG_WARNING, " and more\n");
  EXPECT_EQ(texts(), (std::vector<std::string>{"one", "two", "three and more"}));
  EXPECT_EQ(lines()[2].level, llWarning);
}

TEST_F(Logger, LibraryLevelFiltersLibraryMessages) {
  loadAvutil();
  // SetLogLevel also sets the library's level, so the info and verbose messages are dropped while
  // the fatal one passes as llFatal.
  FFLogger().SetLogLevel(llError);
  media::lib::av_log(nullptr, AV_LOG_INFO, "too detailed\n");
  media::lib::av_log(nullptr, AV_LOG_VERBOSE, "too detailed as well\n");
  media::lib::av_log(nullptr, AV_LOG_FATAL, "fatal\n");
  EXPECT_EQ(texts(), (std::vector<std::string>{"fatal"}));
  EXPECT_EQ(lines()[0].level, llFatal);
}

TEST_F(Logger, ThreadsKeepTheirOwnPendingLines) {
  loadAvutil();
  std::atomic<int> step{0};
  auto waitFor = [&](int value) {
    while (step.load() < value)
      std::this_thread::yield();
  };
  std::uint32_t idA = 0, idB = 0;
  std::thread a([&] {
    idA = CurrentThreadId();
    // A leaves "A1 " pending; B then completes its own line in between, showing that pending text
    // is kept per thread and never mixed.
    media::lib::av_log(nullptr, AV_LOG_ERROR, "A1 ");
    step = 1;
    waitFor(2);
    media::lib::av_log(nullptr, AV_LOG_ERROR, "A2\n");
  });
  std::thread b([&] {
    idB = CurrentThreadId();
    waitFor(1);
    media::lib::av_log(nullptr, AV_LOG_ERROR, "B1 ");
    media::lib::av_log(nullptr, AV_LOG_ERROR, "B2\n");
    step = 2;
  });
  a.join();
  b.join();
  const auto delivered = lines();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].text, "B1 B2");
  EXPECT_EQ(delivered[0].thread, idB);
  EXPECT_EQ(delivered[1].text, "A1 A2");
  EXPECT_EQ(delivered[1].thread, idA);
}

TEST_F(Logger, DeliveryInTheMainThreadWhileTheWorkerWaits) {
  loadAvutil();
  FFLogger().SetTriggerEventInMainThread(true);
  std::thread::id handlerThread;
  std::atomic<bool> workerReturned{false};
  bool returnedBeforeHandler = true;
  // This handler uses lines_ without the lock, since only the main thread runs it here.
  FFLogger().SetOnLog([&](const void*, std::uint32_t, TLogLevel, const std::string& text) {
    handlerThread = std::this_thread::get_id();
    // Reading false proves that the worker was still blocked in av_log when the handler ran.
    returnedBeforeHandler = workerReturned;
    lines_.push_back({nullptr, 0, llInfo, text});
  });
  std::atomic<bool> done{false};
  std::thread worker([&] {
    media::lib::av_log(nullptr, AV_LOG_ERROR, "from the worker\n");
    workerReturned = true;
    done = true;
  });
  // The main thread runs pending work in 10 ms slices until the worker has returned.
  while (!done)
    platform::MainThread::processPendingFor(10ms);
  worker.join();
  EXPECT_EQ(handlerThread, std::this_thread::get_id());
  EXPECT_FALSE(returnedBeforeHandler);
  EXPECT_EQ(lines_.size(), 1u);
}

TEST_F(Logger, LongMessagesAreNotCut) {
  loadAvutil();
  const std::string big(5000, 'x');
  // 5000 characters, "|" and 5000 more make 10001 characters, which must arrive whole; LogFmt must
  // not cut them either.
  media::lib::av_log(nullptr, AV_LOG_ERROR, "%s|%s\n", big.c_str(), big.c_str());
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0].text, big + "|" + big);
  FFLogger().LogFmt(this, llError, "%s", big.c_str());
  EXPECT_EQ(lines()[1].text, big);
}

}  // namespace
