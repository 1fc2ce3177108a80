// The run of a task: reading packets, decoding them and handing the results
// to the outputs, until the inputs end, a limit is reached or a stop is asked.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

extern "C" {
#include <libavutil/video_enc_params.h>
}

#include "engine/FFmpegUtils.h"
#include "engine/transcode/TranscodePipeline.h"
#include "media/FFmpegLogger.h"
#include "platform/OutputFiles.h"
#include "platform/ScopeGuard.h"

namespace engine {
namespace {

// Drives one conversion from reading to finished files. RunTask calls Transcode, which picks the
// serial or the pipelined road and then loops: ChooseInput picks the file whose streams lag,
// ReadPacket fetches a packet, the timestamp steps shift it, and ProcessPacket either copies it or
// decodes it and hands pictures, samples and subtitles on through the road. When the loop ends
// without an exception, FinishOutputs drains decoders, encoders and filters, writes the trailers
// and closes the files. CleanupTask then gives each temporary output its final name or discards
// it, and clears run_, the stream tables and the offsets. Times compared across streams are kept
// in microseconds (kMicroseconds).
constexpr AVRational kMicroseconds{1, AV_TIME_BASE};

// Index into Settings().MaxFrames for a media type: video 0, audio 1, subtitle 3, any other type
// 2. DecideVideoFrames reads slot 0 directly for video, so the two must agree.
int kindIndex(AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO:
      return 0;
    case AVMEDIA_TYPE_AUDIO:
      return 1;
    case AVMEDIA_TYPE_SUBTITLE:
      return 3;
    default:
      return 2;
  }
}

// The quality of a decoded picture in the encoders' unit (lambda, 118 x
// quantiser scale): the decoder's own figure, else the mean quantiser of
// the encoding parameters it exported (MPEG family: twice the scale;
// H.264: its QP, turned into a scale), else 0.
float PictureQuality(const AVFrame* picture) {
  // A positive quality set by the decoder wins; only without one is the exported
  // encoding-parameter side data read.
  if (picture->quality > 0) return static_cast<float>(picture->quality);
  const AVFrameSideData* side =
      media::lib::av_frame_get_side_data(picture, AV_FRAME_DATA_VIDEO_ENC_PARAMS);
  if (!side) return 0;
  auto* params = reinterpret_cast<AVVideoEncParams*>(side->data);
  double qp = params->qp;
  if (params->nb_blocks > 0) {
    double sum = 0;
    // The blocks by hand: the header's inline accessor asserts through
    // av_log, which is reached only through the entry-point table.
    const auto* blocks = reinterpret_cast<const std::uint8_t*>(params) + params->blocks_offset;
    for (unsigned i = 0; i < params->nb_blocks; ++i)
      sum +=
          reinterpret_cast<const AVVideoBlockParams*>(blocks + std::size_t{i} * params->block_size)
              ->delta_qp;
    // The blocks' mean delta is added to the frame's base QP: base 30 with deltas -4 and 0 gives
    // 28.
    qp += sum / params->nb_blocks;
  }
  // H.264 QP 28 becomes 0.85 x 2^(16/6), about 5.40, so the result is about 637; an MPEG-2 QP of
  // 10 gives scale 5 and 590. Any other parameter type leaves the scale at 0, and the function
  // returns 0.
  double scale = 0;
  if (params->type == AV_VIDEO_ENC_PARAMS_MPEG2)
    scale = qp / 2;
  else if (params->type == AV_VIDEO_ENC_PARAMS_H264)
    scale = 0.85 * std::pow(2.0, (qp - 12.0) / 6.0);
  return scale > 0 ? static_cast<float>(scale * FF_QP2LAMBDA) : 0.0f;
}

}  // namespace

// The task starts on the serial road; Transcode points road_ at a pipeline only for a pipelined
// loop and always points it back here when that loop ends.
TFFmpeg::TFFmpeg() : serialRoad_(std::make_unique<TSerialRoad>(*this)), road_(serialRoad_.get()) {}

// Exceptions are swallowed because one escaping a destructor would end the program; a second
// CleanupTask keeps the committed names (see there).
TFFmpeg::~TFFmpeg() {
  try {
    CloseCodecs();
    CleanupTask();
  } catch (...) {
  }
}

void TFFmpeg::LogVerbose(const std::string& text) const {
  Log(media::llVerbose, text);
}

// Each phase runs in its own try block, so a failure in the transcode or in one clean-up step
// never skips the later steps. Every failure is logged, but errorText_ keeps only the first.
void TFFmpeg::RunTask() {
  completed_ = false;
  error_ = false;
  errorText_.clear();
  running_ = true;
  auto record = [&](const std::exception& e) {
    Log(media::llQuiet, e.what());
    if (!error_) {
      error_ = true;
      errorText_ = e.what();
    }
  };
  try {
    // completed_ is set only by FinishOutputs; an exception leaves it false.
    Transcode();
  } catch (const std::exception& e) {
    record(e);
  }
  try {
    CloseCodecs();
  } catch (const std::exception& e) {
    record(e);
  }
  try {
    CleanupTask();
  } catch (const std::exception& e) {
    record(e);
  }
  // running_ and finished_ are set before OnTerminate, so the callback sees the task as ended.
  try {
    running_ = false;
    finished_ = true;
    if (OnTerminate) OnTerminate();
  } catch (const std::exception& e) {
    record(e);
  }
}

// Ends a task that never ran its loop with the same final flags and callback as RunTask. An empty
// text ends it without marking an error, and clean-up failures are dropped so the callback still
// runs.
void TFFmpeg::FinishWithoutRun(const std::string& errorText) {
  completed_ = false;
  if (!errorText.empty()) {
    Log(media::llQuiet, errorText);
    error_ = true;
    errorText_ = errorText;
  }
  try {
    CleanupTask();
  } catch (const std::exception&) {
  }
  running_ = false;
  finished_ = true;
  if (OnTerminate) OnTerminate();
}

// True when the calling thread is one of the recorded stage threads; each entry is an atomic
// thread id read with load.
bool TFFmpeg::OnStageThread() const {
  const std::thread::id self = std::this_thread::get_id();
  return std::any_of(stageThreads_.begin(), stageThreads_.end(),
                     [&](const auto& stage) { return stage.load() == self; });
}

void TFFmpeg::ChooseLoop() {
  // True when some output re-encodes a stream of this type; stream copies do not count. The two
  // results choose which encoding stages a TPipeline gets.
  auto encodes = [this](AVMediaType type) {
    return std::any_of(outputStreams_.begin(), outputStreams_.end(), [&](const auto& out) {
      return out->EncodingNeeded && out->Stream->codecpar->codec_type == type;
    });
  };
  run_->VideoStage = encodes(AVMEDIA_TYPE_VIDEO);
  run_->AudioStage = encodes(AVMEDIA_TYPE_AUDIO);
  // The serial loop is kept where the loop's decisions depend on what the
  // muxer has written (a file-size limit; the choice between several input
  // files), where a filter graph takes the pictures (the hook then runs
  // before it, on the reading thread), on one core, and where no video is
  // encoded: an audio encoder's work dwarfs its decoder's, and the stages
  // only added hand-overs there (measured slower than the serial loop).
  run_->Pipelined = !SerialLoop && std::thread::hardware_concurrency() >= 2 &&
                    InputFileCount() == 1 && Settings().LimitFileSize <= 0 && run_->VideoStage &&
                    std::none_of(outputStreams_.begin(), outputStreams_.end(),
                                 [](const auto& out) { return out->UseFilterGraph; });
}

// Runs the read loop and, when it ends by a break or a stop, FinishOutputs; an exception skips
// FinishOutputs and leaves the guard to end the stages.
void TFFmpeg::Transcode() {
  TOptionSettings& s = Settings();
  ranPipelined_ = false;
  pipelineTimes_.clear();
  PrepareTranscode();
  // The stages end (without finishing their work) whenever the loop is left
  // by an exception.
  platform::ScopeGuard endPipeline([this] {
    // The pipeline's stages end with it, before the road changes under them.
    pipeline_.reset();
    road_ = serialRoad_.get();
  });
  if (run_->Pipelined) {
    pipeline_ = std::make_unique<TPipeline>(*this, run_->VideoStage, run_->AudioStage,
                                            PreprocessActive && PreprocessActive());
    road_ = pipeline_.get();
    ranPipelined_ = true;
  }
  // av_gettime is in microseconds; TimerStart feeds the fps of the progress reports and LastReport
  // paces them.
  run_->TimerStart = media::lib::av_gettime();
  run_->LastReport = run_->TimerStart;
  run_->NoPacket.fill(false);
  run_->NoPacketCount = 0;

  while (!stopRequested_) {
    road_->ThrowIfFailed();
    // OnSafePoint runs between packets, while no packet is held; a stop it asks for is honoured
    // before the next read.
    if (OnSafePoint) {
      OnSafePoint();
      if (stopRequested_) break;
    }
    const int file = ChooseInput();
    // -1 means no file can be read now: all have ended, all are waiting, or an output reached its
    // frame limit. If none was merely waiting (EAGAIN), the loop ends. Otherwise the waiting marks
    // are cleared and the loop retries after 10 ms, so a frame limit reached while a file was
    // waiting ends the loop on the next turn, once the count is zero.
    if (file < 0) {
      if (run_->NoPacketCount == 0) break;
      run_->NoPacket.fill(false);
      run_->NoPacketCount = 0;
      ::usleep(10000);
      continue;
    }
    // The file-size limit is measured at the first output's current write position, before another
    // packet is read.
    if (s.LimitFileSize > 0 && OutputFileCount() > 0 && OutputFile(0)->pb &&
        media::lib::avio_seek(OutputFile(0)->pb, 0, SEEK_CUR) >= s.LimitFileSize)
      break;

    // A false return is either EAGAIN or the end of this file; with the shortest option, the first
    // file to end ends the run.
    if (!ReadPacket(file)) {
      if (run_->EndReached[file] && s.OptShortest) break;
      continue;
    }
    AVPacket* packet = run_->Packet.get();
    const int base = inputStreamBase_[file];
    // inputStreams_ holds every file's streams one after another, and inputStreamBase_[file] is
    // this file's first index, so known is how many of its streams were set up. With bases {0, 3}
    // and 5 streams, file 1 has 2, and a packet of its stream 2 (one that appeared after setup) is
    // dropped here.
    const int known = (file + 1 < static_cast<int>(inputStreamBase_.size())
                           ? inputStreamBase_[file + 1]
                           : static_cast<int>(inputStreams_.size())) -
                      base;
    if (packet->stream_index >= known || inputStreams_[base + packet->stream_index].Discard) {
      media::lib::av_packet_unref(packet);
      continue;
    }
    TInputStream& ist = inputStreams_[base + packet->stream_index];
    // The order matters: the file's offsets are applied first, the jump check then compares the
    // result with the expected time and with Covered as built from earlier packets, and only
    // afterwards does this packet add to Covered.
    NormaliseTimestamps(file, ist, packet);
    CloseTimestampJump(file, ist, packet);
    CountCoverage(ist, packet);
    // A packet past the recording time is dropped; the stream's flag also keeps ChooseInput from
    // choosing its file for that stream again.
    if (PastRecordingTime(ist, packet)) {
      media::lib::av_packet_unref(packet);
      continue;
    }

    ++ist.PacketsRead;
    // A decoding failure ends the run only with the exit-on-error option; otherwise it is logged
    // at verbosity 0 and above, and the next packet is read.
    if (ProcessPacket(ist, packet) < 0) {
      const std::string text =
          Format("Error while decoding stream #%d.%d (%s)", ist.FileIndex, ist.StreamIndex,
                 MediaTypeName(ist.Stream->codecpar->codec_type).c_str());
      media::lib::av_packet_unref(packet);
      if (s.ExitOnError) throw FFmpegException(text);
      if (s.Verbose >= 0) LogVerbose(text);
      continue;
    }
    media::lib::av_packet_unref(packet);

    const std::int64_t now = media::lib::av_gettime();
    // Progress is reported at most once per ProgressInterval microseconds, and only after a packet
    // was processed.
    if (now - run_->LastReport > ProgressInterval) {
      run_->LastReport = now;
      ReportProgress(false, file);
    }
  }
  // Reached only when the loop was left by a break or a stop, never by an exception.
  FinishOutputs();
}

// Reads one packet of the file into run_->Packet. EAGAIN marks the file as waiting and counts it;
// any other failure, an error as much as the end, marks the file as ended. A packet read clears
// every waiting mark, since progress on one file can unblock the others.
bool TFFmpeg::ReadPacket(int file) {
  const TOptionSettings& s = Settings();
  AVFormatContext* input = InputFile(file);
  AVPacket* packet = run_->Packet.get();
  const int result = media::lib::av_read_frame(input, packet);
  if (result == AVERROR(EAGAIN)) {
    run_->NoPacket[file] = true;
    ++run_->NoPacketCount;
    return false;
  }
  if (result < 0) {
    run_->EndReached[file] = true;
    return false;
  }
  run_->NoPacket.fill(false);
  run_->NoPacketCount = 0;
  // The packet dump goes to the log at debug level, with a hex dump when that is asked for.
  if (s.DoPktDump)
    media::lib::av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, packet, s.DoHexDump,
                                 input->streams[packet->stream_index]);
  return true;
}

// Applies, in order, the file's offset (kept in microseconds and rescaled to the stream's time
// base), the per-stream scale and the stream's own jump offset. The scale therefore multiplies the
// file offset too: a 1 s offset in 1/90000 turns dts 0 into 90000, and a scale of 2 makes it
// 180000. Missing timestamps stay missing.
void TFFmpeg::NormaliseTimestamps(int file, TInputStream& ist, AVPacket* packet) {
  const TOptionSettings& s = Settings();
  const AVRational tb = ist.Stream->time_base;
  const std::int64_t offset = media::lib::av_rescale_q(inputTsOffsets_[file], kMicroseconds, tb);
  if (packet->dts != AV_NOPTS_VALUE) packet->dts += offset;
  if (packet->pts != AV_NOPTS_VALUE) packet->pts += offset;
  // The scale table is only kMaxFiles by kMaxStreams; streams outside it, and a scale of 0, are
  // left unscaled.
  if (file < kMaxFiles && packet->stream_index < kMaxStreams) {
    const double scale = s.InputFilesTSScale[file][packet->stream_index];
    if (scale != 0) {
      if (packet->dts != AV_NOPTS_VALUE) packet->dts = std::llrint(packet->dts * scale);
      if (packet->pts != AV_NOPTS_VALUE) packet->pts = std::llrint(packet->pts * scale);
    }
  }
  if (ist.JumpOffset != 0) {
    const std::int64_t shift = media::lib::av_rescale_q(ist.JumpOffset, kMicroseconds, tb);
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
    if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
  }
}

// Compares the packet's time with the stream's expected next time (NextPts). On a jump it moves an
// offset, so that this packet and later ones continue where the stream left off.
void TFFmpeg::CloseTimestampJump(int file, TInputStream& ist, AVPacket* packet) {
  const TOptionSettings& s = Settings();
  // Copied timestamps are never corrected, and nothing is compared before the stream has an
  // expected time.
  if (s.CopyTS || ist.NextPts == media::kNoPtsValue) return;
  // Formats with discontinuous time stamps (MPEG transport and program
  // streams) jump by design. In any other format a jump of an audio or
  // video stream by more than the threshold and more than all the time
  // the stream covered so far is damage: it is closed like a
  // discontinuity instead of being filled with repeated pictures or
  // silence.
  const bool discontinuous = (InputFile(file)->iformat->flags & AVFMT_TS_DISCONT) != 0;
  const AVMediaType kind = ist.Stream->codecpar->codec_type;
  const bool timed = kind == AVMEDIA_TYPE_VIDEO || kind == AVMEDIA_TYPE_AUDIO;
  if (!discontinuous && !timed) return;
  // Without a dts (Matroska video) the pts tells the jump.
  const std::int64_t stamp =
      packet->dts != AV_NOPTS_VALUE || discontinuous ? packet->dts : packet->pts;
  if (stamp == AV_NOPTS_VALUE) return;
  const AVRational tb = ist.Stream->time_base;
  // DtsDeltaThreshold is in seconds; 10 gives 10,000,000 microseconds.
  const auto threshold = static_cast<std::int64_t>(s.DtsDeltaThreshold * 1000000.0);
  const std::int64_t dts = media::lib::av_rescale_q(stamp, tb, kMicroseconds);
  const std::int64_t delta = dts - ist.NextPts;
  // A transport stream counts any step beyond the threshold, or a step back behind the current
  // time, as a jump. Other formats need more than both the threshold and the coverage: with a 10 s
  // threshold, 30 s covered and 40 s expected, a packet at 100 s gives a delta of 60 s, above 30
  // s, so JumpOffset drops by 60 s and the packet lands at 40 s.
  const bool jumped = discontinuous ? std::llabs(delta) > threshold || dts + 1 < ist.Pts
                                    : std::llabs(delta) > std::max(threshold, ist.Covered);
  if (!jumped) return;
  // A transport stream jumps as a whole; damage touches one stream.
  if (discontinuous)
    inputTsOffsets_[file] -= delta;
  else
    ist.JumpOffset -= delta;
  // This packet was normalised with the old offset, so it is shifted here by the same delta; later
  // packets get the shift from NormaliseTimestamps.
  const std::int64_t shift = media::lib::av_rescale_q(delta, kMicroseconds, tb);
  if (packet->dts != AV_NOPTS_VALUE) packet->dts -= shift;
  if (packet->pts != AV_NOPTS_VALUE) packet->pts -= shift;
  if (s.Verbose >= 3)
    LogVerbose(Format("timestamp discontinuity %d, new offset= %d", static_cast<int>(delta),
                      static_cast<int>(discontinuous ? inputTsOffsets_[file] : ist.JumpOffset)));
}

// Adds each forward step of an audio or video stream's time to Covered, each step capped at the
// threshold (or at 0 when the threshold is negative). With a 10 s threshold, 40 ms steps count in
// full but a 60 s jump adds only 10 s, so a jump cannot make the coverage large enough to pass its
// own check. Steps back add nothing but still move LastDts.
void TFFmpeg::CountCoverage(TInputStream& ist, const AVPacket* packet) {
  const AVMediaType kind = ist.Stream->codecpar->codec_type;
  if (kind != AVMEDIA_TYPE_VIDEO && kind != AVMEDIA_TYPE_AUDIO) return;
  const std::int64_t stamp = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
  if (stamp == AV_NOPTS_VALUE) return;
  const auto threshold = static_cast<std::int64_t>(Settings().DtsDeltaThreshold * 1000000.0);
  const std::int64_t dts = media::lib::av_rescale_q(stamp, ist.Stream->time_base, kMicroseconds);
  if (ist.LastDts != media::kNoPtsValue && dts > ist.LastDts)
    ist.Covered += std::min(dts - ist.LastDts, std::max<std::int64_t>(threshold, 0));
  ist.LastDts = dts;
}

// Compares the packet's pts, or else its dts, with StartTime plus RecordingTime in microseconds.
// INT64_MAX means no limit, and a packet without either stamp is never past it. Once past, the
// stream stays marked.
bool TFFmpeg::PastRecordingTime(TInputStream& ist, const AVPacket* packet) {
  const TOptionSettings& s = Settings();
  const std::int64_t when = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  if (s.RecordingTime == INT64_MAX || when == AV_NOPTS_VALUE ||
      media::lib::av_compare_ts(when, ist.Stream->time_base, s.StartTime + s.RecordingTime,
                                kMicroseconds) < 0)
    return false;
  ist.IsPastRecordingTime = true;
  return true;
}

// The shutdown order: decoders are drained with a null packet (which also tells each encoding
// output its input ended), the road finishes, the pipeline is dropped so its stages are gone, the
// bitstream filters are drained, the trailers are written, the final report is made, and the files
// are closed and checked before the pass logs are committed. A write or close failure throws and
// leaves completed_ false.
void TFFmpeg::FinishOutputs() {
  for (TInputStream& ist : inputStreams_)
    if (ist.DecodingNeeded) ProcessPacket(ist, nullptr);
  road_->Finish();
  pipelineTimes_ = road_->TimesText();
  if (!pipelineTimes_.empty()) Log(media::llDebug, pipelineTimes_);
  pipeline_.reset();
  road_ = serialRoad_.get();
  for (auto& record : outputStreams_)
    WritePacket(*record, nullptr);

  // A trailer or a last buffer that could not be written is a failed run.
  for (int j = 0; j < OutputFileCount(); ++j) {
    TOutputFileHolder& file = *outputEntries_[j].File;
    if (const int result = file.WriteTrailer(); result < 0)
      throw FFmpegException(ErrorText(file.FileName, result));
  }
  // A stop that comes once the trailers are written changes nothing of the
  // outputs: the run has converted everything.
  const bool writtenBeforeStop = !stopRequested_;
  ReportProgress(true, -1);
  for (int j = 0; j < OutputFileCount(); ++j) {
    TOutputFileHolder& file = *outputEntries_[j].File;
    if (const int result = file.Close(); result < 0)
      throw FFmpegException(ErrorText(file.FileName, result));
    // Files closed after a stop are not required to hold packets.
    if (!stopRequested_) CheckWritten(j);
  }
  if (writtenBeforeStop) CommitPassLogs();
  CloseCodecs();
  completed_ = writtenBeforeStop;
}

void TFFmpeg::CheckWritten(int fileIndex) const {
  const TOutputFileHolder& file = *outputEntries_[fileIndex].File;
  if (file.PacketsWritten == 0)
    throw FFmpegException(
        Format("Nothing was written to output file #%d (%s)", fileIndex, file.FileName.c_str()));
  // Every picture and sound stream the file declares must have had packets:
  // a player reads a stream without any as broken, and a source stream that
  // gave none (an empty track) cannot be converted into one. Subtitles may
  // have no event in the converted part.
  for (const TOutputStream* out : outputEntries_[fileIndex].Streams) {
    const AVMediaType kind = out->Stream->codecpar->codec_type;
    if (out->PacketsWritten > 0 || (kind != AVMEDIA_TYPE_VIDEO && kind != AVMEDIA_TYPE_AUDIO))
      continue;
    std::string text =
        Format("Output file #%d (%s): its %s stream #%d:%d received no packet", fileIndex,
               file.FileName.c_str(), MediaTypeName(out->Stream->codecpar->codec_type).c_str(),
               fileIndex, out->Stream->index);
    // Source is checked against the table before the input stream is read for the reason text.
    if (out->Source >= 0 && out->Source < static_cast<int>(inputStreams_.size())) {
      const TInputStream& ist = inputStreams_[out->Source];
      text += ist.PacketsRead == 0
                  ? Format(": the source's stream #%d:%d holds no packet", ist.FileIndex,
                           ist.StreamIndex)
                  : Format(": nothing of the source's stream #%d:%d could be converted",
                           ist.FileIndex, ist.StreamIndex);
    }
    throw FFmpegException(text);
  }
  // A muxer may keep what it was given (DV completes a frame only with both
  // its picture and its sound): the closed file must hold more than its
  // header.
  const std::int64_t size = file.WrittenSize();
  // A size of -1 (a pipe or a device) skips this check.
  if (size >= 0 && size <= file.HeaderBytes)
    throw FFmpegException(
        Format("Nothing was written to output file #%d (%s): the file holds "
               "no more than its header",
               fileIndex, file.FileName.c_str()));
}

// How many seconds of gap the sync may fill for a stream: the threshold (never below 0) or the
// stream's coverage in seconds, whichever is larger. A 10 s threshold and 25 s covered give 25 s.
double TFFmpeg::FillLimitSeconds(const TInputStream& ist) const {
  const double threshold = std::max(0.0f, Settings().DtsDeltaThreshold);
  return std::max(threshold, static_cast<double>(ist.Covered) / 1000000.0);
}

// Flushes and closes each open pass log, then gives it its final name. The stream error is read
// before fclose so errno still tells the failed write; the pointer is cleared before any throw so
// the file is not closed twice, and a failure with errno 0 is reported as EIO.
void TFFmpeg::CommitPassLogs() {
  for (auto& record : outputStreams_) {
    TOutputStream& out = *record;
    if (!out.PassLogFile) continue;
    const bool written = std::fflush(out.PassLogFile) == 0 && !std::ferror(out.PassLogFile);
    const int error = written ? 0 : errno;
    const bool closed = std::fclose(out.PassLogFile) == 0;
    out.PassLogFile = nullptr;
    const std::string& name = out.PassLog.FinalName();
    if (!written || !closed) throw FFmpegException(ErrorText(name, AVERROR(error ? error : EIO)));
    if (const int failed = out.PassLog.Commit(); failed != 0)
      throw FFmpegException(ErrorText(name, AVERROR(failed)));
  }
}

// Picks the next file from the output streams' sources: with input sync, the file of the stream
// with the smallest input time, otherwise the one whose output has written the least time. Streams
// past the recording time or on a waiting file are skipped; ended files are not chosen but still
// count for the frame limit, and any output whose DecidedFrames reached its kind's MaxFrames makes
// the result -1.
int TFFmpeg::ChooseInput() {
  const TOptionSettings& s = Settings();
  double smallestInput = 1e100;
  double smallestOutput = 1e100;
  int chosen = -1;
  for (auto& record : outputStreams_) {
    const TOutputStream& out = *record;
    const TInputStream& ist = inputStreams_[out.Source];
    if (ist.IsPastRecordingTime || run_->NoPacket[ist.FileIndex]) continue;
    if (!run_->EndReached[ist.FileIndex]) {
      const double ipts = static_cast<double>(ist.Pts);
      if (ipts < smallestInput) {
        smallestInput = ipts;
        if (s.InputSync) chosen = ist.FileIndex;
      }
      if (out.OutputTime < smallestOutput) {
        smallestOutput = out.OutputTime;
        if (!s.InputSync) chosen = ist.FileIndex;
      }
    }
    const int kind = kindIndex(out.Stream->codecpar->codec_type);
    if (out.DecidedFrames >= s.MaxFrames[kind]) return -1;
  }
  return chosen;
}

// Handles one packet of a stream, or with a null packet the end of its input. Copied streams
// advance their expected time and go to CopyPacket, subtitles are decoded at once, and audio and
// video go through the send and receive loop. Returns -1 on a decoding failure or a stream of
// another type, else 0.
int TFFmpeg::ProcessPacket(TInputStream& ist, AVPacket* packet) {
  const TOptionSettings& s = Settings();
  const AVRational tb = ist.Stream->time_base;
  const AVCodecParameters* par = ist.Stream->codecpar;
  // The first call takes the expected time from Pts; a packet with a dts then resets both to that
  // dts in microseconds.
  if (ist.NextPts == media::kNoPtsValue) ist.NextPts = ist.Pts;
  if (packet && packet->dts != AV_NOPTS_VALUE)
    ist.NextPts = ist.Pts = media::lib::av_rescale_q(packet->dts, tb, kMicroseconds);

  // The stream's index in inputStreams_, by pointer difference, so ist must be an element of that
  // vector; outputs name their source by this index.
  const int index = static_cast<int>(&ist - inputStreams_.data());
  // The packet's own duration, else one frame at the average frame rate (or, without it, the real
  // one): 25/1 gives 40000 microseconds and 30000/1001 about 33367; no rate gives 0.
  auto frameDuration = [&]() -> std::int64_t {
    if (packet && packet->duration > 0)
      return media::lib::av_rescale_q(packet->duration, tb, kMicroseconds);
    const AVRational rate =
        ist.Stream->avg_frame_rate.num ? ist.Stream->avg_frame_rate : ist.Stream->r_frame_rate;
    return rate.num > 0 ? media::lib::av_rescale(1000000, rate.den, rate.num) : 0;
  };

  if (!ist.DecodingNeeded) {
    if (!packet) return 0;
    ist.Pts = ist.NextPts;
    // A copied stream's expected time moves on by one coded audio frame (1024 samples at 48000 Hz
    // is 21333 microseconds), by one video frame, or by the packet's duration.
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0 && par->frame_size > 0)
      ist.NextPts += static_cast<std::int64_t>(1000000) * par->frame_size / par->sample_rate;
    else if (par->codec_type == AVMEDIA_TYPE_VIDEO)
      ist.NextPts += frameDuration();
    else if (packet->duration > 0)
      ist.NextPts += media::lib::av_rescale_q(packet->duration, tb, kMicroseconds);
    // Packets before StartTime still advance the time but are not copied.
    if (s.StartTime != 0 && ist.Pts < s.StartTime) return 0;
    for (auto& record : outputStreams_)
      if (record->Source == index && !record->EncodingNeeded) CopyPacket(*record, ist, packet);
    return 0;
  }

  AVCodecContext* decoder = ist.Decoder.get();
  if (par->codec_type == AVMEDIA_TYPE_SUBTITLE) {
    // A null packet needs no subtitle drain here. The subtitle's time is the stream's expected
    // time.
    if (!packet) return 0;
    AVSubtitle subtitle{};
    int got = 0;
    if (media::lib::avcodec_decode_subtitle2(decoder, &subtitle, &got, packet) < 0) return -1;
    ist.Pts = ist.NextPts;
    if (got) {
      // Freed also when writing it fails.
      platform::ScopeGuard freeSubtitle([&] { media::lib::avsubtitle_free(&subtitle); });
      const std::int64_t pts = ist.Pts;
      if (s.StartTime == 0 || pts >= s.StartTime) DecodedSubtitle(ist, subtitle, pts);
    }
    return 0;
  }
  if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO) return -1;

  // A null packet puts the decoder into drain mode. EAGAIN and EOF on sending are not failures:
  // the receive loop below still empties the decoder.
  int result = media::lib::avcodec_send_packet(decoder, packet);
  if (result < 0 && result != AVERROR(EAGAIN) && result != AVERROR_EOF) return -1;
  AVFrame* frame = run_->Frame.get();
  for (;;) {
    result = media::lib::avcodec_receive_frame(decoder, frame);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) break;
    if (result < 0) return -1;
    const std::int64_t best = frame->best_effort_timestamp;
    // A decoded frame's time is its best-effort timestamp, else the predicted NextPts, which then
    // advances by the frame's length: 1024 samples at 44100 Hz add 23219 microseconds.
    const std::int64_t pts =
        best != AV_NOPTS_VALUE ? media::lib::av_rescale_q(best, tb, kMicroseconds) : ist.NextPts;
    ist.Pts = pts;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      if (frame->sample_rate > 0)
        ist.NextPts =
            pts + static_cast<std::int64_t>(frame->nb_samples) * 1000000 / frame->sample_rate;
      DecodedAudio(ist, frame);
    } else {
      const std::int64_t duration =
          frame->pkt_duration > 0 ? media::lib::av_rescale_q(frame->pkt_duration, tb, kMicroseconds)
                                  : frameDuration();
      ist.NextPts = pts + duration;
      DecodedVideo(ist, frame);
    }
    media::lib::av_frame_unref(frame);
    // A stop cuts short only a normal packet's frames; a drain with a null packet always runs to
    // the end.
    if (stopRequested_ && packet) break;
  }

  // After the drain, each encoding output of this stream is told through the current road that its
  // input ended.
  if (!packet) {
    for (auto& record : outputStreams_)
      if (record->Source == index && record->EncodingNeeded) {
        road_->EndOfStream(*record);
      }
  }
  return 0;
}

// Pts and the elapsed time are both microseconds since the rate emulation start. A stream more
// than 1 ms ahead sleeps for its lead, rounded down to whole milliseconds: 2,345,678 becomes
// 2,345,000.
void TFFmpeg::WaitForRate(const TInputStream& ist) {
  // Rate emulation: hold back a stream that is ahead of the wall clock.
  const std::int64_t elapsed = media::lib::av_gettime() - ist.RateEmuStart;
  if (ist.Pts > elapsed + 1000)
    ::usleep(static_cast<useconds_t>((ist.Pts - elapsed) / 1000 * 1000));
}

// The decoder's quality is stored on the stream before the road takes the picture, since
// SameQuality reads it when the frames are decided.
void TFFmpeg::DecodedVideo(TInputStream& ist, AVFrame* picture) {
  ist.Quality = PictureQuality(picture);
  road_->DecodedVideo(ist, picture);
}

// Sends one decoded picture to every output that encodes this stream, either through its filter
// graph or straight to VideoOut. The preprocess hook runs first and its number goes with every
// frame; rate emulation and the start-time cut follow.
void TFFmpeg::VideoToOutputs(TInputStream& ist, AVFrame* picture) {
  const TOptionSettings& s = Settings();
  const std::int32_t number = OnPreprocessPicture ? OnPreprocessPicture(picture, ist.Pts) : 0;
  if (s.RateEmu) WaitForRate(ist);
  if (s.StartTime != 0 && ist.Pts < s.StartTime) return;
  const int index = static_cast<int>(&ist - inputStreams_.data());
  for (auto& record : outputStreams_) {
    TOutputStream& out = *record;
    if (out.Source != index || !out.EncodingNeeded) continue;
    if (out.UseFilterGraph) {
      // The filter graph gets the time in microseconds. Each pulled frame's pts becomes the
      // stream's time, so VideoOut syncs on the filtered time, and the frame's aspect ratio is
      // passed to the encoder.
      picture->pts = ist.Pts;
      if (out.FilterGraph.Push(picture) < 0) continue;
      media::FramePtr filtered(media::lib::av_frame_alloc());
      while (out.FilterGraph.Pull(filtered.get()) >= 0) {
        if (filtered->pts != AV_NOPTS_VALUE) ist.Pts = filtered->pts;
        if (filtered->sample_aspect_ratio.num)
          out.Encoder->sample_aspect_ratio = filtered->sample_aspect_ratio;
        VideoOut(out, ist, filtered.get(), number);
        media::lib::av_frame_unref(filtered.get());
      }
    } else {
      VideoOut(out, ist, picture, number);
    }
  }
}

void TFFmpeg::DecodedAudio(TInputStream& ist, AVFrame* samples) {
  const TOptionSettings& s = Settings();
  // A volume of 256 is left untouched; any other value changes the samples before the outputs see
  // them.
  if (s.AudioVolume != 256) ApplyVolume(samples, s.AudioVolume);
  if (s.RateEmu) WaitForRate(ist);
  if (s.StartTime != 0 && ist.Pts < s.StartTime) return;
  road_->DecodedAudio(ist, samples);
}

// syncSeconds is the stream's time since StartTime. For each output, the audio buffer gets the
// fill limit and writes through EncodeAudioFrame, and its SyncOpts is copied back to the output.
void TFFmpeg::AudioToOutputs(TInputStream& ist, AVFrame* samples) {
  const TOptionSettings& s = Settings();
  const int index = static_cast<int>(&ist - inputStreams_.data());
  const double syncSeconds = static_cast<double>(ist.Pts - s.StartTime) / 1000000.0;
  for (auto& record : outputStreams_) {
    TOutputStream& out = *record;
    if (out.Source != index || !out.EncodingNeeded) continue;
    out.Audio.SetFillLimit(FillLimitSeconds(ist));
    out.Audio.Write(
        samples, syncSeconds, ist.IsStart, [&](AVFrame* frame) { EncodeAudioFrame(out, frame); },
        [this](const std::string& line) { Log(media::llVerbose, line); });
    out.SyncOpts = out.Audio.SyncOpts();
  }
}

void TFFmpeg::DecodedSubtitle(TInputStream& ist, AVSubtitle& subtitle, std::int64_t pts) {
  const int index = static_cast<int>(&ist - inputStreams_.data());
  for (auto& record : outputStreams_) {
    TOutputStream& out = *record;
    if (out.Source == index && out.EncodingNeeded) SubtitleOut(out, ist, subtitle, pts);
  }
}

void TFFmpeg::CleanupTask() {
  // An output gets its final name only when its run ended without error
  // (completed or stopped: either way finalised) and it holds packets;
  // otherwise its temporary file is removed and the final name untouched.
  std::vector<TOutputFileHolder*> files;
  // Entries may share one holder, so each file is handled only once.
  for (TOutputEntry& entry : outputEntries_)
    if (std::find(files.begin(), files.end(), entry.File.get()) == files.end())
      files.push_back(entry.File.get());
  // A second clean-up (the task's end, then its destruction) keeps the names.
  if (!files.empty()) committedNames_.clear();
  for (TOutputFileHolder* file : files) {
    const bool keep = !error_ && file->Closed && file->PacketsWritten > 0;
    file->Close();
    // committedNames_ gets one entry per file, in order; it stays empty unless the commit
    // succeeds.
    committedNames_.emplace_back();
    if (!keep) {
      file->Temporary.Discard();
      continue;
    }
    std::string problem;
    // An output that is the same file as one of the inputs is not committed.
    for (int i = 0; i < InputFileCount() && problem.empty(); ++i)
      if (platform::IsSameFile(file->FileName, InputFileName(i)))
        problem = SameFileText(file->FileName, InputFileName(i));
    if (problem.empty()) {
      // KeepExisting commits under the next free name instead of replacing an existing file.
      const int error = file->KeepExisting
                            ? file->Temporary.CommitWithoutReplacing(file->NextFreeName)
                            : file->Temporary.Commit();
      if (error != 0)
        problem = ErrorText(file->FileName, AVERROR(error));
      else
        committedNames_.back() = file->Temporary.FinalName();
    }
    // A failed commit discards the temporary file and marks the run as failed, keeping any earlier
    // error text.
    if (!problem.empty()) {
      file->Temporary.Discard();
      Log(media::llQuiet, problem);
      completed_ = false;
      if (!error_) {
        error_ = true;
        errorText_ = problem;
      }
    }
  }
  outputStreams_.clear();
  outputEntries_.clear();
  inputStreams_.clear();
  inputStreamBase_.clear();
  inputTsOffsets_.clear();
  forcedDecoders_.clear();
  run_.reset();
  // The options are set up again only when the encoder libraries are loaded.
  if (media::FFLoader().LibsLoaded(media::EncoderLibraries)) InitOptions();
}

}  // namespace engine
