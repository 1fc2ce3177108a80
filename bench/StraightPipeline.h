#pragma once

#include <string>
#include <utility>
#include <vector>

// The shortest road from a file to a converted file with the same libraries:
// demux, decode, scale or resample, encode, mux. The benchmark's yardstick.
struct StraightJob {
  std::string input;
  std::string output;
  std::string videoEncoder;
  int width = 0;  // 0: the source's size
  int height = 0;
  int videoBitRate = 0;  // 0: none (constant quality through the encoder's options)
  std::string audioEncoder;
  int audioBitRate = 0;
  // The encoder's own options, set by name before it opens: its quality
  // (CRF), its speed (preset, cpu-used, deadline) and the like.
  std::vector<std::pair<std::string, std::string>> videoOptions;
  std::string pixelFormat = "yuv420p";  // of the encoded pictures
  int sampleRate = 0;                   // 0: the source's
};

// Returns an empty text on success, else the reason.
std::string RunStraightPipeline(const StraightJob& job);
