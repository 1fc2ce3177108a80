#pragma once

// The values of the file information window: read through an encoder
// component's probes, formatted as the window shows them.

#include <cstdint>
#include <string>

namespace engine {
class TZAravoZER;
}

namespace app {

struct TFileInfoFields {
  std::string Name;         // "File Name:", shortened
  std::string Duration;     // "125.500 Second"
  std::string Format;       // container short name
  std::string Resolution;   // "640x480"
  std::string FrameRate;    // frames per second: "29.97", "25"
  std::string TotalFrame;   // frame count, or an estimate marked as such
  std::string BitRate;      // video, bit/s
  std::string AudioFormat;  // from the information text
  std::string SampleRate;   // Hz
  std::string Channel;
  std::string AudioBitRate;  // bit/s
};

// The path when it is shorter than 46 characters; otherwise its first 40
// characters, "..", its extension (with the point) and two blanks.
std::string ShortenSourceName(const std::string& path);

// "%d.%.3d" + " Second" from microseconds (an unknown duration, -1, gives
// "0.000 Second").
std::string DurationText(std::int64_t microseconds);

// The text that starts 7 characters after the first "Audio:" of the
// information text and ends before the next ","; empty without "Audio:".
std::string AudioFormatFromInfoText(const std::string& infoText);

// The rate num/den in frames per second, rounded to 3 decimals with the
// trailing zeros (and a trailing point) removed: 30000/1001 -> "29.97",
// 24000/1001 -> "23.976", 25/1 -> "25". Empty for a rate that is not
// positive.
std::string FrameRateText(int frameRateNum, int frameRateDen);

// The frame count the container states (frameCount > 0), else the duration
// times the frame rate marked as an estimate ("50 (estimated)"), else empty.
std::string TotalFrameText(std::int64_t frameCount, std::int64_t durationUs, int frameRateNum,
                           int frameRateDen);

// Probes `sourceFile` the way the window does: a task of `encoder` opens it
// (the task stays in the list until ClearTasks) and the component's own probe
// loads it. A file without video leaves the video fields (the container
// format among them) empty and still gets its name, duration and audio
// values; a file that cannot be opened, or has neither video nor audio,
// gives empty fields.
TFileInfoFields ReadFileInfo(engine::TZAravoZER& encoder, const std::string& sourceFile);

}  // namespace app
