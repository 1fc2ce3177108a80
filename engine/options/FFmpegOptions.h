// TInputOptions and TOutputOptions: the option records of a conversion task.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "media/TimeStamp.h"

// The option records of one conversion task: one TInputOptions per input
// file and one TOutputOptions per output file. Free option lines (name=value)
// travel in ExtOptions, joined by "<CRLF>" or line breaks.
namespace engine {

struct TInputOptions {
  std::string FileName;    // UTF-8; empty: the name passed to AddTask
  std::string FileFormat;  // forced input format, as option "f"
  std::int64_t StartTime =
      media::kNoPtsValue;       // µs, as option "ss"; kNoPtsValue: from the beginning
  std::int32_t ProgramID = -1;  // "programid"; negative: not set
  std::string ExtOptions;       // option lines applied before the input is opened
  std::int32_t Reserved1 = 0;
  std::int32_t Reserved2 = 0;
};

// Fields marked "> 0" or ">= 0" are applied only then; other values leave the
// task's setting as it is.
struct TOutputOptions {
  std::string FileName;  // UTF-8; empty: the name passed to SetOutputFile
  std::string FileExt;   // not read by the engine
  std::string FileFormat;
  std::int32_t PacketSize = -1;  // library option "packetsize", > 0
  std::int32_t MuxRate = -1;     // library option "muxrate", > 0
  float MuxDelay = -1.0f;        // seconds, > 0
  float MuxPreload = -1.0f;      // seconds, > 0
  std::string AudioCodec;        // "copy" = stream copy
  std::string AudioPreset;
  bool DisableAudio = false;
  std::int32_t AudioVolume = -1;            // "vol", >= 0
  std::int32_t AudioChannels = -1;          // "ac", > 0
  std::int32_t AudioSampleRate = -1;        // "ar", > 0
  std::int32_t AudioBitrate = -1;           // bit/s, library option "ab", > 0
  std::int32_t AudioBitrateTolerance = -1;  // library option "abt", > 0
  std::string AudioLanguage;                // "alang", always copied
  std::int32_t AudioSyncMethod = -1;        // "async", always copied
  std::string AudioTag;                     // "atag", when not empty
  std::string VideoCodec;                   // "copy" = stream copy
  std::string VideoPreset;
  bool DisableVideo = false;
  std::string FrameRate;         // "r", when not empty
  std::string FrameSize;         // default frame size ("s")
  std::string FrameAspectRatio;  // "aspect", when not empty
  std::int32_t CropTop = -1;
  std::int32_t CropBottom = -1;
  std::int32_t CropLeft = -1;
  std::int32_t CropRight = -1;
  std::int32_t GroupPictureSize = -1;       // library option "g", > 0
  std::int32_t VideoBitrate = -1;           // bit/s, library option "vb", > 0
  std::int32_t VideoMaxRate = -1;           // library option "maxrate", > 0
  std::int32_t VideoMinRate = -1;           // library option "minrate", > 0
  std::int32_t VideoBitrateTolerance = -1;  // library option "bt", > 0
  std::int32_t VideoBufSize = -1;           // library option "bufsize", > 0
  std::int32_t VideoSyncMethod = -1;        // "vsync", always copied
  std::string VideoTag;                     // "vtag", when not empty
  std::string VideoFilters;                 // default filter graph ("vf")
  std::string VideoLanguage;                // "vlang", always copied
  std::string SubtitleCodec;
  std::string SubtitlePreset;
  bool DisableSubtitle = false;
  std::string SubtitleLanguage;                 // "slang", always copied
  bool InputSync = false;                       // "isync", always copied
  bool CopyTimestamp = false;                   // "copyts", when true
  std::int64_t StartTime = media::kNoPtsValue;  // µs, "ss"
  std::int64_t Duration = media::kNoPtsValue;   // µs, "t"
  // Local date-time in days since 1899-12-30: 0 = now, > 0 = that time, < 0 = none.
  double Timestamp = -1.0;
  std::int32_t Year = -1;   // metadata "year", > 0
  std::int32_t Track = -1;  // metadata "track", > 0
  std::string Title, Author, Copyright, Comment, Album, Genre;
  std::int32_t Target = 0;      // 1 "vcd", 2 "svcd", 3 "dvd", other values none
  std::int32_t TargetType = 0;  // 0 "auto", 1 "pal", 2 "ntsc", other values "auto"
  std::int32_t NormType = 1;    // norm when "auto" finds none: 1 "pal", else "ntsc"
  bool CustomHook = false;      // hand this output's video frames to the custom hook
  bool Join = false;            // streams are chosen from the first input only; never joins inputs
  std::string ExtOptions;
  std::int32_t Reserved1 = 0;
  std::int32_t Reserved2 = 0;
  // True: the finished output takes its name without replacing a file that
  // is there by then, whoever made it; NextFreeName(taken) then names the
  // next candidate (called on the task's thread). False: a file under the
  // name is replaced.
  bool KeepExistingFiles = false;
  std::function<std::string(const std::string& taken)> NextFreeName;
};

void InitInputOptions(TInputOptions& options);
void InitOutputOptions(TOutputOptions& options);

// Seconds since 1970-01-01 UTC of a local date-time given in days since
// 1899-12-30, rounded to the nearest second; the local offset is the one in
// force at that date-time.
std::int64_t DateTimeToUnixTime(double localDateTime);

}  // namespace engine
