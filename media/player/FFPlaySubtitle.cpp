// Subtitles of the playback engine: the decoder thread, the palette
// conversion to YUV and the blending into the shown picture.

#include <algorithm>
#include <chrono>
#include <thread>

#include "media/LibEntries.h"
#include "media/player/FFPlay.h"
#include "media/player/FFPlaySubtitle.h"

namespace media {
namespace {

// The wait for a free subtitle slot wakes at this step to recheck the abort flags even without a
// notification.
constexpr auto kWaitStep = std::chrono::milliseconds(10);

// ITU-R BT.601 studio range in 10-bit fixed point (coefficient x 1024 + 0.5).
constexpr int kScaleBits = 10;
constexpr int Fix(double value) {
  return static_cast<int>(value * (1 << kScaleBits) + 0.5);
}

// This is a linear blend with alpha from 0 to 255: 0 keeps the old value and 255 gives the new
// one. For example, old 100, new 200 and alpha 128 give (127*100 + 128*200) / 255 = 150.
std::uint8_t Mix(int oldValue, int newValue, int alpha) {
  return static_cast<std::uint8_t>(((255 - alpha) * oldValue + alpha * newValue) / 255);
}

}  // namespace

// Maps full-range RGB to studio-range luma, with the 1 << 9 term rounding the final shift. White
// 255,255,255 gives 241041 >> 10 = 235, and black gives 16.
int SubtitleLuma(int r, int g, int b) {
  return (Fix(0.29900 * 219.0 / 255.0) * r + Fix(0.58700 * 219.0 / 255.0) * g +
          Fix(0.11400 * 219.0 / 255.0) * b + (16 << kScaleBits) + (1 << (kScaleBits - 1))) >>
         kScaleBits;
}

// Chroma is centred on 128. For any gray input the three coefficients (-152, -298, 450) sum to 0,
// giving 128.
int SubtitleCb(int r, int g, int b) {
  return ((-Fix(0.16874 * 224.0 / 255.0) * r - Fix(0.33126 * 224.0 / 255.0) * g +
           Fix(0.50000 * 224.0 / 255.0) * b + (1 << (kScaleBits - 1))) >>
          kScaleBits) +
         128;
}

// The coefficients 450, -377 and -73 also sum to 0, so gray maps to 128.
int SubtitleCr(int r, int g, int b) {
  return ((Fix(0.50000 * 224.0 / 255.0) * r - Fix(0.41869 * 224.0 / 255.0) * g -
           Fix(0.08131 * 224.0 / 255.0) * b + (1 << (kScaleBits - 1))) >>
          kScaleBits) +
         128;
}

// Rewrites the palette in place. Alpha stays in the top byte and Y, Cb and Cr take the places of
// R, G and B, which is the layout BlendSubtitle reads.
void SubtitlePaletteToYuv(std::uint32_t* palette, int count) {
  for (int i = 0; i < count; ++i) {
    const std::uint32_t argb = palette[i];
    const int a = (argb >> 24) & 0xff;
    const int r = (argb >> 16) & 0xff;
    const int g = (argb >> 8) & 0xff;
    const int b = argb & 0xff;
    palette[i] = (static_cast<std::uint32_t>(a) << 24) |
                 (static_cast<std::uint32_t>(SubtitleLuma(r, g, b)) << 16) |
                 (static_cast<std::uint32_t>(SubtitleCb(r, g, b)) << 8) |
                 static_cast<std::uint32_t>(SubtitleCr(r, g, b));
  }
}

// Valid guards avsubtitle_free, so an entry is freed only once and an entry never filled is not
// freed.
void TSubtitleEntry::Clear() {
  if (Valid) lib::avsubtitle_free(&Subtitle);
  Valid = false;
}

// Decodes into a ring of kSubtitleQueueSize entries. subtitleWrite_ advances only for kept
// subtitles, and subtitleCount_ is raised under subtitleMutex_ only after the entry is complete.
void TPlayEngine::SubtitleThread() {
  PacketPtr packet;
  while (!abortRequest_) {
    if (!WaitWhilePaused(false)) break;
    if (subtitleQueue_.Get(packet, true) < 0) break;
    if (IsFlushPacket(packet.get())) {
      lib::avcodec_flush_buffers(subtitleCodec_.get());
      packet.reset();
      continue;
    }
    {
      std::unique_lock lock(subtitleMutex_);
      // The slot is waited for after the packet is taken, so a full ring holds that packet back.
      // The timed wait rechecks both abort flags.
      while (subtitleCount_ >= kSubtitleQueueSize && !subtitleQueue_.Aborted() && !abortRequest_)
        subtitleChanged_.wait_for(lock, kWaitStep);
    }
    if (subtitleQueue_.Aborted() || abortRequest_) break;
    TSubtitleEntry& entry = subtitles_[subtitleWrite_];
    entry.Clear();
    // Pts is converted to seconds with the stream time base; a missing pts becomes 0.
    entry.Pts = packet->pts != AV_NOPTS_VALUE
                    ? static_cast<double>(packet->pts) * av_q2d(subtitleSt_->time_base)
                    : 0.0;
    int gotSubtitle = 0;
    const int result = lib::avcodec_decode_subtitle2(subtitleCodec_.get(), &entry.Subtitle,
                                                     &gotSubtitle, packet.get());
    if (result >= 0 && gotSubtitle != 0) {
      entry.Valid = true;
      // Only format 0 (graphics) subtitles are kept. Others are freed at once and the write index
      // stays put, so the slot is reused.
      if (entry.Subtitle.format == 0) {
        for (unsigned i = 0; i < entry.Subtitle.num_rects; ++i) {
          AVSubtitleRect* rect = entry.Subtitle.rects[i];
          if (rect->data[1] != nullptr)
            SubtitlePaletteToYuv(reinterpret_cast<std::uint32_t*>(rect->data[1]), rect->nb_colors);
        }
        subtitleWrite_ = (subtitleWrite_ + 1) % kSubtitleQueueSize;
        std::lock_guard lock(subtitleMutex_);
        ++subtitleCount_;
      } else {
        entry.Clear();
      }
    }
    packet.reset();
  }
}

// Expects a 4:2:0 YUV picture and palettes already converted by SubtitlePaletteToYuv. Each
// rectangle is clipped to the picture bounds before any pixel is touched.
void BlendSubtitle(AVFrame* picture, const AVSubtitle& subtitle) {
  for (unsigned i = 0; i < subtitle.num_rects; ++i) {
    const AVSubtitleRect* rect = subtitle.rects[i];
    if (rect->type != SUBTITLE_BITMAP || rect->data[0] == nullptr || rect->data[1] == nullptr)
      continue;
    const auto* palette = reinterpret_cast<const std::uint32_t*>(rect->data[1]);
    const int x0 = std::max(0, rect->x);
    const int y0 = std::max(0, rect->y);
    const int x1 = std::min(picture->width, rect->x + rect->w);
    const int y1 = std::min(picture->height, rect->y + rect->h);
    auto colourAt = [&](int x, int y) -> std::uint32_t {
      return palette[rect->data[0][(y - rect->y) * rect->linesize[0] + (x - rect->x)]];
    };
    // Luma per pixel.
    for (int y = y0; y < y1; ++y) {
      std::uint8_t* row = picture->data[0] + static_cast<std::ptrdiff_t>(y) * picture->linesize[0];
      for (int x = x0; x < x1; ++x) {
        const std::uint32_t colour = colourAt(x, y);
        row[x] = Mix(row[x], (colour >> 16) & 0xff, colour >> 24);
      }
    }
    // Chroma per 2 x 2 block, averaging the alphas and colours of the block's
    // pixels inside the rectangle.
    for (int cy = y0 / 2; cy < (y1 + 1) / 2; ++cy) {
      std::uint8_t* uRow =
          picture->data[1] + static_cast<std::ptrdiff_t>(cy) * picture->linesize[1];
      std::uint8_t* vRow =
          picture->data[2] + static_cast<std::ptrdiff_t>(cy) * picture->linesize[2];
      for (int cx = x0 / 2; cx < (x1 + 1) / 2; ++cx) {
        int alpha = 0, u = 0, v = 0, count = 0;
        for (int dy = 0; dy < 2; ++dy) {
          for (int dx = 0; dx < 2; ++dx) {
            const int x = cx * 2 + dx;
            const int y = cy * 2 + dy;
            if (x < x0 || x >= x1 || y < y0 || y >= y1) continue;
            const std::uint32_t colour = colourAt(x, y);
            alpha += colour >> 24;
            u += (colour >> 8) & 0xff;
            v += colour & 0xff;
            ++count;
          }
        }
        if (count == 0) continue;
        // Pixels outside the rectangle count as transparent.
        alpha /= 4;
        u /= count;
        v /= count;
        uRow[cx] = Mix(uRow[cx], u, alpha);
        vRow[cx] = Mix(vRow[cx], v, alpha);
      }
    }
  }
}

}  // namespace media
