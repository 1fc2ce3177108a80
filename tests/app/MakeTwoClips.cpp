// Prints the paths of two test clips (made on first request) for the test
// that runs the real program.

#include <cstdio>
#include <exception>

#include "tests/support/TestMedia.h"

int main() {
  try {
    std::printf("%s\n%s\n", testsupport::VideoAudioMp4().c_str(),
                testsupport::VideoAudioAvi().c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_two_clips: %s\n", e.what());
    return 1;
  }
}
