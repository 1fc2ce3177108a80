// Writing outputs safely: the source is never written, a write error is
// never a success, and no half-written file ever carries the final name.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/transcode/FFmpeg.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "media/LibPointers.h"
#include "tests/engine/transcode/FullDisk.h"
#include "tests/support/MediaFile.h"
#include "tests/support/TestMedia.h"

namespace {

namespace fs = std::filesystem;

// Returns the whole file as raw bytes through the stream buffer; a file that cannot be opened
// gives an empty string, not an error.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using testsupport::FolderNames;
using testsupport::FreshFolder;

// Packets of a file read back with the libraries; -1 when it cannot be opened.
int packetCount(const std::string& path) {
  media::InputContextPtr input = testsupport::OpenMediaFile(path);
  if (!input) return -1;
  // One packet is reused for every read; unreferencing it after each count releases its data
  // before av_read_frame fills it again.
  media::PacketPtr packet(media::lib::av_packet_alloc());
  int count = 0;
  while (media::lib::av_read_frame(input.get(), packet.get()) >= 0) {
    ++count;
    media::lib::av_packet_unref(packet.get());
  }
  return count;
}

// Each test starts with the encoder libraries loaded, library logging cut to errors, a new task
// and default input and output options; a test that runs several cases gives task_ a new task
// before each run.
class SafeOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(media::FFLoader().LoadLibs(media::EncoderLibraries));
    media::FFLogger().SetLogLevel(media::llError);
    task_ = std::make_unique<engine::TFFmpeg>();
    engine::InitInputOptions(input_);
    engine::InitOutputOptions(output_);
  }

  // Opens the input; false with error_ set.
  bool open(const std::string& source) {
    // Input options are applied at every open, so a test must change input_ before calling run for
    // the change to count.
    task_->ApplyInputOptions(input_);
    if (task_->OpenInputFile(source)) return true;
    error_ = task_->LastErrorText();
    return false;
  }

  // Opens source and destination as the encoder component does and runs;
  // true when the run completed.
  bool run(const std::string& source, const std::string& destination) {
    // Setup failures report LastErrorText and run failures ErrorMessage; both land in error_, so
    // each test checks one field. A stopped run returns false here without Failed being set.
    if (!open(source)) return false;
    output_.FileName = destination;
    // The destination is stored in output_.FileName before SetOutputFile reads output_; a negative
    // result means the output was refused at setup.
    if (task_->SetOutputFile(destination, &output_) < 0) {
      error_ = task_->LastErrorText();
      return false;
    }
    task_->RunTask();
    error_ = task_->ErrorMessage();
    return task_->Completed() && !task_->Failed();
  }

  std::unique_ptr<engine::TFFmpeg> task_;
  engine::TInputOptions input_;
  engine::TOutputOptions output_;
  std::string error_;
};

// ---- the source is never written ---------------------------------------------

struct Spelling {
  // Shown by SCOPED_TRACE, so a failure names the spelling.
  const char* name;
  // Makes the output's spelling of the source file (in folder, as "a.mp4").
  std::string (*make)(const std::string& folder);
};

// Each spelling names a.mp4 in the same folder differently. The parent segment climbs out and back
// in by the folder's own name: for "/tmp/t/same-file/", parent_path() drops the empty name after
// the slash, filename() gives "same-file", and the result is
// "/tmp/t/same-file/../same-file/a.mp4".
const Spelling kSpellings[] = {
    {"same name", [](const std::string& folder) { return folder + "a.mp4"; }},
    {"dot segment", [](const std::string& folder) { return folder + "./a.mp4"; }},
    {"parent segment",
     [](const std::string& folder) {
       return folder + "../" + fs::path(folder).parent_path().filename().string() + "/a.mp4";
     }},
    {"symbolic link",
     [](const std::string& folder) {
       // The link spellings create their link as a side effect; the folder is listed after make
       // runs, so the link counts as already present.
       fs::create_symlink(folder + "a.mp4", folder + "link.mp4");
       return folder + "link.mp4";
     }},
    {"hard link",
     [](const std::string& folder) {
       fs::create_hard_link(folder + "a.mp4", folder + "hard.mp4");
       return folder + "hard.mp4";
     }},
};

TEST_F(SafeOutput, AnOutputThatIsTheInputIsRefusedWhateverItsSpelling) {
  for (const Spelling& spelling : kSpellings) {
    SCOPED_TRACE(spelling.name);
    // A fresh folder for each spelling keeps the links of one case out of the next.
    const std::string folder = FreshFolder("same-file");
    fs::copy_file(testsupport::VideoAudioMp4(), folder + "a.mp4");
    const std::string before = fileBytes(folder + "a.mp4");
    const std::string output = spelling.make(folder);
    const std::vector<std::string> names = FolderNames(folder);

    task_ = std::make_unique<engine::TFFmpeg>();
    EXPECT_FALSE(run(folder + "a.mp4", output));
    EXPECT_NE(error_.find("the output is the same file as the input"), std::string::npos) << error_;
    // rfind from position 0 matches only at the start, so the message must begin with the output's
    // own spelling followed by ": ".
    EXPECT_EQ(error_.rfind(output + ": ", 0), 0u) << error_;
    EXPECT_EQ(fileBytes(folder + "a.mp4"), before);
    EXPECT_EQ(FolderNames(folder), names);  // nothing was created
  }
}

TEST_F(SafeOutput, AnOutputBesideTheInputIsAccepted) {
  const std::string folder = FreshFolder("beside");
  fs::copy_file(testsupport::VideoAudioMp4(), folder + "a.mp4");
  output_.VideoCodec = "mpeg4";
  ASSERT_TRUE(run(folder + "a.mp4", folder + "b.mp4")) << error_;
  EXPECT_GT(packetCount(folder + "b.mp4"), 0);
  // Exactly the two names remain, so no temporary file outlives the run.
  EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"a.mp4", "b.mp4"}));
}

// ---- the final name carries only finished files ----------------------------------

TEST_F(SafeOutput, ARunWritesUnderATemporaryNameAndRenamesWhenFinished) {
  const std::string folder = FreshFolder("temporary");
  const std::string output = folder + "out.mkv";
  output_.VideoCodec = "mpeg4";
  std::vector<std::string> seenDuringRun;
  // An interval of 0 reports at every step, so a report arrives while the output is still being
  // written.
  task_->ProgressInterval = 0;
  task_->OnProgress = [&](const engine::TProgressFigures& figures) {
    // Reports with an InputIndex of 0 or more come during the run, and only the first of them
    // lists the folder.
    if (figures.InputIndex >= 0 && seenDuringRun.empty()) seenDuringRun = FolderNames(folder);
  };
  ASSERT_TRUE(run(testsupport::VideoAudioMp4(), output)) << error_;
  ASSERT_EQ(seenDuringRun.size(), 1u);
  EXPECT_NE(seenDuringRun[0], "out.mkv");
  // The temporary name puts a dot before the final name and a further suffix after it, so it
  // starts with ".out.mkv.".
  EXPECT_EQ(seenDuringRun[0].rfind(".out.mkv.", 0), 0u) << seenDuringRun[0];
  EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"out.mkv"});
  EXPECT_GT(packetCount(output), 50);
}

TEST_F(SafeOutput, AStoppedRunIsFinalisedUnderTheFinalName) {
  const std::string folder = FreshFolder("stopped");
  const std::string output = folder + "out.mp4";
  output_.VideoCodec = "mpeg4";
  task_->ProgressInterval = 0;
  task_->OnProgress = [&](const engine::TProgressFigures& figures) {
    // Stopping from inside the progress callback after the tenth frame ends the run early; run
    // returns false because the task did not complete.
    if (figures.FrameNumber >= 10) task_->RequestStop();
  };
  EXPECT_FALSE(run(testsupport::VideoAudioMp4(), output));
  // Not failed either: the stopped output is finalised and renamed instead of being discarded.
  EXPECT_FALSE(task_->Failed()) << error_;
  EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"out.mp4"});
  EXPECT_GT(packetCount(output), 0);  // a readable MP4: its index was written
}

TEST_F(SafeOutput, AFailedRunLeavesAnOlderFileUnderTheFinalNameUntouched) {
  const std::string folder = FreshFolder("failed");
  const std::string output = folder + "out.mp4";
  { std::ofstream(output) << "an older file"; }
  // Pass 2 without the log of pass 1: the run fails after the output was
  // created.
  output_.VideoCodec = "mpeg4";
  // Two option lines joined by CRLF: pass 2, with a log prefix in the folder that was never
  // written.
  output_.ExtOptions = "pass=2\r\npasslogfile=" + folder + "missing";
  EXPECT_FALSE(run(testsupport::VideoAudioMp4(), output));
  EXPECT_TRUE(task_->Failed());
  EXPECT_NE(error_.find("Error reading log file"), std::string::npos) << error_;
  // The failed run's output is dropped and the older file under the final name keeps its bytes.
  EXPECT_TRUE(fileBytes(output) == "an older file");
  EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"out.mp4"});
}

TEST_F(SafeOutput, AnOutputThatReceivedNoPacketIsNotASuccess) {
  const std::string folder = FreshFolder("no-packet");
  const std::string output = folder + "out.mkv";
  input_.ExtOptions = "ss=100";  // beyond the end of the 2-second input
  output_.VideoCodec = "mpeg4";
  EXPECT_FALSE(run(testsupport::VideoAudioMp4(), output));
  EXPECT_TRUE(task_->Failed());
  EXPECT_EQ(error_, "Nothing was written to output file #0 (" + output + ")");
  // The folder is empty: the temporary file made at setup is gone and no final name was created.
  EXPECT_TRUE(FolderNames(folder).empty());
}

TEST_F(SafeOutput, OpeningErrorsGiveTheSystemsReason) {
  const std::string folder = FreshFolder("open-errors");
  fs::create_directory(folder + "dir.mp4");
  // A single 300-character name component, longer than common Linux file systems allow for one
  // name.
  const std::string longName = folder + std::string(300, 'n') + ".mp4";
  struct Case {
    std::string output;
    std::string reason;
  };
  // Each output fails for its own reason: a directory already holds the name, the name is too
  // long, or the parent folder does not exist.
  const Case cases[] = {
      {folder + "dir.mp4", "Is a directory"},
      {longName, "File name too long"},
      {folder + "missing/out.mp4", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    task_ = std::make_unique<engine::TFFmpeg>();
    EXPECT_FALSE(run(testsupport::VideoAudioMp4(), c.output));
    // The message is exactly the path, ": " and the system's text for the error.
    EXPECT_EQ(error_, c.output + ": " + c.reason);
  }
  EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"dir.mp4"});
}

// ---- write errors on a small file system -------------------------------------------

using enginetest::SmallFileSystem;

using enginetest::kWriteErrors;
using enginetest::WriteErrorCase;

TEST_F(SafeOutput, WriteErrorsFailWithTheReasonAndLeaveNoFile) {
  for (const WriteErrorCase& c : kWriteErrors) {
    SCOPED_TRACE(c.stage);
    SmallFileSystem disk(std::string("disk-") + c.stage, c.size);
    // GTEST_SKIP returns from the test, so the remaining cases are skipped as well.
    if (!disk.mounted()) GTEST_SKIP() << "no right to mount a small file system here";
    if (c.fill) disk.fill();
    // The listing follows the fill, so the files the fill wrote count as already present.
    const std::vector<std::string> before = FolderNames(disk.folder());
    const std::string output = disk.folder() + c.output;

    task_ = std::make_unique<engine::TFFmpeg>();
    // Output options are reset per case so the previous case's ExtOptions do not carry over.
    engine::InitOutputOptions(output_);
    output_.ExtOptions = c.options;
    EXPECT_FALSE(run(c.source(), output));
    EXPECT_TRUE(task_->Failed());
    // A case without messageStart expects the message to start with the output's path and ": ".
    const std::string start = c.messageStart ? c.messageStart : output + ": ";
    EXPECT_EQ(error_, start + "No space left on device");
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(FolderNames(disk.folder()), before);  // the temporary file is gone too
  }
}

// ---- damaged inputs: bounded work, readable outputs ---------------------------------

struct DamagedCase {
  const char* name;
  std::string (*source)();
  bool mayFail;  // a file too damaged to open or convert: a clear failure is fine
};

// Only the truncated MP4 may fail; every other damaged input must convert.
const DamagedCase kDamaged[] = {
    {"video time stamps jump 3 hours", testsupport::VideoJumpMkv, false},
    {"audio time stamps jump 3 hours", testsupport::AudioJumpMkv, false},
    {"truncated Matroska", testsupport::TruncatedMkv, false},
    {"truncated MP4", testsupport::TruncatedMp4, true},
    {"transport stream twice", testsupport::DuplicatedTs, false},
    {"Matroska twice", testsupport::DuplicatedMkv, false},
};

TEST_F(SafeOutput, DamagedInputsConvertWithinBounds) {
  // Each input holds at most 4 s of content (2 s twice); repeated pictures
  // and silence fill at most what the input covered, at least 10 s.
  constexpr double kLongestOutput = 2 * 4.0 + 10.0;
  for (const DamagedCase& c : kDamaged) {
    SCOPED_TRACE(c.name);
    const std::string folder = FreshFolder("damaged");
    const std::string output = folder + "out.mkv";
    task_ = std::make_unique<engine::TFFmpeg>();
    engine::InitOutputOptions(output_);
    output_.ExtOptions = "vcodec=mpeg4\r\nacodec=libmp3lame";
    // A runaway conversion is stopped by its own size; a bounded one never
    // gets there.
    task_->ProgressInterval = 0;
    task_->OnProgress = [&](const engine::TProgressFigures& figures) {
      // 8 MiB is 8,388,608 bytes; reaching it at any report requests a stop, which the check after
      // the run reports as a runaway.
      if (figures.TotalSize > 8 * 1024 * 1024) task_->RequestStop();
    };
    const bool completed = run(c.source(), output);
    EXPECT_FALSE(task_->StopRequested()) << "the conversion ran away";
    if (!completed) {
      EXPECT_TRUE(c.mayFail) << error_;
      EXPECT_FALSE(error_.empty());
      // A failed conversion must leave an empty folder: no temporary file and no final name.
      EXPECT_TRUE(FolderNames(folder).empty());
      continue;
    }
    media::InputContextPtr written = testsupport::OpenMediaFile(output);
    ASSERT_TRUE(written);
    EXPECT_GT(written->duration, 0);
    // The container duration is in microseconds, so dividing by 1e6 gives seconds.
    EXPECT_LE(written->duration / 1e6, kLongestOutput);
    EXPECT_LT(fs::file_size(output), 2u * 1024 * 1024);
    EXPECT_GT(packetCount(output), 0);
  }
}

}  // namespace
