// Prints what written media files hold, read with the codec libraries
// independently of the program that wrote them, one line per file:
//   FILE format=avi streams=2 video=mpeg4 audio=mp3 duration=2.04 frames=50 last_video=1.96
// A file that cannot be read gives "FILE unreadable" and exit status 1.

#include <cstdio>

#include "media/FFmpegLoader.h"
#include "tests/support/MediaFile.h"

namespace {

const char* CodecName(AVCodecID id) {
  const AVCodecDescriptor* descriptor = media::lib::avcodec_descriptor_get(id);
  return descriptor != nullptr ? descriptor->name : "none";
}

}  // namespace

int main(int argc, char** argv) {
  if (!media::FFLoader().LoadLibs(media::EncoderLibraries)) {
    std::fprintf(stderr, "read_back: %s\n", media::FFLoader().LastErrorMessage().c_str());
    return 1;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const testsupport::WrittenFile file = testsupport::ReadBack(argv[i]);
    if (!file.opened) {
      std::printf("%s unreadable\n", argv[i]);
      status = 1;
      continue;
    }
    std::printf(
        "%s format=%s streams=%d video=%s audio=%s duration=%.2f frames=%d last_video=%.2f\n",
        argv[i], file.format.c_str(), file.streams, CodecName(file.video), CodecName(file.audio),
        file.duration, file.videoFrames, file.lastVideo);
  }
  return status;
}
