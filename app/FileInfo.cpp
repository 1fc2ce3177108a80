/*
 * Reads a media file's details for the information window and formats them as text. ReadFileInfo
 * opens the file twice. A task added to the encoder supplies the per-stream video and audio
 * values. The encoder's own probe decides whether there is video or audio and gives the container
 * name and the information text.
 */
#include "app/FileInfo.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstdio>

#include "engine/component/ZAravoZER.h"
#include "engine/options/FFmpegOptions.h"

namespace app {

std::string ShortenSourceName(const std::string& path) {
  // Longer paths keep their first 40 characters, then "..", the extension and two blanks; a point
  // before the last slash yields no extension.
  if (path.size() < 46) return path;
  const size_t slash = path.rfind('/');
  const size_t point = path.rfind('.');
  const std::string extension =
      point != std::string::npos && (slash == std::string::npos || point > slash)
          ? path.substr(point)
          : std::string();
  return path.substr(0, 40) + ".." + extension + "  ";
}

std::string DurationText(std::int64_t microseconds) {
  char text[64];
  // 125500000 µs gives "125.500"; integer division makes -1 give "0.000".
  std::snprintf(text, sizeof text, "%d.%.3d", static_cast<int>(microseconds / 1000000),
                static_cast<int>((microseconds / 1000) % 1000));
  return std::string(text) + " Second";
}

std::string AudioFormatFromInfoText(const std::string& infoText) {
  const size_t at = infoText.find("Audio:");
  if (at == std::string::npos) return {};
  // Skips "Audio:" and the one character after it, so "Audio: aac, 44100 Hz" yields "aac".
  const size_t start = at + 7;
  if (start > infoText.size()) return {};
  const size_t comma = infoText.find(',', start);
  return infoText.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
}

std::string FrameRateText(int frameRateNum, int frameRateDen) {
  if (frameRateNum <= 0 || frameRateDen <= 0) return {};
  // Thousandths of a frame per second, rounded half up, in integers so that
  // the text does not depend on the locale's decimal separator.
  const std::int64_t den = frameRateDen;
  // For 30000/1001, (60000000 + 1001) / 2002 = 29970, which splits into "29" and "970" and becomes
  // "29.97" once the zero is dropped. For 25/1 the result is 25000 with fraction "000", which is
  // dropped entirely.
  const std::int64_t thousandths = (std::int64_t{frameRateNum} * 2000 + den) / (2 * den);
  std::string text = std::to_string(thousandths / 1000);
  std::string fraction = std::to_string(thousandths % 1000);
  // Pads the fraction to three digits so that 5 thousandths reads "005", not "5".
  fraction.insert(0, 3 - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0')
    fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

std::string TotalFrameText(std::int64_t frameCount, std::int64_t durationUs, int frameRateNum,
                           int frameRateDen) {
  if (frameCount > 0) return std::to_string(frameCount);
  if (durationUs <= 0 || frameRateNum <= 0 || frameRateDen <= 0) return {};
  const double frames = durationUs / 1e6 * frameRateNum / frameRateDen;
  // 2000000 µs at 25/1 gives 50 frames, written "50 (estimated)".
  return std::to_string(static_cast<std::int64_t>(std::llround(frames))) + " (estimated)";
}

TFileInfoFields ReadFileInfo(engine::TZAravoZER& encoder, const std::string& sourceFile) {
  TFileInfoFields fields;
  encoder.ClearTasks();
  engine::TInputOptions input;
  engine::InitInputOptions(input);
  input.FileName = sourceFile;
  const int task = encoder.AddTask(sourceFile, &input);
  media::TAVProbe& own = encoder.Probe();
  if (!own.LoadFile(sourceFile)) return fields;
  const bool hasVideo = own.VideoStreamCount() > 0;
  if (!hasVideo && own.AudioStreamCount() <= 0) return fields;

  fields.Name = ShortenSourceName(sourceFile);
  media::TFileStreamInfo file;
  own.GetFileStreamInfo(file);
  fields.Duration = DurationText(file.Duration);
  // The container's name sits among the video fields: an audio file leaves it
  // empty with them.
  if (hasVideo) fields.Format = own.FormatName();

  // When AddTask failed there is no task probe, so the name, duration and format still appear but
  // the stream fields stay empty.
  media::TAVProbe* taskProbe = task >= 0 ? encoder.AVProbe(task, 0) : nullptr;
  const int video = own.FirstVideoStream();
  media::TVideoStreamInfo v;
  if (hasVideo && taskProbe && own.IsVideoStream(video) &&
      taskProbe->GetVideoStreamInfo(video, v)) {
    fields.Resolution = std::to_string(v.Width) + "x" + std::to_string(v.Height);
    fields.BitRate = std::to_string(v.BitRate);
    fields.FrameRate = FrameRateText(v.FrameRateNum, v.FrameRateDen);
    std::int64_t frameCount = 0;
    // The container's frame count for the stream is used only when above zero; otherwise
    // TotalFrameText estimates from the duration.
    if (AVFormatContext* context = taskProbe->FormatContext();
        context && video < static_cast<int>(context->nb_streams))
      frameCount = context->streams[video]->nb_frames;
    // The video stream's own duration is preferred over the file's when known.
    const std::int64_t duration = v.DurationUS > 0 ? v.DurationUS : file.Duration;
    fields.TotalFrame = TotalFrameText(frameCount, duration, v.FrameRateNum, v.FrameRateDen);
  }

  const int audio = own.FirstAudioStream();
  media::TAudioStreamInfo a;
  if (!taskProbe || !own.IsAudioStream(audio) || !taskProbe->GetAudioStreamInfo(audio, a))
    return fields;
  fields.AudioBitRate = std::to_string(a.BitRate);
  fields.SampleRate = std::to_string(a.SampleRate);
  fields.Channel = std::to_string(a.Channels);
  fields.AudioFormat = AudioFormatFromInfoText(own.GetInfoText());
  return fields;
}

}  // namespace app
