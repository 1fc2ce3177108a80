// Cover pictures: the still images a source keeps beside its sound (the cover
// of an MP3, M4A, FLAC or Matroska file), copied into an output container
// that can hold them.
#pragma once

#include <string>
#include <vector>

#include "media/LibPointers.h"

namespace engine {

// True for a picture stream that holds one still image attached to the file
// (a cover), not a moving picture.
bool IsAttachedPicture(const AVStream* stream);

// One cover picture copied into an output.
struct TCopiedPicture {
  int OutputStream = -1;  // its stream in the output
  // The picture's bytes as the stream's single packet; null when the
  // container keeps the picture in its header (a Matroska attachment).
  media::PacketPtr Packet;
};

struct TAttachedPictureCopy {
  std::vector<TCopiedPicture> Pictures;
  // One line per picture that stays out of the output, saying why.
  std::vector<std::string> LeftOut;
};

// Adds to output, after its other streams, one stream for each attached
// picture of input that output's container can hold: a picture stream marked
// as attached (MP4, M4A, MOV, FLAC, MP3) or an attachment (Matroska). Call
// before the output's header is written.
TAttachedPictureCopy AddAttachedPictures(const AVFormatContext* input, AVFormatContext* output);

// Writes the pictures' packets. The muxers that carry a cover (FLAC, MP3)
// hold the sound back until it came, so this runs right after the header,
// before any other packet. A picture the muxer refuses stays out: the texts
// say which and why; the sound and pictures are converted all the same.
std::vector<std::string> WriteAttachedPictures(AVFormatContext* output, TAttachedPictureCopy& copy);

}  // namespace engine
