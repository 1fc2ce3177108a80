// TFFmpeg's private run state, shared by its setup and run files.
#pragma once

// Private parts of TFFmpeg shared by its setup and run files.

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/transcode/FFmpeg.h"
#include "media/LibraryIO.h"

namespace engine {

// One output file: its format context and the file it writes.
struct TOutputFileHolder {
  media::FormatContextPtr Context;
  std::unique_ptr<media::LibraryIO> IO;
  std::string FileName;
  bool HeaderWritten = false;
  bool TrailerWritten = false;
  std::int64_t PacketsWritten = 0;
  ~TOutputFileHolder();
};

struct TFFmpeg::TOutputEntry {
  std::shared_ptr<TOutputFileHolder> File;
  bool FilterGraph = false;  // the video filter text was set for this output
  std::vector<TOutputStream*> Streams;
  AVFormatContext* Context() const { return File->Context.get(); }
};

struct TFFmpeg::TRunState {
  std::int64_t TimerStart = 0;
  std::int64_t LastReport = 0;
  std::int64_t VideoBytes = 0;
  std::int64_t AudioBytes = 0;
  std::int64_t GlobalHeaderBytes = 0;
  int DuplicatedFrames = 0;
  int DroppedFrames = 0;
  bool SyncEvent = false;
  std::array<bool, kMaxFiles> NoPacket{};
  int NoPacketCount = 0;
  std::array<bool, kMaxFiles> EndReached{};
  media::PacketPtr Packet;
  media::FramePtr Frame;
  media::PacketPtr EncodedPacket;
  std::FILE* StatisticsFile = nullptr;
  std::array<int, 52> QualityHistogram{};
  std::vector<std::uint8_t> SubtitleBuffer;  // encoded subtitles, 1 MiB once used

  ~TRunState() {
    if (StatisticsFile) std::fclose(StatisticsFile);
  }
};

}  // namespace engine
