/*
 * Prepares the benchmarks' source clip: loads the encoder libraries, limits FFmpeg's log to
 * errors, then describes a 1280x720 30 fps clip and makes it.
 */
#include "BenchSource.h"

#include <cstdio>

#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "tests/support/TestMedia.h"

std::string PrepareBenchSource(double seconds, const std::string& fileName) {
  // An empty path tells the caller that the libraries failed to load.
  if (!media::FFLoader().LoadLibs(media::EncoderLibraries)) {
    std::fprintf(stderr, "%s\n", media::FFLoader().LastErrorMessage().c_str());
    return {};
  }
  media::FFLogger().SetLogLevel(media::llError);
  testsupport::MediaRecipe recipe;
  recipe.width = 1280;
  recipe.height = 720;
  recipe.frameRateNum = 30;
  recipe.seconds = seconds;
  std::printf("making the %.0f s 1280x720 30 fps H.264/AAC source...\n", seconds);
  std::fflush(stdout);
  return testsupport::MakeMedia(recipe, fileName);
}
