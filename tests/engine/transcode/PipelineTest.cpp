// The pipelined transcode loop against the serial one: the same job through
// both must write the same packets in every stream (only the interleaving of
// the streams in the file may differ), the same statistics file and pass
// log, the same final report, and call the custom hook once per picture in
// order.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "tests/engine/transcode/PacketComparison.h"
#include "tests/engine/transcode/PipelineRun.h"
#include "tests/support/MediaFile.h"
#include "tests/support/TestMedia.h"

namespace enginetest {
namespace {

namespace fs = std::filesystem;
using testsupport::FilePackets;
using testsupport::ReadPackets;

struct Case {
  const char* name;
  std::string (*source)();
  const char* extension;
  std::string inputLines;
  std::string outputLines;
  bool suitsPipeline;  // encodes video; one input, no file-size limit, no "vf" filter graph
  bool statistics;     // writes a statistics file ("vstats_file")
  bool twoPasses;      // pass 1, then pass 2 with the same log prefix
  bool customHook;     // the marking custom hook is installed
  const char* encoder = nullptr;  // an encoder the case needs that may be missing
  // The encoders write the same bytes for the same pictures run after run.
  // libx264 does not (two serial runs in one process differ in a few
  // bytes): its packets are compared without their bytes, and neither the
  // sizes of the final report nor a statistics file can match.
  bool repeatable = true;
  std::string (*secondSource)() = nullptr;  // a second input file
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

const Case kCases[] = {
    {"mp4_mpeg4_aac", testsupport::VideoAudioMp4, "mp4", "",
     "vcodec=mpeg4\nacodec=aac\ns=320x240\nab=96000", true, true, false, false},
    {"avi_mpeg4_mp3", testsupport::VideoAudio25Avi, "avi", "", "vcodec=mpeg4\nacodec=libmp3lame",
     true, false, false, false},
    {"mkv_h264_mp3", testsupport::VideoAudioAvi, "mkv", "", "vcodec=libx264\nacodec=libmp3lame",
     true, false, false, false, "libx264", false},
    {"flv", testsupport::VideoAudioMp4, "flv", "", "vcodec=flv\nacodec=libmp3lame\nar=22050", true,
     false, false, false},
    {"trim", testsupport::VideoAudioMp4, "mp4", "ss=0.5", "t=1\nvcodec=mpeg4\nacodec=aac", true,
     true, false, false},
    {"rates_up", testsupport::VideoAudioMp4, "avi", "",
     "vcodec=mpeg4\nr=30000/1001\nacodec=libmp3lame\nar=48000", true, true, false, false},
    {"rates_down", testsupport::VideoAudioAvi, "avi", "",
     "vcodec=mpeg4\nr=10\nacodec=libmp3lame\nar=22050\nac=1", true, false, false, false},
    {"crop_and_size", testsupport::VideoAudioMp4, "mkv", "",
     "vcodec=mpeg4\ncroptop=8\ncropbottom=8\ncropleft=16\ncropright=16\ns=96x72\nacodec=aac", true,
     true, false, false},
    {"audio_copy", testsupport::VideoAudioMp4, "mkv", "", "vcodec=mpeg4\nacodec=copy", true, false,
     false, false},
    {"two_passes", testsupport::VideoAudioMp4, "avi", "",
     "vcodec=mpeg4\nb=200000\nacodec=libmp3lame", true, true, true, false},
    {"frame_limit", testsupport::VideoAudioMp4, "mp4", "", "vcodec=mpeg4\nvframes=20\nacodec=aac",
     true, false, false, false},
    {"custom_hook", testsupport::VideoAudioMp4, "avi", "",
     "vcodec=mpeg4\nqscale=2\nacodec=libmp3lame", true, true, false, true},
    {"hook_module", testsupport::VideoOnlyMp4, "avi", "",
     std::string("vcodec=mpeg4\nqscale=2\nvhook=") + VHOOK_TEST_MODULE + "|200", true, false, false,
     false},
    {"deinterlace", testsupport::VideoOnlyMp4, "avi", "", "vcodec=mpeg4\ndeinterlace=1", true,
     false, false, false},
    // Jobs the pipeline leaves to the serial loop.
    {"mp3_audio_only", testsupport::VideoAudioMp4, "mp3", "", "acodec=libmp3lame\nab=128000", false,
     false, false, false},
    {"wav_resampled", testsupport::AudioWav, "wav", "", "ar=44100\nac=2", false, false, false,
     false},
    {"video_copy", testsupport::VideoAudioMp4, "mkv", "", "vcodec=copy\nacodec=libmp3lame", false,
     false, false, false},
    {"pad_filter_graph", testsupport::VideoAudioMp4, "mkv", "",
     "vcodec=mpeg4\nvf=pad=192:144:16:12\nacodec=aac", false, true, false, false},
    {"file_size_limit", testsupport::VideoAudioMp4, "avi", "",
     "vcodec=mpeg4\nacodec=libmp3lame\nfs=60000", false, false, false, false},
    {"two_inputs", testsupport::VideoOnlyMp4, "avi", "",
     "vcodec=mpeg4\nacodec=libmp3lame\nmap=0.0\nmap=1.0", false, true, false, false, nullptr, true,
     testsupport::AudioWav},
};

class PipelineComparison : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(media::FFLoader().LoadLibs(media::EncoderLibraries));
    media::FFLogger().SetLogLevel(media::llError);
  }
};

// What one road left behind.
struct RoadResult {
  Outcome outcome;
  FilePackets packets;
  FilePackets pass1Packets;
  std::string passLog;
  std::string statistics;
};

// A report line without its pictures per second, the one figure that
// depends on the clock.
std::string withoutSpeed(std::string line) {
  const std::size_t fps = line.find("fps=");
  if (fps != std::string::npos) {
    const std::size_t end = line.find(" q=", fps);
    line.erase(fps, end == std::string::npos ? std::string::npos : end - fps);
  }
  return line;
}

RoadResult runRoad(const Case& c, Road road) {
  RoadResult result;
  const std::string base = testsupport::TempFolder() + c.name + "-" + RoadName(road);
  std::string lines = c.outputLines;
  if (c.statistics) lines += "\nvstats_file=" + base + ".vstats";
  if (c.twoPasses) {
    Job pass1{c.source(), c.inputLines, lines + "\npass=1\npasslogfile=" + base,
              base + "-pass1." + c.extension};
    const Outcome first = RunJob(pass1, road);
    EXPECT_TRUE(first.Completed) << first.Error;
    result.pass1Packets = ReadPackets(pass1.Output);
    result.passLog = FileBytes(base + "-0.log");
    lines += "\npass=2\npasslogfile=" + base;
  }
  Job job{c.source(), c.inputLines, lines, base + "." + c.extension};
  job.CustomHook = c.customHook;
  if (c.secondSource) job.SecondSource = c.secondSource();
  result.outcome = RunJob(job, road);
  result.packets = ReadPackets(job.Output);
  if (c.statistics) result.statistics = FileBytes(base + ".vstats");
  return result;
}

TEST_P(PipelineComparison, BothLoopsWriteTheSamePackets) {
  const Case& c = GetParam();
  if (c.encoder && !media::lib::avcodec_find_encoder_by_name(c.encoder))
    GTEST_SKIP() << c.encoder << " is not in the codec libraries";
  const RoadResult serial = runRoad(c, Road::Serial);
  const RoadResult pipelined = runRoad(c, Road::Pipelined);

  for (const RoadResult* r : {&serial, &pipelined}) {
    const char* road = r == &serial ? "serial" : "pipelined";
    ASSERT_TRUE(r->outcome.Completed) << road << ": " << r->outcome.Error;
    ASSERT_TRUE(r->packets.opened) << road;
    ASSERT_FALSE(r->packets.Streams.empty()) << road;
    for (const auto& stream : r->packets.Streams)
      EXPECT_FALSE(stream.Packets.empty()) << road;
  }
  EXPECT_FALSE(serial.outcome.RanPipelined);
  EXPECT_EQ(pipelined.outcome.RanPipelined, PipelineExpected(c.suitsPipeline));

  const Compare what = c.repeatable ? Compare::Everything : Compare::WithoutData;
  EXPECT_EQ(DescribeDifference(serial.packets, pipelined.packets, what), "");

  // The final report's figures.
  ASSERT_TRUE(serial.outcome.FinalReportSeen);
  ASSERT_TRUE(pipelined.outcome.FinalReportSeen);
  const engine::TProgressFigures& a = serial.outcome.FinalReport;
  const engine::TProgressFigures& b = pipelined.outcome.FinalReport;
  EXPECT_EQ(a.FrameNumber, b.FrameNumber);
  EXPECT_EQ(a.CurrentTime, b.CurrentTime);
  EXPECT_GT(a.TotalSize, 0);
  if (c.repeatable) {
    EXPECT_EQ(a.TotalSize, b.TotalSize);
    EXPECT_EQ(a.Quality, b.Quality);
    // The line says the same but for the speed: frames, size, time, bit
    // rate and the synchroniser's repeated and dropped pictures.
    EXPECT_EQ(withoutSpeed(a.Line), withoutSpeed(b.Line));
  }

  if (c.statistics) {
    EXPECT_NE(serial.statistics, "<missing>");
    EXPECT_NE(serial.statistics.find("frame=     1 "), std::string::npos) << serial.statistics;
    EXPECT_EQ(serial.statistics, pipelined.statistics);
  }
  if (c.twoPasses) {
    EXPECT_EQ(DescribeDifference(serial.pass1Packets, pipelined.pass1Packets), "");
    EXPECT_GT(serial.passLog.size(), 100u);
    EXPECT_NE(serial.passLog, "<missing>");
    EXPECT_EQ(serial.passLog, pipelined.passLog);
  }
  if (c.customHook) {
    // Once per decoded picture, in order, one call at a time.
    for (const RoadResult* r : {&serial, &pipelined}) {
      const std::vector<int>& frames = r->outcome.HookFrames;
      ASSERT_EQ(frames.size(), 50u);
      for (std::size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(frames[i], static_cast<int>(i) + 1);
      EXPECT_EQ(r->outcome.MostHookCallsAtOnce, 1);
    }
    // The hook's mark of each picture is in the written pictures.
    const std::vector<testsupport::RgbPicture> pictures = testsupport::DecodePictures(
        testsupport::TempFolder() + c.name + "-pipelined." + c.extension);
    ASSERT_EQ(pictures.size(), 50u);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      const testsupport::RgbPicture& picture = pictures[i];
      const int left = HookMarkLeft(static_cast<int>(i) + 1, picture.Width);
      const std::uint8_t* centre =
          picture.At(left + kHookMarkSize / 2, kHookMarkTop + kHookMarkSize / 2);
      EXPECT_GT(centre[1], 180) << "picture " << i;
      EXPECT_LT(centre[0], 90) << "picture " << i;
      EXPECT_LT(centre[2], 90) << "picture " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, PipelineComparison, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

class PipelineRuns : public PipelineComparison {};

// A stop lands wherever the run is at the moment: both loops end with a
// finalised, readable file under the final name and nothing else.
TEST_F(PipelineRuns, AStopMidRunFinalisesTheOutputOnBothLoops) {
  for (Road road : {Road::Serial, Road::Pipelined}) {
    SCOPED_TRACE(RoadName(road));
    const std::string folder = testsupport::TempFolder() + "stop-" + RoadName(road) + "/";
    fs::remove_all(folder);
    fs::create_directories(folder);
    Job job{testsupport::VideoAudioMp4(), "", "vcodec=mpeg4\nacodec=aac", folder + "out.mp4"};
    job.StopWhen = [](const engine::TProgressFigures& figures) {
      return figures.FrameNumber >= 10;
    };
    const Outcome outcome = RunJob(job, road);
    EXPECT_FALSE(outcome.Completed);
    EXPECT_FALSE(outcome.Failed) << outcome.Error;
    EXPECT_EQ(outcome.RanPipelined, road == Road::Pipelined && PipelineExpected(true));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"out.mp4"});
    const FilePackets written = ReadPackets(job.Output);
    ASSERT_TRUE(written.opened);
    ASSERT_EQ(written.Streams.size(), 2u);
    EXPECT_GE(written.Streams[0].Packets.size(), 10u);
    EXPECT_LT(written.Streams[0].Packets.size(), 50u);
  }
}

// A preview bitmap shows the picture handed to the encoder, with that
// picture's own frame number and time: the hook's mark of that number is in
// it. The input is read at its own rate so that previews (one per 100 ms at
// most) come from all through the run.
//
// The hook has a stage of its own in the pipelined loop, which runs ahead of
// the picture stage whenever that is slower: with slow preview handlers it
// is, and the input read at full speed (the first 12 pictures encoded, every
// one previewed).
TEST_F(PipelineRuns, PreviewBitmapsCarryTheirOwnPicturesNumberAndTime) {
  struct Variant {
    Road road;
    const char* inputLines;
    const char* outputLines;
    int previewDelayMs;
    std::size_t hookCalls;  // at least
    std::size_t previews;   // at least
  };
  const Variant variants[] = {
      {Road::Serial, "re=1", "vcodec=mpeg4", 0, 50, 5},
      {Road::Pipelined, "re=1", "vcodec=mpeg4", 0, 50, 5},
      {Road::Pipelined, "", "vcodec=mpeg4\nvframes=12", 110, 12, 12},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(std::string(RoadName(v.road)) + " " + v.inputLines + " " +
                 std::to_string(v.previewDelayMs) + " ms");
    Job job{testsupport::VideoOnlyMp4(), v.inputLines, v.outputLines,
            testsupport::TempFolder() + "preview-" + RoadName(v.road) + "-" +
                std::to_string(v.previewDelayMs) + ".avi"};
    job.CustomHook = true;
    job.PreviewBitmaps = true;
    job.PreviewDelayMs = v.previewDelayMs;
    const Outcome outcome = RunJob(job, v.road);
    ASSERT_TRUE(outcome.Completed) << outcome.Error;
    EXPECT_GE(outcome.HookFrames.size(), v.hookCalls);
    if (v.road == Road::Pipelined && PipelineExpected(true)) {
      EXPECT_NE(outcome.PipelineTimes.find("preprocessing"), std::string::npos)
          << outcome.PipelineTimes;
    }
    ASSERT_GE(outcome.Previews.size(), v.previews);
    int last = 0;
    for (const Outcome::Preview& preview : outcome.Previews) {
      SCOPED_TRACE("preview of frame " + std::to_string(preview.FrameNumber));
      EXPECT_GT(preview.FrameNumber, last);
      EXPECT_LE(preview.FrameNumber, 50);
      last = preview.FrameNumber;
      EXPECT_TRUE(preview.ShowsItsMark);
      // 25 pictures a second, the first at 0.
      EXPECT_EQ(preview.Pts, (preview.FrameNumber - 1) * 40000);
    }
  }
}

// ---- the comparison itself -------------------------------------------------------------

// A job with one option changed on one road is reported as different.
TEST_F(PipelineRuns, TheComparisonReportsADifferentOption) {
  struct Variant {
    const char* name;
    const char* serialLines;
    const char* pipelinedLines;
    const char* expected;  // part of the reported difference
  };
  const Variant variants[] = {
      {"quantiser", "vcodec=mpeg4\nqscale=3\nacodec=aac", "vcodec=mpeg4\nqscale=5\nacodec=aac",
       "stream 0 (video) packet 0: data differ"},
      {"length", "vcodec=mpeg4\nqscale=3\nacodec=aac\nt=1",
       "vcodec=mpeg4\nqscale=3\nacodec=aac\nt=1.5", "packets against"},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    const std::string base = testsupport::TempFolder() + "variant-" + v.name;
    const Job serialJob{testsupport::VideoAudioMp4(), "", v.serialLines, base + "-a.mp4"};
    const Job pipelinedJob{testsupport::VideoAudioMp4(), "", v.pipelinedLines, base + "-b.mp4"};
    ASSERT_TRUE(RunJob(serialJob, Road::Serial).Completed);
    ASSERT_TRUE(RunJob(pipelinedJob, Road::Pipelined).Completed);
    const std::string difference =
        DescribeDifference(ReadPackets(serialJob.Output), ReadPackets(pipelinedJob.Output));
    EXPECT_NE(difference.find(v.expected), std::string::npos) << difference;
  }
}

// Every field the comparison covers, changed in one packet or stream of a
// file read back, is reported with its name; the file against itself is not.
TEST_F(PipelineRuns, TheComparisonNamesEachDifferingField) {
  const FilePackets original = ReadPackets(testsupport::VideoAudioMp4());
  ASSERT_TRUE(original.opened);
  ASSERT_EQ(original.Streams.size(), 2u);
  ASSERT_GT(original.Streams[1].Packets.size(), 10u);
  EXPECT_EQ(DescribeDifference(original, original), "");
  EXPECT_EQ(DescribeDifference(original, ReadPackets(testsupport::VideoAudioMp4())), "");

  struct Change {
    const char* expected;
    void (*apply)(FilePackets&);
  };
  const Change changes[] = {
      {"stream 1 (audio) packet 7: data differ",
       [](FilePackets& f) { f.Streams[1].Packets[7].Data[3] ^= 1; }},
      {"stream 1 (audio) packet 7: data differ",
       [](FilePackets& f) { f.Streams[1].Packets[7].Data.push_back(0); }},
      {"stream 0 (video) packet 3: pts", [](FilePackets& f) { ++f.Streams[0].Packets[3].Pts; }},
      {"stream 0 (video) packet 3: dts", [](FilePackets& f) { ++f.Streams[0].Packets[3].Dts; }},
      {"stream 0 (video) packet 3: duration",
       [](FilePackets& f) { ++f.Streams[0].Packets[3].Duration; }},
      {"stream 0 (video) packet 3: key flag",
       [](FilePackets& f) { f.Streams[0].Packets[3].Key = !f.Streams[0].Packets[3].Key; }},
      {"packets against", [](FilePackets& f) { f.Streams[1].Packets.pop_back(); }},
      {"stream 0 (video) time base", [](FilePackets& f) { f.Streams[0].TimeBase.den *= 2; }},
      {"stream 0 (video) picture size", [](FilePackets& f) { ++f.Streams[0].Width; }},
      {"stream 1 (audio) sound", [](FilePackets& f) { f.Streams[1].SampleRate /= 2; }},
      {"stream 0 (video) codec header",
       [](FilePackets& f) { f.Streams[0].Extradata.push_back(0); }},
      {"2 streams against 1", [](FilePackets& f) { f.Streams.pop_back(); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.expected);
    FilePackets changed = original;
    change.apply(changed);
    const std::string difference = DescribeDifference(original, changed);
    EXPECT_NE(difference.find(change.expected), std::string::npos) << difference;
  }

  // Without data, the bytes do not count and the time stamps still do.
  FilePackets changed = original;
  changed.Streams[1].Packets[7].Data[3] ^= 1;
  changed.Streams[0].Extradata.push_back(0);
  EXPECT_EQ(DescribeDifference(original, changed, Compare::WithoutData), "");
  ++changed.Streams[0].Packets[3].Pts;
  EXPECT_EQ(DescribeDifference(original, changed, Compare::WithoutData)
                .rfind("stream 0 (video) packet 3: pts", 0),
            0u);
}

}  // namespace
}  // namespace enginetest
