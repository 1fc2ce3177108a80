// TOptionSettings: the per-task settings block that options write into.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

// The per-task settings block that the options write into and that input
// and output setup read. Each task owns one; it is reset to these defaults
// when the task is created and whenever it is initialised for use.
namespace engine {

inline constexpr int kMaxFiles = 20;         // inputs per task, and outputs per task
inline constexpr int kMaxStreams = 20;       // streams per file in the fixed tables
inline constexpr int kMaxStreamMaps = 400;   // "map" entries
inline constexpr int kMaxMetaDataMaps = 20;  // "map_meta_data" entries
// Limits of values that would otherwise make a task allocate without bound:
// codec threads (each holds its own frames), a side of the frame size, the
// audio sample rate and channel count.
inline constexpr int kMaxThreadCount = 64;
inline constexpr int kMaxFrameSide = 8192;
inline constexpr int kMaxSampleRate = 768000;
inline constexpr int kMaxChannels = 64;

// Index of the per-kind tables (maximum frames, option contexts).
enum TStreamKind : int { skVideo = 0, skAudio = 1, skData = 2, skSubtitle = 3, skAttachment = 4 };

struct TStreamMap {
  int FileIndex = 0;
  int StreamIndex = 0;
  int SyncFileIndex = 0;
  int SyncStreamIndex = 0;
};

struct TMetaDataMap {
  int OutFile = 0;
  int InFile = 0;
};

// One bitstream filter of a chain: the filter's name and its arguments (the
// text after "=", may be empty).
struct TBitstreamFilterEntry {
  std::string Name;
  std::string Arguments;
};

using TQuantMatrix = std::array<std::uint16_t, 64>;

struct TOptionSettings {
  // Maximum frames per kind: video, audio, data, subtitle.
  std::array<int, 4> MaxFrames = {std::numeric_limits<int>::max(), std::numeric_limits<int>::max(),
                                  std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};
  AVRational FrameRate = {0, 0};  // "r"; 0/0 = not set
  int FrameWidth = 0;             // "s"; 0 = take the input's
  int FrameHeight = 0;
  float FrameAspectRatio = 0.0f;         // "aspect"; 0 = not set
  int FramePixFmt = -1;                  // "pix_fmt"; -1 = none
  int AudioSampleFmt = -1;               // "sample_fmt"; -1 = none
  std::uint64_t AudioChannelLayout = 0;  // taken from an input's audio decoder
  int FrameTopBand = 0;                  // "croptop" ... "cropright"
  int FrameBottomBand = 0;
  int FrameLeftBand = 0;
  int FrameRightBand = 0;
  float VideoQScale = 0.0f;                 // "qscale"; 0 = not set
  std::optional<TQuantMatrix> IntraMatrix;  // "intra_matrix"
  std::optional<TQuantMatrix> InterMatrix;  // "inter_matrix"
  std::string VideoRCOverride;              // "rc_override"; empty = none

  bool VideoDisable = false;        // "vn"
  int VideoDiscard = 0;             // "vdt"
  std::string VideoCodecName;       // "vcodec"; empty = none
  std::uint32_t VideoCodecTag = 0;  // "vtag"
  std::string VideoLanguage;        // "vlang"
  bool SameQuality = false;         // "sameq"
  bool DoDeinterlace = false;       // "deinterlace"
  int TopFieldFirst = -1;           // "top"; -1 = automatic
  int MeThreshold = 0;              // "me_threshold"
  int IntraDCPrecision = 8;         // "dc"
  bool LoopInput = false;           // "loop_input"
  int LoopOutput = -1;              // "loop_output"; -1 = library default
  bool QPHist = false;              // "qphist"
  std::string VFilters;             // "vf", "vfilters"
  bool IntraOnly = false;           // "intra"

  int AudioSampleRate = 44100;      // "ar"
  int AudioChannels = 2;            // "ac"
  float AudioQScale = -99999.0f;    // "aq"; -99999 = not set
  bool AudioDisable = false;        // "an"
  std::string AudioCodecName;       // "acodec"
  std::uint32_t AudioCodecTag = 0;  // "atag"
  std::string AudioLanguage;        // "alang"

  bool SubtitleDisable = false;        // "sn"
  std::string SubtitleCodecName;       // "scodec"
  std::uint32_t SubtitleCodecTag = 0;  // "stag"
  std::string SubtitleLanguage;        // "slang"

  // Codec name "copy" per kind.
  bool AudioStreamCopy = false;
  bool VideoStreamCopy = false;
  bool SubtitleStreamCopy = false;

  float MuxPreload = 0.5f;   // "muxpreload", seconds
  float MuxMaxDelay = 0.7f;  // "muxdelay", seconds

  std::int64_t RecordingTime = std::numeric_limits<std::int64_t>::max();  // "t", µs
  std::int64_t StartTime = 0;                                             // "ss", µs
  std::int64_t RecordingTimestamp = 0;  // "timestamp", seconds since 1970
  std::int64_t InputTSOffset = 0;       // "itsoffset", µs, of the next input
  // "itsscale": per input and stream; 0 = not set.
  std::array<std::array<double, kMaxStreams>, kMaxFiles> InputFilesTSScale = {};
  std::vector<std::pair<std::string, std::string>> Metadata;  // "metadata" and record fields

  bool DoHexDump = false;            // "hex"
  bool DoPktDump = false;            // "dump"
  bool DoPSNR = false;               // "psnr"
  int DoPass = 0;                    // "pass"
  std::string PassLogFileName;       // "passlogfile"
  int VideoSyncMethod = -1;          // "vsync"; -1 = automatic
  int AudioSyncMethod = 0;           // "async"
  float AudioDriftThreshold = 0.1f;  // "adrift_threshold", seconds
  bool CopyTS = false;               // "copyts"
  bool OptShortest = false;          // "shortest"
  bool InputSync = false;            // "isync"
  int VideoGlobalHeader = 0;         // "vglobal"
  std::string VStatsFileName;        // "vstats", "vstats_file"; empty = none
  int OptProgramID = 0;              // "programid"
  int CopyInitialNonKeyframes = 0;   // "copyinkf"
  bool RateEmu = false;              // "re"
  int VideoChannel = 0;              // "vc"; 0 = none
  std::string VideoStandard;         // "tvstd"; empty = none
  int AudioVolume = 256;             // "vol"; 256 = unchanged
  bool ExitOnError = false;          // "xerror"
  int Verbose = 1;                   // "v"
  std::int64_t LimitFileSize = 0;    // "fs", bytes; 0 = none
  bool ForceFPS = false;             // "force_fps"
  float DtsDeltaThreshold = 10.0f;   // "dts_delta_threshold", seconds
  int SwsFlags = 4;                  // scaler flags (bicubic), library option "sws_flags"
  int ThreadCount = 0;               // "threads"; 0 = automatic

  std::string FileFormat;    // "f": forced format of the next input or output
  bool ImagePgmyuv = false;  // "f pgmyuv" given: force the PGMYUV codec on the next input

  std::vector<TBitstreamFilterEntry> AudioBitstreamFilters;     // "absf"
  std::vector<TBitstreamFilterEntry> VideoBitstreamFilters;     // "vbsf"
  std::vector<TBitstreamFilterEntry> SubtitleBitstreamFilters;  // "sbsf"

  std::vector<TStreamMap> StreamMaps;      // "map", at most kMaxStreamMaps
  std::vector<TMetaDataMap> MetaDataMaps;  // "map_meta_data", at most kMaxMetaDataMaps
  // "keep_cover": the first input's cover pictures go into every output whose
  // container holds one.
  bool KeepAttachedPictures = false;
  std::array<int, kMaxStreams> StreamIdMap = {};  // "streamid"
};

}  // namespace engine
