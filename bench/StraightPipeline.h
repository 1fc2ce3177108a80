#pragma once

#include <string>

// The shortest road from a file to a converted file with the same libraries:
// demux, decode, scale or resample, encode, mux. The benchmark's yardstick.
struct StraightJob {
  std::string input;
  std::string output;
  std::string videoEncoder;
  int width = 0;
  int height = 0;
  int videoBitRate = 0;
  std::string audioEncoder;
  int audioBitRate = 0;
};

// Returns an empty text on success, else the reason.
std::string RunStraightPipeline(const StraightJob& job);
