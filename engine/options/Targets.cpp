// Device targets: norm resolution and the settings of each target.
#include <cmath>

#include "engine/FFmpegUtils.h"
#include "engine/options/CustomFFmpeg.h"
#include "media/FFmpegLogger.h"

namespace engine {

namespace {

// ResolveNorm returns these as int, and SetTarget compares the result against them.
enum TNorm { nmPAL, nmNTSC, nmFILM };

// Frame rate x 1000, rounded to the nearest integer, as the norm test uses it.
long RateTimesThousand(std::int64_t numerator, std::int64_t denominator) {
  // Examples: 30000/1001 gives 29970.03, which rounds to 29970; 24000/1001 gives 23976; 25/1 gives
  // 25000.
  return std::lround(static_cast<double>(numerator) * 1000.0 / static_cast<double>(denominator));
}

}  // namespace

// An explicit pal, ntsc or film is returned without looking at any rate. Otherwise the settings'
// frame rate is tried, then each video stream of each input in order, and the first rate of
// 23.976, 29.97 or 25 decides.
int TCustomFFmpeg::ResolveNorm(const std::string& norm, const std::string& fallbackNorm) {
  if (norm == "pal") return nmPAL;
  if (norm == "ntsc") return nmNTSC;
  if (norm == "film") return nmFILM;

  const AVRational rate = settings_.FrameRate;
  // Only a zero denominator throws, and only when no explicit norm was given.
  if (rate.den == 0) throw FFmpegException("frame_rate is invalid.");
  int result = -1;
  const long r = RateTimesThousand(rate.num, rate.den);
  // 23.976 counts as NTSC, not film; nmFILM comes only from an explicit film or the fallback. Any
  // other rate leaves result at -1 so that the stream scan runs.
  if (r == 23976 || r == 29970) result = nmNTSC;
  if (r == 25000) result = nmPAL;
  // The streams' own rates (the time base of a frame is the inverse of the
  // real frame rate).
  for (int i = 0; result < 0 && i < InputFileCount(); ++i) {
    const AVFormatContext* input = InputFile(i);
    for (unsigned j = 0; result < 0 && j < input->nb_streams; ++j) {
      const AVStream* stream = input->streams[j];
      // Cover images are skipped, since their rate says nothing about the video.
      if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO ||
          (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
        continue;
      const AVRational frameRate = stream->r_frame_rate;
      if (frameRate.num <= 0 || frameRate.den <= 0) continue;
      const long streamRate = RateTimesThousand(frameRate.num, frameRate.den);
      if (streamRate == 23976 || streamRate == 29970) result = nmNTSC;
      if (streamRate == 25000) result = nmPAL;
    }
  }
  if (result < 0) {
    // Only film and ntsc are recognised; any other fallback text, empty included, means PAL.
    result = fallbackNorm == "film" ? nmFILM : fallbackNorm == "ntsc" ? nmNTSC : nmPAL;
  }
  if (settings_.Verbose > 0) {
    media::FFLogger().LogFmt(this, media::llVerbose, "Assuming %s for target.",
                             result == nmPAL ? "PAL" : "NTSC");
  }
  return result;
}

void TCustomFFmpeg::SetTarget(const std::string& target, const std::string& norm,
                              const std::string& fallbackNorm) {
  // Resolving first makes a bad frame rate throw before any option is set. An unknown target
  // throws only after the norm was resolved and possibly logged.
  const int resolved = ResolveNorm(norm, fallbackNorm);
  const bool pal = resolved == nmPAL;
  // Film runs at 24000/1001 frames per second and shares the NTSC group of pictures of 18.
  const char* frameRate = pal ? "25" : resolved == nmNTSC ? "30000/1001" : "24000/1001";
  const char* gop = pal ? "15" : "18";
  // Sets an aspect ratio only while none was given (FrameAspectRatio still 0), and logs the one it
  // assumes.
  const auto assumeAspect = [this](const char* aspect) {
    if (settings_.FrameAspectRatio != 0.0f) return;
    media::FFLogger().LogFmt(this, media::llInfo, "Assuming %s for aspect ratio", aspect);
    SetOption("aspect", aspect);
  };

  if (target == "vcd") {
    SetOption("vcodec", "mpeg1video");
    SetOption("acodec", "mp2");
    SetOption("f", "vcd");
    SetOption("s", pal ? "352x288" : "352x240");
    SetOption("r", frameRate);
    SetLibraryOption("g", gop);
    SetLibraryOption("b", "1150000");
    SetLibraryOption("maxrate", "1150000");
    SetLibraryOption("minrate", "1150000");
    SetLibraryOption("bufsize", "327680");
    SetLibraryOption("ab", "224000");
    // vcd forces stereo. svcd and dvd below only raise mono to stereo and keep any other channel
    // count.
    settings_.AudioSampleRate = 44100;
    settings_.AudioChannels = 2;
    SetLibraryOption("packetsize", "2324");
    SetLibraryOption("muxrate", "1411200");
    settings_.MuxPreload = 0.44f;
    assumeAspect("4:3");
  } else if (target == "svcd") {
    SetOption("vcodec", "mpeg2video");
    SetOption("acodec", "mp2");
    SetOption("f", "svcd");
    SetOption("s", pal ? "480x576" : "480x480");
    SetOption("r", frameRate);
    SetLibraryOption("g", gop);
    SetLibraryOption("b", "2040000");
    SetLibraryOption("maxrate", "2516000");
    SetLibraryOption("minrate", "0");
    SetLibraryOption("bufsize", "1835008");
    SetLibraryOption("flags", "+scan_offset");
    SetLibraryOption("ab", "224000");
    settings_.AudioSampleRate = 44100;
    SetLibraryOption("packetsize", "2324");
    if (settings_.AudioChannels == 1) settings_.AudioChannels = 2;
    assumeAspect("4:3");
  } else if (target == "dvd") {
    SetOption("vcodec", "mpeg2video");
    SetOption("acodec", "ac3");
    SetOption("f", "dvd");
    SetOption("s", pal ? "720x576" : "720x480");
    SetOption("r", frameRate);
    SetLibraryOption("g", gop);
    SetLibraryOption("b", "6000000");
    SetLibraryOption("maxrate", "9000000");
    SetLibraryOption("minrate", "0");
    SetLibraryOption("bufsize", "1835008");
    SetLibraryOption("packetsize", "2048");
    SetLibraryOption("muxrate", "10080000");
    SetLibraryOption("ab", "448000");
    settings_.AudioSampleRate = 48000;
    if (settings_.AudioChannels == 1) settings_.AudioChannels = 2;
    assumeAspect("16:9");
  } else if (target == "dv" || target == "dv50") {
    // dv and dv50 set no codec or bitrate. dv50 always uses 4:2:2; plain dv uses 4:2:0 for PAL and
    // 4:1:1 otherwise, film included.
    SetOption("f", "dv");
    SetOption("s", pal ? "720x576" : "720x480");
    SetOption("pix_fmt", target == "dv50" ? "yuv422p" : pal ? "yuv420p" : "yuv411p");
    SetOption("r", frameRate);
    settings_.AudioSampleRate = 48000;
    settings_.AudioChannels = 2;
  } else {
    throw FFmpegException("Unknown target type");
  }
}

}  // namespace engine
