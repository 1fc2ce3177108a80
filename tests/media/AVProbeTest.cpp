/*
 * Tests the media probe (TCustomAVProbe and the engine's TAVProbe) against media files made by
 * tests/support, files built byte by byte and contexts opened directly with the libraries. They
 * cover loading, stream counts, the stream information records, the exact layout of the
 * information text, error messages and logging, missing libraries, attached contexts and the
 * engine's decoder state. LogCapture hooks the shared logger and keeps only messages sent by one
 * probe, so tests can count what a single call logs. Lines and FindLine turn the CR LF text into
 * lines and search them by prefix. ExpectClosed and ExpectUntouched check the -1 and empty values
 * that mean "not loaded" and "not filled". ProbeTest loads the encoder libraries before every
 * test.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/AVProbe.h"
#include "media/DecoderContext.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "media/LibEntries.h"
#include "tests/support/TestMedia.h"

namespace {

namespace fs = std::filesystem;
using media::TAVProbe;
using media::TCustomAVProbe;
using testsupport::MediaRecipe;

// Collects what the probe under test sends to the logger.
class LogCapture {
 public:
  // One logged message: the level and the text exactly as the logger passed them.
  struct Entry {
    media::TLogLevel level;
    std::string text;
  };
  // Installs a handler on the shared logger that keeps only messages whose sender pointer equals
  // the given one, so messages from other objects are not counted; the second handler argument is
  // ignored.
  explicit LogCapture(const void* sender) {
    media::FFLogger().SetOnLog([this, sender](const void* from, std::uint32_t,
                                              media::TLogLevel level, const std::string& text) {
      if (from == sender) entries.push_back({level, text});
    });
  }
  // The handler captures this, so it is cleared before the object goes; otherwise a later log call
  // would reach a destroyed capture.
  ~LogCapture() { media::FFLogger().SetOnLog(nullptr); }
  // Tests clear this between cases so that each count covers the messages of one call only.
  std::vector<Entry> entries;
};

// The lines of an information text; every line must end with CR LF.
std::vector<std::string> Lines(const std::string& text) {
  // Splits text at each CR LF. Example: "a\r\nb\r\n" gives "a" (start 0, end 1) and then "b"
  // (start 3, end 4); start then reaches 6, the size, so no empty last line is made. Empty text
  // gives no lines.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    // A tail without CR LF is reported as a failure and dropped; the break keeps npos out of the
    // substring arithmetic below.
    EXPECT_NE(end, std::string::npos) << "unterminated line: " << text.substr(start);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The index of the first line that starts with prefix, or -1.
int FindLine(const std::vector<std::string>& lines, const std::string& prefix, int from = 0) {
  // rfind(prefix, 0) == 0 is a starts-with test; from lets a caller search only after a known
  // line, e.g. past the last stream line to prove that no other stream line follows.
  for (int i = from; i < static_cast<int>(lines.size()); ++i)
    if (lines[i].rfind(prefix, 0) == 0) return i;
  return -1;
}

// The format must take exactly one int; the result is cut to 255 characters.
std::string StrFormatIndex(const char* format, int index) {
  char text[256];
  std::snprintf(text, sizeof text, format, index);
  return text;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A probe with no file reports -1 for sizes, counts and first indexes, a null context and an empty
// forced format name; used before loading, after Close and after failed loads.
void ExpectClosed(const TCustomAVProbe& probe) {
  EXPECT_EQ(probe.FormatContext(), nullptr);
  EXPECT_EQ(probe.FileSize(), -1);
  EXPECT_EQ(probe.StreamCount(), -1);
  EXPECT_EQ(probe.ProgramCount(), -1);
  EXPECT_EQ(probe.AudioStreamCount(), -1);
  EXPECT_EQ(probe.VideoStreamCount(), -1);
  EXPECT_EQ(probe.SubtitleStreamCount(), -1);
  EXPECT_EQ(probe.FirstAudioStream(), -1);
  EXPECT_EQ(probe.FirstVideoStream(), -1);
  EXPECT_EQ(probe.FirstSubtitleStream(), -1);
  EXPECT_EQ(probe.InputFormatName(), "");
}

// The stream records start at -1 and empty strings; a refused Get call must leave every field like
// that.
void ExpectUntouched(const media::TVideoStreamInfo& info) {
  EXPECT_EQ(info.Language, "");
  EXPECT_EQ(info.CodecName, "");
  EXPECT_EQ(info.StartTime, -1);
  EXPECT_EQ(info.StartTimeUS, -1);
  EXPECT_EQ(info.Duration, -1);
  EXPECT_EQ(info.DurationUS, -1);
  EXPECT_EQ(info.BitRate, -1);
  EXPECT_EQ(info.Height, -1);
  EXPECT_EQ(info.Width, -1);
  EXPECT_EQ(info.DisplayAspectRatio, -1.0f);
  EXPECT_EQ(info.PixelFormat, -1);
  EXPECT_EQ(info.FrameRateNum, -1);
  EXPECT_EQ(info.FrameRateDen, -1);
}

// Same check for the audio record, whose channel and sample fields replace the picture fields.
void ExpectUntouched(const media::TAudioStreamInfo& info) {
  EXPECT_EQ(info.Language, "");
  EXPECT_EQ(info.CodecName, "");
  EXPECT_EQ(info.StartTime, -1);
  EXPECT_EQ(info.StartTimeUS, -1);
  EXPECT_EQ(info.Duration, -1);
  EXPECT_EQ(info.DurationUS, -1);
  EXPECT_EQ(info.BitRate, -1);
  EXPECT_EQ(info.Channels, -1);
  EXPECT_EQ(info.SampleRate, -1);
  EXPECT_EQ(info.SampleFormat, -1);
}

// An MPEG transport stream: one program with a provider and a name,
// stream identifiers, a 90 kHz time base and an audio stream whose only
// metadata is its language.
std::string TransportStream() {
  // The service keys are the ones the transport stream demuxer turns into a program's provider and
  // name; the audio stream gets only a language.
  MediaRecipe recipe;
  recipe.container = "mpegts";
  recipe.videoCodec = "libx264";
  recipe.audioCodec = "mp2";
  recipe.seconds = 1.0;
  recipe.metadata = {{"service_provider", "Tarvex Tests"}, {"service_name", "Channel Nine"}};
  recipe.audioMetadata = {{"language", "eng"}};
  return testsupport::MakeMedia(recipe, "probe-program-named.ts");
}

// MP3 with ID3v2 tags including a year and a track number.
std::string TaggedMp3WithYearAndTrack() {
  // An empty video codec makes an audio-only file; the track "7/12" is expected back as Track 7
  // and the date as Year 2021.
  MediaRecipe recipe;
  recipe.container = "mp3";
  recipe.videoCodec = "";
  recipe.audioCodec = "libmp3lame";
  recipe.seconds = 1.0;
  recipe.metadata = {{"title", "Probe Tone"}, {"artist", "Tarvex Tests"}, {"album", "Fixtures"},
                     {"date", "2021"},        {"track", "7/12"},          {"genre", "Test"}};
  return testsupport::MakeMedia(recipe, "probe-tagged.mp3");
}

// MP4 with a creation time of 2024-07-01 12:00:00 UTC.
std::string Mp4WithCreationTime() {
  // Only metadata and length are set, so the recipe's default container and codecs are used.
  MediaRecipe recipe;
  recipe.seconds = 1.0;
  recipe.metadata = {{"creation_time", "2024-07-01T12:00:00.000000Z"}};
  return testsupport::MakeMedia(recipe, "probe-created.mp4");
}

// Every test needs the encoder libraries; ASSERT in SetUp stops the test with the loader's message
// when they cannot be loaded. This also reloads anything a previous test unloaded.
class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(media::FFLoader().LoadLibs(media::EncoderLibraries))
        << media::FFLoader().LastErrorMessage();
  }
};

// A WAV file of a few kilobytes whose INFO list declares a software name of
// 1.6 GB: the codec libraries refuse a block that large, so probing it takes
// no such memory (without the limit the peak grew by 1.6 GB); the file is
// refused as damaged, with a message naming it.
TEST_F(ProbeTest, FileDeclaringAHugeBlockIsProbedWithoutTakingTheMemory) {
  // Checks the library allocation limit itself: one byte over kLargestLibraryBlock is refused
  // while 1 MiB is granted.
  EXPECT_EQ(media::lib::av_malloc(media::kLargestLibraryBlock + 1), nullptr);
  void* block = media::lib::av_malloc(std::size_t{1} << 20);
  EXPECT_NE(block, nullptr);
  media::lib::av_free(block);

  // Appends v as four little-endian bytes. Example: 16000 is 0x3E80, so the bytes are 0x80, 0x3E,
  // 0, 0.
  const auto le32 = [](std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  std::string file = "RIFF";
  // Placeholder, patched once the file is complete.
  le32(file, 0);  // the whole file's size, set below
  file += "WAVEfmt ";
  le32(file, 16);
  file += std::string("\x01\x00\x01\x00", 4);  // PCM, one channel
  le32(file, 16000);                           // samples per second
  le32(file, 32000);                           // bytes per second
  file += std::string("\x02\x00\x10\x00", 4);  // block of 2 bytes, 16 bits
  // The list and its text both announce far more than the file holds.
  file += "LIST";
  le32(file, 0xFA00001A);
  file += "INFOISFT";
  le32(file, 0x6100000E);  // 1.6 GB of text, 14 bytes follow
  file += "Tarvex 1.0.0!";
  file += '\0';
  file += "data";
  le32(file, 3200);
  file += std::string(3200, '\0');
  // The RIFF size counts every byte after the first eight, so file.size() - 8 is written into
  // bytes 4 to 7.
  for (int i = 0; i < 4; ++i)
    file[4 + i] = static_cast<char>(((file.size() - 8) >> (8 * i)) & 0xFF);
  const std::string path = testsupport::TempFolder() + "huge-tag.wav";
  {
    std::ofstream out(path, std::ios::binary);
    out << file;
  }

  // ru_maxrss is the peak resident size in KiB; peaks only grow, so the difference is how far
  // loading pushed the peak. The 256 MiB bound is far below the declared 1.6 GB.
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  media::TAVProbe probe;
  const bool loaded = probe.LoadFile(path);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "KiB more at the peak";
  EXPECT_FALSE(loaded);
  // The refusal message must name the file.
  EXPECT_NE(probe.LastErrorMessage().find(path), std::string::npos) << probe.LastErrorMessage();
}

// Every call below, apart from ExpectClosed and LastErrorMessage, must log one warning:
// GetInfoText, FileName, FormatName, IsVideoStream, GetFileStreamInfo and GetVideoStreamInfo make
// the six. Because ExpectClosed runs while capturing, the count also proves that the counters and
// FormatContext log nothing.
TEST_F(ProbeTest, WithoutAFileEveryQueryReportsFileNotLoaded) {
  TCustomAVProbe probe;
  LogCapture log(&probe);
  ExpectClosed(probe);

  EXPECT_EQ(probe.GetInfoText(), "");
  EXPECT_EQ(probe.LastErrorMessage(), "file not loaded.");
  EXPECT_EQ(probe.FileName(), "");
  EXPECT_EQ(probe.FormatName(), "");
  EXPECT_FALSE(probe.IsVideoStream(0));
  media::TFileStreamInfo file;
  EXPECT_FALSE(probe.GetFileStreamInfo(file));
  EXPECT_EQ(file.Duration, -1);
  EXPECT_EQ(file.StartTime, -1);
  EXPECT_EQ(file.TimeStamp, -1);
  media::TVideoStreamInfo video;
  EXPECT_FALSE(probe.GetVideoStreamInfo(-1, video));
  ExpectUntouched(video);

  ASSERT_EQ(log.entries.size(), 6u);
  for (const auto& entry : log.entries) {
    EXPECT_EQ(entry.level, media::llWarning);
    EXPECT_EQ(entry.text, "file not loaded.");
  }
}

// The second file is made first because making media needs the libraries. When a library is
// missing, LoadFile and AttachContext throw before touching the probe, so the earlier file stays
// loaded with its name and two streams.
TEST_F(ProbeTest, MissingLibrariesRaiseInOrderAndLeaveTheProbeAsItWas) {
  const std::string clip = testsupport::VideoAudioMp4();
  const std::string other = testsupport::AudioWav();  // made while the libraries are there
  TCustomAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(clip));
  media::TFFmpegLoader& loader = media::FFLoader();

  loader.UnloadLib(media::TLibraryKind::LibSwScale);
  try {
    probe.LoadFile(other);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "LibSwScale not loaded.");
  }
  EXPECT_THROW(probe.AttachContext(nullptr), std::runtime_error);
  EXPECT_EQ(probe.FileName(), clip);
  EXPECT_EQ(probe.StreamCount(), 2);
  probe.Close();

  // With none loaded, then loading one after the other: avcodec, avformat,
  // avutil, swscale are checked in this order.
  loader.UnloadLibs(media::EncoderLibraries);
  // Each pass expects the message for the first library still missing and then loads that one, so
  // the next pass names the next library in the checked order; after all four, loading works
  // again.
  const std::pair<media::TLibraryKind, std::optional<std::string>> steps[] = {
      {media::TLibraryKind::LibAVCodec, "LibAVCodec not loaded."},
      {media::TLibraryKind::LibAVFormat, "LibAVFormat not loaded."},
      {media::TLibraryKind::LibAVUtil, "LibAVUtil not loaded."},
      {media::TLibraryKind::LibSwScale, "LibSwScale not loaded."},
  };
  for (const auto& [next, expected] : steps) {
    try {
      probe.LoadFile(clip);
      ADD_FAILURE() << "no exception, expected " << *expected;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), *expected);
    }
    ASSERT_TRUE(loader.LoadLib(next)) << loader.LastErrorMessage();
  }
  EXPECT_TRUE(probe.LoadFile(clip)) << probe.LastErrorMessage();
}

// The fixture clip is a roughly two-second H.264 160x120 25 fps video with stereo 44.1 kHz AAC.
// Durations are in microseconds, index -1 picks the first stream of the asked kind, and without
// tags Year, Track and TimeStamp read 0, not -1.
TEST_F(ProbeTest, LoadsVideoAndAudioMp4) {
  const std::string clip = testsupport::VideoAudioMp4();
  TCustomAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(clip)) << probe.LastErrorMessage();
  EXPECT_TRUE(probe.OwnsContext());
  EXPECT_EQ(probe.FileName(), clip);
  EXPECT_EQ(probe.FormatName(), "mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_EQ(probe.InputFormatName(), "");
  EXPECT_EQ(probe.FileSize(), static_cast<std::int64_t>(fs::file_size(clip)));
  EXPECT_EQ(probe.StreamCount(), 2);
  EXPECT_EQ(probe.ProgramCount(), 0);
  EXPECT_EQ(probe.VideoStreamCount(), 1);
  EXPECT_EQ(probe.AttachedPictureCount(), 0);
  EXPECT_EQ(probe.AudioStreamCount(), 1);
  EXPECT_EQ(probe.SubtitleStreamCount(), 0);
  EXPECT_EQ(probe.FirstVideoStream(), 0);
  EXPECT_EQ(probe.FirstAudioStream(), 1);
  EXPECT_EQ(probe.FirstSubtitleStream(), -1);
  EXPECT_TRUE(probe.IsVideoStream(0));
  EXPECT_FALSE(probe.IsAudioStream(0));
  EXPECT_TRUE(probe.IsAudioStream(1));

  media::TFileStreamInfo file;
  ASSERT_TRUE(probe.GetFileStreamInfo(file));
  EXPECT_EQ(file.StartTime, 0);
  EXPECT_GE(file.Duration, 1950000);
  EXPECT_LE(file.Duration, 2100000);
  EXPECT_GT(file.BitRate, 0);
  EXPECT_EQ(file.TimeStamp, 0);
  EXPECT_EQ(file.Year, 0);
  EXPECT_EQ(file.Track, 0);
  EXPECT_EQ(file.Title, "");

  media::TVideoStreamInfo video;
  ASSERT_TRUE(probe.GetVideoStreamInfo(-1, video)) << probe.LastErrorMessage();
  EXPECT_EQ(video.Width, 160);
  EXPECT_EQ(video.Height, 120);
  EXPECT_EQ(video.FrameRateNum, 25);
  EXPECT_EQ(video.FrameRateDen, 1);
  EXPECT_EQ(video.PixelFormat, AV_PIX_FMT_YUV420P);
  // CodecName is the short name followed by the long name in parentheses.
  EXPECT_EQ(video.CodecName, "h264(H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10)");
  EXPECT_EQ(video.Language, "und");
  EXPECT_EQ(video.StartTimeUS, 0);
  EXPECT_EQ(video.DurationUS, 2000000);
  EXPECT_GT(video.BitRate, 0);

  media::TAudioStreamInfo audio;
  ASSERT_TRUE(probe.GetAudioStreamInfo(-1, audio)) << probe.LastErrorMessage();
  EXPECT_EQ(audio.SampleRate, 44100);
  EXPECT_EQ(audio.Channels, 2);
  EXPECT_EQ(audio.SampleFormat, AV_SAMPLE_FMT_FLTP);
  EXPECT_EQ(audio.CodecName, "aac(AAC (Advanced Audio Coding))");
  EXPECT_GE(audio.DurationUS, 1950000);
  EXPECT_LE(audio.DurationUS, 2100000);
  EXPECT_GT(audio.BitRate, 0);

  // The same record by explicit index.
  media::TAudioStreamInfo byIndex;
  ASSERT_TRUE(probe.GetAudioStreamInfo(1, byIndex));
  EXPECT_EQ(byIndex.CodecName, audio.CodecName);
  EXPECT_EQ(byIndex.DurationUS, audio.DurationUS);
}

// The header lines come in a fixed order: name, format, long format name, size, duration, start
// time, bit rate, then the file metadata. Sizes above 1024 bytes are shown in KB with two
// decimals, e.g. 2048 bytes gives "2.00 KB".
TEST_F(ProbeTest, InformationTextOfMp4) {
  const std::string clip = testsupport::VideoAudioMp4();
  TCustomAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(clip)) << probe.LastErrorMessage();
  const std::vector<std::string> lines = Lines(probe.GetInfoText());
  ASSERT_GE(lines.size(), 9u);

  const auto size = fs::file_size(clip);
  ASSERT_GT(size, 1024u);
  ASSERT_LE(size, 1048576u);
  char sizeText[64];
  std::snprintf(sizeText, sizeof sizeText, "File Size: %.2f KB", size / 1024.0);

  EXPECT_EQ(lines[0], "File Name: " + clip);
  EXPECT_EQ(lines[1], "Format Name: mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_EQ(lines[2], "Format Long Name: QuickTime / MOV");
  EXPECT_EQ(lines[3], sizeText);
  EXPECT_TRUE(std::regex_match(lines[4], std::regex(R"(Duration: 00:00:0[12]\.\d{3})")))
      << lines[4];
  EXPECT_EQ(lines[5], "StartTime: 0.000000");
  EXPECT_TRUE(std::regex_match(lines[6], std::regex(R"(Bit Rate: [1-9]\d* kb/s)"))) << lines[6];
  EXPECT_EQ(lines[7], "Metadata:");
  EXPECT_EQ(lines[8], "  major_brand     : isom");

  // A stream line reads "Stream #index[0xid](language), time base: kind: details"; for this MP4
  // the ids are 0x1 and 0x2, and tbc 50 is twice the 25 fps rate.
  const int video = FindLine(lines, "Stream #0");
  const int audio = FindLine(lines, "Stream #1");
  ASSERT_GT(video, 8);
  ASSERT_GT(audio, video);
  EXPECT_EQ(FindLine(lines, "Stream #", audio + 1), -1);  // every stream once
  EXPECT_TRUE(std::regex_match(
      lines[video], std::regex(R"(Stream #0\[0x1\]\(und\), 1/12800: Video: h264 .*160x120.*)"
                               R"(, 25 fps, 25 tbr, 12800 tbn, 50 tbc, StartTime: 0\.000000, )"
                               R"(Duration: 00:00:02\.000)")))
      << lines[video];
  EXPECT_TRUE(std::regex_match(
      lines[audio],
      std::regex(R"(Stream #1\[0x2\]\(und\), 1/44100: Audio: aac .*44100 Hz, stereo.*)"
                 R"(, Duration: 00:00:0[12]\.\d{3})")))
      << lines[audio];
  EXPECT_FALSE(Contains(lines[audio], "tbn")) << "rates are for video streams only";
  // The stream's own metadata follows its line, without the language.
  EXPECT_EQ(lines[video + 1], "  Metadata:");
  EXPECT_EQ(FindLine(lines, "    handler_name    : ", video + 1), video + 2);
  // The language appears only in the parentheses of the stream line, never as a metadata entry.
  for (const std::string& line : lines)
    EXPECT_FALSE(Contains(line, "language")) << line;
}

TEST_F(ProbeTest, InformationTextLinesOfOtherFiles) {
  struct Case {
    const char* name;
    MediaRecipe recipe;
    std::string line;  // a whole line the text must hold, as a pattern
  };
  MediaRecipe rawH264;
  rawH264.container = "h264";
  rawH264.audioCodec = "";
  rawH264.seconds = 0.5;
  MediaRecipe wideMkv;
  wideMkv.container = "matroska";
  wideMkv.audioCodec = "";
  wideMkv.seconds = 0.5;
  wideMkv.containerAspectNum = 2;
  wideMkv.containerAspectDen = 1;
  // Worked value for the wide case: 160x120 pictures with pixels twice as wide show as 320:120,
  // which reduces to DAR 8:3.
  const Case cases[] = {
      // A raw stream declares no rate and no length.
      {"probe-raw.h264", rawH264, "Bit Rate: N/A"},
      // Only the container has a pixel aspect: PAR and the display aspect
      // of 160x120 pictures twice as wide.
      {"probe-wide.mkv", wideMkv,
       R"(Stream #0.*: Video: h264 .*160x120.*, PAR 2:1 DAR 8:3, 25 fps, .*)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCustomAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(testsupport::MakeMedia(c.recipe, c.name)))
        << probe.LastErrorMessage();
    const std::vector<std::string> lines = Lines(probe.GetInfoText());
    // regex_match must cover a whole line; the pattern is compiled again for each line.
    const bool found = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return std::regex_match(line, std::regex(c.line));
    });
    EXPECT_TRUE(found) << probe.GetInfoText();
  }
}

TEST_F(ProbeTest, InformationTextOfAviAndRatesOfA2997Source) {
  TCustomAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(testsupport::VideoAudioAvi())) << probe.LastErrorMessage();
  EXPECT_EQ(probe.FormatName(), "avi");
  std::vector<std::string> lines = Lines(probe.GetInfoText());
  int video = FindLine(lines, "Stream #0");
  ASSERT_GE(video, 0);
  EXPECT_TRUE(
      std::regex_match(lines[video], std::regex(R"(Stream #0, 1/25: Video: mpeg4 .*160x120.*)"
                                                R"(, 25 fps, 25 tbr, 25 tbn, 25 tbc, .*)")))
      << lines[video];
  const int audio = FindLine(lines, "Stream #1");
  ASSERT_GT(audio, video);
  EXPECT_TRUE(Contains(lines[audio], ": Audio: mp3")) << lines[audio];

  ASSERT_TRUE(probe.LoadFile(testsupport::Video2997Mp4())) << probe.LastErrorMessage();
  media::TVideoStreamInfo info;
  ASSERT_TRUE(probe.GetVideoStreamInfo(-1, info));
  EXPECT_EQ(info.FrameRateNum, 30000);
  EXPECT_EQ(info.FrameRateDen, 1001);
  lines = Lines(probe.GetInfoText());
  video = FindLine(lines, "Stream #0");
  ASSERT_GE(video, 0);
  EXPECT_TRUE(Contains(lines[video], ", 29.97 fps, 29.97 tbr, ")) << lines[video];
  EXPECT_TRUE(Contains(lines[video], ", 59.94 tbc")) << lines[video];
}

// A program line joins provider and name with "@", and service_name is the first entry of its
// metadata block. The 90000 time base is shown as "90k" tbn.
TEST_F(ProbeTest, ProgramsStreamIdsAndLanguageOnlyMetadata) {
  TCustomAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(TransportStream())) << probe.LastErrorMessage();
  EXPECT_EQ(probe.FormatName(), "mpegts");
  EXPECT_EQ(probe.ProgramCount(), 1);
  const std::vector<std::string> lines = Lines(probe.GetInfoText());

  const int program = FindLine(lines, "Program ");
  ASSERT_GE(program, 0);
  // The demuxer keeps provider and name under the service keys.
  EXPECT_EQ(lines[program], "Program 1 Tarvex Tests@Channel Nine");
  EXPECT_EQ(lines[program + 1], "  Metadata:");
  EXPECT_EQ(FindLine(lines, "    service_name    : ", program), program + 2);

  const int video = FindLine(lines, "Stream #0[0x100], 1/90000: Video: h264");
  ASSERT_GT(video, program);
  EXPECT_TRUE(Contains(lines[video], ", 25 fps, 25 tbr, 90k tbn, 50 tbc, StartTime: "))
      << lines[video];
  const int audio = FindLine(lines, "Stream #1[0x101](eng), 1/90000: Audio: mp2");
  ASSERT_GT(audio, video);
  // The audio stream's metadata holds only its language: no block follows.
  EXPECT_EQ(static_cast<std::size_t>(audio + 1), lines.size());
  EXPECT_EQ(FindLine(lines, "Stream #", audio + 1), -1);

  media::TAudioStreamInfo info;
  ASSERT_TRUE(probe.GetAudioStreamInfo(-1, info));
  EXPECT_EQ(info.Language, "eng");
  EXPECT_GT(info.StartTimeUS, 0);
  // Adding half the divisor rounds to the nearest microsecond: one 90 kHz tick gives (1000000 +
  // 45000) / 90000 = 11.
  EXPECT_EQ(info.StartTimeUS, (info.StartTime * 1000000 + 45000) / 90000);  // 90 kHz ticks, rounded
}

// A cover picture is a video stream of its own kind: counted among the video
// streams and, apart, as an attached picture; the moving pictures beside it
// are not.
TEST_F(ProbeTest, CoverPicturesAreCountedApart) {
  // Make builds the file; the counts are those the probe must report for it.
  struct Case {
    std::string (*Make)();
    int VideoStreams;
    int AttachedPictures;
  };
  for (const Case& c :
       {Case{&testsupport::AudioWithCoverM4a, 1, 1}, Case{&testsupport::AudioWithCoverFlac, 1, 1},
        Case{&testsupport::VideoWithCoverMkv, 2, 1}}) {
    const std::string file = c.Make();
    SCOPED_TRACE(file);
    TCustomAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(file)) << probe.LastErrorMessage();
    EXPECT_EQ(probe.VideoStreamCount(), c.VideoStreams);
    EXPECT_EQ(probe.AttachedPictureCount(), c.AttachedPictures);
    EXPECT_EQ(probe.AudioStreamCount(), 1);
  }
}

// The file metadata block runs from the line after "Metadata:" up to the first stream line. Each
// entry has two spaces, the key padded to 16 characters and ": ", e.g. "title" plus 11 spaces.
TEST_F(ProbeTest, TagsOfAnMp3) {
  const std::string song = TaggedMp3WithYearAndTrack();
  TCustomAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(song)) << probe.LastErrorMessage();
  EXPECT_EQ(probe.FormatName(), "mp3");
  EXPECT_EQ(probe.VideoStreamCount(), 0);

  media::TFileStreamInfo file;
  ASSERT_TRUE(probe.GetFileStreamInfo(file));
  EXPECT_EQ(file.Title, "Probe Tone");
  EXPECT_EQ(file.Author, "Tarvex Tests");
  EXPECT_EQ(file.Album, "Fixtures");
  EXPECT_EQ(file.Genre, "Test");
  EXPECT_EQ(file.Year, 2021);
  EXPECT_EQ(file.Track, 7);
  EXPECT_EQ(file.Copyright, "");
  EXPECT_EQ(file.Comment, "");

  const std::vector<std::string> lines = Lines(probe.GetInfoText());
  const int metadata = FindLine(lines, "Metadata:");
  ASSERT_GE(metadata, 0);
  const int stream = FindLine(lines, "Stream #0");
  ASSERT_GT(stream, metadata);
  const std::vector<std::string> block(lines.begin() + metadata + 1, lines.begin() + stream);
  for (const char* expected : {"  title           : Probe Tone", "  artist          : Tarvex Tests",
                               "  album           : Fixtures", "  date            : 2021",
                               "  track           : 7/12", "  genre           : Test"})
    EXPECT_NE(std::find(block.begin(), block.end(), expected), block.end()) << expected;
}

// Matroska stream lines have no id and a 1/1000 time base. The stream's DURATION tag is printed
// under a four-space indent, and tag keys keep their stored case, lower-case title beside
// upper-case ARTIST.
TEST_F(ProbeTest, MatroskaTagsAndStreamLanguage) {
  TCustomAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(testsupport::WithMetadataMkv())) << probe.LastErrorMessage();
  EXPECT_EQ(probe.FormatName(), "matroska,webm");
  media::TFileStreamInfo file;
  ASSERT_TRUE(probe.GetFileStreamInfo(file));
  EXPECT_EQ(file.Title, "Fixture Title");
  EXPECT_EQ(file.Author, "Fixture Artist");
  EXPECT_EQ(file.Album, "Fixture Album");
  media::TAudioStreamInfo audio;
  ASSERT_TRUE(probe.GetAudioStreamInfo(-1, audio));
  EXPECT_EQ(audio.Language, "eng");
  media::TVideoStreamInfo video;
  ASSERT_TRUE(probe.GetVideoStreamInfo(-1, video));
  EXPECT_EQ(video.Width, 160);
  EXPECT_EQ(video.Height, 120);

  const std::string text = probe.GetInfoText();
  const std::vector<std::string> lines = Lines(text);
  const int audioLine = FindLine(
      lines, StrFormatIndex("Stream #%d(eng), 1/1000: Audio: aac", probe.FirstAudioStream()));
  ASSERT_GE(audioLine, 0) << text;
  // Matroska keeps stream durations only as tags.
  EXPECT_TRUE(Contains(lines[audioLine], ", Duration: N/A")) << lines[audioLine];
  ASSERT_LT(audioLine + 2, static_cast<int>(lines.size()));
  EXPECT_EQ(lines[audioLine + 1], "  Metadata:");
  EXPECT_EQ(lines[audioLine + 2].rfind("    DURATION        : 00:00:02.", 0), 0u) << text;
  EXPECT_GE(FindLine(lines, "  title           : Fixture Title"), 0) << text;
  EXPECT_GE(FindLine(lines, "  ARTIST          : Fixture Artist"), 0) << text;
}

// TZ is set to UTC so the text shown for TimeStamp, the Unix time of the creation_time tag, does
// not depend on the machine; setenv holds for the rest of the process.
TEST_F(ProbeTest, CreationTimeIsShownAsTimeStamp) {
  ::setenv("TZ", "UTC0", 1);
  tzset();
  TCustomAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(Mp4WithCreationTime())) << probe.LastErrorMessage();
  media::TFileStreamInfo file;
  ASSERT_TRUE(probe.GetFileStreamInfo(file));
  EXPECT_EQ(file.TimeStamp, 1719835200);
  const std::vector<std::string> lines = Lines(probe.GetInfoText());
  const int line = FindLine(lines, "Time Stamp: ");
  ASSERT_GE(line, 0);
  EXPECT_EQ(lines[line], "Time Stamp: 2024-07-01 12:00:00");
  // The Time Stamp line comes directly after the Bit Rate line.
  EXPECT_EQ(lines[line - 1].rfind("Bit Rate: ", 0), 0u);
}

// Each refused call must log exactly one error whose text equals LastErrorMessage. Index -1 is
// refused by IsVideoStream and IsAudioStream, while for the Get*Info calls it means "first of that
// kind". These are logged at llError, unlike the llWarning of an unloaded probe.
TEST_F(ProbeTest, WrongStreamKindsAndIndexes) {
  TCustomAVProbe probe;
  LogCapture log(&probe);
  ASSERT_TRUE(probe.LoadFile(testsupport::VideoAudioMp4())) << probe.LastErrorMessage();
  struct Case {
    const char* what;
    std::function<bool()> call;
    const char* message;
  };
  media::TAudioStreamInfo audio;
  media::TVideoStreamInfo video;
  const Case cases[] = {
      {"audio info of the video stream", [&] { return probe.GetAudioStreamInfo(0, audio); },
       "stream #0 is not audio stream."},
      {"video info of the audio stream", [&] { return probe.GetVideoStreamInfo(1, video); },
       "stream #1 is not video stream."},
      {"audio info past the end", [&] { return probe.GetAudioStreamInfo(2, audio); },
       "stream index #2 is invalid."},
      {"video info far past the end", [&] { return probe.GetVideoStreamInfo(99, video); },
       "stream index #99 is invalid."},
      {"video kind of -1", [&] { return probe.IsVideoStream(-1); }, "stream index #-1 is invalid."},
      {"audio kind past the end", [&] { return probe.IsAudioStream(2); },
       "stream index #2 is invalid."},
  };
  for (const Case& c : cases) {
    log.entries.clear();
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(probe.LastErrorMessage(), c.message) << c.what;
    ASSERT_EQ(log.entries.size(), 1u) << c.what;
    EXPECT_EQ(log.entries[0].level, media::llError) << c.what;
    EXPECT_EQ(log.entries[0].text, c.message) << c.what;
  }
  ExpectUntouched(audio);
  ExpectUntouched(video);

  // With index -1 and no stream of the asked kind, the message is "no video stream." or "no audio
  // stream." and the record stays untouched.
  ASSERT_TRUE(probe.LoadFile(testsupport::AudioMp3Tagged())) << probe.LastErrorMessage();
  EXPECT_FALSE(probe.GetVideoStreamInfo(-1, video));
  EXPECT_EQ(probe.LastErrorMessage(), "no video stream.");
  ExpectUntouched(video);
  ASSERT_TRUE(probe.LoadFile(testsupport::VideoOnlyMp4())) << probe.LastErrorMessage();
  EXPECT_FALSE(probe.GetAudioStreamInfo(-1, audio));
  EXPECT_EQ(probe.LastErrorMessage(), "no audio stream.");
  ExpectUntouched(audio);
}

// Each case first loads a good file, so ExpectClosed shows that a failed load also closes the
// earlier file. Where the reason text may vary, only the "path: " prefix is checked, and the
// length check requires a reason after it.
TEST_F(ProbeTest, FilesThatCannotBeOpened) {
  const std::string folder = testsupport::TempFolder() + "probe-bad/";
  fs::create_directories(folder + "folder.mp4");
  std::ofstream(folder + "empty.mp4").close();
  struct Case {
    std::string path;
    std::optional<std::string> message;  // after the name and ": "
  };
  const Case cases[] = {
      {folder + "missing.mp4", "No such file or directory"},
      {folder + "folder.mp4", std::nullopt},
      {folder + "empty.mp4", std::nullopt},
      {testsupport::GarbageFile(), "Invalid data found when processing input"},
      {testsupport::TruncatedMp4(), std::nullopt},
  };
  // Lists the folder and the case files with their sizes (0 for anything that is not a regular
  // file) to compare before and after probing; contents are not compared.
  const auto state = [&] {
    std::vector<std::pair<std::string, std::uintmax_t>> files;
    for (const auto& entry : fs::directory_iterator(folder))
      files.emplace_back(entry.path().string(), entry.is_regular_file() ? entry.file_size() : 0);
    for (const Case& c : cases)
      if (fs::is_regular_file(c.path)) files.emplace_back(c.path, fs::file_size(c.path));
    std::sort(files.begin(), files.end());
    return files;
  };
  const auto before = state();

  TCustomAVProbe probe;
  LogCapture log(&probe);
  for (const Case& c : cases) {
    ASSERT_TRUE(probe.LoadFile(testsupport::VideoAudioMp4()));
    log.entries.clear();
    EXPECT_FALSE(probe.LoadFile(c.path)) << c.path;
    const std::string& message = probe.LastErrorMessage();
    if (c.message) {
      EXPECT_EQ(message, c.path + ": " + *c.message);
    } else {
      EXPECT_EQ(message.rfind(c.path + ": ", 0), 0u) << message;
    }
    EXPECT_GT(message.size(), c.path.size() + 2) << c.path;
    ExpectClosed(probe);
    ASSERT_EQ(log.entries.size(), 1u) << c.path;
    EXPECT_EQ(log.entries[0].level, media::llError);
    EXPECT_EQ(log.entries[0].text, message);
  }
  EXPECT_EQ(state(), before) << "probing wrote, changed or removed files";
}

// An unknown forced format gives an error but logs nothing, unlike failures to open. Sizes up to
// 1024 bytes print as bytes and larger ones as KB with two decimals: 1025 / 1024 = 1.0009 gives
// "1.00 KB", and 1 MiB still prints as "1024.00 KB".
TEST_F(ProbeTest, FileSizesAndAForcedInputFormat) {
  TCustomAVProbe probe;
  LogCapture log(&probe);
  EXPECT_FALSE(probe.LoadFile(testsupport::VideoAudioMp4(), "no-such-format"));
  EXPECT_EQ(probe.LastErrorMessage(), "Unknown input format: no-such-format");
  EXPECT_TRUE(log.entries.empty()) << "only open failures are logged";
  ExpectClosed(probe);

  struct Case {
    std::size_t bytes;
    const char* line;
  };
  const Case cases[] = {
      {1024, "File Size: 1024 Byte"},
      {1025, "File Size: 1.00 KB"},
      {1048576, "File Size: 1024.00 KB"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(probe.LoadFile(testsupport::ExactSizeFile(c.bytes))) << probe.LastErrorMessage();
    EXPECT_EQ(probe.FileSize(), static_cast<std::int64_t>(c.bytes));
    const std::vector<std::string> lines = Lines(probe.GetInfoText());
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[3], c.line);
  }

  // The same bytes read as raw unsigned 8-bit samples when that format is forced.
  const std::string wav = testsupport::ExactSizeFile(1024);
  ASSERT_TRUE(probe.LoadFile(wav)) << probe.LastErrorMessage();
  EXPECT_EQ(probe.FormatName(), "wav");
  EXPECT_EQ(probe.InputFormatName(), "");
  // InputFormatName holds the forced name only while that file is loaded; Close clears it.
  ASSERT_TRUE(probe.LoadFile(wav, "u8")) << probe.LastErrorMessage();
  EXPECT_EQ(probe.FormatName(), "u8");
  EXPECT_EQ(probe.InputFormatName(), "u8");
  media::TAudioStreamInfo audio;
  ASSERT_TRUE(probe.GetAudioStreamInfo(-1, audio));
  EXPECT_EQ(audio.SampleFormat, AV_SAMPLE_FMT_U8);
  probe.Close();
  EXPECT_EQ(probe.InputFormatName(), "");
}

// The copied file keeps its non-ASCII name through loading, FileName and the first line of the
// text, and is removed at the end.
TEST_F(ProbeTest, NamesOutsideTheLocaleTravelThroughTheUnicodeProtocol) {
  // The test process runs in the "C" locale, which cannot carry these bytes.
  const std::string name =
      testsupport::TempFolder() + "clip \xc3\xbc\xc3\xb1\xc3\xaf \xe8\xa6\x96.mp4";
  fs::copy_file(testsupport::VideoAudioMp4(), name, fs::copy_options::overwrite_existing);
  TCustomAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(name)) << probe.LastErrorMessage();
  EXPECT_EQ(probe.FileName(), name);
  EXPECT_EQ(probe.FileSize(), static_cast<std::int64_t>(fs::file_size(name)));
  EXPECT_EQ(probe.StreamCount(), 2);
  EXPECT_EQ(Lines(probe.GetInfoText()).at(0), "File Name: " + name);
  probe.Close();
  fs::remove(name);
}

// Opens a file with the libraries directly, as the engine and the player do.
struct OwnInput {
  // If reading the stream information fails, avformat_close_input closes the input and sets
  // context to null, so callers test context against nullptr.
  explicit OwnInput(const std::string& path) {
    if (media::lib::avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return;
    if (media::lib::avformat_find_stream_info(context, nullptr) < 0)
      media::lib::avformat_close_input(&context);
  }
  ~OwnInput() { media::lib::avformat_close_input(&context); }
  // Reads one packet to show the context is still open and usable after a probe let go of it.
  bool readable() {
    AVPacket* packet = media::lib::av_packet_alloc();
    const int result = media::lib::av_read_frame(context, packet);
    media::lib::av_packet_free(&packet);
    return result >= 0;
  }
  AVFormatContext* context = nullptr;
};

// An attached context stays with its opener: OwnsContext is false, FileName comes from the
// context, and neither Close nor the probe's destructor closes it, as the reads after each show.
TEST_F(ProbeTest, AttachedContextsStayWithTheirOwner) {
  const std::string clip = testsupport::VideoAudioMp4();
  OwnInput input(clip);
  ASSERT_NE(input.context, nullptr);
  {
    TCustomAVProbe probe;
    probe.AttachContext(input.context);
    EXPECT_FALSE(probe.OwnsContext());
    EXPECT_EQ(probe.FormatContext(), input.context);
    EXPECT_EQ(probe.FileName(), clip);
    EXPECT_EQ(probe.StreamCount(), 2);
    EXPECT_EQ(probe.FirstAudioStream(), 1);
    EXPECT_EQ(probe.FileSize(), static_cast<std::int64_t>(fs::file_size(clip)));
    EXPECT_EQ(probe.InputFormatName(), "");
    probe.Close();
    ExpectClosed(probe);
    EXPECT_TRUE(input.readable());
    probe.AttachContext(input.context);  // dropped again when the probe goes
  }
  EXPECT_TRUE(input.readable());
}

// The probe writes into the shared context: a zero denominator becomes 1 on the stream itself.
// Video {1,0} becomes {1,1}, so one tick is a second and DurationUS is duration * 1000000; audio
// {0,0} becomes {0,1}, whose zero numerator gives a duration of 0. GetInfoText is called before
// the streams are queried and must still list both.
TEST_F(ProbeTest, AZeroTimeBaseDenominatorIsCorrected) {
  OwnInput input(testsupport::VideoAudioMp4());
  ASSERT_NE(input.context, nullptr);
  AVStream* video = input.context->streams[0];
  AVStream* audio = input.context->streams[1];
  const std::int64_t duration = video->duration;
  ASSERT_GT(duration, 0);
  video->time_base = {1, 0};
  audio->time_base = {0, 0};

  TCustomAVProbe probe;
  probe.AttachContext(input.context);
  const std::vector<std::string> lines = Lines(probe.GetInfoText());
  EXPECT_GE(FindLine(lines, "Stream #0"), 0);
  EXPECT_GE(FindLine(lines, "Stream #1"), 0);

  media::TVideoStreamInfo info;
  ASSERT_TRUE(probe.GetVideoStreamInfo(0, info)) << probe.LastErrorMessage();
  EXPECT_EQ(video->time_base.num, 1);
  EXPECT_EQ(video->time_base.den, 1);
  EXPECT_EQ(info.Duration, duration);
  EXPECT_EQ(info.DurationUS, duration * 1000000);

  media::TAudioStreamInfo sound;
  ASSERT_TRUE(probe.GetAudioStreamInfo(1, sound)) << probe.LastErrorMessage();
  EXPECT_EQ(audio->time_base.num, 0);
  EXPECT_EQ(audio->time_base.den, 1);
  EXPECT_EQ(sound.DurationUS, 0);
  probe.Close();
}

// TAVProbe adds a default stream (-1 with no file, the video stream when there is one, otherwise
// the audio stream) and InputStartTime, which is in the default stream's time base. The format
// context's start_time uses the library's microsecond base, so for the transport stream the two
// differ.
TEST_F(ProbeTest, EngineProbeKnowsItsDefaultStreamAndStartTime) {
  TAVProbe probe;
  EXPECT_EQ(probe.DefaultStream(), -1);

  ASSERT_TRUE(probe.LoadFile(testsupport::VideoAudioMp4())) << probe.LastErrorMessage();
  EXPECT_EQ(probe.DefaultStream(), 0);
  EXPECT_EQ(probe.InputStartTime(), 0);

  ASSERT_TRUE(probe.LoadFile(testsupport::AudioMp3Tagged())) << probe.LastErrorMessage();
  EXPECT_EQ(probe.DefaultStream(), probe.FirstAudioStream());
  EXPECT_GE(probe.DefaultStream(), 0);

  // A transport stream starts late; the start time is in the stream's
  // 90 kHz time base, not in microseconds.
  ASSERT_TRUE(probe.LoadFile(TransportStream())) << probe.LastErrorMessage();
  ASSERT_EQ(probe.DefaultStream(), 0);
  const AVStream* stream = probe.FormatContext()->streams[0];
  ASSERT_NE(stream->start_time, media::kNoPtsValue);
  ASSERT_GT(stream->start_time, 0);
  EXPECT_EQ(probe.InputStartTime(), stream->start_time);
  EXPECT_NE(probe.InputStartTime(), probe.FormatContext()->start_time);

  // The decoder context the engine opens is freed when the probe closes.
  media::CodecContextPtr decoder = media::NewDecoderContext(stream);
  ASSERT_NE(decoder, nullptr);
  ASSERT_TRUE(media::OpenDecoder(decoder.get()));
  probe.SetDecoderContext(std::move(decoder));
  probe.DecodingState().IsStart = false;
  EXPECT_NE(probe.DecoderContext(), nullptr);
  probe.Close();
  EXPECT_EQ(probe.DecoderContext(), nullptr);
  EXPECT_TRUE(probe.DecodingState().IsStart);
  EXPECT_EQ(probe.DefaultStream(), -1);
  EXPECT_EQ(probe.InputStartTime(), 0);
}

}  // namespace
