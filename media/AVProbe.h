// TAVProbe, the media probe: stream parameters and the information text of a media file.
#pragma once

// The media probe: opens a media file with avformat (or takes a context
// that someone else opened), reads its stream parameters and answers
// questions about the file and its streams, including a multi-line
// information text.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/DecoderContext.h"
#include "media/TimeStamp.h"

struct AVDictionary;
struct AVFormatContext;
struct AVStream;

namespace media {

class LibraryIO;

// File-level values; every number is -1 and every string empty while no file
// is open.
struct TFileStreamInfo {
  std::int64_t StartTime = -1;  // microseconds; -1 when the file has none
  std::int64_t Duration = -1;   // microseconds; -1 when unknown
  std::int64_t BitRate = -1;    // bits per second, 0 when unknown
  std::int64_t TimeStamp = -1;  // seconds since 1970-01-01 UTC, 0 when the file has none
  std::int32_t Year = -1;
  std::int32_t Track = -1;
  std::string Title;
  std::string Author;
  std::string Copyright;
  std::string Comment;
  std::string Album;
  std::string Genre;
};

// Values of one audio stream; untouched (-1, empty) when the query fails.
struct TAudioStreamInfo {
  std::string Language;
  std::string CodecName;
  std::int64_t StartTime = -1;    // stream time base
  std::int64_t StartTimeUS = -1;  // microseconds; -1 when there is no start time
  std::int64_t Duration = -1;     // stream time base
  std::int64_t DurationUS = -1;   // microseconds; -1 when unknown
  std::int64_t BitRate = -1;      // bits per second
  std::int32_t Channels = -1;
  std::int32_t SampleRate = -1;    // Hz
  std::int32_t SampleFormat = -1;  // AVSampleFormat
};

// Values of one video stream; untouched (-1, empty) when the query fails.
struct TVideoStreamInfo {
  std::string Language;
  std::string CodecName;
  std::int64_t StartTime = -1;
  std::int64_t StartTimeUS = -1;
  std::int64_t Duration = -1;
  std::int64_t DurationUS = -1;
  std::int64_t BitRate = -1;
  std::int32_t Height = -1;
  std::int32_t Width = -1;
  float DisplayAspectRatio = -1.0f;  // sample aspect ratio x Width / Height
  std::int32_t PixelFormat = -1;     // AVPixelFormat
  std::int32_t FrameRateNum = -1;    // real base frame rate
  std::int32_t FrameRateDen = -1;
};

// The probe. Used by one thread at a time; reports every problem to the
// logger (with the probe as sender) and keeps it in LastErrorMessage.
class TCustomAVProbe {
 public:
  TCustomAVProbe();
  virtual ~TCustomAVProbe();
  TCustomAVProbe(const TCustomAVProbe&) = delete;
  TCustomAVProbe& operator=(const TCustomAVProbe&) = delete;

  // Opens and probes a file (UTF-8 name); formatName forces an input format
  // when not empty. Throws std::runtime_error when a needed library is not
  // loaded; returns false, with LastErrorMessage set, when the file cannot be
  // opened or probed.
  bool LoadFile(const std::string& fileName, const std::string& formatName = {});
  // Takes a context that its owner opened and will close; the probe never
  // closes it. The owner must Close the probe (or attach another context)
  // before freeing it. Throws like LoadFile.
  void AttachContext(AVFormatContext* context);
  // Closes an owned file, drops an attached one; LastErrorMessage is kept.
  void Close();

  bool GetFileStreamInfo(TFileStreamInfo& info);
  // A negative index means the first stream of the kind.
  bool GetAudioStreamInfo(int index, TAudioStreamInfo& info);
  bool GetVideoStreamInfo(int index, TVideoStreamInfo& info);
  // The information text, each line ended by "\r\n"; empty with no file.
  std::string GetInfoText();

  // The open file's name (UTF-8).
  std::string FileName();
  // The short name of the input format that avformat detected.
  std::string FormatName();
  bool IsAudioStream(int index);
  bool IsVideoStream(int index);

  std::int64_t FileSize() const { return fileSize_; }
  int StreamCount() const { return streamCount_; }
  int ProgramCount() const { return programCount_; }
  int AudioStreamCount() const { return audioStreamCount_; }
  int VideoStreamCount() const { return videoStreamCount_; }
  // Of the video streams, those holding a cover picture (one still image
  // attached to the file) rather than moving pictures.
  int AttachedPictureCount() const { return attachedPictureCount_; }
  int SubtitleStreamCount() const { return subtitleStreamCount_; }
  int FirstAudioStream() const { return firstAudioStream_; }
  int FirstVideoStream() const { return firstVideoStream_; }
  int FirstSubtitleStream() const { return firstSubtitleStream_; }
  const std::string& LastErrorMessage() const { return lastErrorMessage_; }
  const std::string& InputFormatName() const { return inputFormatName_; }

  AVFormatContext* FormatContext() const { return formatContext_; }
  bool OwnsContext() const { return ownsContext_; }

 protected:
  // Called by Close before the context is dropped.
  virtual void BeforeClose() {}
  // Called after the fields have been recomputed (open, attach, close).
  virtual void FieldsRecomputed() {}

  // Passes the text to the logger at the level of the library level
  // (AV_LOG_WARNING, AV_LOG_ERROR) and keeps it as LastErrorMessage.
  void Report(int libraryLevel, const std::string& text);
  // "file not loaded." unless a file is open.
  bool CheckLoaded();

 private:
  void CheckLibraries() const;
  void CloseContext();
  void RecomputeFields();
  // The stream of the kind for the index (a negative index: the first one),
  // or null after reporting why not.
  AVStream* SelectStream(int index, int mediaType);
  void AppendStreamLine(std::vector<std::string>& lines, int index);

  AVFormatContext* formatContext_ = nullptr;
  bool ownsContext_ = false;
  std::unique_ptr<LibraryIO> io_;  // custom byte I/O of an owned context, if any
  std::string lastErrorMessage_;
  std::string inputFormatName_;
  std::int64_t fileSize_ = -1;
  int streamCount_ = -1;
  int programCount_ = -1;
  int audioStreamCount_ = -1;
  int videoStreamCount_ = -1;
  int attachedPictureCount_ = 0;
  int subtitleStreamCount_ = -1;
  int firstAudioStream_ = -1;
  int firstVideoStream_ = -1;
  int firstSubtitleStream_ = -1;
};

// The transcoding engine's time-stamp bookkeeping of one input.
struct TDecodingState {
  std::int64_t NextPts = 0;  // microseconds
  std::int64_t Pts = 0;      // microseconds
  bool IsStart = true;
};

// The probe of one engine input: adds the default stream, the input start
// time, the decoder context the engine opens and its decoding state.
class TAVProbe : public TCustomAVProbe {
 public:
  TAVProbe() = default;
  ~TAVProbe() override;

  // The first video stream, else the first audio stream, else -1.
  int DefaultStream() const { return defaultStream_; }
  // The default stream's start time in its time base (0 when it has none);
  // without a default stream the file's start time in microseconds (0 when
  // it has none).
  std::int64_t InputStartTime() const { return inputStartTime_; }

  // The decoder context of the default stream, opened by the engine; the
  // probe frees it on Close.
  AVCodecContext* DecoderContext() const { return decoderContext_.get(); }
  void SetDecoderContext(CodecContextPtr context) { decoderContext_ = std::move(context); }

  TDecodingState& DecodingState() { return decodingState_; }

 protected:
  void BeforeClose() override;
  void FieldsRecomputed() override;

 private:
  int defaultStream_ = -1;
  std::int64_t inputStartTime_ = 0;
  CodecContextPtr decoderContext_;
  TDecodingState decodingState_;
};

}  // namespace media
