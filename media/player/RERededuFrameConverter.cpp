/*
 * Converts between a decoded frame and the 24-bit BGR bitmap a hook reads and may alter, going
 * through the packed BGR buffer rgb_. ToBitmap scales the frame into rgb_ and copies it row by row
 * into the bitmap. FromBitmap copies the bitmap back into rgb_ and scales it into the frame's own
 * pixel format. Each direction keeps its own cached scaling context, which the destructor frees.
 */
#include "media/player/RERededuFrameConverter.h"

#include <cstring>

#include "media/LibEntries.h"

namespace media {

TFrameConverter::~TFrameConverter() {
  if (toRgb_ != nullptr) lib::sws_freeContext(toRgb_);
  if (fromRgb_ != nullptr) lib::sws_freeContext(fromRgb_);
}

bool TFrameConverter::ToBitmap(const AVFrame* picture) {
  const int width = picture->width;
  const int height = picture->height;
  if (bitmap_.width() != width || bitmap_.height() != height) bitmap_.setSize(width, height);
  // Alignment 1 packs the rows, so 640x480 needs 921600 bytes; the buffer only ever grows.
  const int needed = lib::av_image_get_buffer_size(AV_PIX_FMT_BGR24, width, height, 1);
  if (needed > 0 && rgb_.size() < static_cast<std::size_t>(needed)) rgb_.resize(needed);
  // Reuses the context while the sizes and formats stay the same, and makes a new one otherwise.
  toRgb_ = lib::sws_getCachedContext(toRgb_, width, height,
                                     static_cast<AVPixelFormat>(picture->format), width, height,
                                     AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (toRgb_ == nullptr) return false;
  std::uint8_t* destination[4] = {rgb_.data(), nullptr, nullptr, nullptr};
  int destinationStride[4] = {width * 3, 0, 0, 0};
  lib::sws_scale(toRgb_, picture->data, picture->linesize, 0, height, destination,
                 destinationStride);
  for (int y = 0; y < height; ++y)
    std::memcpy(bitmap_.scanLine(y), rgb_.data() + static_cast<std::size_t>(y) * width * 3,
                static_cast<std::size_t>(width) * 3);
  return true;
}

bool TFrameConverter::FromBitmap(AVFrame* picture) {
  const int width = picture->width;
  const int height = picture->height;
  // rgb_ is sized only by ToBitmap, so an earlier ToBitmap at this size is expected; a bitmap the
  // hook resized is refused.
  if (bitmap_.width() != width || bitmap_.height() != height) return false;
  fromRgb_ = lib::sws_getCachedContext(fromRgb_, width, height, AV_PIX_FMT_BGR24, width, height,
                                       static_cast<AVPixelFormat>(picture->format), SWS_BICUBIC,
                                       nullptr, nullptr, nullptr);
  if (fromRgb_ == nullptr) return false;
  for (int y = 0; y < height; ++y)
    std::memcpy(rgb_.data() + static_cast<std::size_t>(y) * width * 3, bitmap_.scanLine(y),
                static_cast<std::size_t>(width) * 3);
  const std::uint8_t* source[4] = {rgb_.data(), nullptr, nullptr, nullptr};
  int sourceStride[4] = {width * 3, 0, 0, 0};
  lib::sws_scale(fromRgb_, source, sourceStride, 0, height, picture->data, picture->linesize);
  return true;
}

}  // namespace media
