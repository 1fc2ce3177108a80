// Fuzzes the media probe on an in-memory file: loading, the stream
// information and the information text.

#include <cstddef>
#include <cstdint>

#include "media/AVProbe.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::LoadLibraries();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::ServeFromMemory(data, size);
  media::TAVProbe probe;
  if (!probe.LoadFile(fuzzsupport::kMemoryAddress)) return 0;
  media::TFileStreamInfo file;
  probe.GetFileStreamInfo(file);
  for (int i = 0; i < probe.StreamCount(); ++i) {
    media::TAudioStreamInfo audio;
    media::TVideoStreamInfo video;
    if (probe.IsAudioStream(i)) probe.GetAudioStreamInfo(i, audio);
    if (probe.IsVideoStream(i)) probe.GetVideoStreamInfo(i, video);
  }
  (void)probe.GetInfoText();
  return 0;
}
