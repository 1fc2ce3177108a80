// Prints the paths of two test clips (made on first request) for the tests
// that run the real program; with --long, the path of a clip whose
// conversion takes some seconds (640x360, 60 s) instead; with --medium, a
// clip of 320x180 and 12 s, a few of which a run converts at once.

#include <cstdio>
#include <cstring>
#include <exception>

#include "tests/support/TestMedia.h"

int main(int argc, char** argv) {
  try {
    if (argc > 1 && std::strcmp(argv[1], "--long") == 0) {
      testsupport::MediaRecipe recipe;
      recipe.width = 640;
      recipe.height = 360;
      recipe.seconds = 60.0;
      std::printf("%s\n", testsupport::MakeMedia(recipe, "long-640x360-60s.mp4").c_str());
      return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--medium") == 0) {
      testsupport::MediaRecipe recipe;
      recipe.width = 320;
      recipe.height = 180;
      recipe.seconds = 12.0;
      std::printf("%s\n", testsupport::MakeMedia(recipe, "medium-320x180-12s.mp4").c_str());
      return 0;
    }
    std::printf("%s\n%s\n", testsupport::VideoAudioMp4().c_str(),
                testsupport::VideoAudioAvi().c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_two_clips: %s\n", e.what());
    return 1;
  }
}
