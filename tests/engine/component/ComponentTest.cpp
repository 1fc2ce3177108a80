/*
 * Drives the TZAravoZER component through whole runs of conversion tasks and checks the events,
 * termination records and written files of each run. The ComponentTest fixture supplies
 * AddConversion, WaitForEndOfRun, PumpUntil and Terminations, and outputs are read back to count
 * their frames. StartTask(0) runs the tasks on the calling thread and returns after the run, while
 * StartTask(1) runs them one after another on a worker. In every run checked here, each task
 * leaves a termination record and a last record with TaskIndex -1 marks the end of the run. Until
 * ClearTasks is called, the task list refuses changes, even after the run.
 */
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "engine/FFmpegUtils.h"
#include "tests/engine/component/ComponentTestSupport.h"

namespace componenttest {
namespace {

using engine::EComponentWorking;
using engine::TTerminateInfo;
using platform::MainThread;

// Input options that make a task run in real time, so that it lasts long
// enough to be paused or stopped while it runs.
engine::TInputOptions RealTimeInput() {
  engine::TInputOptions input;
  // InitInputOptions comes first so every other field holds its default and only ExtOptions
  // differs.
  engine::InitInputOptions(input);
  input.ExtOptions = "re=1";
  return input;
}

// This is a threaded run (StartTask(1)) of three copies of the same source. Its handler counts
// reports that arrive off the main thread and records each report's task index.
TEST_F(ComponentTest, ThreadedRunStartsEachTaskAfterThePreviousOneHasEnded) {
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "out" + std::to_string(i) + ".avi"), i)
        << zer_->LastErrorMessage();
  std::vector<int> progressTasks;
  bool allInMainThread = true;
  zer_->OnProgress = [&](engine::TZAravoZER* sender, engine::PProgressInfo info) {
    EXPECT_EQ(sender, zer_.get());
    allInMainThread = allInMainThread && MainThread::isMainThread();
    progressTasks.push_back(info->TaskIndex);
  };
  zer_->StartTask(1);
  ASSERT_TRUE(WaitForEndOfRun());

  // One task at a time, in list order: the progress events never go back to
  // an earlier task, and every task reported.
  EXPECT_TRUE(std::is_sorted(progressTasks.begin(), progressTasks.end()));
  EXPECT_EQ(std::set<int>(progressTasks.begin(), progressTasks.end()), (std::set<int>{0, 1, 2}));
  EXPECT_TRUE(allInMainThread);

  const std::vector<TTerminateInfo> terms = Terminations();
  // There are four records: one for each task and the end-of-run record, which comes last. Only
  // the set of task indexes is checked, not their order.
  ASSERT_EQ(terms.size(), 4u);
  std::multiset<int> indexes;
  for (int i = 0; i < 3; ++i) {
    indexes.insert(terms[i].TaskIndex);
    EXPECT_TRUE(terms[i].Finished);
    EXPECT_FALSE(terms[i].Exception);
  }
  EXPECT_EQ(indexes, (std::multiset<int>{0, 1, 2}));
  EXPECT_EQ(terms[3].TaskIndex, -1);
  EXPECT_TRUE(terms[3].Finished);
  EXPECT_FALSE(terms[3].Exception);
  // Terminations arrive on threads of their own.
  for (std::thread::id id : terminateThreads_)
    EXPECT_NE(id, std::this_thread::get_id());
  // Each output holds every frame of the 2 s source at 25 pictures a second, which is 50 frames.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(testsupport::ReadBack(OutputPath("out" + std::to_string(i) + ".avi")).videoFrames,
              50);
}

// StartTask(0) itself runs both tasks and returns only after the end of run. That is why
// Terminations is read right after the call without waiting, and why terminations and progress all
// come on the calling thread.
TEST_F(ComponentTest, SynchronousRunReturnsAfterTheEndOfRun) {
  ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "a.avi"), 0);
  ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "b.avi"), 1);
  int progressOutsideCaller = 0;
  zer_->OnProgress = [&](engine::TZAravoZER*, engine::PProgressInfo) {
    if (!MainThread::isMainThread()) ++progressOutsideCaller;
  };
  zer_->StartTask(0);
  const std::vector<TTerminateInfo> terms = Terminations();
  ASSERT_EQ(terms.size(), 3u);
  EXPECT_EQ(terms[0].TaskIndex, 0);
  EXPECT_EQ(terms[1].TaskIndex, 1);
  EXPECT_EQ(terms[2].TaskIndex, -1);
  for (const TTerminateInfo& info : terms)
    EXPECT_TRUE(info.Finished);
  for (std::thread::id id : terminateThreads_)
    EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(progressOutsideCaller, 0);
  EXPECT_EQ(testsupport::ReadBack(OutputPath("b.avi")).videoFrames, 50);
}

// The parameter is the argument passed to StartTask: 0 for a synchronous run, 1 for a threaded
// one.
class ComponentModeTest : public ComponentTest, public ::testing::WithParamInterface<int> {};

// AddTask alone gives a task with no output. It fails when it starts, with Finished false, and its
// message appears both in ExceptionMsg and in the log at quiet level. The run still goes on to
// task 1.
TEST_P(ComponentModeTest, TaskWithoutOutputFailsAndTheNextStillRuns) {
  ASSERT_EQ(zer_->AddTask(testsupport::VideoAudioMp4()), 0);
  ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "second.avi"), 1);
  zer_->StartTask(GetParam());
  ASSERT_TRUE(WaitForEndOfRun());
  const std::vector<TTerminateInfo> terms = Terminations();
  ASSERT_EQ(terms.size(), 3u);
  EXPECT_EQ(terms[0].TaskIndex, 0);
  EXPECT_FALSE(terms[0].Finished);
  EXPECT_TRUE(terms[0].Exception);
  EXPECT_EQ(terms[0].ExceptionMsg, "At least one output file must be specified");
  EXPECT_TRUE(Logged(media::llQuiet, "At least one output file must be specified"));
  EXPECT_EQ(terms[1].TaskIndex, 1);
  EXPECT_TRUE(terms[1].Finished);
  EXPECT_EQ(terms[2].TaskIndex, -1);
  EXPECT_EQ(testsupport::ReadBack(OutputPath("second.avi")).videoFrames, 50);
}

// This handler replaces the fixture's OnTerminate, so it records the end-of-run termination
// itself. clearError starts as "not called", so the check also fails if the handler never ran for
// TaskIndex -1. After the clear, AddTask gives index 0 again.
TEST_P(ComponentModeTest, ClearTasksFromTheEndOfRunHandler) {
  ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "cleared.avi"), 0);
  std::string clearError = "not called";
  zer_->OnTerminate = [&](engine::TZAravoZER* sender, const TTerminateInfo& info) {
    if (info.TaskIndex != -1) return;
    try {
      sender->ClearTasks();
      clearError.clear();
    } catch (const std::exception& e) {
      clearError = e.what();
    }
    std::lock_guard lock(mutex_);
    terminations_.push_back(info);
  };
  zer_->StartTask(GetParam());
  ASSERT_TRUE(WaitForEndOfRun());
  EXPECT_EQ(clearError, "");
  EXPECT_EQ(zer_->TasksCount(), 0);
  // The component is idle again.
  EXPECT_EQ(zer_->AddTask(testsupport::VideoAudioMp4()), 0);
}

// A throw from OnProgress ends only the task being reported. Its text becomes that task's
// ExceptionMsg, and task 1 still converts in full.
TEST_P(ComponentModeTest, AnExceptionOfAProgressHandlerEndsOnlyThatTask) {
  ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "failing.avi"), 0);
  ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "passing.avi"), 1);
  zer_->OnProgress = [&](engine::TZAravoZER*, engine::PProgressInfo info) {
    if (info->TaskIndex == 0) throw std::runtime_error("handler failed");
  };
  zer_->StartTask(GetParam());
  ASSERT_TRUE(WaitForEndOfRun());
  const std::vector<TTerminateInfo> terms = Terminations();
  ASSERT_EQ(terms.size(), 3u);
  EXPECT_EQ(terms[0].TaskIndex, 0);
  EXPECT_TRUE(terms[0].Exception);
  EXPECT_EQ(terms[0].ExceptionMsg, "handler failed");
  EXPECT_EQ(terms[1].TaskIndex, 1);
  EXPECT_TRUE(terms[1].Finished);
  EXPECT_EQ(testsupport::ReadBack(OutputPath("passing.avi")).videoFrames, 50);
}

INSTANTIATE_TEST_SUITE_P(SynchronousAndThreaded, ComponentModeTest, ::testing::Values(0, 1));

// Both ways of keeping tasks: made when added, or kept as their files until
// they start and let go once they ended (OpenOnStart).
class ComponentOpeningTest : public ComponentTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    // This is set before any test adds a task, so every task of the test is kept in the chosen
    // way.
    zer_->SetOpenOnStart(GetParam());
  }
};

// Task 1 reads its input in real time and reports every 100 ms. Pausing it at its first report
// holds it mid-conversion, so ClearTasks has to meet a running component and StopTask has to meet
// a started task.
TEST_P(ComponentOpeningTest, StopDuringTheSecondOfThreeTasks) {
  zer_->SetProgressInterval(100);
  const engine::TInputOptions slow = RealTimeInput();
  ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "s0.avi"), 0);
  ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "s1.avi", nullptr, &slow), 1);
  ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "s2.avi"), 2);
  bool secondRunning = false;
  zer_->OnProgress = [&](engine::TZAravoZER* sender, engine::PProgressInfo info) {
    // Holding the task makes the stop land while it runs.
    if (info->TaskIndex == 1 && !secondRunning) {
      sender->PauseTask();
      secondRunning = true;
    }
  };
  zer_->StartTask(1);
  ASSERT_TRUE(PumpUntil([&] { return secondRunning; }));
  try {
    zer_->ClearTasks();
    ADD_FAILURE() << "ClearTasks during a run";
  } catch (const EComponentWorking& e) {
    EXPECT_STREQ(e.what(), "Cannot ClearTasks while working.");
  }
  // StopTask(true) stops the whole run: the paused task ends unfinished, and task 2 never starts,
  // writes no file and keeps no output name.
  zer_->StopTask(true);
  ASSERT_TRUE(WaitForEndOfRun());
  const std::vector<TTerminateInfo> terms = Terminations();
  ASSERT_EQ(terms.size(), 4u);
  EXPECT_EQ(terms[0].TaskIndex, 0);
  EXPECT_TRUE(terms[0].Finished);
  EXPECT_EQ(terms[1].TaskIndex, 1);
  EXPECT_FALSE(terms[1].Finished);
  EXPECT_FALSE(terms[1].Exception);
  EXPECT_TRUE(terms[1].Started);
  EXPECT_EQ(terms[2].TaskIndex, 2);
  EXPECT_FALSE(terms[2].Finished);
  EXPECT_FALSE(terms[2].Exception);
  EXPECT_FALSE(terms[2].Started);
  for (const std::string& name : terms[2].OutputNames)
    EXPECT_EQ(name, "") << "a task that never ran keeps no output";
  EXPECT_FALSE(std::filesystem::exists(OutputPath("s2.avi")));
  EXPECT_EQ(terms[3].TaskIndex, -1);
  EXPECT_TRUE(terms[3].Finished);
  // The stopped output is finalised: readable, shorter than the source.
  const int frames = testsupport::ReadBack(OutputPath("s1.avi")).videoFrames;
  EXPECT_GT(frames, 0);
  EXPECT_LT(frames, 50);
  // Once the run has ended, ClearTasks is accepted again.
  EXPECT_NO_THROW(zer_->ClearTasks());
}

// OutputNames holds the full path each task wrote, the same under both ways of keeping tasks.
TEST_P(ComponentOpeningTest, EndedTasksNameTheirOutputs) {
  ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "n0.avi"), 0);
  ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "n1.avi"), 1);
  zer_->StartTask(1);
  ASSERT_TRUE(WaitForEndOfRun());
  const std::vector<TTerminateInfo> terms = Terminations();
  ASSERT_EQ(terms.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(terms[i].OutputNames,
              (std::vector<std::string>{OutputPath("n" + std::to_string(i) + ".avi")}));
    EXPECT_TRUE(terms[i].Started);
  }
}

// Each task converts with its own options, whichever way it was kept: two
// tasks alike but for their names, a third with other output options and
// input options of its own, and the callback that names an output whose name
// another file took before the output was finished.
TEST_P(ComponentOpeningTest, EachTaskConvertsWithItsOwnOptions) {
  // Duration is in microseconds, so 1200000 is 1.2 s, which gives about 30 frames at 25 a second.
  // NextFreeName drops the last four characters, ".avi", and appends "_free.avi", so a taken
  // ".../o1.avi" becomes ".../o1_free.avi".
  engine::TOutputOptions small = FastOutput();
  small.FrameSize = "128x96";
  small.Title = "small";
  small.Duration = 1200000;
  small.KeepExistingFiles = true;
  small.NextFreeName = [](const std::string& taken) {
    return taken.substr(0, taken.size() - 4) + "_free.avi";
  };
  engine::TOutputOptions cut = FastOutput();
  cut.FrameSize = "96x64";
  cut.Title = "cut";
  cut.AudioSampleRate = 22050;
  engine::TInputOptions later;
  engine::InitInputOptions(later);
  // Starting 1.5 s into the 2 s source leaves 0.5 s, which is about 12.5 frames.
  later.StartTime = 1500000;
  ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "o0.avi", &small), 0);
  ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "o1.avi", &small), 1);
  ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "o2.avi", &cut, &later), 2);
  // The file is made after the tasks are added but before the run. Only the second task, whose
  // name is now taken, has to move to the free name.
  std::ofstream(OutputPath("o1.avi")) << "another program's file";
  zer_->StartTask(1);
  ASSERT_TRUE(WaitForEndOfRun());
  const std::vector<TTerminateInfo> terms = Terminations();
  ASSERT_EQ(terms.size(), 4u);
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(terms[i].Finished) << terms[i].ExceptionMsg;
  EXPECT_EQ(terms[0].OutputNames, std::vector<std::string>{OutputPath("o0.avi")});
  EXPECT_EQ(terms[1].OutputNames, std::vector<std::string>{OutputPath("o1_free.avi")});
  EXPECT_EQ(terms[2].OutputNames, std::vector<std::string>{OutputPath("o2.avi")});
  // KeepExistingFiles leaves the other file's content as it was.
  std::ifstream taken(OutputPath("o1.avi"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(taken), {}), "another program's file");

  for (const char* name : {"o0.avi", "o1_free.avi"}) {
    const testsupport::WrittenFile file = testsupport::ReadBack(OutputPath(name));
    EXPECT_EQ(file.width, 128) << name;
    EXPECT_EQ(file.height, 96) << name;
    EXPECT_NEAR(file.videoFrames, 30, 1) << name << ": 1.2 s of 25 pictures a second";
    EXPECT_EQ(testsupport::MetadataValue(OutputPath(name), "title"), "small") << name;
  }
  const testsupport::WrittenFile file = testsupport::ReadBack(OutputPath("o2.avi"));
  EXPECT_EQ(file.width, 96);
  EXPECT_EQ(file.height, 64);
  EXPECT_EQ(file.sampleRate, 22050);
  EXPECT_NEAR(file.videoFrames, 12.5, 1) << "the last half second of the 2 s source";
  EXPECT_EQ(testsupport::MetadataValue(OutputPath("o2.avi"), "title"), "cut");
}

INSTANTIATE_TEST_SUITE_P(MadeWhenAddedOrOnStart, ComponentOpeningTest, ::testing::Bool());

// With OpenOnStart, AddTask keeps only the file lists. Task(i) stays null until the task starts,
// and WaitingFiles returns the inputs and outputs in the meantime.
TEST_F(ComponentTest, TasksKeptUntilTheyStartAreMadeThenAndLetGoOnceTheyEnded) {
  zer_->SetOpenOnStart(true);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "k" + std::to_string(i) + ".avi"), i);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(zer_->Task(i), nullptr) << "nothing is made before the run";
    const std::optional<engine::TTaskFiles> files = zer_->WaitingFiles(i);
    ASSERT_TRUE(files);
    ASSERT_EQ(files->Inputs.size(), 1u);
    EXPECT_EQ(files->Inputs[0].FileName, testsupport::VideoAudioMp4());
    ASSERT_EQ(files->Outputs.size(), 1u);
    EXPECT_EQ(files->Outputs[0].FileName, OutputPath("k" + std::to_string(i) + ".avi"));
  }
  // At every report, which tasks exist: only the one that runs.
  std::set<std::vector<bool>> madeAtReports;
  std::vector<std::weak_ptr<engine::TEncoderTask>> seen(3);
  // Every report takes a snapshot of which tasks exist. The expected set has exactly one made task
  // per snapshot, so a task is made when it starts and released before the next one is made.
  zer_->OnProgress = [&](engine::TZAravoZER* sender, engine::PProgressInfo info) {
    std::vector<bool> made;
    for (int i = 0; i < 3; ++i)
      made.push_back(sender->Task(i) != nullptr);
    madeAtReports.insert(made);
    if (info->TaskIndex >= 0) seen[info->TaskIndex] = sender->Task(info->TaskIndex);
  };
  zer_->StartTask(1);
  ASSERT_TRUE(WaitForEndOfRun());
  EXPECT_EQ(madeAtReports, (std::set<std::vector<bool>>{
                               {true, false, false}, {false, true, false}, {false, false, true}}));
  // Once its worker has let go, nothing holds an ended task.
  EXPECT_TRUE(PumpUntil([&] {
    return std::all_of(seen.begin(), seen.end(), [](const auto& task) { return task.expired(); });
  }));
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(zer_->WaitingFiles(i));
    EXPECT_EQ(testsupport::ReadBack(OutputPath("k" + std::to_string(i) + ".avi")).videoFrames, 50);
  }
}

// A file that is no media: refused by AddTask when it checks the input, else
// accepted and failing at its own start, naming the file, while the next
// task converts.
TEST_F(ComponentTest, WithoutTheCheckOnAddAnUnreadableInputFailsWhenItsTaskStarts) {
  // With the input check on, which is the state when SetCheckInputOnAdd has not been called,
  // AddTask opens the file at once and refuses it with -1, leaving the list empty. Once the check
  // is off, the same file is accepted and only fails when its task starts.
  zer_->SetOpenOnStart(true);
  const std::string text = OutputPath("notes.mp4");
  std::ofstream(text) << "not a media file\n";
  EXPECT_EQ(zer_->AddTask(text), -1);
  EXPECT_FALSE(zer_->LastErrorMessage().empty());
  EXPECT_EQ(zer_->TasksCount(), 0);

  zer_->SetCheckInputOnAdd(false);
  ASSERT_EQ(AddConversion(text, "t0.avi"), 0);
  ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "t1.avi"), 1);
  zer_->StartTask(1);
  ASSERT_TRUE(WaitForEndOfRun());
  const std::vector<TTerminateInfo> terms = Terminations();
  ASSERT_EQ(terms.size(), 3u);
  EXPECT_TRUE(terms[0].Exception);
  // The failure message names the input, and the failed task creates no output file.
  EXPECT_NE(terms[0].ExceptionMsg.find("notes.mp4"), std::string::npos) << terms[0].ExceptionMsg;
  EXPECT_TRUE(terms[1].Finished);
  EXPECT_FALSE(std::filesystem::exists(OutputPath("t0.avi")));
  EXPECT_EQ(testsupport::ReadBack(OutputPath("t1.avi")).videoFrames, 50);
}

// The copy opens when it is added and is deleted before the run. Opening it again at its start
// fails that task alone, and the second task converts normally.
TEST_F(ComponentTest, AnInputThatNoLongerOpensWhenItsTaskStartsFailsThatTaskOnly) {
  zer_->SetOpenOnStart(true);
  const std::string copy = OutputPath("gone.mp4");
  std::filesystem::copy_file(testsupport::VideoAudioMp4(), copy);
  ASSERT_EQ(AddConversion(copy, "g0.avi"), 0);
  ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "g1.avi"), 1);
  std::filesystem::remove(copy);
  zer_->StartTask(1);
  ASSERT_TRUE(WaitForEndOfRun());
  const std::vector<TTerminateInfo> terms = Terminations();
  ASSERT_EQ(terms.size(), 3u);
  EXPECT_TRUE(terms[0].Exception);
  EXPECT_NE(terms[0].ExceptionMsg.find("gone.mp4"), std::string::npos) << terms[0].ExceptionMsg;
  EXPECT_TRUE(terms[1].Finished);
  EXPECT_FALSE(std::filesystem::exists(OutputPath("g0.avi")));
  EXPECT_EQ(testsupport::ReadBack(OutputPath("g1.avi")).videoFrames, 50);
}

// After a synchronous run has ended, each listed operation throws EComponentWorking with its own
// name in the message and leaves the list unchanged. ClearTasks then makes the component accept
// tasks again, starting from index 0.
TEST_F(ComponentTest, TaskListOperationsAfterARunRaiseTheGuard) {
  ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "guarded.avi"), 0);
  zer_->StartTask(0);
  ASSERT_EQ(EndOfRunCount(), 1);
  const std::string source = testsupport::VideoAudioMp4();
  const std::vector<std::pair<std::string, std::function<void()>>> operations = {
      {"AddTask", [&] { zer_->AddTask(source); }},
      {"SetOutputFile", [&] { zer_->SetOutputFile(0, OutputPath("again.avi")); }},
      {"RemoveTask", [&] { zer_->RemoveTask(0); }},
      {"StartTask", [&] { zer_->StartTask(1); }},
  };
  for (const auto& [name, operation] : operations) {
    try {
      operation();
      ADD_FAILURE() << name << " did not raise";
    } catch (const EComponentWorking& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot " + name + " while working.");
    }
  }
  EXPECT_EQ(zer_->TasksCount(), 1);
  zer_->ClearTasks();
  EXPECT_EQ(zer_->AddTask(source), 0);
}

TEST_F(ComponentTest, TwentyOutputsPerTask) {
  ASSERT_EQ(zer_->AddTask(testsupport::VideoAudioMp4()), 0);
  // kMaxFiles outputs fit in one task. The next SetOutputFile returns false with the message
  // giving the count of 20.
  for (int i = 0; i < engine::kMaxFiles; ++i) {
    engine::TOutputOptions output = FastOutput();
    output.DisableAudio = true;
    output.FileName = OutputPath("many" + std::to_string(i) + ".avi");
    ASSERT_TRUE(zer_->SetOutputFile(0, output.FileName, &output)) << zer_->LastErrorMessage();
  }
  EXPECT_FALSE(zer_->SetOutputFile(0, OutputPath("many20.avi")));
  EXPECT_EQ(zer_->LastErrorMessage(), "max output files 20 reached");
  zer_->StartTask(0);
  // This was a synchronous run, so the two records, the task's and the end-of-run one, are there
  // at once.
  ASSERT_EQ(Terminations().size(), 2u);
  EXPECT_TRUE(Terminations()[0].Finished) << Terminations()[0].ExceptionMsg;
  for (int i = 0; i < engine::kMaxFiles; ++i)
    EXPECT_EQ(testsupport::ReadBack(OutputPath("many" + std::to_string(i) + ".avi")).videoFrames,
              50)
        << i;
}

TEST_F(ComponentTest, EventsStayOnTheWorkerWhenNotTriggeredInTheMainThread) {
  // With events left on the worker, none of the reports reaches the main thread. Lowest priority
  // sets the worker's nice value to 10, which getpriority reads for the thread that runs the
  // custom hook. workerNice starts at -100, so the check fails if the hook never runs.
  zer_->SetTriggerEventInMainThread(false);
  zer_->SetThreadPriority(platform::ThreadPriority::Lowest);
  engine::TOutputOptions output = FastOutput();
  // CustomHook makes the task call OnCustomHook, which reads the priority from inside the worker.
  output.CustomHook = true;
  ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "worker.avi", &output), 0);
  std::atomic<int> onMain{0}, progress{0};
  std::atomic<int> workerNice{-100};
  zer_->OnProgress = [&](engine::TZAravoZER*, engine::PProgressInfo) {
    ++progress;
    if (MainThread::isMainThread()) ++onMain;
  };
  zer_->OnCustomHook = [&](engine::TZAravoZER*, engine::PHookInfo) {
    workerNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
  };
  zer_->StartTask(1);
  ASSERT_TRUE(WaitForEndOfRun());
  EXPECT_GT(progress, 0);
  EXPECT_EQ(onMain, 0);
  EXPECT_EQ(workerNice, 10);  // the worker runs at the lowest priority
}

TEST_F(ComponentTest, RemovedTaskIsNotRunAndLaterTasksMoveUp) {
  ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "r0.avi"), 0);
  ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "r1.avi"), 1);
  ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "r2.avi"), 2);
  // Removing index 1 moves the task writing r2.avi up to index 1. The reports and records then use
  // the indexes 0 and 1, and r1.avi is never written.
  zer_->RemoveTask(1);
  ASSERT_EQ(zer_->TasksCount(), 2);
  std::set<int> reported;
  zer_->OnProgress = [&](engine::TZAravoZER*, engine::PProgressInfo info) {
    reported.insert(info->TaskIndex);
  };
  zer_->StartTask(0);
  const std::vector<TTerminateInfo> terms = Terminations();
  ASSERT_EQ(terms.size(), 3u);
  EXPECT_EQ(terms[0].TaskIndex, 0);
  EXPECT_EQ(terms[1].TaskIndex, 1);
  EXPECT_EQ(reported, (std::set<int>{0, 1}));
  EXPECT_EQ(testsupport::ReadBack(OutputPath("r2.avi")).videoFrames, 50);
  EXPECT_FALSE(std::filesystem::exists(OutputPath("r1.avi")));
}

TEST_F(ComponentTest, ProgressIntervalHasAFloorOf100Milliseconds) {
  // The default is 500 ms. A value below 100, including 0 and negatives, is stored as 100, and
  // anything from 100 up is kept as given.
  EXPECT_EQ(zer_->ProgressInterval(), 500);
  const std::vector<std::pair<int, int>> cases = {{50, 100}, {100, 100}, {0, 100},
                                                  {-5, 100}, {101, 101}, {750, 750}};
  for (const auto& [given, stored] : cases) {
    zer_->SetProgressInterval(given);
    EXPECT_EQ(zer_->ProgressInterval(), stored) << given;
  }
}

TEST_F(ComponentTest, ProbesOfTheInputsAndOfTheComponent) {
  ASSERT_EQ(zer_->AddTask(testsupport::VideoAudioMp4()), 0);
  // AVProbe takes a task index and an input index and returns null when either is out of range.
  // Probe() is the component's own probe and loads any file apart from the tasks.
  media::TAVProbe* probe = zer_->AVProbe(0, 0);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->VideoStreamCount(), 1);
  EXPECT_EQ(probe->AudioStreamCount(), 1);
  media::TVideoStreamInfo video;
  ASSERT_TRUE(probe->GetVideoStreamInfo(-1, video));
  EXPECT_EQ(video.Width, 160);
  EXPECT_EQ(video.Height, 120);
  EXPECT_EQ(zer_->AVProbe(0, 1), nullptr);
  EXPECT_EQ(zer_->AVProbe(1, 0), nullptr);
  ASSERT_TRUE(zer_->Probe().LoadFile(testsupport::AudioWav()));
  EXPECT_EQ(zer_->Probe().VideoStreamCount(), 0);
  EXPECT_EQ(zer_->Probe().AudioStreamCount(), 1);
}

TEST_F(ComponentTest, AddTaskOnAMissingFileFails) {
  const std::string missing = testsupport::TempFolder() + "does-not-exist.mp4";
  EXPECT_EQ(zer_->AddTask(missing), -1);
  // The message for a missing file is exactly ErrorText of that path with AVERROR(ENOENT), and
  // nothing is added.
  EXPECT_EQ(zer_->LastErrorMessage(), engine::ErrorText(missing, AVERROR(ENOENT)));
  EXPECT_EQ(zer_->TasksCount(), 0);
}

// The task is paused at its first report. Six 100 ms intervals then pass with no report and no
// termination. After ResumeTask the task still writes all 50 frames.
TEST_F(ComponentTest, PausedTaskMakesNoProgressAndCompletesAfterResume) {
  zer_->SetProgressInterval(100);
  const engine::TInputOptions slow = RealTimeInput();
  ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "paused.avi", nullptr, &slow), 0);
  int reports = 0;
  bool paused = false;
  zer_->OnProgress = [&](engine::TZAravoZER* sender, engine::PProgressInfo) {
    ++reports;
    if (!paused) {
      sender->PauseTask();
      paused = true;
    }
  };
  zer_->StartTask(1);
  ASSERT_TRUE(PumpUntil([&] { return paused; }));
  const int atPause = reports;
  // Several progress intervals pass without a report.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
  EXPECT_EQ(reports, atPause);
  EXPECT_TRUE(Terminations().empty());
  zer_->ResumeTask();
  ASSERT_TRUE(WaitForEndOfRun());
  EXPECT_GT(reports, atPause);
  ASSERT_EQ(Terminations().size(), 2u);
  EXPECT_TRUE(Terminations()[0].Finished);
  EXPECT_EQ(testsupport::ReadBack(OutputPath("paused.avi")).videoFrames, 50);
}

TEST_F(ComponentTest, EventsReachTheMainThreadWhileItWaitsInStopTask) {
  zer_->SetProgressInterval(100);
  const engine::TInputOptions slow = RealTimeInput();
  ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "stopped.avi", nullptr, &slow), 0);
  bool running = false;
  bool insideStop = false;
  int deliveredDuringStop = 0;
  int outsideMainThread = 0;
  zer_->OnProgress = [&](engine::TZAravoZER*, engine::PProgressInfo) {
    running = true;
    if (!MainThread::isMainThread()) ++outsideMainThread;
    if (insideStop) ++deliveredDuringStop;
  };
  zer_->StartTask(1);
  ASSERT_TRUE(PumpUntil([&] { return running; }));
  // While StopTask(true) waits on the main thread, it keeps delivering the queued events, so the
  // stopped task's last report arrives inside the call and still on the main thread.
  insideStop = true;
  zer_->StopTask(true);
  insideStop = false;
  // The final report of the stopped task was handed over during the wait.
  EXPECT_GE(deliveredDuringStop, 1);
  EXPECT_EQ(outsideMainThread, 0);
  ASSERT_TRUE(WaitForEndOfRun());
  EXPECT_FALSE(Terminations()[0].Finished);
}

// StopTask(true) called from inside a main-thread progress handler returns without waiting for the
// worker. The run then ends with the task unfinished but without an exception.
TEST_F(ComponentTest, StopTaskWithWaitingInAMainThreadHandlerDoesNotWaitForItsWorker) {
  zer_->SetProgressInterval(100);
  const engine::TInputOptions slow = RealTimeInput();
  ASSERT_EQ(AddConversion(testsupport::VideoAudioMp4(), "handlerstop.avi", nullptr, &slow), 0);
  bool stopped = false;
  zer_->OnProgress = [&](engine::TZAravoZER* sender, engine::PProgressInfo) {
    if (stopped) return;
    stopped = true;
    sender->StopTask(true);
  };
  zer_->StartTask(1);
  ASSERT_TRUE(WaitForEndOfRun());
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(Terminations()[0].Finished);
  EXPECT_FALSE(Terminations()[0].Exception);
}

// ThreadCount is compared before and after three components that end differently. Round 0 pauses,
// stops without waiting, waits for the end of run and clears. Round 1 stops twice, without and
// then with waiting. Round 2 destroys the component mid-run. In each case at most one end-of-run
// is reported.
TEST_F(ComponentTest, StoppingClearingAndDestroyingAtAnyMomentLeaveNoThread) {
  const int before = ThreadCount();
  const engine::TInputOptions slow = RealTimeInput();
  for (int round = 0; round < 3; ++round) {
    // The handler refers to ends, so ends must still exist if an event arrives while the component
    // is being destroyed.
    std::atomic<int> ends{0};  // outlives the component
    auto zer = std::make_unique<engine::TZAravoZER>();
    zer->SetProgressInterval(100);
    zer->OnProgress = [](engine::TZAravoZER*, engine::PProgressInfo) {};
    zer->OnTerminate = [&](engine::TZAravoZER*, const TTerminateInfo& info) {
      if (info.TaskIndex == -1) ++ends;
    };
    for (int i = 0; i < 3; ++i) {
      const int index = zer->AddTask(testsupport::VideoAudioMp4(), &slow);
      ASSERT_EQ(index, i);
      engine::TOutputOptions output = FastOutput();
      output.FileName = OutputPath(std::to_string(round) + "_" + std::to_string(i) + ".avi");
      ASSERT_TRUE(zer->SetOutputFile(index, output.FileName, &output));
    }
    zer->StartTask(2);
    if (round == 0) {
      zer->PauseTask();
      zer->StopTask(false);
      ASSERT_TRUE(PumpUntil([&] { return ends == 1; }));
      zer->ClearTasks();
    } else if (round == 1) {
      zer->StopTask(false);
      zer->StopTask(true);
      EXPECT_TRUE(PumpUntil([&] { return ends == 1; }));
    }
    // Round 2 destroys the component while its tasks run.
    zer.reset();
    EXPECT_LE(ends.load(), 1);
  }
  EXPECT_EQ(ThreadCount(), before);
}

TEST_F(ComponentTest, PreviewPropertiesReachEveryTask) {
  ASSERT_EQ(zer_->AddTask(testsupport::VideoAudioMp4()), 0);
  ASSERT_EQ(zer_->AddTask(testsupport::VideoAudioMp4()), 1);
  // SetPreview and SetPreviewBitmap each switch their own flag in every existing task's hooks
  // without touching the other flag. A task added later takes the flags in force at that time.
  zer_->SetPreview(true);
  EXPECT_EQ(zer_->Task(0)->Hooks().Flags(), engine::kPreviewFlag);
  zer_->SetPreviewBitmap(true);
  EXPECT_EQ(zer_->Task(1)->Hooks().Flags(), engine::kPreviewFlag | engine::kPreviewBitmapFlag);
  zer_->SetPreview(false);
  EXPECT_EQ(zer_->Task(0)->Hooks().Flags(), engine::kPreviewBitmapFlag);
  ASSERT_EQ(zer_->AddTask(testsupport::VideoAudioMp4()), 2);
  EXPECT_EQ(zer_->Task(2)->Hooks().Flags(), engine::kPreviewBitmapFlag);
}

}  // namespace
}  // namespace componenttest
