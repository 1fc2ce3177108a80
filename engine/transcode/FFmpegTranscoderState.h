// TFFmpeg's private run state, shared by its setup and run files.
#pragma once

// Private parts of TFFmpeg shared by its setup and run files.

#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/transcode/AttachedPictures.h"
#include "engine/transcode/FFmpeg.h"
#include "media/LibraryIO.h"
#include "platform/OutputFiles.h"

namespace engine {

// One output file: its format context and the file it writes. The file is
// written under a temporary name beside its final name; it gets the final
// name only once it is complete (see TFFmpeg::CleanupTask).
struct TOutputFileHolder {
  media::FormatContextPtr Context;
  std::unique_ptr<media::LibraryIO> IO;
  platform::TemporaryOutput Temporary;  // destroyed last: removes an unfinished file
  std::string FileName;
  // Committed without replacing a file, with the next candidate names.
  bool KeepExisting = false;
  std::function<std::string(const std::string& taken)> NextFreeName;
  bool HeaderWritten = false;
  bool TrailerWritten = false;
  bool Closed = false;  // flushed and closed without error
  std::int64_t PacketsWritten = 0;
  // Bytes the file held once its header was written; an output that holds
  // no more once closed has no media (a muxer such as DV keeps the packets
  // it cannot complete a frame with).
  std::int64_t HeaderBytes = 0;

  // Writes the trailer (once the header was written) and pushes out what is
  // buffered; 0 or a negative AVERROR code, the system's reason included.
  int WriteTrailer();
  // Flushes and closes the file; 0 or a negative AVERROR code.
  int Close();
  // The size of the file written so far as the system has it; -1 for a
  // pipe or a device, or when it cannot be had.
  std::int64_t WrittenSize() const;
  ~TOutputFileHolder();
};

struct TFFmpeg::TOutputEntry {
  std::shared_ptr<TOutputFileHolder> File;
  bool FilterGraph = false;  // the video filter text was set for this output
  std::vector<TOutputStream*> Streams;
  // The source's cover pictures this output carries beside its streams.
  TAttachedPictureCopy Covers;
  AVFormatContext* Context() const { return File->Context.get(); }
};

// One run's state. Who may touch each field is said by its group: the
// pipelined road's stages run beside the reading thread (the task's thread,
// which runs the loop, the decoders and the synchroniser).
struct TFFmpeg::TRunState {
  // Set before the codecs are opened (ChooseLoop, WriteHeaders), read-only
  // while the loop runs: the loop's shape, pipelined or serial, and the
  // pipeline's encoding stages; the bytes of the encoders' global headers.
  bool Pipelined = false;
  bool VideoStage = false;
  bool AudioStage = false;
  std::int64_t GlobalHeaderBytes = 0;

  // The reading thread's: the loop's clock and input bookkeeping, its
  // packet and decoded frame, the synchroniser's counts, the progress
  // report's histogram and the subtitle encoder's buffer (subtitles are
  // encoded on the reading thread).
  std::int64_t TimerStart = 0;
  std::int64_t LastReport = 0;
  std::array<bool, kMaxFiles> NoPacket{};
  int NoPacketCount = 0;
  std::array<bool, kMaxFiles> EndReached{};
  media::PacketPtr Packet;
  media::FramePtr Frame;
  int DuplicatedFrames = 0;
  int DroppedFrames = 0;
  bool SyncEvent = false;
  std::array<int, 52> QualityHistogram{};
  std::vector<std::uint8_t> SubtitleBuffer;  // encoded subtitles, 1 MiB once used

  // The video encoder's thread (the video encoder stage, or the reading
  // thread on the serial road): the statistics file ("vstats").
  std::FILE* StatisticsFile = nullptr;

  // Added to by the encoders' and the copying threads, read by the progress
  // reports: atomic.
  std::atomic<std::int64_t> VideoBytes{0};
  std::atomic<std::int64_t> AudioBytes{0};

  ~TRunState() {
    if (StatisticsFile) std::fclose(StatisticsFile);
  }
};

}  // namespace engine
