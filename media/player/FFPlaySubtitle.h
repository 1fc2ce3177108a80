// Subtitle pictures of the playback engine: their colours and their blending onto pictures.
#pragma once

#include <cstdint>

struct AVFrame;
struct AVSubtitle;

namespace media {

// BT.601 studio-range colour of an RGB triple in 10-bit fixed point.
int SubtitleLuma(int r, int g, int b);
int SubtitleCb(int r, int g, int b);
int SubtitleCr(int r, int g, int b);

// Rewrites a subtitle palette of ARGB words into (alpha, Y, Cb, Cr) words.
void SubtitlePaletteToYuv(std::uint32_t* palette, int count);

// Mixes the bitmap rectangles of a subtitle whose palettes hold (alpha, Y,
// Cb, Cr) words into a YUV 4:2:0 picture: luma per pixel, chroma per 2 x 2
// block with the block's averaged alpha and colour.
void BlendSubtitle(AVFrame* picture, const AVSubtitle& subtitle);

}  // namespace media
